// The grid control's cell window and its in-cell editor, on the grid component: which cell may
// be edited and when, the modification events, the choices of a Choice cell, the checks of a
// typed entry before it is written, and the rows and columns stretched to the control's size.
//
// A typed entry is written only when the edit ends with Enter: the editor starts every edit
// cancelled and only Enter clears that, so an edit left by a click elsewhere, by Escape or by
// the focus going away writes nothing and has the cell read again.
#ifndef QX_PELLINX_VALUE_MYCUG_H
#define QX_PELLINX_VALUE_MYCUG_H

#include "value/dyngridcell.h"

#include "gridctl/ugctrl.h"
#include "gridctl/ugedit.h"

#include "archive/cstring.h"
#include "com/variant.h"

#include <optional>
#include <vector>

class CDynGridCtrl;

// The row height that fills the available height with rows and the top heading, never lower
// than the cell height (rows and cellHeight above 0).
int GridFitRowHeight(int available, long rows, int cellHeight);
// The widths that stretch the columns' minimum widths and the side heading to the available
// width (never narrower); side: the side heading's width in and out.
std::vector<int> GridFitColumnWidths(int available, int& side, const std::vector<int>& widths);

class MyCUGMaskedEdit : public CUGMaskedEdit
{
public:
    // The grid the editor's cell window belongs to (set with the cell window's owner).
    CDynGridCtrl* m_grid = nullptr;

protected:
    // An edit ended by this window's messages writes and waits: the grid stays meanwhile.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
    afx_msg void OnSetFocus(CWnd* oldWnd);
    DECLARE_MESSAGE_MAP()
};

class MyCug : public CUGCtrl
{
public:
    enum : UINT { kEditorId = 125, kMenuEdit = 1000, kMenuToggle = 1001 };

    void SetOwnerGrid(CDynGridCtrl* grid)
    {
        m_grid = grid;
        m_editor.m_grid = grid;
    }
    BOOL IsSetupDone() const { return m_setupDone; }
    MyCUGMaskedEdit& GetEditor() { return m_editor; }

    // From a double click, Enter or F2, or the menu: the current cell's change starts.
    void EditCurrentCell();
    // RequestApplyModification, then the write of the cell the operator asked for, found again
    // after the event. `ranged`: the number the cell's range judges, held to the range the cell
    // has then. How the editor ends: TRUE written, FALSE when the event cancelled it or the range
    // refused it (the editor stays), UG_EDIT_KEEPTEXT refused or failed (the cell keeps what the
    // unit gave it).
    int ApplyUserValue(const SCellKey& cell, const VARIANT& value, const std::optional<SConnectionMark>& over,
                       std::optional<double> ranged);
    // The operator is told that the cell asked for went (or was bound anew) before its write;
    // nothing once the grid's window went.
    void TellCellGone();
    void FitRowHeights();
    // The side heading fitted to its texts, then the columns stretched to the window. The texts
    // are measured only when they changed since the last fit (SideHeadingChanged, a new row
    // count or font): every row is measured, and a grid of long headings and 16,000 rows took
    // 4.5 s at each column added, size change or heading put.
    void FitColumnWidths();
    // The row headings' texts or font changed: the next fit measures them again.
    void SideHeadingChanged() { m_sideHeadingDue = true; }
    // One row's heading changed from `before` to `after`: the fit takes the new text's width
    // alone when it is no narrower than the fit, and measures every row again only when the
    // heading that may have been the widest narrowed. A script that writes each row's heading
    // measured every row at each: 0.23 s a heading on 32,767 rows.
    void SideHeadingRowChanged(const CString& before, const CString& after);

    void OnSetup() override;
    void OnLClicked(int col, long row, int updn, RECT* rect, POINT* point, BOOL processed) override;
    void OnDClicked(int col, long row, RECT* rect, POINT* point, BOOL processed) override;
    void OnMouseMove(int col, long row, POINT* point, UINT flags, BOOL processed) override;
    void OnKeyDown(UINT* vcKey, BOOL processed) override;
    void OnGetCell(int col, long row, CUGCell* cell) override;
    int OnCellTypeNotify(long id, int col, long row, long msg, LONG_PTR param) override;
    int OnEditStart(int col, long row, CWnd** edit) override;
    int OnEditVerify(int col, long row, CWnd* edit, UINT* vcKey) override;
    int OnEditFinish(int col, long row, CWnd* edit, LPCSTR string, BOOL cancelFlag) override;
    void OnEditDropped(int col, long row) override;
    void OnMenuCommand(int col, long row, int section, int item) override;
    int OnMenuStart(int col, long row, int section) override;
    int OnHint(int col, long row, int section, CString* string) override;
    COLORREF OnGetDefBackColor(int section) override;
    void OnDrawFocusRect(CDC* dc, RECT* rect) override;

protected:
    // The kit's frames go on after the notifications they call, and some of those wait (a
    // write, the unit's list, a dialog, a box, a menu): the grid, which owns this window and its
    // cells, stays until the message is done, whatever its container lets go meanwhile.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    // The cell an in-cell edit or a drop-down list asks the operator about, taken when it opens:
    // the answer comes after anything may have run (a script's put, a timer, the engine moved to
    // another unit), and goes to this cell alone, and for an EngineerFormat cell to the terminal
    // the unit described over the connection of then.
    struct SAskedCell
    {
        SCellKey cell;
        std::optional<SConnectionMark> terminalOver;
        // A Choice cell's list as the unit gave it when it opened: the entry picked is a position
        // in that unit's list.
        std::optional<SConnectionMark> choicesOver;
        // The connection he was asked over: his entry goes there or nowhere.
        std::optional<SConnectionMark> openedOver;
        // A cell showing its HTTP tag's value scaled: the raw value it opened on and the entry
        // that shows it. The operator types in the units shown; left so, the entry writes the raw
        // value back.
        std::optional<double> scaledRaw;
        CString scaledText;
    };

    // The container in user mode with a live UI.
    bool IsLive() const;
    // Live, a write level, and the engine's access level reaches it.
    bool WriteAllowed(int col, long row) const;
    // A cell the operator may write, its connection closed or its level one no access level
    // reaches: he is told so (true), and no editor, list or dialog opens.
    bool TellClosed(int col, long row);
    // Reads a Choice cell's list of choices from the unit; false (the operator told, unless the
    // window went meanwhile) when it could not be read; `over`: the connection it was read over.
    bool LoadChoices(const SCellKey& cell, std::vector<CString>& choices, SConnectionMark& over);
    // A typed number within the cell's range; false (its box shown) when it is none or outside.
    // Nothing after the box it shows uses the cell.
    bool ReadCheckedNumber(const CCell& cell, const char* text, double& number);
    // A scaled cell's entry as the raw value it names; false (the operator told) for no number.
    bool ReadScaledEntry(const SAskedCell& asked, const CCell& cell, const char* text, double& shown,
                         double& raw);
    // The end of an EngineerFormat cell's edit: a numeric terminal's value written as its text.
    int FinishTerminalEdit(const SAskedCell& asked, const char* text);

    // The cell at (col, row) as the operator is asked about it now.
    SAskedCell AskedCell(int col, long row);
    // The cell asked about, found again (its column in `col`), its terminal still the one the
    // operator was shown; null when not, the operator told why: the cell went or was bound anew
    // (5570), its terminal's description is another connection's (5560) or unknown (257).
    CCell* FindAsked(const SAskedCell& asked, int& col);

    // The cell the context menu was opened on, found again when a command is chosen.
    SCellKey m_menuCell;
    // The cell of the open in-cell edit, and of the open drop-down list.
    SAskedCell m_editAsked;
    SAskedCell m_listAsked;

    CDynGridCtrl* m_grid = nullptr;
    BOOL m_setupDone = FALSE;
    MyCUGMaskedEdit m_editor;
    // The side heading's width fitted to its texts when they were last measured, with the row
    // count and font then; m_sideHeadingDue until the first fit and after a change.
    bool m_sideHeadingDue = true;
    int m_sideHeadingFit = 0;
    long m_sideHeadingRows = -1;
    HFONT m_sideHeadingFont = nullptr;
};

#endif
