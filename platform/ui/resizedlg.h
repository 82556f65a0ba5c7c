// A dialog the user can size: each control anchored to edges of the dialog keeps its distance
// to them (anchored to left and right it stretches, to the right alone it moves), and the
// dialog is never made smaller than its template.
#ifndef QX_UI_RESIZEDLG_H
#define QX_UI_RESIZEDLG_H

#include "ui/dialog.h"

#include <vector>

enum : UINT {
    ANCHOR_LEFT = 0x1,
    ANCHOR_TOP = 0x2,
    ANCHOR_RIGHT = 0x4,
    ANCHOR_BOTTOM = 0x8,
    ANCHOR_TOPLEFT = ANCHOR_LEFT | ANCHOR_TOP,
    ANCHOR_TOPRIGHT = ANCHOR_RIGHT | ANCHOR_TOP,
    ANCHOR_BOTTOMLEFT = ANCHOR_LEFT | ANCHOR_BOTTOM,
    ANCHOR_BOTTOMRIGHT = ANCHOR_RIGHT | ANCHOR_BOTTOM,
    ANCHOR_ALL = ANCHOR_LEFT | ANCHOR_TOP | ANCHOR_RIGHT | ANCHOR_BOTTOM,
};

class QX_EXPORT CResizableDialog : public CDialog
{
    DECLARE_DYNAMIC(CResizableDialog)

public:
    CResizableDialog() = default;
    explicit CResizableDialog(UINT templateId, CWnd* parent = nullptr) : CDialog(templateId, parent) {}

    // Anchors a control where it stands now (call after the base OnInitDialog). A control
    // without an anchor stays at the top left. FALSE for no such control.
    BOOL AddAnchor(UINT id, UINT anchors);
    BOOL AddAnchor(HWND control, UINT anchors);
    // Lays the anchored controls out for the dialog's client size now.
    void ArrangeLayout();

    // Gives the dialog a sizing frame and takes its size as the smallest.
    BOOL OnInitDialog() override;

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnGetMinMaxInfo(MINMAXINFO* info);

private:
    struct SAnchor
    {
        HWND control;
        UINT anchors;
        RECT rect; // in the client area of the dialog's first size
    };
    std::vector<SAnchor> m_anchors;
    SIZE m_baseClient{0, 0};
    SIZE m_minTrack{0, 0};
};

#endif
