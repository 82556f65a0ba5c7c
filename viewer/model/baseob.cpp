/*
 * Gives the two scriptable bases their neutral behaviour. The automation base answers no name, no
 * rectangles, a white page and no font. The named base keeps a name, a selection flag and a view
 * pointer it does not own. The server and the variable base are reached through that view, so they
 * answer null and 0 until SetOwner has run. The name is also the automation property Code:
 * GetDispatchMap adds its getter and setter and then chains to the automation base's map.
 */
#include "model/baseob.h"

#include "model/frameob.h"
#include "model/services/runview.h"

#include "resstring.h"

#include "com/bstr.h"

#include <array>

IMPLEMENT_SERIAL(CHyperVBPSOb, CCmdTarget, 0)

CHyperVBPSOb::CHyperVBPSOb()
{
    // Turns on the automation side of the command target, through which form scripts reach the
    // object.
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

void CHyperVBPSOb::OnCommand(UINT) {}

void CHyperVBPSOb::Invalidate(int, CDC*) {}

BOOL CHyperVBPSOb::GetPageRect(CRect&)
{
    return FALSE;
}

BOOL CHyperVBPSOb::GetScreenRect(CRect&)
{
    return FALSE;
}

COLORREF CHyperVBPSOb::GetPageColor()
{
    return RGB(255, 255, 255);
}

const CExtLF* CHyperVBPSOb::GetPageFont()
{
    return nullptr;
}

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

void CHyperBaseOb::CopyFrom(const CHyperBaseOb*) {}

BOOL CHyperBaseOb::PumpData(int)
{
    return FALSE;
}

BOOL CHyperBaseOb::ClearData()
{
    return FALSE;
}

void CHyperBaseOb::BindScripts() {}

BOOL CHyperBaseOb::ExchangeState(CHyperBaseOb*)
{
    return FALSE;
}

void CHyperBaseOb::RegisterName(BOOL) {}

void CHyperBaseOb::Execute(UINT, LPARAM) {}

void CHyperBaseOb::GetScriptList(CScriptList&) {}

CString CHyperBaseOb::GetResourceText(UINT id) const
{
    CString text;
    // An id without a string falls back to the default type name, and only when both loads fail is
    // the result empty.
    if (!LoadResourceString(id, text) && !LoadResourceString(IDS_DEFAULT_TYPENAME, text))
        return CString();
    // A resource string may hold several lines, and only the first counts: "Type\nRest" gives
    // "Type".
    const int lineFeed = text.Find('\n');
    return lineFeed < 0 ? text : text.Left(lineFeed);
}

CString CHyperBaseOb::GetTypeName() const
{
    return GetResourceText(IDS_DEFAULT_TYPENAME);
}

int CHyperBaseOb::MakeUniqueName(LPCTSTR base, int number)
{
    // A null base leaves the number alone as the name. For example, base "Box" with number 3 gives
    // "Box3", and with number -1 gives "Box".
    m_name = base ? base : "";
    if (number >= 0)
        m_name.AppendFormat("%d", number);
    return number;
}

void CHyperBaseOb::CollectSubObjects(CObArray&) {}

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
    // A null BSTR from the conversion is reported to the script as out of memory.
    return *code ? S_OK : E_OUTOFMEMORY;
}

HRESULT CHyperBaseOb::SetCode(BSTR code)
{
    m_name = Utf8FromBstr(code);
    return S_OK;
}

void CHyperBaseOb::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    // The table is static, so it is built once and shared by every object; the appended part
    // refers to it after this call returns.
    static const std::array<CDispatchMember, 2> members = {
        DispGet<CHyperBaseOb, &CHyperBaseOb::GetCode>("Code", DISPID_CODE),
        DispPut<CHyperBaseOb, &CHyperBaseOb::SetCode>("Code", DISPID_CODE),
    };
    parts.push_back(DispatchMapPart<CHyperBaseOb>(members));
    // This class's entries are appended before the base's, so the map runs from the derived class
    // to the base.
    CHyperVBPSOb::GetDispatchMap(parts);
}
