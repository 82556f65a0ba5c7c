// The choice lists that the label's pages and the grid column's sheet share: which formats a tag
// type offers on which unit, the type list, the write levels, the label's appearances and the
// grid's horizontal alignment, each with the mapping between a list entry and the stored value.
// One table each, so that the label and the column cannot drift apart.
#ifndef QX_PELLINX_VALUE_FORMATLISTS_H
#define QX_PELLINX_VALUE_FORMATLISTS_H

#include "base/windefs.h"

#include <vector>

// An entry of a drop-down list: the string of its text and the value it stands for.
struct SListEntry
{
    UINT m_stringId;
    int m_value;

    bool operator==(const SListEntry&) const = default;
};

// A device type of a unit family (bits 8-15 set); -1 (unknown) counts as one.
bool IsFamilyDeviceType(int deviceType);

// The formats offered for a tag type on a device type (-1 unknown), EngineerFormat last when the
// binding is by tag name, direct, on a unit outside the families and not a text tag.
std::vector<SListEntry> FormatListEntries(int type, int deviceType, bool indirect, bool hasTagName);
// The entry whose value is the format; 0 (the first) when none is.
int FormatListIndex(const std::vector<SListEntry>& entries, int format);

// The type list: "Digital" … "DWord", and "TextTag" only with a station source.
std::vector<const char*> TypeListNames(bool hasStationSource);
// A type's entry; a type the list does not hold shows as entry 2 ("Int").
int TypeToListIndex(int type, bool hasStationSource);
// An entry's type; an entry the list does not hold gives type 2.
int ListIndexToType(int index, bool hasStationSource);
// Long, Float and DWord take two registers and must start on an even address.
bool IsTwoRegisterType(int type);

// The write levels: "not writable" and, for a writable tag, "read-write" and "engineer".
std::vector<SListEntry> WriteLevelEntries(bool writable);
// Level 0, 2, 3 ↔ entry 0, 1, 2; any other level shows as entry 0, any other entry stores 0.
int WriteLevelToIndex(int level);
int IndexToWriteLevel(int index);

// The label's appearances for a digital tag or any other.
std::vector<SListEntry> AppearanceEntries(bool digital);
// Gauge and vu meter are the appearances with a minimum and a maximum.
bool AppearanceHasRange(int appearance);

// The grid's horizontal alignment: the stored centre (6) is the list's entry 1.
int AlignmentToIndex(int alignment);
int IndexToAlignment(int index);

#endif
