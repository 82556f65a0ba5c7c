// The page object of a form view, as far as the form objects read it: its colour, font, layer
// list, record mode and 3D look. The page's record, scripts and automation come with the page
// and frame objects.
#ifndef QX_MODEL_VIEWOB_H
#define QX_MODEL_VIEWOB_H

#include "model/baseob.h"
#include "model/extlf.h"
#include "model/layers.h"

#include <memory>

class CHyperViewOb : public CHyperBaseOb
{
    DECLARE_DYNAMIC(CHyperViewOb)
public:
    CHyperViewOb();
    ~CHyperViewOb() override;

    int GetCategory() const override;
    CString GetFormName() const override;
    // The page's colour; -1 stands for the system's button face.
    COLORREF GetPageColor() override;
    const CExtLF* GetPageFont() override;

    // None until the page is attached to its view.
    CLayerFmt* GetLayerList() const { return m_layers.get(); }
    CLayerFmt& CreateLayerList();

    LONG m_autoRecord = 2;
    COLORREF m_color = COLORREF(-1);
    // Non-zero: window-backed objects keep the system's three-dimensional look.
    LONG m_look3D = 0xFFFF;
    CExtLF m_font;
    CString m_formName;

private:
    std::unique_ptr<CLayerFmt> m_layers;
};

#endif
