// Rates that have no B-constant go through the kernel's termios2 requests. This file
// includes the kernel's terminal header instead of the C library's, whose struct termios
// differs; the two cannot meet in one translation unit.
#include "io/fileobject.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <cerrno>

extern "C" int ioctl(int fd, unsigned long request, ...);

#if defined(TCGETS2) && defined(TCSETS2) && defined(BOTHER)

bool HasCustomBaudRates()
{
    return true;
}

bool SetDeviceBaudRate(int fd, DWORD rate)
{
    struct termios2 t = {};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return false;
    t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ospeed = rate;
    t.c_ispeed = rate;
    int rc;
    do {
        rc = ioctl(fd, TCSETS2, &t);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

bool GetDeviceBaudRate(int fd, DWORD& rate)
{
    struct termios2 t = {};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return false;
    rate = t.c_ospeed;
    return true;
}

#else

bool HasCustomBaudRates()
{
    return false;
}

bool SetDeviceBaudRate(int, DWORD)
{
    errno = EINVAL;
    return false;
}

bool GetDeviceBaudRate(int, DWORD&)
{
    return false;
}

#endif
