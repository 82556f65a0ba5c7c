// Sets any speed on a terminal through the kernel's termios2 request, as a client of the unit
// does for rates without a B-constant. Apart from the tests that include the C library's
// termios: the two headers cannot meet in one file.
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <cerrno>
#include <cstdint>

extern "C" int ioctl(int fd, unsigned long request, ...);

bool SetAnySpeed(int fd, uint32_t baud)
{
    struct termios2 t = {};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return false;
    t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ospeed = baud;
    t.c_ispeed = baud;
    int rc;
    do {
        rc = ioctl(fd, TCSETS2, &t);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}
