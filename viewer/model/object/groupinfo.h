// CGroupInfo: the group record that a member of a group may carry: the group's rectangle, code
// and symbol, and the anchors its members share. This floor keeps, copies and stores it; the
// group's automation over its members builds on it.
#ifndef QX_MODEL_OBJECT_GROUPINFO_H
#define QX_MODEL_OBJECT_GROUPINFO_H

#include "model/object/anchors.h"

#include "com/cmdtarget.h"
#include "gdi/geometry.h"

class IHyperRunView;

class CGroupInfo : public CCmdTarget
{
    DECLARE_SERIAL(CGroupInfo)
public:
    CGroupInfo();
    ~CGroupInfo() override;

    // Record: version tag 1; group id (int, version 1 on); the rectangle (four 32-bit values,
    // always); behind a tag the code (archive string), the symbol (DWORD), the group-anchors
    // flag (BYTE) and, when that flag is set, the anchor list.
    void Serialize(CArchive& ar) override;

    // Owner, id, rectangle, code, symbol, flag, the anchors when both offer them, switches.
    virtual void CopyFrom(const CGroupInfo& other);
    virtual void GetRect(CRect& rect) const { rect = m_rect; }
    virtual LONG GetSymbol() const { return m_symbol; }
    // None while the group-anchors flag is clear.
    virtual CAnchorAsst* GetAnchorAsst() { return m_groupAnchors ? &m_anchors : nullptr; }
    virtual CAnchorFmt* GetAnchorList() { return m_groupAnchors ? &m_anchors.m_list : nullptr; }

    IHyperRunView* m_owner = nullptr; // not owned
    LONG m_groupId = -1;
    CRect m_rect;
    CString m_code;
    LONG m_symbol = 0;
    BOOL m_groupAnchors = TRUE;
    LONG m_values[2] = {0, 0};
    CAnchorAsst m_anchors;
    LONG m_switches[4] = {0, 1, 1, 1};
};

#endif
