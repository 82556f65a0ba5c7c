// What the logged-tag property sheet edits, apart from its widgets: the values of its selection
// page (which logged data the tag shows) and of its layout page (how the curve is drawn), read from
// and written into a logged tag, and the sheet's working copy, which reaches the edited tag only
// when the user confirms.
#ifndef QX_CONTROLS_TAGBROWSER_LOGGEDTAGSHEET_H
#define QX_CONTROLS_TAGBROWSER_LOGGEDTAGSHEET_H

#include "tagbrowser/loggedtag.h"
#include "tagbrowser/tagrecords.h"

#include "archive/cstring.h"

// The module's texts of the sheet.
enum : UINT {
    IDS_LOGGEDTAG_NONE_CHOSEN = 210,
    IDS_LOGGEDTAG_SHEET_CAPTION = 271,
};

// The selection page's values.
struct SLoggedTagSelection
{
    enum : int { kFromConfiguration = 0, kByHand = 1 };
    enum : int { kChronology = 0, kSamplingTable = 1 };
    enum : int { kHexadecimal = 0, kDecimal = 1 };

    int mode = kFromConfiguration;
    int tableKind = kChronology;
    BOOL analog = FALSE;
    UINT tableIndex = 0;
    CString description;
    CString name;
    BOOL displayRawData = FALSE;
    LONG tagAddress = 0;
    CString tagName;
    LONG type = 3;
    int displayMode = kDecimal;
};

// The page's values for the tag: negative addresses and indexes show as 0. The mode is by hand
// without a station file, or for a tag that has no tag name but an address or a place in a
// collection; else from the configuration.
SLoggedTagSelection LoggedTagSelectionFrom(const CLoggedTag& tag, const CString& stationFile);
// Writes the values into the tag; an empty name becomes the tag's key text.
void ApplyLoggedTagSelection(const SLoggedTagSelection& values, CLoggedTag& tag);
// Takes the identity of the logged tag chosen in the selection control. FALSE, nothing changed,
// when none is chosen.
BOOL TakeChosenLoggedTag(const QMCDataLoggingTag* chosen, SLoggedTagSelection& values);
// The values saved from the page: in mode from the configuration the chosen logged tag (FALSE
// when none is chosen), by hand an empty tag name. Also FALSE for a table index above 255.
BOOL SaveLoggedTagSelection(const QMCDataLoggingTag* chosen, SLoggedTagSelection& values);

// Which controls of the selection page are enabled for a mode and table kind.
struct SLoggedTagSelectionEnabling
{
    BOOL selector;   // the selection control
    BOOL tableKind;  // the chronology and sampling-table radios
    BOOL tableIndex; // the sampling table's index
    BOOL chronology; // the address, its display buttons and the analog radios
};
SLoggedTagSelectionEnabling LoggedTagSelectionEnabling(int mode, int tableKind);

// The raw-data check box: in mode from the configuration a designated logged tag whose source
// tag has no terminal information forces it checked and disabled (so does one without a source
// tag: its values cannot be converted either); otherwise it is enabled and shows the flag.
struct SCheckBoxState
{
    BOOL enabled;
    BOOL checked;
};
SCheckBoxState LoggedTagRawDataBox(int mode, const QMCDataLoggingTag* designated, BOOL displayRawData);

// The layout page's values.
struct SLoggedTagLayout
{
    enum : int { kAxisLeft = 0, kAxisRight = 1, kAxisNone = 2, kAxisUnknown = -1 };
    static constexpr int kMinLineWidth = 1;
    static constexpr int kMaxLineWidth = 5;

    int axis = kAxisLeft;
    BOOL showPoints = FALSE;
    int lineWidth = 1;
    OLE_COLOR color = 0;
    BOOL scaleAutomatic = TRUE;
    double scaleMinimum = -500.0;
    double scaleMaximum = 500.0;
};

// AxisPosition 1 (left), 2 (right), 0 (none) and the page's radio; another position selects none.
int AxisRadioFromPosition(LONG position);
LONG AxisPositionFromRadio(int radio);
// A curve with a scale: a sampling table or an analog chronology.
BOOL IsAnalogCurve(const CLoggedTag& tag);

SLoggedTagLayout LoggedTagLayoutFrom(const CLoggedTag& tag);
// The values as the page shows them: a digital curve always has its axis on the right.
SLoggedTagLayout LoggedTagLayoutShown(const CLoggedTag& tag);
// FALSE for a line width outside 1 to 5.
BOOL IsValidLoggedTagLayout(const SLoggedTagLayout& values);
void ApplyLoggedTagLayout(const SLoggedTagLayout& values, CLoggedTag& tag);

// Which controls of the layout page are enabled.
struct SLoggedTagLayoutEnabling
{
    BOOL axis;           // the axis radios
    BOOL scaleAutomatic; // its check box
    BOOL scaleRange;     // the minimum and maximum
};
SLoggedTagLayoutEnabling LoggedTagLayoutEnabling(const CLoggedTag& tag, BOOL scaleAutomatic);

// The sheet's edit of one logged tag: a working copy that each page writes into when it is left,
// and that reaches the edited tag only on Confirm.
class CLoggedTagEdit
{
public:
    CLoggedTagEdit(CLoggedTag* edited, const CString& stationFile, BOOL withLayout);
    ~CLoggedTagEdit();
    CLoggedTagEdit(const CLoggedTagEdit&) = delete;
    CLoggedTagEdit& operator=(const CLoggedTagEdit&) = delete;

    CLoggedTag& WorkingCopy() { return *m_copy; }
    BOOL HasLayout() const { return m_withLayout; }

    SLoggedTagSelection selection;
    SLoggedTagLayout layout;

    // A page is left: its values go into the working copy (the layout page then shows the copy).
    void LeaveSelectionPage();
    void LeaveLayoutPage();
    // The user confirmed: the selection and then the layout are written into the edited tag.
    void Confirm();

private:
    CLoggedTag* m_edited;
    CLoggedTag* m_copy;
    BOOL m_withLayout;
};

#endif
