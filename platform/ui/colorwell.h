// A colour well: a push button (owner-drawn, BS_OWNERDRAW in its template) that shows a colour
// and, when clicked, lets the user pick another through the colour dialog. The colour is an
// OLE colour, so that a system colour a property holds stays one until the user picks.
#ifndef QX_UI_COLORWELL_H
#define QX_UI_COLORWELL_H

#include "ui/controls.h"
#include "ui/dialog.h"

#include "ui/olestock.h"

class QX_EXPORT CColorWell : public CButton
{
    DECLARE_DYNAMIC(CColorWell)

public:
    OLE_COLOR GetColor() const { return m_color; }
    // Shows the colour (repainted when the well has a window).
    void SetColor(OLE_COLOR color);
    // Opens the colour dialog on the colour; TRUE when the user picked one: the well holds it and
    // its parent gets a WM_COMMAND with kColorWellChanged.
    BOOL PickColor();

    void DrawItem(LPDRAWITEMSTRUCT item) override;

    // The notification code the parent gets after the colour changed through the dialog.
    static constexpr UINT kColorWellChanged = 0x0400;

protected:
    afx_msg BOOL OnClickedReflect();
    DECLARE_MESSAGE_MAP()

private:
    OLE_COLOR m_color = 0;
};

// Exchanges the colour of a well (subclassed by DDX_Control beforehand).
QX_EXPORT void DDX_ColorWell(CDataExchange* dx, CColorWell& well, OLE_COLOR& color);

#endif
