// What a script is told when the label or the grid refuses its write for the value's write
// level, which is not what it is told when the unit cannot be reached.
#ifndef QX_PELLINX_VALUE_WRITELEVEL_H
#define QX_PELLINX_VALUE_WRITELEVEL_H

#include "base/windefs.h"

// The module's bundle: %1 the level the value needs, %2 the engine's access level.
enum : UINT {
    IDS_WRITE_LEVEL_REFUSED = 5535,
};

// Permission denied (automation error 70), as a write without a port is; the text names both
// levels, so that a script's author or an operator knows to log on with more rights rather than
// look for a broken link.
[[noreturn]] void ThrowWriteLevelRefused(LONG writeLevel);

#endif
