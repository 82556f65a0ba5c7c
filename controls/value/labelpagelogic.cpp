// The value controls' page decisions (labelpagelogic.h).
#include "value/labelpagelogic.h"

#include "framework/basectrl.h"
#include "value/formatlists.h"
#include "value/labelformat.h"

#include <string>

UINT CheckAddressForType(int type, DWORD address)
{
    // && binds before ?:, so the message needs both conditions. A two-register type at address 7
    // gets 256; at address 6, or a one-register type at 7, gets 0.
    return IsTwoRegisterType(type) && (address & 1) ? UINT(IDS_PAGE_ODD_ADDRESS) : 0u;
}

UINT CheckDigitalText(const CString& text)
{
    return text.Find('/') >= 0 ? UINT(IDS_PAGE_SLASH_IN_TEXT) : 0u;
}

UINT CheckBooleanTextFormat(const CString& formatString)
{
    const std::string text = formatString.GetString();
    // Any one of the four fields passes. "Value %d" passes on %d alone, while "Off/On" returns
    // 353.
    const bool field = text.find("%V") != std::string::npos || text.find("%C") != std::string::npos ||
                       text.find("%D") != std::string::npos || text.find("%d") != std::string::npos;
    if (!field)
        return IDS_PAGE_FORMAT_NO_FIELD;
    const size_t choice = text.find("%C");
    if (choice == std::string::npos)
        return 0;
    // The search resumes past the first "%C", so "%C %C" returns 354.
    if (text.find("%C", choice + 2) != std::string::npos)
        return IDS_PAGE_FORMAT_TWO_CHOICES;
    // Only a "(" right after "%C" opens a choice list, which then needs a comma and a later ")".
    // "%C(Off,On)" returns 0; "%C(Off" and "%C(Off)" both return 358.
    if (choice + 2 < text.size() && text[choice + 2] == '(') {
        const size_t comma = text.find(',', choice + 3);
        if (comma == std::string::npos || text.find(')', comma + 1) == std::string::npos)
            return IDS_PAGE_FORMAT_OPEN_CHOICE;
    }
    return 0;
}

CString JoinDigitalTexts(const CString& offText, const CString& onText)
{
    return offText + "/" + onText;
}

bool IsLengthGroupShown(int type, bool byAddress, bool indirect)
{
    return type == kAddressTextTag && (byAddress || indirect);
}

SFormatGroups FormatPageGroups(int type, int format, int deviceType)
{
    const bool digital = type == kAddressDigital;
    SFormatGroups groups{};
    // A digital tag edits a custom format as two texts, while other types edit it as a string. The
    // boolean-texts format shows the string for every type.
    groups.formatString = (format == kFormatCustom && !digital) || format == kFormatBooleanText;
    groups.digitalTexts = format == kFormatCustom && digital;
    groups.length = format == kFormatStringWide;
    groups.helpText = IsFamilyDeviceType(deviceType) ? (digital ? 357 : 356) : 355;
    return groups;
}

SWriteEnabling WritePageEnabling(int levelIndex, bool engineerMode, int format, int radio)
{
    SWriteEnabling result{};
    result.prompt = levelIndex != 0;
    result.radio = radio;
    if (format == kFormatStringWide) {
        // The length is the format page's: the check is forced, the edit only shows it.
        result.radio = IDC_WRITE_CHECK_LENGTH;
        result.lengthGroup = true;
        return result;
    }
    // At level index 0 or in engineer mode, the radios stay disabled, the passed radio stays
    // checked and no group is shown.
    result.radios = levelIndex != 0 && !engineerMode;
    if (result.radios) {
        result.rangeGroup = radio == IDC_WRITE_CHECK_RANGE;
        result.lengthGroup = radio == IDC_WRITE_CHECK_LENGTH;
        result.lengthEdit = result.lengthGroup;
    }
    return result;
}

// Each entry pairs a list position's string with its state code. The first list item shows string
// 300 for state 2, whose property is entry 2 of the next table.
const SStateText kStationStateTexts[8] = {{300, 2}, {301, 7}, {302, 0}, {303, 1},
                                          {304, 3}, {305, 4}, {306, 5}, {307, 6}};

const char* const kStationStateTextProperties[8] = {"TextIdle",         "TextDialing",     "TextConnected",
                                                    "TextDroppingLine", "TextClosingCall", "TextOwned",
                                                    "TextOffering",     "TextDisconnected"};
