// The one rule of a write level (the label's and the station state's `WriteLevelReq`, a grid
// column's `ColWriteLevelReq` and `WriteLevelReq`, a cell's `CellWriteLevelReq`, the alarm list's
// `AcknowledgeLevelReq`), and what a script is told when a write is refused for its level, which
// is not what it is told when the unit cannot be reached.
#ifndef QX_PELLINX_VALUE_WRITELEVEL_H
#define QX_PELLINX_VALUE_WRITELEVEL_H

#include "archive/cstring.h"
#include "base/windefs.h"
#include "ui/olectl.h"

// The module's bundle: %1 the level the value needs, %2 the engine's access level.
enum : UINT {
    IDS_WRITE_LEVEL_REFUSED = 5535,
    IDS_WRITE_LEVEL_STORED = 5562,   // %1 the stored level
    IDS_WRITE_LEVEL_NO_LEVEL = 5563, // a stored level that was no number of its size
};

// Access levels are 0 to 3. A level of 0 writes nothing; 1 to 3 is the access level a write
// needs; a level below 0 is reached by every access level, as the comparison with the access
// level gives. One above 3 no access level reaches: a put refuses it (380, nothing changed), and
// one a page or form stored is kept as stored (it reads back and saves so) while every write of
// it is refused with why, never taken as another level: not as 0, which a stored level the
// property exchange could not read would have been, so that a column meant for the engineer
// loaded writable by every script.
constexpr LONG kWriteLevelMost = 3;
// A stored level that was no number of the property's size (a column's 65538 or "abc"): above 3,
// and the largest a cell's 16 bits hold, so that every write refuses it as no level.
constexpr LONG kWriteLevelNoNumber = 0x7FFF;

constexpr bool WriteLevelTaken(LONG level)
{
    return level <= kWriteLevelMost;
}

// Exchanges a level key. Loading, a key the state lacks stores the default, one the state holds
// as no number of the size stores kWriteLevelNoNumber, and a number is kept as stored (the rule
// above refuses its writes when it is no level).
void ExchangeWriteLevel(CPropExchange* px, LPCSTR name, LONG& level, LONG defaultValue);
void ExchangeWriteLevel(CPropExchange* px, LPCSTR name, SHORT& level);

// Why a stored level no access level reaches writes nothing (5562, or 5563 for no number).
CString WriteLevelStoredText(LONG level);

// Permission denied (automation error 70), as a write without a port is; the text names both
// levels, so that a script's author or an operator knows to log on with more rights rather than
// look for a broken link. For a level no access level reaches, the stored level's words.
[[noreturn]] void ThrowWriteLevelRefused(LONG writeLevel);

#endif
