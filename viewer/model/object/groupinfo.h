// CGroupInfo: the group record that a member of a group may carry: the group's rectangle, code
// and symbol, and the anchors its members share. It is also the group as form scripts see it:
// its properties read and set those of every member at once. The members are the view's
// objects whose group index is the group id.
//
// Files: groupinfo.cpp (record and copy), groupmembers.cpp (the members and automation).
#ifndef QX_MODEL_OBJECT_GROUPINFO_H
#define QX_MODEL_OBJECT_GROUPINFO_H

#include "model/object/anchors.h"

#include "com/cmdtarget.h"
#include "gdi/geometry.h"

#include <functional>

class IHyperRunView;

class CHyperOb;

class CGroupInfo : public CCmdTarget
{
    DECLARE_SERIAL(CGroupInfo)
public:
    // Automation ids of the group.
    enum {
        DISPID_SYMBOL = 1281,
        DISPID_ONUPDATE = 1282,
        DISPID_MOVE = 1283,
        DISPID_MEMBERTEXT = 1286,
        DISPID_GETNUMSUBOBJECTS = 1289,
        DISPID_GETSUBOBJECT = 1296,
        DISPID_ENABLE = 1297,
        DISPID_VISIBLE = 1298,
        DISPID_GROUPID = 1299,
        DISPID_LAYERID = 1300,
    };

    CGroupInfo();
    ~CGroupInfo() override;

    // Record: version tag 1; group id (int, version 1 on); the rectangle (four 32-bit values,
    // always; read within kCoordinateLimit); behind a tag the code (archive string), the symbol
    // (DWORD), the group-anchors flag (BYTE) and, when that flag is set, the anchor list.
    void Serialize(CArchive& ar) override;

    // Owner, id, rectangle, code, symbol, flag, the anchors when both offer them, switches.
    virtual void CopyFrom(const CGroupInfo& other);
    virtual void GetRect(CRect& rect) const { rect = m_rect; }
    virtual LONG GetSymbol() const { return m_symbol; }
    // None while the group-anchors flag is clear.
    virtual CAnchorAsst* GetAnchorAsst() { return m_groupAnchors ? &m_anchors : nullptr; }
    virtual CAnchorFmt* GetAnchorList() { return m_groupAnchors ? &m_anchors.m_list : nullptr; }
    // Invalidate (recalculate, no DC) of each object, from the last to the first.
    virtual void InvalidateObjects(const CObArray& objects, int recalculate);
    // The switches: the first and its negation, the second, third and fourth.
    virtual LONG GetFirstSwitch() const { return m_switches[0]; }
    virtual BOOL IsFirstSwitchClear() const { return !m_switches[0]; }
    virtual LONG GetSecondSwitch() const { return m_switches[1]; }
    virtual LONG GetThirdSwitch() const { return m_switches[2]; }
    virtual LONG GetFourthSwitch() const { return m_switches[3]; }

    // The view's objects of the group, in the view's order (borrowed; none without a view).
    void GetMembers(CObArray& members) const;

    IHyperRunView* m_owner = nullptr; // not owned
    LONG m_groupId = -1;
    CRect m_rect;
    CString m_code;
    LONG m_symbol = 0;
    BOOL m_groupAnchors = TRUE;
    LONG m_values[2] = {0, 0};
    CAnchorAsst m_anchors;
    LONG m_switches[4] = {0, 1, 1, 1};

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;

private:
    // Automation (groupmembers.cpp).
    HRESULT DispOnUpdate();
    HRESULT DispMove(LONG dx, LONG dy);
    HRESULT GetBackColor(LONG* colour);
    HRESULT SetBackColor(LONG colour);
    HRESULT GetForeColor(LONG* colour);
    HRESULT SetForeColor(LONG colour);
    HRESULT GetFont(BSTR* font);
    HRESULT SetFont(BSTR font);
    HRESULT GetText(BSTR* text);
    HRESULT SetText(BSTR text);
    HRESULT GetPenWidth(LONG* width);
    HRESULT SetPenWidth(LONG width);
    HRESULT GetPenStyle(LONG* style);
    HRESULT SetPenStyle(LONG style);
    HRESULT DispGetNumSubObjects(LONG* count);
    HRESULT DispGetSubObject(LONG index, IDispatch** object);
    HRESULT GetEnable(LONG* enabled);
    HRESULT SetEnable(LONG enabled);
    HRESULT GetVisible(LONG* visible);
    HRESULT SetVisible(LONG visible);
    HRESULT DispGroupID(LONG* id);
    HRESULT GetLayerID(LONG* id);
    HRESULT SetLayerID(LONG id);
    // Sets a property of every member through its own automation, then repaints them; the first
    // member's failure, if any.
    HRESULT PutOnMembers(DISPID id, VARIANT value);
    // The members' value when they all answer it alike (-1 otherwise, or without an answer).
    LONG MembersValue(const std::function<BOOL(CHyperOb&, LONG&)>& answer) const;
    // The first member's value; -1 without members.
    LONG FirstMemberValue(const std::function<LONG(CHyperOb&)>& read) const;
    // Sets something on every member, then repaints them.
    void SetOnMembers(const std::function<void(CHyperOb&)>& set);
};

#endif
