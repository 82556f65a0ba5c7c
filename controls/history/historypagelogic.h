// What the history controls' property pages decide, apart from their widgets: the colour a new
// logged tag takes, the time span as days, hours and minutes, the buttons of the logged-tags
// list, bringing a control's logged tags in line with the page's working copy, and the address
// range of a chronology.
#ifndef QX_PELLINX_HISTORY_HISTORYPAGELOGIC_H
#define QX_PELLINX_HISTORY_HISTORYPAGELOGIC_H

#include "tagbrowser/loggedtag.h"

#include <functional>

// Texts of the pages (the module's bundle).
enum : UINT {
    IDS_HISTORY_NO_STATION_FILE = 5503,
    IDS_CHRONO_RANGE_FIRST = 5504,
    IDS_CHRONO_RANGE_LAST = 5505,
    IDS_CHRONO_RANGE_ORDER = 5506,
};

// The colours a new logged tag takes, in order, while no working tag uses them.
extern const OLE_COLOR kLoggedTagColors[6];
// The first of those colours that no tag of working uses; own when all are used.
OLE_COLOR PickLoggedTagColor(const CLoggedTagCollection& working, OLE_COLOR own);

// A time span in days as the layout page shows it, each part rounded at the half second
// (away from zero); a negative span gives negative parts.
struct STimeSpanParts
{
    int days;
    int hours;
    int minutes;
};
STimeSpanParts SplitTimeSpan(double days);
double JoinTimeSpan(int days, int hours, int minutes);

// Remove and edit need a selection; move up a selection below the first entry.
struct SLoggedTagButtons
{
    bool remove;
    bool edit;
    bool moveUp;
};
SLoggedTagButtons LoggedTagButtons(int selection, int count);
// Moves the selected tag one place up; the entry to select afterwards (selection when it stays).
int MoveLoggedTagUp(CLoggedTagCollection& working, int selection);

// The control's collection brought in line with the working copy: equal tags updated in place
// (owner and index kept; reconfigure then rebuilds the curve), tags without an equal one removed
// (their curves go), working tags the control lacks added as new tags. downloadNeeded when a tag
// changed its raw-data flag or was added.
struct SLoggedTagMerge
{
    bool downloadNeeded = false;
    CLoggedTagOwner* owner = nullptr;
};
SLoggedTagMerge MergeLoggedTags(CLoggedTagCollection& control, const CLoggedTagCollection& working,
                                const std::function<void(CLoggedTag*)>& reconfigure);

// A chronology's address range: both ends are register addresses.
constexpr long kChronoAddressMin = 0;
constexpr long kChronoAddressMax = 65535;
// 0, AFX_IDP_PARSE_INT_RANGE for an end outside the addresses, or 5506 when the first is not
// below the last.
UINT CheckChronoRange(long first, long last);
// A range row's item data: the first address in the low, the last in the high 16 bits.
constexpr DWORD PackChronoRange(long first, long last)
{
    return DWORD(first & 0xFFFF) | (DWORD(last & 0xFFFF) << 16);
}

#endif
