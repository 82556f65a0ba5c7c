// What the grid's property pages and the column property sheet edit, apart from their widgets:
// the layout page's alignment entries, the columns page's working list of column copies, and the
// values of the sheet's four pages (general, format, write, layout), read from a column and
// written into one. The sheet's working copy reaches the edited column only when the user
// confirms.
#ifndef QX_PELLINX_VALUE_GRIDPAGELOGIC_H
#define QX_PELLINX_VALUE_GRIDPAGELOGIC_H

#include "value/gridcolumn.h"

#include "archive/cstring.h"

#include <vector>

// ---- The grid's layout and options pages

// The options page's radio group: the first button polls every cell, the second only the
// visible ones.
inline int PollVisibleRadio(BOOL pollVisible)
{
    return pollVisible ? 1 : 0;
}
inline BOOL PollVisibleFromRadio(int radio)
{
    return radio == 1;
}

// ---- The columns page

// The text after the last "\" or "/" of a path; empty for an empty path.
CString StationFileShownName(const CString& path);

// "%2d. %s": the column's number from 1 and its heading.
CString ColumnListLine(int index, const CString& heading);

// Edit and Delete need a selected column; Move up one that is not the first.
struct SColumnsPageButtons
{
    BOOL edit;
    BOOL remove;
    BOOL moveUp;
};
SColumnsPageButtons ColumnsPageButtons(int selected, int count);

// The columns page's own copies of the grid's columns. Nothing reaches the grid before Apply.
class CGridColumnList
{
public:
    CGridColumnList();
    ~CGridColumnList();
    CGridColumnList(const CGridColumnList&) = delete;
    CGridColumnList& operator=(const CGridColumnList&) = delete;

    // The grid's columns as copies, in place of what the list held.
    void Load(const CColumnCollection& gridColumns);
    // The grid's columns emptied, then a copy of every working column appended in order.
    void Apply(CColumnCollection& gridColumns) const;
    void Clear();

    int Count() const { return int(m_columns->GetSize()); }
    CColumn* At(int index) const { return m_columns->GetColumn(index); }
    // The collection takes its own reference.
    void Append(CColumn* column) { m_columns->Add(column); }
    // FALSE, nothing changed, for an index out of range.
    BOOL Delete(int index);
    BOOL MoveUp(int index);
    std::vector<CString> Lines() const;

private:
    CColumnCollection* m_columns;
};

// A new column for Add: its colours from the grid's (back colour, cell back colour, text colour).
// The caller owns the one reference.
CColumn* NewGridColumn(OLE_COLOR backColor, OLE_COLOR cellBackColor, OLE_COLOR foreColor);

// ---- The column sheet's types

enum : LONG {
    kColumnTypeDigital = 0,
    kColumnTypeFloat = 5,
    kColumnTypeTextTag = 12,
};
constexpr LONG kColumnFormatEngineer = 9;
constexpr LONG kColumnFormatStringWide = 10;
constexpr LONG kColumnFormatBooleanTexts = 12;

// A two-register type reads two registers a row: an odd increment n becomes 2n.
LONG IncrementForType(LONG type, LONG increment);

// ---- The general page

struct SColumnGeneral
{
    enum : int { kByTag = 0, kByAddress = 1 };
    enum : int { kHexadecimal = 0, kDecimal = 1 };

    CString heading;
    LONG width = 40;
    CString tagName;
    LONG address = 0;
    LONG type = 2;
    LONG increment = 1;
    BOOL indirect = FALSE;
    BOOL noPolling = FALSE;
    LONG lengthMax = 1;
    int mode = kByAddress;
    int displayMode = kDecimal;
    // 366: the tag is one of the viewer's default station.
    BOOL defaultStation = FALSE;
};

// The page's values of a column. The mode is by address without a station file or a tag name.
// A LengthMax outside 1 to 246 throws CInvalidArgException.
SColumnGeneral ColumnGeneralFrom(const CColumn& column, const CString& stationFile, BOOL inViewer);
// The values into a column; in the viewer a tag of the default station (no ".") is bound by name
// only. By address the tag name is emptied.
void ApplyColumnGeneral(const SColumnGeneral& values, CColumn& column, BOOL inViewer);
// The name without its station part (up to and including the first ".").
CString StripStationPart(const CString& tagName);

struct SColumnGeneralEnabling
{
    BOOL tagCombo;
    BOOL address; // the address edit and its radix buttons
    BOOL type;
    BOOL length;
};
// In the viewer the address, radix and type controls stay disabled whatever the mode.
SColumnGeneralEnabling ColumnGeneralEnabling(int mode, BOOL indirect, BOOL inViewer, LONG type);

// ---- The format page

struct SColumnFormat
{
    LONG format = 0;
    CString formatString;
    CString offText; // 288
    CString onText;  // 285
    LONG lengthMax = 1;
    // Shown once: the texts are the user's from then on.
    BOOL shown = FALSE;
};

SColumnFormat ColumnFormatFrom(const CColumn& column);
// The two texts the edits show for a digital column's format string: both when it holds exactly
// two parts, else none.
void SplitDigitalTexts(const CString& formatString, CString& offText, CString& onText);
// What the page shows on activation for the column's type and format: the format string edit,
// or the two texts of a digital value.
void ShowColumnFormat(SColumnFormat& values, LONG type);
// Into a column of its current type. A digital page never shown writes the string back as it was.
void ApplyColumnFormat(const SColumnFormat& values, CColumn& column);

// ---- The write page

struct SColumnWrite
{
    enum : int { kNoCheck = 0, kCheckRange = 1, kCheckLength = 2 };

    LONG rangeMin = 0;
    LONG rangeMax = 100;
    LONG lengthMax = 1;
    int levelIndex = 0;
    int checkMode = kNoCheck;
    // The tag's engineering limits rule the range (format EngineerFormat with a resolved tag).
    BOOL presentationLimits = FALSE;
    BOOL writable = TRUE;
    double limits[2] = {0, 0};
};

SColumnWrite ColumnWriteFrom(const CColumn& column);
void ApplyColumnWrite(const SColumnWrite& values, CColumn& column);

// ---- The layout page

struct SColumnLayout
{
    BOOL borderLeft = FALSE;
    BOOL borderRight = FALSE;
    BOOL useDefaultFormat = TRUE;
    OLE_COLOR foreColor = 0;
    OLE_COLOR cellBackColor = 0;
    OLE_COLOR backColor = 0;
    OLE_COLOR headingForeColor = 0;
};

SColumnLayout ColumnLayoutFrom(const CColumn& column);
void ApplyColumnLayout(const SColumnLayout& values, CColumn& column);

// ---- The sheet's edit of one column

class CColumnEdit
{
public:
    // Throws CInvalidArgException (nothing held) for a column whose LengthMax the general page
    // refuses.
    CColumnEdit(CColumn* edited, const CString& stationFile, BOOL inViewer);
    ~CColumnEdit();
    CColumnEdit(const CColumnEdit&) = delete;
    CColumnEdit& operator=(const CColumnEdit&) = delete;

    CColumn& WorkingCopy() { return *m_copy; }
    const CString& StationFile() const { return m_stationFile; }
    BOOL InViewer() const { return m_inViewer; }

    SColumnGeneral general;
    SColumnFormat format;
    SColumnWrite write;
    SColumnLayout layout;

    // The general page is left: its values reach the working copy, so that the other pages see
    // the new type. TRUE when the copy is then a Float with an odd increment (message 256).
    BOOL LeaveGeneralPage();
    // OK: the general, format, layout and write values, in that order, into the edited column.
    void Confirm();

private:
    CColumn* m_edited;
    CColumn* m_copy;
    CString m_stationFile;
    BOOL m_inViewer;
};

#endif
