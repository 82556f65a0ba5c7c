// CToolBar: a flat strip of buttons along a window's top edge, their pictures cut from one
// bitmap strip, with separators, pressed and checked states, and places over which a host puts
// its own windows (a combo box, a check box). A click sends WM_COMMAND with the button's id to
// the tool bar's parent.
#ifndef QX_UI_TOOLBAR_H
#define QX_UI_TOOLBAR_H

#include "ui/wnd.h"

#include <vector>

// The framework's tool bar id.
#define AFX_IDW_TOOLBAR 0xE800
#define ID_SEPARATOR 0
#ifndef TBSTYLE_FLAT
#define TBSTYLE_FLAT 0x0800
#endif
// Button styles and states (a style word low, a state word high, as the framework packs them).
#define TBBS_BUTTON 0x0000u
#define TBBS_SEPARATOR 0x0001u
#define TBBS_CHECKBOX 0x0002u
#define TBBS_CHECKED 0x00010000u
#define TBBS_PRESSED 0x00020000u
#define TBBS_DISABLED 0x00040000u

class QX_EXPORT CToolBar : public CWnd
{
public:
    CToolBar() = default;
    ~CToolBar() override;

    // The tool bar window: a child of `parent` along its top, `id` AFX_IDW_TOOLBAR by default.
    BOOL CreateEx(CWnd* parent, DWORD ctrlStyle = TBSTYLE_FLAT, DWORD style = WS_CHILD | WS_VISIBLE,
                  CRect borders = CRect(0, 0, 0, 0), UINT id = AFX_IDW_TOOLBAR);
    // The size of a button and of its picture; buttons are 7 pixels wider and 6 taller than
    // their pictures unless set otherwise.
    void SetSizes(SIZE button, SIZE image);
    // The buttons in order: each id takes the next picture of the strip; ID_SEPARATOR is a
    // separator (8 pixels, no picture). Null ids make `count` separators to be set later.
    BOOL SetButtons(const UINT* ids, int count);
    // The strip of pictures side by side, the picture's size wide each; the tool bar owns it.
    // Its top-left pixel's colour is the strip's background and is not drawn.
    BOOL SetBitmap(HBITMAP strip);
    int GetCount() const { return int(m_buttons.size()); }
    // -1 for an id no button has.
    int CommandToIndex(UINT id) const;
    UINT GetItemID(int index) const;
    void GetItemRect(int index, LPRECT rect) const;
    UINT GetButtonStyle(int index) const;
    void SetButtonStyle(int index, UINT style);
    // Changes a button: for a separator, `image` is its width (a place for a window).
    void SetButtonInfo(int index, UINT id, UINT style, int image);
    void GetButtonInfo(int index, UINT& id, UINT& style, int& image) const;
    CSize GetButtonSize() const { return m_buttonSize; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    virtual void DrawButton(CDC& dc, int index, const CRect& rect);

private:
    struct Button
    {
        UINT id = 0;
        UINT style = 0;
        int image = -1; // picture index, or a separator's width
        CRect rect;
    };
    void Layout();
    int HitTest(CPoint point) const;
    // TRUE when a visible child window stands over part of `place`.
    bool HoldsWindow(const CRect& place) const;

    std::vector<Button> m_buttons;
    CSize m_buttonSize{23, 22};
    CSize m_imageSize{16, 15};
    HBITMAP m_strip = nullptr;
    int m_tracking = -1; // the button pressed by the mouse, until its release
};

#endif
