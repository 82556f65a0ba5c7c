/*
 * Adds pen, hatch and shadow settings to a drawn object. These settings are copied along with the
 * base fields and exposed to scripts as properties whose puts call OnUpdate, and a shadow widens
 * the bounds.
 */
#include "model/object/drawob.h"

#include "model/geometry.h"

#include <array>

IMPLEMENT_SERIAL(CHyperDrawOb, CHyperOb, 0)

CHyperDrawOb::CHyperDrawOb() = default;
CHyperDrawOb::~CHyperDrawOb() = default;

void CHyperDrawOb::CopyFrom(const CHyperBaseOb* base)
{
    CHyperOb::CopyFrom(base);
    const auto* other = dynamic_cast<const CHyperDrawOb*>(base);
    // When copying from itself, or from a class without these fields, it stops after the base
    // copy.
    if (other == nullptr || other == this)
        return;
    m_penWidth = other->m_penWidth;
    m_penStyle = other->m_penStyle;
    m_hatchStyle = other->m_hatchStyle;
    m_shadowStyle = other->m_shadowStyle;
}

void CHyperDrawOb::GetBoundsRect(CRect& rect, CDC* dc)
{
    CHyperOb::GetBoundsRect(rect, dc);
    LONG shadow = 0;
    // The drawn classes that draw a shadow answer its style.
    if (GetShadowStyle(&shadow) && shadow != 0)
        InflateRectWithin(rect, 10, 10);
}

BOOL CHyperDrawOb::GetPenWidth(LONG* width)
{
    if (width != nullptr)
        *width = m_penWidth;
    // Always TRUE, since every drawn object has a pen width.
    return TRUE;
}

BOOL CHyperDrawOb::GetPenStyle(LONG* style)
{
    if (style != nullptr)
        *style = m_penStyle;
    return TRUE;
}

HRESULT CHyperDrawOb::DispRunClick()
{
    RunClick();
    return S_OK;
}

void CHyperDrawOb::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    using T = CHyperDrawOb;
    // Built once; each property has a get entry and a put entry that goes through OnUpdate.
    static const std::array members = {
        DispMemberGet<T, &T::m_penWidth>("PenWidth", DISPID_PENWIDTH),
        DispMemberPut<T, &T::m_penWidth, &T::OnUpdate>("PenWidth", DISPID_PENWIDTH),
        DispMemberGet<T, &T::m_penStyle>("PenStyle", DISPID_PENSTYLE),
        DispMemberPut<T, &T::m_penStyle, &T::OnUpdate>("PenStyle", DISPID_PENSTYLE),
        DispMemberGet<T, &T::m_hatchStyle>("HatchStyle", DISPID_HATCHSTYLE),
        DispMemberPut<T, &T::m_hatchStyle, &T::OnUpdate>("HatchStyle", DISPID_HATCHSTYLE),
        DispMemberGet<T, &T::m_shadowStyle>("ShadowStyle", DISPID_SHADOWSTYLE),
        DispMemberPut<T, &T::m_shadowStyle, &T::OnUpdate>("ShadowStyle", DISPID_SHADOWSTYLE),
        DispMethod<T, &T::DispRunClick>("RunClick", DISPID_RUNCLICK),
    };
    // This class's part goes in before the base class adds its own.
    parts.push_back(DispatchMapPart<T>(members));
    CHyperOb::GetDispatchMap(parts);
}
