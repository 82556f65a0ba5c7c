#include "model/baseob.h"

#include "model/frameob.h"
#include "model/services/runview.h"

#include "com/bstr.h"

#include <array>

IMPLEMENT_SERIAL(CHyperVBPSOb, CCmdTarget, 0)

CHyperVBPSOb::CHyperVBPSOb()
{
    EnableAutomation();
}

CHyperVBPSOb::~CHyperVBPSOb() = default;

CString CHyperVBPSOb::GetName() const
{
    return CString();
}

CString CHyperVBPSOb::GetFormName() const
{
    return CString();
}

void CHyperVBPSOb::SetSelected(BOOL) {}

IMPLEMENT_SERIAL(CHyperBaseOb, CHyperVBPSOb, 0)

CHyperBaseOb::CHyperBaseOb() = default;
CHyperBaseOb::~CHyperBaseOb() = default;

CString CHyperBaseOb::GetName() const
{
    return m_name;
}

void CHyperBaseOb::SetSelected(BOOL selected)
{
    m_selected = selected;
}

int CHyperBaseOb::GetCategory() const
{
    return CategoryObject;
}

BOOL CHyperBaseOb::IsExternalControl() const
{
    return FALSE;
}

IHyperRunView* CHyperBaseOb::GetOwner() const
{
    return m_owner;
}

void CHyperBaseOb::SetOwner(IHyperRunView* view)
{
    m_owner = view;
}

IHyperServer* CHyperBaseOb::GetServer() const
{
    return m_owner ? m_owner->GetServer() : nullptr;
}

UINT CHyperBaseOb::GetVariableBase() const
{
    const CHyperFrameOb* frame = m_owner ? m_owner->GetFrameOb() : nullptr;
    return frame ? frame->GetVariableBase() : 0;
}

HRESULT CHyperBaseOb::GetCode(BSTR* code)
{
    *code = BstrFromUtf8(m_name.Str());
    return S_OK;
}

HRESULT CHyperBaseOb::SetCode(BSTR code)
{
    m_name = Utf8FromBstr(code);
    return S_OK;
}

void CHyperBaseOb::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    static const std::array<CDispatchMember, 2> members = {
        DispGet<CHyperBaseOb, &CHyperBaseOb::GetCode>("Code", DISPID_CODE),
        DispPut<CHyperBaseOb, &CHyperBaseOb::SetCode>("Code", DISPID_CODE),
    };
    parts.push_back(DispatchMapPart<CHyperBaseOb>(members));
    CHyperVBPSOb::GetDispatchMap(parts);
}
