// Small window classes of the module's pages and dialogs: a colour list (a swatch before each
// entry's text), a push button with its own tooltip, and the relay of a control's mouse
// messages to its tooltip.
#ifndef QX_PELLINX_PAGEHELPERS_H
#define QX_PELLINX_PAGEHELPERS_H

#include "archive/cstring.h"
#include "ui/controls.h"
#include "ui/wnd.h"

#include <vector>

// Sends the message to the tooltip for its hit testing (window null: no window in the record).
void RelayToolTipEvent(CToolTipCtrl* tip, CWnd* window, UINT message, WPARAM wParam, LPARAM lParam);

// Replaces the entries of a dialog's drop-down list by the texts, in order.
void FillDlgComboBox(CWnd& dialog, int id, const std::vector<CString>& texts);

// Throws a CStringException carrying the text.
[[noreturn]] void RaiseStringException(LPCSTR text);

// An owner-drawn list (LBS_OWNERDRAWFIXED | LBS_HASSTRINGS) whose entries carry a colour.
class CColorListBox : public CListBox
{
public:
    // The entry's index, negative when it could not be added.
    int AddColor(LPCSTR text, COLORREF color);
    int InsertColor(int index, LPCSTR text, COLORREF color);
    // Changes an entry's colour and redraws the list at once.
    void SetColor(int index, COLORREF color);

    void MeasureItem(LPMEASUREITEMSTRUCT item) override;
    // Background, focus, then a swatch (item height - 2 wide, 2 pixels in) framed in black and
    // the text after it; a disabled entry in the inactive caption text colour.
    void DrawItem(LPDRAWITEMSTRUCT item) override;
};

// A push button with a tooltip of its own: its text, or the button's window text.
class CButtonTip : public CButton
{
public:
    CString m_tipText;

    CToolTipCtrl& GetToolTip() { return m_tip; }

protected:
    void PreSubclassWindow() override;
    afx_msg int OnCreate(LPCREATESTRUCT create);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    DECLARE_MESSAGE_MAP()

private:
    void MakeTip();
    void Relay();

    CToolTipCtrl m_tip;
};

#endif
