// What the label's pages, the station state page and the clock pages decide, apart from their
// widgets: the checks of a save with the message each failure shows, which groups of controls a
// choice shows or enables, and the station state page's texts.
#ifndef QX_PELLINX_VALUE_LABELPAGELOGIC_H
#define QX_PELLINX_VALUE_LABELPAGELOGIC_H

#include "value/valueaddress.h"

#include "archive/cstring.h"
#include "base/windefs.h"

// Messages of a refused save.
enum : UINT {
    IDS_PAGE_NO_TAG = 210,
    IDS_PAGE_ODD_ADDRESS = 256,
    IDS_PAGE_SLASH_IN_TEXT = 268,
    IDS_PAGE_FORMAT_NO_FIELD = 353,
    IDS_PAGE_FORMAT_TWO_CHOICES = 354,
    IDS_PAGE_FORMAT_OPEN_CHOICE = 358,
};

// 0, or 256 for an odd address of a type that takes two registers.
UINT CheckAddressForType(int type, DWORD address);
// 0, or 268 when a text of a digital value holds the "/" that separates the two.
UINT CheckDigitalText(const CString& text);
// A boolean-texts format string: 0, or 353 without any of %V %C %D %d, 354 for a second %C,
// 358 for a "%C(" not closed as "(…,…)".
UINT CheckBooleanTextFormat(const CString& formatString);
// The off and on texts as one format string.
CString JoinDigitalTexts(const CString& offText, const CString& onText);

// The text length of a text tag: 1 to 246 characters (valueaddress.h).
constexpr long kTextLengthMin = kTextLengthLeast;
constexpr long kTextLengthMax = kTextLengthMost;

// The type the form viewer reports for a tag of its default station that it has not resolved
// (read as a boolean); the station's tag browser knows the real one.
constexpr int kViewerUnresolvedType = 11;

// The general page's length controls: a text tag bound by address, or any indirect binding.
bool IsLengthGroupShown(int type, bool byAddress, bool indirect);

// The format page's groups for a tag type and format, and the help text of the format string.
struct SFormatGroups
{
    bool formatString;
    bool digitalTexts;
    bool length;
    UINT helpText;
};
SFormatGroups FormatPageGroups(int type, int format, int deviceType);

// The write page: the check radios 293, 294, 216 and their groups.
enum : int {
    IDC_WRITE_NO_CHECK = 293,
    IDC_WRITE_CHECK_RANGE = 294,
    IDC_WRITE_CHECK_LENGTH = 216,
};
struct SWriteEnabling
{
    bool prompt;
    bool radios;
    bool rangeGroup;
    bool lengthGroup;
    bool lengthEdit;
    int radio; // the radio that stays checked
};
SWriteEnabling WritePageEnabling(int levelIndex, bool engineerMode, int format, int radio);

// The station state page's state list: strings 300 to 307 for the states in list order.
struct SStateText
{
    UINT stringId;
    int state;
};
extern const SStateText kStationStateTexts[8];
// The properties of the eight texts, by state code 0 to 7.
extern const char* const kStationStateTextProperties[8];

#endif
