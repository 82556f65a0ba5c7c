// The shared choice lists of the value controls' pages (formatlists.h).
#include "value/formatlists.h"

#include "framework/basectrl.h"
#include "value/labelformat.h"

#include <iterator>

namespace {

// Builds the drop-down lists of the value controls' pages and maps between a list position and the
// value it stores. Formats depend on the tag type, the device type, the binding and the tag name;
// the type list gains TextTag only with a station source; write levels, appearances and alignment
// each use a small fixed table. Positions are indexes into the returned vectors, so a lookup must
// be given the same arguments that built the list it indexes.
constexpr UINT IDS_FORMAT_DEFAULT = 213;
constexpr UINT IDS_FORMAT_CUSTOM = 214;
constexpr UINT IDS_FORMAT_DAY = 215;
constexpr UINT IDS_FORMAT_MONTH = 216;
constexpr UINT IDS_FORMAT_TIME = 217;
constexpr UINT IDS_FORMAT_ON_OFF = 218;
constexpr UINT IDS_FORMAT_BINARY = 221;
constexpr UINT IDS_FORMAT_ENGINEER = 251;
constexpr UINT IDS_FORMAT_DIGITAL_CUSTOM = 267;
constexpr UINT IDS_FORMAT_STRING_WIDE = 269;
constexpr UINT IDS_FORMAT_VALUE_UNIT = 352;
constexpr UINT IDS_FORMAT_IP_ADDRESS = 5512;
constexpr UINT IDS_FORMAT_IP_SWAPPED = 5514;
constexpr UINT IDS_FORMAT_IP_AS_IS = 5515;

constexpr int kFormatAlignCenter = 6;

// Entry i of kTypeNames names the type at entry i of kTypeOfIndex; TextTag comes last so that
// dropping it shortens both tables to their first ten.
const char* const kTypeNames[] = {"Digital", "Byte", "Int",           "Word",  "Long",   "Float",
                                  "Choice",  "String", "Byte (Signed)", "DWord", "TextTag"};
const int kTypeOfIndex[] = {kAddressDigital, kAddressByte,   kAddressInt,        kAddressWord,
                            kAddressLong,    kAddressFloat,  kAddressChoice,     kAddressString,
                            kAddressSignedByte, kAddressDWord, kAddressTextTag};
constexpr int kTypeCountWithoutStation = 10;

int TypeCount(bool hasStationSource)
{
    return hasStationSource ? int(std::size(kTypeOfIndex)) : kTypeCountWithoutStation;
}

} // namespace

// Any bit of 8 to 15 marks a family: 0x0105 is one and 0x0005 is not, while -1 has every bit set
// and so counts as one.
bool IsFamilyDeviceType(int deviceType)
{
    return (deviceType & 0xFF00) != 0;
}

// A text tag offers default, value-unit and custom; a digital tag offers default, custom, a
// family's boolean text and on/off. Any other type adds value-unit on a family, then custom to
// wide string, then IP entries: an unknown device (-1) gets both swapped and as-is, a known one a
// single entry. For Int on device 0x0005, direct and named: default, custom, day, month, time,
// binary, wide string, IP as-is, engineer.
std::vector<SListEntry> FormatListEntries(int type, int deviceType, bool indirect, bool hasTagName)
{
    std::vector<SListEntry> entries;
    const bool family = IsFamilyDeviceType(deviceType);
    if (type == kAddressTextTag) {
        entries = {{IDS_FORMAT_DEFAULT, kFormatDefault},
                   {IDS_FORMAT_VALUE_UNIT, kFormatValueUnit},
                   {IDS_FORMAT_CUSTOM, kFormatCustom}};
    } else if (type == kAddressDigital) {
        entries = {{IDS_FORMAT_DEFAULT, kFormatDefault}, {IDS_FORMAT_DIGITAL_CUSTOM, kFormatCustom}};
        if (family)
            entries.push_back({IDS_FORMAT_CUSTOM, kFormatBooleanText});
        entries.push_back({IDS_FORMAT_ON_OFF, kFormatOnOff});
    } else {
        entries.push_back({IDS_FORMAT_DEFAULT, kFormatDefault});
        if (family)
            entries.push_back({IDS_FORMAT_VALUE_UNIT, kFormatValueUnit});
        entries.insert(entries.end(), {{IDS_FORMAT_CUSTOM, kFormatCustom},
                                       {IDS_FORMAT_DAY, kFormatDay},
                                       {IDS_FORMAT_MONTH, kFormatMonth},
                                       {IDS_FORMAT_TIME, kFormatTime},
                                       {IDS_FORMAT_BINARY, kFormatBinary},
                                       {IDS_FORMAT_STRING_WIDE, kFormatStringWide}});
        if (deviceType == -1) {
            entries.push_back({IDS_FORMAT_IP_SWAPPED, kFormatIPAddressSwapped});
            entries.push_back({IDS_FORMAT_IP_AS_IS, kFormatIPAddressAsIs});
        } else {
            entries.push_back({IDS_FORMAT_IP_ADDRESS, family ? kFormatIPAddress : kFormatIPAddressAsIs});
        }
    }
    // Engineering limits come from the station file's tag, which a family unit does not keep.
    if (!indirect && hasTagName && !family && type != kAddressTextTag)
        entries.push_back({IDS_FORMAT_ENGINEER, kFormatEngineer});
    return entries;
}

// A format missing from the list, such as engineer once indirect binding is on, selects entry 0,
// the default.
int FormatListIndex(const std::vector<SListEntry>& entries, int format)
{
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].m_value == format)
            return int(i);
    }
    return 0;
}

std::vector<const char*> TypeListNames(bool hasStationSource)
{
    return std::vector<const char*>(kTypeNames, kTypeNames + TypeCount(hasStationSource));
}

// Searches only the entries the list holds, so TextTag without a station source also lands on
// entry 2.
int TypeToListIndex(int type, bool hasStationSource)
{
    for (int i = 0; i < TypeCount(hasStationSource); ++i) {
        if (kTypeOfIndex[i] == type)
            return i;
    }
    return 2;
}

int ListIndexToType(int index, bool hasStationSource)
{
    if (index < 0 || index >= TypeCount(hasStationSource))
        return kAddressInt;
    return kTypeOfIndex[index];
}

bool IsTwoRegisterType(int type)
{
    return type == kAddressLong || type == kAddressFloat || type == kAddressDWord;
}

std::vector<SListEntry> WriteLevelEntries(bool writable)
{
    // In each pair the first number is the entry's string id and the second the stored level.
    std::vector<SListEntry> entries{{253, 0}};
    if (writable)
        entries.insert(entries.end(), {{254, 2}, {255, 3}});
    return entries;
}

int WriteLevelToIndex(int level)
{
    switch (level) {
    case 2:
        return 1;
    case 3:
        return 2;
    default:
        return 0;
    }
}

int IndexToWriteLevel(int index)
{
    switch (index) {
    case 1:
        return 2;
    case 2:
        return 3;
    default:
        return 0;
    }
}

// Both lists hold values 0 and 4; value 1 appears only for a digital tag, and 2 and 3 only for
// other types.
std::vector<SListEntry> AppearanceEntries(bool digital)
{
    if (digital)
        return {{225, 0}, {219, 1}, {291, 4}};
    return {{225, 0}, {222, 2}, {224, 3}, {291, 4}};
}

bool AppearanceHasRange(int appearance)
{
    return appearance == 2 || appearance == 3;
}

// Only the centre value moves: 6 becomes entry 1 and back again, while 0 and 2 map to themselves.
int AlignmentToIndex(int alignment)
{
    return alignment == kFormatAlignCenter ? 1 : alignment;
}

int IndexToAlignment(int index)
{
    return index == 1 ? kFormatAlignCenter : index;
}
