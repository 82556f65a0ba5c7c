// CGroupInfo: the group's members and the automation that acts on all of them.
#include "model/object/groupinfo.h"

#include "model/baseob.h"
#include "model/geometry.h"
#include "model/object/hyperob.h"

#include "com/bstr.h"

#include <array>
#include <functional>

namespace {

// GetMembers adds only objects that dynamic_cast to CHyperOb, so this static cast holds for every
// member list built here.
CHyperOb* MemberAt(const CObArray& members, INT_PTR index)
{
    return static_cast<CHyperOb*>(members.GetAt(index));
}

// The value of the first member that answers, -1 when another answers differently or none
// answers.
LONG CommonValue(const CObArray& members, const std::function<BOOL(CHyperOb&, LONG&)>& answer)
{
    // Members that give no answer are skipped rather than treated as different. Answers 5, 5 give
    // 5; answers 5, 7 stop at the 7 with -1. A shared value of -1 reads the same as a mismatch or
    // no answer.
    bool found = false;
    LONG common = -1;
    for (INT_PTR i = 0; i < members.GetSize(); ++i) {
        LONG value = 0;
        if (!answer(*MemberAt(members, i), value))
            continue;
        if (!found) {
            common = value;
            found = true;
        } else if (value != common) {
            return -1;
        }
    }
    return common;
}

// A colour answer as a value answer.
std::function<BOOL(CHyperOb&, LONG&)> ColourAnswer(BOOL (CHyperOb::*get)(COLORREF&))
{
    // The colour is stored in value even when the member gives no answer; CommonValue then ignores
    // it.
    return [get](CHyperOb& member, LONG& value) {
        COLORREF colour = 0;
        const BOOL answered = (member.*get)(colour);
        value = LONG(colour);
        return answered;
    };
}

// A member's move, kept where a script's offset cannot overflow the rectangle.
LONG Offset(LONG value, LONG by)
{
    // The sum is taken in 64 bits before clamping, so a large script offset cannot wrap past the
    // LONG range before ClampCoordinate limits it.
    return ClampCoordinate(LONGLONG(value) + by);
}

// A value handed on to the members' own properties (the text stays the caller's).
VARIANT Value(LONG number)
{
    // A plain VT_I4 variant; it holds nothing to free.
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I4;
    value.lVal = number;
    return value;
}

VARIANT Value(BSTR text)
{
    // The BSTR is not copied; the variant borrows the caller's string. PutOnMembers only passes it
    // to Invoke and never clears it.
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = text;
    return value;
}

// *out is always set; a null conversion result is reported as E_OUTOFMEMORY.
HRESULT Text(const CString& text, BSTR* out)
{
    *out = BstrFromUtf8(text.Str());
    return *out ? S_OK : E_OUTOFMEMORY;
}

} // namespace

void CGroupInfo::GetMembers(CObArray& members) const
{
    // Without an owner view nothing is added. Members are appended, never cleared, so each caller
    // passes a fresh local array.
    if (m_owner == nullptr)
        return;
    CObArray found;
    m_owner->GetObjectsOfGroup(int(m_groupId), found);
    for (INT_PTR i = 0; i < found.GetSize(); ++i) {
        if (dynamic_cast<CHyperOb*>(found.GetAt(i)) != nullptr)
            members.Add(found.GetAt(i));
    }
}

void CGroupInfo::InvalidateObjects(const CObArray& objects, int recalculate)
{
    // Objects are invalidated from the last to the first.
    for (INT_PTR i = objects.GetSize() - 1; i >= 0; --i)
        MemberAt(objects, i)->Invalidate(recalculate, nullptr);
}

LONG CGroupInfo::MembersValue(const std::function<BOOL(CHyperOb&, LONG&)>& answer) const
{
    CObArray members;
    GetMembers(members);
    return CommonValue(members, answer);
}

LONG CGroupInfo::FirstMemberValue(const std::function<LONG(CHyperOb&)>& read) const
{
    CObArray members;
    GetMembers(members);
    // Only the first member is read; the rest are ignored even when they differ.
    return members.GetSize() > 0 ? read(*MemberAt(members, 0)) : -1;
}

void CGroupInfo::SetOnMembers(const std::function<void(CHyperOb&)>& set)
{
    CObArray members;
    GetMembers(members);
    for (INT_PTR i = 0; i < members.GetSize(); ++i)
        set(*MemberAt(members, i));
    // Repainting happens once, with recalculate 0, after every member has been set.
    InvalidateObjects(members, 0);
}

HRESULT CGroupInfo::PutOnMembers(DISPID id, VARIANT value)
{
    CObArray members;
    GetMembers(members);
    HRESULT first = S_OK;
    for (INT_PTR i = 0; i < members.GetSize(); ++i) {
        // A property put needs DISPID_PROPERTYPUT as its one named argument. The member's own
        // automation setter runs, unlike SetOnMembers, which calls the C++ setter directly.
        DISPID named = DISPID_PROPERTYPUT;
        DISPPARAMS params{&value, &named, 1, 1};
        // The member's own property, whatever interface its scripts see.
        IDispatch* own = MemberAt(members, i)->GetIDispatch(FALSE);
        const HRESULT hr =
            own->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr);
        // A failing member does not stop the others. Only the first failure is returned, and all
        // members are still repainted.
        if (FAILED(hr) && SUCCEEDED(first))
            first = hr;
    }
    InvalidateObjects(members, 0);
    return first;
}

// ---- Automation

HRESULT CGroupInfo::DispOnUpdate()
{
    // OnUpdate changes nothing; it only repaints the members.
    CObArray members;
    GetMembers(members);
    InvalidateObjects(members, 0);
    return S_OK;
}

HRESULT CGroupInfo::DispMove(LONG dx, LONG dy)
{
    CObArray members;
    GetMembers(members);
    for (INT_PTR i = 0; i < members.GetSize(); ++i) {
        CHyperOb* member = MemberAt(members, i);
        CRect rect;
        // Each edge is offset from the device rectangle: (10,20,60,40) moved by 5,-5 becomes
        // (15,15,65,35).
        member->GetDeviceRect(rect, nullptr);
        member->SetRect(CRect(Offset(rect.left, dx), Offset(rect.top, dy), Offset(rect.right, dx),
                              Offset(rect.bottom, dy)));
    }
    // Recalculate is 1 here because the geometry changed.
    InvalidateObjects(members, 1);
    return S_OK;
}

HRESULT CGroupInfo::GetBackColor(LONG* colour)
{
    *colour = MembersValue(ColourAnswer(&CHyperOb::GetBackColor));
    return S_OK;
}

HRESULT CGroupInfo::SetBackColor(LONG colour)
{
    SetOnMembers([colour](CHyperOb& member) { member.SetBackColor(COLORREF(colour)); });
    return S_OK;
}

HRESULT CGroupInfo::GetForeColor(LONG* colour)
{
    *colour = MembersValue(ColourAnswer(&CHyperOb::GetForeColor));
    return S_OK;
}

HRESULT CGroupInfo::SetForeColor(LONG colour)
{
    SetOnMembers([colour](CHyperOb& member) { member.SetForeColor(COLORREF(colour)); });
    return S_OK;
}

HRESULT CGroupInfo::GetFont(BSTR* font)
{
    CObArray members;
    GetMembers(members);
    CString text;
    // The font text comes from the last member whose CopyLogFont answers. With resolve TRUE, a
    // member with no face name reports its page's font or the system font.
    for (INT_PTR i = 0; i < members.GetSize(); ++i) {
        LOGFONT resolved{};
        if (MemberAt(members, i)->CopyLogFont(resolved, TRUE))
            text = CExtLF::Format(resolved);
    }
    return Text(text, font);
}

HRESULT CGroupInfo::SetFont(BSTR font)
{
    // The font string goes, as a borrowed variant, to each member's own DISPID_FONT property.
    return PutOnMembers(DISPID_FONT, Value(font));
}

HRESULT CGroupInfo::GetText(BSTR* text)
{
    CObArray members;
    GetMembers(members);
    CString result;
    // Each member's GetText receives the same string in turn; the result is whatever the last call
    // leaves in it.
    for (INT_PTR i = 0; i < members.GetSize(); ++i)
        MemberAt(members, i)->GetText(result);
    return Text(result, text);
}

HRESULT CGroupInfo::SetText(BSTR text)
{
    // Converted to UTF-8 once. The lambda captures it by reference and is used only while
    // SetOnMembers runs.
    const CString value(Utf8FromBstr(text));
    SetOnMembers([&value](CHyperOb& member) { member.SetText(value); });
    return S_OK;
}

HRESULT CGroupInfo::GetPenWidth(LONG* width)
{
    *width = MembersValue([](CHyperOb& member, LONG& value) { return member.GetPenWidth(&value); });
    return S_OK;
}

HRESULT CGroupInfo::SetPenWidth(LONG width)
{
    SetOnMembers([width](CHyperOb& member) { member.SetPenWidth(width); });
    return S_OK;
}

HRESULT CGroupInfo::GetPenStyle(LONG* style)
{
    *style = MembersValue([](CHyperOb& member, LONG& value) { return member.GetPenStyle(&value); });
    return S_OK;
}

HRESULT CGroupInfo::SetPenStyle(LONG style)
{
    SetOnMembers([style](CHyperOb& member) { member.SetPenStyle(style); });
    return S_OK;
}

HRESULT CGroupInfo::DispGetNumSubObjects(LONG* count)
{
    CObArray members;
    GetMembers(members);
    *count = LONG(members.GetSize());
    return S_OK;
}

HRESULT CGroupInfo::DispGetSubObject(LONG index, IDispatch** object)
{
    CObArray members;
    GetMembers(members);
    *object =
        index >= 0 && index < members.GetSize() ? MemberAt(members, index)->GetObjectDispatch(TRUE) : nullptr;
    return S_OK;
}

HRESULT CGroupInfo::GetEnable(LONG* enabled)
{
    *enabled = FirstMemberValue([](CHyperOb& member) { return LONG(member.IsEnabled()); });
    return S_OK;
}

HRESULT CGroupInfo::SetEnable(LONG enabled)
{
    // Set through each member's own Enabled property rather than its C++ state.
    return PutOnMembers(DISPID_ENABLED, Value(enabled));
}

HRESULT CGroupInfo::GetVisible(LONG* visible)
{
    *visible = FirstMemberValue([](CHyperOb& member) { return LONG(member.IsVisible()); });
    return S_OK;
}

HRESULT CGroupInfo::SetVisible(LONG visible)
{
    return PutOnMembers(CHyperOb::DISPID_VISIBLE, Value(visible));
}

HRESULT CGroupInfo::DispGroupID(LONG* id)
{
    *id = m_groupId;
    return S_OK;
}

HRESULT CGroupInfo::GetLayerID(LONG* id)
{
    *id = FirstMemberValue([](CHyperOb& member) { return member.m_layerId; });
    return S_OK;
}

HRESULT CGroupInfo::SetLayerID(LONG id)
{
    SetOnMembers([id](CHyperOb& member) { member.m_layerId = id; });
    return S_OK;
}

void CGroupInfo::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    using T = CGroupInfo;
    // Built once, on the first call. PenWidth and PenStyle use DISPID_BORDERWIDTH and
    // DISPID_BORDERSTYLE, the same ids CHyperDrawOb gives its pen width and style. Text uses the
    // group's own DISPID_MEMBERTEXT.
    static const std::array members = {
        DispMemberGet<T, &T::m_code>("Code", CHyperBaseOb::DISPID_CODE),
        DispMemberPut<T, &T::m_code>("Code", CHyperBaseOb::DISPID_CODE),
        DispMemberGet<T, &T::m_symbol>("Symbol", DISPID_SYMBOL),
        DispMemberPut<T, &T::m_symbol>("Symbol", DISPID_SYMBOL),
        DispMethod<T, &T::DispOnUpdate>("OnUpdate", DISPID_ONUPDATE),
        DispMethod<T, &T::DispMove>("Move", DISPID_MOVE),
        DispGet<T, &T::GetBackColor>("BackColor", DISPID_BACKCOLOR),
        DispPut<T, &T::SetBackColor>("BackColor", DISPID_BACKCOLOR),
        DispGet<T, &T::GetForeColor>("ForeColor", DISPID_FORECOLOR),
        DispPut<T, &T::SetForeColor>("ForeColor", DISPID_FORECOLOR),
        DispGet<T, &T::GetFont>("Font", DISPID_FONT),
        DispPut<T, &T::SetFont>("Font", DISPID_FONT),
        DispGet<T, &T::GetText>("Text", DISPID_MEMBERTEXT),
        DispPut<T, &T::SetText>("Text", DISPID_MEMBERTEXT),
        DispGet<T, &T::GetPenWidth>("PenWidth", DISPID_BORDERWIDTH),
        DispPut<T, &T::SetPenWidth>("PenWidth", DISPID_BORDERWIDTH),
        DispGet<T, &T::GetPenStyle>("PenStyle", DISPID_BORDERSTYLE),
        DispPut<T, &T::SetPenStyle>("PenStyle", DISPID_BORDERSTYLE),
        DispMethod<T, &T::DispGetNumSubObjects>("GetNumSubObjects", DISPID_GETNUMSUBOBJECTS),
        DispMethod<T, &T::DispGetSubObject>("GetSubObject", DISPID_GETSUBOBJECT),
        DispGet<T, &T::GetEnable>("Enable", DISPID_ENABLE),
        DispPut<T, &T::SetEnable>("Enable", DISPID_ENABLE),
        DispGet<T, &T::GetVisible>("Visible", DISPID_VISIBLE),
        DispPut<T, &T::SetVisible>("Visible", DISPID_VISIBLE),
        DispMethod<T, &T::DispGroupID>("GroupID", DISPID_GROUPID),
        DispGet<T, &T::GetLayerID>("LayerID", DISPID_LAYERID),
        DispPut<T, &T::SetLayerID>("LayerID", DISPID_LAYERID),
    };
    // The group's part is added first, then CCmdTarget adds its own.
    parts.push_back(DispatchMapPart<T>(members));
    CCmdTarget::GetDispatchMap(parts);
}
