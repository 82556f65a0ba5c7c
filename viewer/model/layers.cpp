/*
 * Stores a page's layers and answers, by layer id, whether a layer is visible or locked. Every id
 * query goes through FindLayer, which maps a negative id to the current layer and 0 to the first
 * layer. IsLayerLocked applies the only-current-editable flag before it looks at the layer's own
 * flag. Loading empties the list, reads the header fields that the tag and the version allow,
 * loads the layers, and then brings the current index within the list.
 */
#include "model/layers.h"

#include "model/versioninfo.h"
#include "resstring.h"

IMPLEMENT_DYNCREATE(CLayerOb, CObject)

CLayerOb::CLayerOb() = default;
CLayerOb::~CLayerOb() = default;

void CLayerOb::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        // The id is narrowed to a WORD, so any bits above 16 are lost in the record.
        ar << static_cast<WORD>(m_id) << m_name << m_visible << m_locked;
        return;
    }
    WORD id = 0;
    ar >> id >> m_name >> m_visible >> m_locked;
    m_id = id;
}

void CLayerOb::CopyFrom(const CLayerOb& other)
{
    m_id = other.m_id;
    m_name = other.m_name;
    m_visible = other.m_visible;
    m_locked = other.m_locked;
}

BOOL CLayerOb::IsEqual(const CLayerOb& other) const
{
    // Leaving the id out lets two layers compare equal by content alone.
    return m_name == other.m_name && m_visible == other.m_visible && m_locked == other.m_locked;
}

IMPLEMENT_SERIAL(CLayerFmt, CHyperListFmt, 0)

CLayerFmt::CLayerFmt() = default;
CLayerFmt::~CLayerFmt() = default;

CObject* CLayerFmt::NewElement() const
{
    return CreateElement();
}

CLayerOb* CLayerFmt::CreateElement() const
{
    return new CLayerOb;
}

void CLayerFmt::CopyFrom(const CLayerFmt& other)
{
    CHyperListFmt::CopyFrom(other);
    m_onlyCurrentEditable = other.m_onlyCurrentEditable;
    m_currentLayer = other.m_currentLayer;
    m_nextId = other.m_nextId;
}

void CLayerFmt::Serialize(CArchive& ar)
{
    CVersionInfo version(ar, this, 1);
    if (ar.IsStoring()) {
        version.WriteTag();
        ar << static_cast<WORD>(m_currentLayer) << static_cast<WORD>(m_nextId)
           << static_cast<BYTE>(m_onlyCurrentEditable);
        CHyperListFmt::Serialize(ar);
        return;
    }
    // The base list's Serialize appends, so the old layers must be removed here first.
    RemoveAll();
    const BOOL tagged = version.ReadTag();
    WORD current = 0;
    ar >> current;
    m_currentLayer = current;
    // A record without a tag has no next id, and m_nextId keeps whatever value it had.
    if (tagged) {
        WORD nextId = 0;
        ar >> nextId;
        m_nextId = nextId;
    }
    if (version.GetVersion() >= 1) {
        BYTE flag = 0;
        ar >> flag;
        m_onlyCurrentEditable = flag;
    }
    CHyperListFmt::Serialize(ar);
    // A file's index is not trusted to lie within its own list.
    if (m_currentLayer >= GetSize())
        m_currentLayer = GetSize() > 0 ? int(GetSize() - 1) : 0;
}

CLayerOb* CLayerFmt::AddLayer()
{
    CLayerOb* layer = CreateElement();
    // The post-increment gives this layer the current counter and moves the counter on for the
    // next one.
    layer->m_id = m_nextId++;
    layer->m_name = MakeResourceString(IDS_NEW_LAYER_NAME);
    layer->m_visible = 1;
    layer->m_locked = 0;
    Add(layer);
    return layer;
}

CLayerOb* CLayerFmt::GetCurrentLayer() const
{
    if (m_currentLayer < 0 || m_currentLayer >= GetSize())
        return nullptr;
    return GetLayer(m_currentLayer);
}

LONG CLayerFmt::GetCurrentLayerId() const
{
    const CLayerOb* layer = GetCurrentLayer();
    return layer ? layer->m_id : 0;
}

int CLayerFmt::IndexOfId(LONG id) const
{
    for (INT_PTR i = 0; i < GetSize(); ++i) {
        if (GetLayer(i)->m_id == id)
            return int(i);
    }
    return -1;
}

CLayerOb* CLayerFmt::FindLayer(LONG id) const
{
    if (id < 0)
        return GetCurrentLayer();
    // Id 0 is mapped to the first layer, not searched for, so the first layer answers even when
    // its own id differs.
    if (id == 0)
        return GetSize() > 0 ? GetLayer(0) : nullptr;
    const int index = IndexOfId(id);
    return index >= 0 ? GetLayer(index) : nullptr;
}

LONG CLayerFmt::IsLayerVisible(LONG id) const
{
    const CLayerOb* layer = FindLayer(id);
    return layer ? layer->m_visible : 0;
}

LONG CLayerFmt::IsLayerLocked(LONG id) const
{
    // With an empty list GetCurrentLayerId gives 0, so then only a nonzero id counts as locked
    // here.
    if (m_onlyCurrentEditable && id != GetCurrentLayerId())
        return 1;
    const CLayerOb* layer = FindLayer(id);
    return layer ? layer->m_locked : 0;
}

LONG CLayerFmt::IsLayerObLocked(const CLayerOb* layer) const
{
    // layer must not be null: both branches read through it.
    if (m_onlyCurrentEditable && layer->m_id != GetCurrentLayerId())
        return 1;
    return layer->m_locked;
}
