/*
 * Decides what the history property pages show and apply, apart from their widgets. The colour
 * pick scans a fixed palette against the page's working tags. The span split rounds once, at the
 * half second, and then truncates each part. The merge brings the control's collection in line
 * with the working copy: first it updates or removes the control's own tags, then it adds the
 * working tags the control lacks. Its result tells the page whether a download is needed.
 */
#include "history/historypagelogic.h"

#include "ui/dialog.h"

#include <cmath>

const OLE_COLOR kLoggedTagColors[6] = {0x0000FF, 0x008000, 0x800000, 0xFF00FF, 0xFFFF00, 0x505050};

OLE_COLOR PickLoggedTagColor(const CLoggedTagCollection& working, OLE_COLOR own)
{
    // Palette order decides: the first colour that no non-null working tag holds wins, so a page
    // with red and green in use gets the third colour.
    for (OLE_COLOR color : kLoggedTagColors) {
        bool used = false;
        for (INT_PTR i = 0; i < working.GetSize() && !used; ++i)
            if (const CLoggedTag* tag = working.GetTag(i))
                used = tag->m_color == color;
        if (!used)
            return color;
    }
    return own;
}

STimeSpanParts SplitTimeSpan(double days)
{
    const double halfSecond = 0.5 / 86400.0;
    // Rounding before any split keeps the parts consistent: 1.5 days becomes 1 day, 12 hours, 0
    // minutes, and -0.25 becomes 0 days, -6 hours, 0 minutes, since % keeps the sign.
    const double rounded = days >= 0 ? days + halfSecond : days - halfSecond;
    // Truncation towards zero, as the parts of a span always were; a span beyond the integers
    // shows its limit rather than an undefined conversion.
    auto whole = [](double value) -> long long {
        // NaN also fails this test and takes the positive limit.
        if (!(std::fabs(value) < 9.0e18))
            return value < 0 ? -9000000000000000000LL : 9000000000000000000LL;
        return static_cast<long long>(value);
    };
    auto clampInt = [](long long value) -> int {
        return value > 2147483647LL ? 2147483647 : value < -2147483647LL ? -2147483647 : int(value);
    };
    STimeSpanParts parts{};
    parts.days = clampInt(whole(rounded));
    // Hours and minutes come from the whole span scaled, then reduced, so they stay within ±23 and
    // ±59.
    parts.hours = int(whole(rounded * 24.0) % 24);
    parts.minutes = int(whole(rounded * 1440.0) % 60);
    return parts;
}

double JoinTimeSpan(int days, int hours, int minutes)
{
    return days + hours / 24.0 + minutes / 1440.0;
}

SLoggedTagButtons LoggedTagButtons(int selection, int count)
{
    const bool selected = selection >= 0 && selection < count;
    // Move up is off on the first entry, because nothing lies above it.
    return {selected, selected, selected && selection > 0};
}

int MoveLoggedTagUp(CLoggedTagCollection& working, int selection)
{
    if (selection <= 0 || selection >= working.GetSize())
        return selection;
    CLoggedTag* tag = working.GetTag(selection);
    if (!tag)
        return selection;
    // The collection gives back its reference on removal: ours keeps the tag alive across.
    tag->ExternalAddRef();
    working.RemoveAt(selection);
    working.InsertAt(selection - 1, tag);
    tag->ExternalRelease();
    return selection - 1;
}

namespace {

CLoggedTag* FindSameLoggedTag(const CLoggedTagCollection& tags, const CLoggedTag& tag)
{
    for (INT_PTR i = 0; i < tags.GetSize(); ++i)
        if (CLoggedTag* each = tags.GetTag(i); each && each->IsSameLoggedTag(tag))
            return each;
    return nullptr;
}

} // namespace

SLoggedTagMerge MergeLoggedTags(CLoggedTagCollection& control, const CLoggedTagCollection& working,
                                const std::function<void(CLoggedTag*)>& reconfigure)
{
    SLoggedTagMerge merge;
    merge.owner = control.GetOwner();
    // The index advances only when a tag stays: a removal shifts the next tag into slot i.
    for (INT_PTR i = 0; i < control.GetSize();) {
        CLoggedTag* tag = control.GetTag(i);
        if (!tag) {
            ++i;
            continue;
        }
        const CLoggedTag* edited = FindSameLoggedTag(working, *tag);
        if (!edited) {
            // Its curve goes with it; the next tag is now at i.
            control.RemoveAt(i);
            continue;
        }
        if (bool(edited->m_displayRawData) != bool(tag->m_displayRawData))
            merge.downloadNeeded = true;
        CLoggedTagOwner* const owner = tag->m_owner;
        const int index = tag->m_index;
        *tag = *edited;
        tag->m_owner = owner;
        tag->m_index = index;
        if (reconfigure)
            reconfigure(tag);
        // Registration comes after reconfigure, so the container meets the tag as rebuilt.
        tag->RegisterWithContainer();
        ++i;
    }
    for (INT_PTR i = 0; i < working.GetSize(); ++i) {
        const CLoggedTag* edited = working.GetTag(i);
        if (!edited || FindSameLoggedTag(control, *edited))
            continue;
        auto* tag = new CLoggedTag();
        *tag = *edited;
        tag->m_owner = nullptr;
        tag->m_index = -1;
        control.Add(tag); // the curve is made as it joins
        // The tag's reference from new is dropped once the collection holds it.
        tag->ExternalRelease();
        merge.downloadNeeded = true;
    }
    return merge;
}

UINT CheckChronoRange(long first, long last)
{
    if (first < kChronoAddressMin || first > kChronoAddressMax || last < kChronoAddressMin ||
        last > kChronoAddressMax)
        return AFX_IDP_PARSE_INT_RANGE;
    // The test is strict, so a one-address range such as (10, 10) is refused with the order text.
    return first < last ? 0u : UINT(IDS_CHRONO_RANGE_ORDER);
}
