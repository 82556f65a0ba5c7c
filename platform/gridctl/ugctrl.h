/* The grid component: a window of the window layer that holds cells by column and row, draws
 * them through CDC, scrolls, moves a current cell, edits a cell in place with a masked editor,
 * opens drop-down lists and a context menu, and tells a subclass what happens through virtual
 * notifications. Column -1 is the side heading (row headings), row -1 the top heading (column
 * headings), (-1, -1) the corner. Everything runs on the thread of the window. Operations answer
 * UG_SUCCESS, or UG_ERROR for an index out of range or a count beyond the bounds below. */
#ifndef QX_GRIDCTL_UGCTRL_H
#define QX_GRIDCTL_UGCTRL_H

#include "gridctl/ugcell.h"

#include "ui/menu.h"
#include "ui/wnd.h"

#include <memory>
#include <string>
#include <vector>

class CUGMaskedEdit;
class CUGDropListType;
class CScrollBar;
class CString;

constexpr int UG_SUCCESS = 0;
constexpr int UG_ERROR = 1;
// OnEditFinish: the edit ends, and the cell keeps the text it had (the entry went nowhere).
constexpr int UG_EDIT_KEEPTEXT = 2;

// Sections of the window, from hit tests and for menus; 0 is none of them.
constexpr int UG_GRID = 1;
constexpr int UG_TOPHEADING = 2;
constexpr int UG_SIDEHEADING = 3;
constexpr int UG_CORNERBUTTON = 4;

// Bounds: a downloaded form decides the counts.
constexpr long kUGMaxRows = 1000000;
constexpr int kUGMaxCols = 32767;          // a 16-bit column index's reach
constexpr long long kUGMaxCells = 4000000; // rows times columns: one pointer each
constexpr int kUGMaxSize = 10000;          // a row's height or a column's width, in pixels
constexpr size_t kUGMaxListItems = 1024;

// Best fit of the side heading: also the corner's text; every row rather than those in view.
constexpr int UG_BESTFIT_CORNER = 1;
constexpr int UG_BESTFIT_ALLROWS = 2;

// Sort flags: descending.
constexpr int UG_SORT_DESCENDING = 2;

class QX_EXPORT CUGCtrl : public CWnd
{
public:
    CUGCtrl();
    ~CUGCtrl() override;

    // Makes the window (a child of `parent`), then runs OnSetup once.
    BOOL CreateGrid(DWORD style, const RECT& rect, CWnd* parent, UINT id);

    // ---- rows and columns
    int SetNumberRows(long rows, BOOL redraw = TRUE);
    long GetNumberRows() const { return long(m_rowHeights.size()); }
    int SetNumberCols(int cols, BOOL redraw = TRUE);
    int GetNumberCols() const { return int(m_cols.size()); }
    // Inserting or deleting moves the cells after the place with their rows or columns.
    int InsertCol(int col);
    int AppendCol();
    int DeleteCol(int col);
    int InsertRow(long row);
    int AppendRow();
    int DeleteRow(long row);

    // ---- cells
    int QuickSetText(int col, long row, LPCSTR text);
    // The cell's own text, else its column's or the grid's default text; null for no cell.
    LPCSTR QuickGetText(int col, long row) const;
    int QuickSetBackColor(int col, long row, COLORREF color);
    int QuickSetTextColor(int col, long row, COLORREF color);
    int QuickSetBorder(int col, long row, int bits);
    int QuickSetAlignment(int col, long row, short flags);
    int QuickSetMask(int col, long row, LPCSTR mask);
    int QuickSetCellType(int col, long row, int type);
    int QuickSetCellTypeEx(int col, long row, long options);
    // The properties set on the cell itself (none for a cell never set).
    int GetCell(int col, long row, CUGCell* cell) const;
    // Replaces the cell's own properties.
    int SetCell(int col, long row, const CUGCell* cell);
    // The cell as it is drawn and edited: grid (or heading) default, column default, the cell,
    // then OnGetCell.
    int GetCellIndirect(int col, long row, CUGCell* cell);
    int GetGridDefault(CUGCell* cell) const;
    int SetGridDefault(const CUGCell* cell);
    int GetHeadingDefault(CUGCell* cell) const;
    int SetHeadingDefault(const CUGCell* cell);
    int GetColDefault(int col, CUGCell* cell) const;
    int SetColDefault(int col, const CUGCell* cell);

    // ---- sizes and appearance
    // The font of every cell and the editor; null: the default GUI font. Not owned.
    void SetDefFont(CFont* font);
    void SetDefFont(HFONT font);
    HFONT GetDefFont() const;
    int SetDefRowHeight(int height);
    int GetDefRowHeight() const { return m_defRowHeight; }
    int SetRowHeight(long row, int height);
    int GetRowHeight(long row) const;
    int SetColWidth(int col, int width);
    int GetColWidth(int col) const;
    int SetTopHeadingHeight(int height);
    int GetTopHeadingHeight() const { return m_topHeight; }
    int SetSideHeadingWidth(int width);
    int GetSideHeadingWidth() const { return m_sideWidth; }
    // Fits the side heading's width to its texts (UG_BESTFIT_ flags); answers the width.
    int BestFitSideHeading(int mode);
    // The side heading's width that BestFitSideHeading gives when `text` is its widest (0 for
    // none): one text measured in place of every row's.
    int SideHeadingWidthFor(LPCSTR text) const;
    // What the grid keeps for its scroll bars, right and bottom of its client area.
    int GetVScrollWidth() const;
    int GetHScrollHeight() const;
    // A one-pixel grey line along the right and bottom edge of every cell.
    void SetGridLines(BOOL on);
    BOOL GetGridLines() const { return m_gridLines; }

    // ---- view and current cell
    long GetTopRow() const { return m_topRow; }
    long GetBottomRow() const;
    int GetLeftCol() const { return m_leftCol; }
    int GetRightCol() const;
    int SetTopRow(long row);
    int SetLeftCol(int col);
    int GetCurrentCol() const { return m_curCol; }
    long GetCurrentRow() const { return m_curRow; }
    // Makes a cell current (OnCanMove may refuse) and scrolls it into view.
    int GotoCell(int col, long row);
    // The section at a client point, with its column and row (-1 for a heading).
    int GetCellFromPoint(int x, int y, int* col, long* row) const;
    // The cell's rectangle in client coordinates; UG_ERROR when it is not in view.
    int GetCellRect(int col, long row, RECT* rect) const;

    void RedrawCell(int col, long row);
    void RedrawCol(int col);
    void RedrawRow(long row);
    void RedrawAll();
    // Draws what the window shows onto `dc` (the window's WM_PAINT does this).
    void DrawGrid(CDC* dc);

    // ---- editing
    // The in-cell editor, made by the caller as a child of this window; null: one of the grid's.
    // `leaving`: the editor that goes (an edit in it ends without a notification).
    void SetEditCtrl(CUGMaskedEdit* edit, CUGMaskedEdit* leaving = nullptr);
    CUGMaskedEdit* GetEditCtrl();
    // Starts an in-cell edit of the current cell with `text`, else the cell's text, all of it
    // selected; a drop-down list cell opens its list instead.
    int StartEdit(LPCSTR text = nullptr);
    BOOL IsEditing() const { return m_editing; }
    // Opens the current cell's drop-down list.
    int StartDropList();
    BOOL IsDropListOpen() const { return m_dropOpen; }
    CUGDropListType* GetDropList() { return m_dropList.get(); }
    // Called by the editor when its edit ends (Enter, Escape, the focus gone).
    void EditCtrlFinished(LPCSTR text, BOOL cancelFlag, BOOL continueFlag);
    // Called by the drop-down list: an item chosen (its index), or closed without a choice.
    void DropListSelected(int index);
    void DropListClosed();

    // ---- the context menu, filled by OnMenuStart
    CMenu* GetPopupMenu() { return &m_menu; }
    void EmptyMenu();
    int AddMenuItem(int id, LPCSTR text);
    /* Hints: when on, OnHint is asked for the text of the cell under the mouse, and the thread's
     * tooltip shows it over that cell (no text: no tip). */
    void EnableHints(BOOL on);
    const std::string& GetHintText() const { return m_hintText; }

    // Orders the rows by a column's cells through OnSortEvaluate (flags bit 2: descending).
    int SortBy(int col, int flags = 0);

    // ---- notifications, on the window's thread
    virtual void OnSetup() {}
    virtual BOOL OnCanMove(int /*oldcol*/, long /*oldrow*/, int /*newcol*/, long /*newrow*/) { return TRUE; }
    virtual void OnCellChange(int /*oldcol*/, int /*newcol*/, long /*oldrow*/, long /*newrow*/) {}
    virtual void OnColChange(int /*oldcol*/, int /*newcol*/) {}
    virtual void OnRowChange(long /*oldrow*/, long /*newrow*/) {}
    virtual void OnTopRowChange(long /*oldrow*/, long /*newrow*/) {}
    virtual void OnLeftColChange(int /*oldcol*/, int /*newcol*/) {}
    // updn: 1 button down, 0 up. processed: the grid moved its current cell for it.
    virtual void OnLClicked(int /*col*/, long /*row*/, int /*updn*/, RECT* /*rect*/, POINT* /*point*/,
                            BOOL /*processed*/)
    {
    }
    virtual void OnRClicked(int /*col*/, long /*row*/, int /*updn*/, RECT* /*rect*/, POINT* /*point*/,
                            BOOL /*processed*/)
    {
    }
    virtual void OnDClicked(int /*col*/, long /*row*/, RECT* /*rect*/, POINT* /*point*/, BOOL /*processed*/)
    {
    }
    virtual void OnMouseMove(int /*col*/, long /*row*/, POINT* /*point*/, UINT /*flags*/, BOOL /*processed*/)
    {
    }
    virtual void OnTopHeadingClicked(int /*col*/, int /*updn*/, RECT* /*rect*/, POINT* /*point*/) {}
    virtual void OnSideHeadingClicked(long /*row*/, int /*updn*/, RECT* /*rect*/, POINT* /*point*/) {}
    // A key for the grid window (the editor's keys go to the editor).
    virtual void OnKeyDown(UINT* /*vcKey*/, BOOL /*processed*/) {}
    virtual void OnCharDown(UINT* /*vcKey*/, BOOL /*processed*/) {}
    // A cell fetched for drawing or editing: a subclass may change the copy.
    virtual void OnGetCell(int /*col*/, long /*row*/, CUGCell* /*cell*/) {}
    /* A drop-down list's events: UG_DROPLIST_START with param a std::vector<std::string>* of the
     * items about to show (change it to change them; FALSE keeps the list shut), and
     * UG_DROPLIST_SELECT with param a const std::string* of the item chosen (TRUE puts it in
     * the cell as its text). */
    virtual int OnCellTypeNotify(long /*id*/, int /*col*/, long /*row*/, long /*msg*/, LONG_PTR /*param*/)
    {
        return TRUE;
    }
    // FALSE: no edit.
    virtual int OnEditStart(int /*col*/, long /*row*/, CWnd** /*edit*/) { return TRUE; }
    // Each character typed; FALSE drops it.
    virtual int OnEditVerify(int /*col*/, long /*row*/, CWnd* /*edit*/, UINT* /*vcKey*/) { return TRUE; }
    /* The edit ended with the editor's text. TRUE accepts: the editor hides and, unless
     * cancelled, the text becomes the cell's. FALSE refuses: the editor gets the focus back.
     * UG_EDIT_KEEPTEXT: the editor hides as on a cancel, the cell's text stays and no edit
     * follows. */
    virtual int OnEditFinish(int /*col*/, long /*row*/, CWnd* /*edit*/, LPCSTR /*string*/,
                             BOOL /*cancelFlag*/)
    {
        return TRUE;
    }
    /* An open edit's cell went under it (its column or row deleted, the rows or columns cut,
     * the rows sorted): the edit ended without its entry and without OnEditFinish. (col, row):
     * where the cell stood. */
    virtual void OnEditDropped(int /*col*/, long /*row*/) {}
    // After an edit ended by Tab: the cell to edit next; FALSE: none.
    virtual int OnEditContinue(int /*oldcol*/, long /*oldrow*/, int* /*newcol*/, long* /*newrow*/)
    {
        return TRUE;
    }
    virtual void OnMenuCommand(int /*col*/, long /*row*/, int /*section*/, int /*item*/) {}
    // Before the context menu shows; FALSE keeps it shut (so does an empty menu).
    virtual int OnMenuStart(int /*col*/, long /*row*/, int /*section*/) { return TRUE; }
    virtual int OnHint(int /*col*/, long /*row*/, int /*section*/, CString* /*string*/) { return FALSE; }
    // Negative, 0 or positive as cell 1 sorts before, with or after cell 2.
    virtual int OnSortEvaluate(CUGCell* cell1, CUGCell* cell2, int flags);
    // The colour of the window where no cell is.
    virtual COLORREF OnGetDefBackColor(int section);
    virtual void OnDrawFocusRect(CDC* dc, RECT* rect);
    virtual void OnSetFocus(int /*section*/) {}
    virtual void OnKillFocus(int /*section*/) {}

    // The cell under the point as a tooltip's tool when it has a hint; -1 otherwise.
    INT_PTR OnToolHitTest(CPoint point, tagTOOLINFOA* info) const override;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    struct Column
    {
        int width = 75;
        CUGCell defaults;
        CUGCell heading;
        std::vector<std::unique_ptr<CUGCell>> cells;
    };
    // The cells' area: the client area without the scroll bars.
    struct Layout
    {
        int right = 0;
        int bottom = 0;
    };
    // What a scroll bar was last given: each change of rows, columns or sizes lays the window out
    // again, and telling a bar what it already shows cost most of building a wide grid.
    struct BarShown
    {
        RECT place{-1, -1, -1, -1};
        int maximum = -1;
        int position = -1;
        int enabled = -1;
    };

    template <class T> int QuickSet(int col, long row, void (CUGCell::*setter)(T), T value);
    bool ValidCell(int col, long row) const;
    static bool CellsFit(long rows, int cols) { return (long long)rows * cols <= kUGMaxCells; }
    CUGCell* CellSlot(int col, long row, bool make);
    const CUGCell* FindCell(int col, long row) const;
    void Effective(int col, long row, CUGCell* cell) const;
    Layout ComputeLayout() const;
    void UpdateScrollBars();
    static void ShowBar(CScrollBar& bar, BarShown& shown, const RECT& place, int maximum, int position);
    // After a change of the rows or columns: an open list ends, an open editor follows its cell
    // to (editCol, editRow), or ends when that is none (-1) and its cell went.
    void Changed(int editCol = -1, long editRow = -1);
    void Relayout();
    long MaxTopRow() const;
    int MaxLeftCol() const;
    void EnsureVisible(int col, long row);
    struct CellPaint; // what the cells of one drawing share (ugpaint.cpp)
    void DrawCell(CDC* dc, int col, long row, const RECT& rect, CellPaint& paint);
    void DrawCellEdges(CDC* dc, const RECT& rect, bool heading, bool gridLines, int border, COLORREF color,
                       CellPaint& paint);
    void Clamp();
    void OnMouse(UINT message, WPARAM wParam, int x, int y);
    void OnKey(UINT message, WPARAM wParam);
    void OnScroll(bool vertical, int code, int position);
    void ShowMenu(int col, long row, int section, POINT point);
    CUGMaskedEdit* Editor();
    // Takes the focus, which ends an open edit or list; false while a refused entry keeps the edit.
    bool EndOpen();
    int Section(int col, long row) const;
    // Asks OnHint for the cell under the point and keeps its text; false for none.
    bool AskHint(int x, int y);

    std::vector<Column> m_cols;
    std::vector<int> m_rowHeights;
    std::vector<std::unique_ptr<CUGCell>> m_sideCells;
    CUGCell m_corner;
    CUGCell m_gridDefault;
    CUGCell m_headingDefault;
    HFONT m_font = nullptr;
    int m_defRowHeight = 20;
    int m_topHeight = 20;
    int m_sideWidth = 40;
    BOOL m_gridLines = FALSE;
    long m_topRow = 0;
    int m_leftCol = 0;
    int m_curCol = 0;
    long m_curRow = 0;
    int m_width = 0, m_height = 0;
    std::unique_ptr<CScrollBar> m_vScroll, m_hScroll;
    BarShown m_vShown, m_hShown;
    CUGMaskedEdit* m_edit = nullptr;
    std::unique_ptr<CUGMaskedEdit> m_ownEdit;
    BOOL m_editing = FALSE;
    bool m_finishing = false;
    int m_editCol = -1;
    long m_editRow = -1;
    std::unique_ptr<CUGDropListType> m_dropList;
    std::vector<std::string> m_dropItems;
    BOOL m_dropOpen = FALSE;
    int m_dropCol = -1;
    long m_dropRow = -1;
    // False once the grid is destroyed: the drop list's frame that called a notification, which
    // may wait while its owner lets the grid go, asks before it touches the grid again.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    CMenu m_menu;
    BOOL m_hints = FALSE;
    bool m_tipsOn = false; // the window's tooltips ask for hints
    std::string m_hintText;
    bool m_setupDone = false;
};

#endif
