/* The grid's in-cell editor and its drop-down list. The editor is an edit control with an entry
 * mask and the two flags the grid reads when an edit ends: cancel (the entry is dropped) and
 * continue (go on to the next cell), both cleared whenever the editor gets the focus. An edit
 * ends when the editor loses the focus; a focus that goes outside the grid cancels it. */
#ifndef QX_GRIDCTL_UGEDIT_H
#define QX_GRIDCTL_UGEDIT_H

#include "gridctl/ugcell.h"

#include "ui/controls.h"
#include "ui/msgmap.h"

#include <string>

class CUGCtrl;

class QX_EXPORT CUGMaskedEdit : public CEdit
{
public:
    CUGMaskedEdit() = default;
    // Leaves its grid first, so that no notification reaches a grid being taken down.
    ~CUGMaskedEdit() override;

    // An entry mask as CUGCell::SetMask describes; empty: none.
    void SetMask(LPCSTR mask);
    const std::string& GetMask() const { return m_mask; }

    BOOL m_cancel = FALSE;
    BOOL m_continueFlag = FALSE;
    // The grid this editor edits for (set by CUGCtrl::SetEditCtrl).
    CUGCtrl* m_ctrl = nullptr;

protected:
    // Enter ends the edit, Escape cancels it, Tab ends it and goes on; other keys: the edit's.
    afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
    // Typed characters pass OnEditVerify and the mask, or are dropped with a beep.
    afx_msg void OnChar(UINT key, UINT repeat, UINT flags);
    afx_msg void OnSetFocus(CWnd* oldWnd);
    afx_msg void OnKillFocus(CWnd* newWnd);
    afx_msg UINT OnGetDlgCode();
    DECLARE_MESSAGE_MAP()

private:
    std::string m_mask;
};

// The list a drop-down list cell opens: a child list box of the grid over the cells.
class QX_EXPORT CUGDropListType : public CListBox
{
public:
    static constexpr int kId = UG_CELLTYPE_DROPLIST;
    explicit CUGDropListType(CUGCtrl* ctrl) : m_ctrl(ctrl) {}
    // Closes without a choice and without telling the grid.
    void Dismiss();

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    CUGCtrl* m_ctrl;
    bool m_pressed = false;
};

#endif
