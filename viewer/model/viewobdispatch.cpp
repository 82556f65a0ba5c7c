// CHyperViewOb: the page as form scripts see it, and its layers shown and hidden by name.
#include "model/viewob.h"

#include "model/mainwindow.h"
#include "model/object/hyperob.h"
#include "model/services/runtime.h"
#include "model/smallvalues.h"

#include "com/bstr.h"
#include "ui/winuser.h"

#include <array>
#include <vector>

// ---- Layers by name

BOOL CHyperViewOb::IsLayerShown(LPCTSTR name) const
{
    // A page not yet attached or read has no list, so every name reads as hidden.
    if (m_layers == nullptr)
        return FALSE;
    for (INT_PTR i = 0; i < m_layers->GetSize(); ++i) {
        // The first layer of that name wins; CString's == compares case-sensitively.
        if (m_layers->GetLayer(i)->m_name == name)
            return m_layers->GetLayer(i)->m_visible != 0;
    }
    return FALSE;
}

void CHyperViewOb::ShowLayer(LPCTSTR name, LONG flags)
{
    CLayerOb* layer = nullptr;
    // Stops at the first match; without a layer list no layer is found.
    for (INT_PTR i = 0; m_layers && i < m_layers->GetSize() && layer == nullptr; ++i) {
        if (m_layers->GetLayer(i)->m_name == name)
            layer = m_layers->GetLayer(i);
    }
    IHyperRunView* view = GetOwner();
    // Objects are re-evaluated only when the flag bit is clear and the view already has a window.
    const BOOL reevaluate = !(flags & kLayerFlagOnly) && view != nullptr && view->GetSafeHwnd() != nullptr;
    // The objects as they were, so that only those whose visibility the layer changes act.
    std::vector<std::pair<CHyperOb*, BOOL>> objects;
    // The snapshot must come before the layer changes, since IsVisible afterwards reflects the new
    // layer state.
    if (reevaluate) {
        const CObArray& list = view->GetObjectList();
        for (INT_PTR i = 0; i < list.GetSize(); ++i) {
            auto* object = static_cast<CHyperOb*>(list.GetAt(i));
            objects.emplace_back(object, object->IsVisible());
        }
    }
    // Only bit 0 counts: flags 0x8001 make the layer visible without re-evaluating any object.
    const LONG visible = flags & 1;
    // An unknown name or an unchanged state changes nothing, and the snapshot is dropped.
    if (layer == nullptr || layer->m_visible == visible)
        return;
    layer->m_visible = visible;
    // Walks the view's list back to front and notifies only objects whose visibility actually
    // changed.
    for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
        const BOOL now = it->first->IsVisible();
        if (now != it->second)
            it->first->OnVisibilityChanged(now);
    }
}

// ---- Automation

void CHyperViewOb::OnUpdate()
{
    // Pumps the view's data first, then repaints the whole page.
    if (IHyperRunView* view = GetOwner())
        view->PumpData(0);
    Invalidate(1, nullptr);
}

CHyperViewOb* CHyperViewOb::FindForm(const CString& name)
{
    // Skips views without a window or in edit mode; the first match in list order is returned.
    for (IHyperRunView* view : GetHyperRuntime().GetRunSettings().m_liveRunViews) {
        if (view == nullptr || view->GetSafeHwnd() == nullptr || view->IsEditMode())
            continue;
        CHyperViewOb* page = view->GetPageObject();
        if (page != nullptr && page->GetFormName().CompareNoCase(name) == 0)
            return page;
    }
    return nullptr;
}

HRESULT CHyperViewOb::DispIsFormOpen(BSTR name, bool* open)
{
    *open = FindForm(CString(Utf8FromBstr(name))) != nullptr;
    return S_OK;
}

HRESULT CHyperViewOb::DispFormFind(BSTR name, IDispatch** page)
{
    // No match gives a null page but still S_OK, so scripts test the result rather than the
    // HRESULT.
    CHyperViewOb* found = FindForm(CString(Utf8FromBstr(name)));
    *page = found ? found->GetIDispatch(TRUE) : nullptr;
    return S_OK;
}

HRESULT CHyperViewOb::DispOnUpdate()
{
    OnUpdate();
    return S_OK;
}

HRESULT CHyperViewOb::DispPumpData()
{
    if (IHyperRunView* view = GetOwner())
        view->PumpData(0);
    return S_OK;
}

HRESULT CHyperViewOb::DispGUIEvent()
{
    if (IHyperRunView* view = GetOwner())
        view->GUIEvent(0);
    return S_OK;
}

HRESULT CHyperViewOb::DispRecord()
{
    if (IHyperRunView* view = GetOwner())
        view->Record(1);
    return S_OK;
}

HRESULT CHyperViewOb::DispCancel()
{
    // An unattached page ignores Cancel and still reports success.
    IHyperRunView* view = GetOwner();
    if (view == nullptr)
        return S_OK;
    // The user keeps a form whose changes he does not want to lose.
    if (IHyperRunDoc* document = view->GetDocument(); document != nullptr && !document->SaveModified())
        return S_OK;
    // Reset before the close is posted.
    view->SetNextFormPosition(0);
    // The close is posted to the view's parent window, so it happens after the script returns.
    if (HWND parent = view->GetSafeHwnd() ? GetParent(view->GetSafeHwnd()) : nullptr)
        PostMessageA(parent, WM_CLOSE, 0, 0);
    return S_OK;
}

HRESULT CHyperViewOb::DispOpenDoc(BSTR path)
{
    IHyperRunView* view = GetOwner();
    if (view == nullptr)
        return S_OK;
    // The view opens the form when it takes the message, and frees the text.
    auto* text = new CString(Utf8FromBstr(path));
    const HWND window = view->GetSafeHwnd();
    if (window == nullptr || !PostMessageA(window, WM_HYPER_OPENFORM, 0, reinterpret_cast<LPARAM>(text)))
        delete text;
    // Outside an SDI main window, the next form's position is reset as well.
    if (!IsSdiMainWindow())
        view->SetNextFormPosition(0);
    return S_OK;
}

HRESULT CHyperViewOb::GetFont(BSTR* font)
{
    *font = BstrFromUtf8(m_font.Format().Str());
    // A null BSTR means allocation failed.
    return *font ? S_OK : E_OUTOFMEMORY;
}

HRESULT CHyperViewOb::SetFont(BSTR font)
{
    // A text that is not a whole font leaves the font as it was.
    CExtLF parsed;
    // Parsing into a temporary first leaves m_font untouched when the text is refused with
    // DISP_E_TYPEMISMATCH.
    if (!parsed.Parse(CString(Utf8FromBstr(font))))
        return DISP_E_TYPEMISMATCH;
    m_font.AssignLogFont(parsed);
    // Repaints the page with the new font.
    OnUpdate();
    return S_OK;
}

HRESULT CHyperViewOb::GetLayer(BSTR name, bool* visible)
{
    *visible = IsLayerShown(CString(Utf8FromBstr(name))) != FALSE;
    return S_OK;
}

HRESULT CHyperViewOb::SetLayer(BSTR name, LONG flags)
{
    ShowLayer(CString(Utf8FromBstr(name)), flags);
    return S_OK;
}

HRESULT CHyperViewOb::GetTag(VARIANT* tag)
{
    // The tag is kept both as a VARIANT and as text; the shared helpers keep the two in step.
    return GetTagProperty(m_tagValue, m_tagText, tag);
}

HRESULT CHyperViewOb::SetTag(VARIANT tag)
{
    return SetTagProperty(m_tagValue, m_tagText, tag);
}

HRESULT CHyperViewOb::RunPageScript(CBasicRun& script)
{
    // Without a view, the script does not run and the call still succeeds.
    if (IHyperRunView* view = GetOwner())
        view->RunScript(&script, nullptr);
    return S_OK;
}

HRESULT CHyperViewOb::DispRunInitialize()
{
    return RunPageScript(m_initialize);
}

HRESULT CHyperViewOb::DispRunTerminate()
{
    return RunPageScript(m_terminate);
}

HRESULT CHyperViewOb::DispRunClick()
{
    return RunPageScript(m_click);
}

void CHyperViewOb::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    using T = CHyperViewOb;
    // Built once; each get and put pair shares one DISPID. A put with a third argument calls
    // OnUpdate or OnUpdateResize after storing, so Color repaints and scroll changes refresh the
    // view. OnUpdateResize and OnUpdate both map to DispOnUpdate.
    static const std::array members = {
        DispMethod<T, &T::DispIsFormOpen>("IsFormOpen", DISPID_ISFORMOPEN, VT_BOOL),
        DispMethod<T, &T::DispFormFind>("FormFind", DISPID_FORMFIND),
        DispMethod<T, &T::DispOnUpdate>("OnUpdateResize", DISPID_ONUPDATERESIZE),
        DispMethod<T, &T::DispOnUpdate>("OnUpdate", DISPID_ONUPDATE),
        DispMethod<T, &T::DispPumpData>("PumpData", DISPID_PUMPDATA),
        DispMethod<T, &T::DispGUIEvent>("GUIEvent", DISPID_GUIEVENT),
        DispMethod<T, &T::DispRecord>("Record", DISPID_RECORD),
        DispMethod<T, &T::DispCancel>("Cancel", DISPID_CANCEL),
        DispMethod<T, &T::DispOpenDoc>("OpenDoc", DISPID_OPENDOC),
        DispGet<T, &T::GetFont>("Font", DISPID_FONT),
        DispPut<T, &T::SetFont>("Font", DISPID_FONT),
        DispMemberGet<T, &T::m_printScale>("PrintScale", DISPID_PRINTSCALE),
        DispMemberPut<T, &T::m_printScale>("PrintScale", DISPID_PRINTSCALE),
        DispMemberGet<T, &T::m_cursor>("CursorPointer", DISPID_CURSORPOINTER),
        DispMemberPut<T, &T::m_cursor>("CursorPointer", DISPID_CURSORPOINTER),
        DispMemberGet<T, &T::m_helpContext>("HelpContextID", DISPID_HELPCONTEXTID),
        DispMemberPut<T, &T::m_helpContext>("HelpContextID", DISPID_HELPCONTEXTID),
        DispMemberGet<T, &T::m_toolTip>("ToolTipText", DISPID_TOOLTIPTEXT),
        DispMemberPut<T, &T::m_toolTip>("ToolTipText", DISPID_TOOLTIPTEXT),
        DispMemberGet<T, &T::m_autoRecord>("AutoRecord", DISPID_AUTORECORD),
        DispMemberPut<T, &T::m_autoRecord>("AutoRecord", DISPID_AUTORECORD),
        DispMemberGet<T, &T::m_reportLock>("ReportLock", DISPID_REPORTLOCK),
        DispMemberPut<T, &T::m_reportLock>("ReportLock", DISPID_REPORTLOCK),
        DispMemberGet<T, &T::m_color>("Color", DISPID_BACKCOLOR),
        DispMemberPut<T, &T::m_color, &T::OnUpdate>("Color", DISPID_BACKCOLOR),
        DispMemberGet<T, &T::m_scrollBars>("ScrollBars", DISPID_SCROLLBARS),
        DispMemberPut<T, &T::m_scrollBars, &T::OnUpdateResize>("ScrollBars", DISPID_SCROLLBARS),
        DispMemberGet<T, &T::m_scrollWidth>("ScrollWidth", DISPID_SCROLLWIDTH),
        DispMemberPut<T, &T::m_scrollWidth, &T::OnUpdateResize>("ScrollWidth", DISPID_SCROLLWIDTH),
        DispMemberGet<T, &T::m_scrollHeight>("ScrollHeight", DISPID_SCROLLHEIGHT),
        DispMemberPut<T, &T::m_scrollHeight, &T::OnUpdateResize>("ScrollHeight", DISPID_SCROLLHEIGHT),
        DispGet<T, &T::GetLayer>("Layer", DISPID_LAYER, VT_BOOL),
        DispPut<T, &T::SetLayer>("Layer", DISPID_LAYER),
        DispGet<T, &T::GetTag>("Tag", DISPID_TAG),
        DispPut<T, &T::SetTag>("Tag", DISPID_TAG),
        DispMethod<T, &T::DispRunInitialize>("RunInitialize", DISPID_RUNINITIALIZE),
        DispMethod<T, &T::DispRunTerminate>("RunTerminate", DISPID_RUNTERMINATE),
        DispMethod<T, &T::DispRunClick>("RunClick", DISPID_RUNCLICK),
    };
    // This class's part goes in before the base class adds its own.
    parts.push_back(DispatchMapPart<T>(members));
    CHyperBaseOb::GetDispatchMap(parts);
}
