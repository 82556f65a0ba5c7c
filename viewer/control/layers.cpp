/*
 * Viewer layers carry a rights mask that is stored, copied and compared with the layer. One table
 * supplies both a new form's standard layers and the masks forced onto the first three layers
 * after a read. ApplyRights reads the masks to show or hide the page's layers by name.
 */
#include "control/layers.h"

#include "resstring.h"

#include "model/viewob.h"

#include <algorithm>
#include <array>

IMPLEMENT_DYNCREATE(CGMLayerOb, CLayerOb)

void CGMLayerOb::Serialize(CArchive& ar)
{
    CLayerOb::Serialize(ar);
    if (ar.IsStoring())
        ar << m_mask;
    else
        ar >> m_mask;
}

void CGMLayerOb::CopyFrom(const CLayerOb& other)
{
    // A plain layer as source leaves this mask as it was; only the base record is copied.
    if (const auto* layer = dynamic_cast<const CGMLayerOb*>(&other))
        m_mask = layer->m_mask;
    CLayerOb::CopyFrom(other);
}

BOOL CGMLayerOb::IsEqual(const CLayerOb& other) const
{
    const auto* layer = dynamic_cast<const CGMLayerOb*>(&other);
    // A plain layer never equals a viewer layer, even when their base records match.
    return CLayerOb::IsEqual(other) && layer != nullptr && layer->m_mask == m_mask;
}

IMPLEMENT_SERIAL(CGMLayerFmt, CLayerFmt, 0)

namespace {
struct SStandardLayer
{
    UINT name;
    const char* fallback;
    DWORD mask;
};
constexpr std::array<SStandardLayer, 3> kStandardLayers{{
    {IDS_LAYER_FIRST, "Operator", 1},
    {IDS_LAYER_SECOND, "Supervisor", 2},
    {IDS_LAYER_THIRD, "Administrator", 4},
}};
} // namespace

void CGMLayerFmt::Serialize(CArchive& ar)
{
    CLayerFmt::Serialize(ar);
    if (ar.IsStoring())
        return;
    // The min keeps a list of fewer than three layers in bounds; layers past the third keep the
    // masks the file held.
    const INT_PTR count = std::min<INT_PTR>(GetSize(), INT_PTR(kStandardLayers.size()));
    for (INT_PTR i = 0; i < count; ++i) {
        // A layer of another class gets no mask here.
        if (auto* layer = dynamic_cast<CGMLayerOb*>(GetLayer(i)))
            layer->m_mask = kStandardLayers[size_t(i)].mask;
    }
}

CLayerOb* CGMLayerFmt::CreateElement() const
{
    return new CGMLayerOb;
}

void CGMLayerFmt::CreateStandardLayers()
{
    for (const SStandardLayer& standard : kStandardLayers) {
        auto* layer = new CGMLayerOb;
        // Each layer takes the list's next id and advances the counter.
        layer->m_id = m_nextId++;
        CString name;
        // Without the string resource the table's English name is used.
        layer->m_name = LoadResourceString(standard.name, name) ? name : CString(standard.fallback);
        layer->m_visible = 1;
        layer->m_locked = 0;
        layer->m_mask = standard.mask;
        Add(layer);
    }
}

void CGMLayerFmt::ApplyRights(CHyperViewOb& page, DWORD rights, BOOL apply) const
{
    if (!apply)
        return;
    for (INT_PTR i = 0; i < GetSize(); ++i) {
        const auto* layer = dynamic_cast<const CGMLayerOb*>(GetLayer(i));
        // A layer with no mask gets 0, which shares no bit, so it is hidden for any rights; rights
        // 3 show masks 1 and 2 and hide mask 4.
        const DWORD mask = layer ? layer->m_mask : 0;
        page.ShowLayer(GetLayer(i)->m_name, (rights & mask) != 0 ? 1 : 0);
    }
}
