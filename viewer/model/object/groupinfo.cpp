/*
 * Reads, writes and copies a group record. Storing always writes the full tagged form. On load,
 * the id is read only from version 1 on, and a record without a tag ends after the rectangle, so
 * the code, symbol and anchor flag keep their current values.
 */
#include "model/object/groupinfo.h"

#include "model/geometry.h"
#include "model/versioninfo.h"

#include "archive/rectarchive.h"

IMPLEMENT_SERIAL(CGroupInfo, CCmdTarget, 0)

CGroupInfo::CGroupInfo()
{
    EnableAutomation();
}

CGroupInfo::~CGroupInfo() = default;

void CGroupInfo::Serialize(CArchive& ar)
{
    CVersionInfo version(ar, this, 1);
    if (ar.IsStoring()) {
        version.WriteTag();
        ar << m_groupId << static_cast<const RECT&>(m_rect) << m_code << DWORD(m_symbol)
           << BYTE(m_groupAnchors ? 1 : 0);
        if (m_groupAnchors)
            m_anchors.m_list.Serialize(ar);
        return;
    }
    const BOOL tagged = version.ReadTag();
    if (version.GetVersion() >= 1)
        ar >> m_groupId;
    ar >> static_cast<RECT&>(m_rect);
    // The members' rectangles are 16-bit; the group's 32-bit values are kept within the limit of
    // the coordinates it is moved and measured with.
    m_rect.SetRect(ClampCoordinate(m_rect.left), ClampCoordinate(m_rect.top), ClampCoordinate(m_rect.right),
                   ClampCoordinate(m_rect.bottom));
    if (!tagged)
        return;
    DWORD symbol = 0;
    BYTE flag = 0;
    ar >> m_code >> symbol >> flag;
    m_symbol = LONG(symbol);
    m_groupAnchors = flag != 0;
    if (m_groupAnchors)
        m_anchors.m_list.Serialize(ar);
}

void CGroupInfo::CopyFrom(const CGroupInfo& other)
{
    // Computed before m_groupAnchors is overwritten, because the list copy depends on both old
    // flags. With this flag clear and the other's set, the flag becomes set but the list is not
    // copied.
    const bool bothOfferAnchors = m_groupAnchors && other.m_groupAnchors;
    m_owner = other.m_owner;
    m_groupId = other.m_groupId;
    m_rect = other.m_rect;
    m_code = other.m_code;
    m_symbol = other.m_symbol;
    m_groupAnchors = other.m_groupAnchors;
    if (bothOfferAnchors)
        m_anchors.m_list.CopyFrom(other.m_anchors.m_list);
    for (int i = 0; i < 4; ++i)
        m_switches[i] = other.m_switches[i];
}
