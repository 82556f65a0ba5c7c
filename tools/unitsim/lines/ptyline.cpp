// Through the kernel's termios2 request, which reports any rate, not only those with a
// B-constant: this file includes the kernel's terminal header instead of the C library's,
// whose struct termios differs; the two cannot meet in one translation unit.
#include "ptyline.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>

extern "C" int ioctl(int fd, unsigned long request, ...);

namespace unitsim {

bool ReadLineSetting(int fd, CLineSetting& setting)
{
    struct termios2 t = {};
    if (fd < 0 || ioctl(fd, TCGETS2, &t) != 0)
        return false;
    setting.baud = t.c_ospeed;
    return true;
}

} // namespace unitsim
