#include "model/viewob.h"

#include "gdi/wingdi.h"

IMPLEMENT_DYNAMIC(CHyperViewOb, CHyperBaseOb)

CHyperViewOb::CHyperViewOb() = default;
CHyperViewOb::~CHyperViewOb() = default;

int CHyperViewOb::GetCategory() const
{
    return CategoryPage;
}

CString CHyperViewOb::GetFormName() const
{
    return m_formName;
}

COLORREF CHyperViewOb::GetPageColor()
{
    return m_color == COLORREF(-1) ? GetSysColor(COLOR_BTNFACE) : m_color;
}

const CExtLF* CHyperViewOb::GetPageFont()
{
    return &m_font;
}

CLayerFmt& CHyperViewOb::CreateLayerList()
{
    m_layers = std::make_unique<CLayerFmt>();
    return *m_layers;
}
