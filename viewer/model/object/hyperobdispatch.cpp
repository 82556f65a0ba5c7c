// CHyperOb: mouse and drag events, and the automation properties and methods that form scripts
// call.
#include "model/object/hyperob.h"

#include "model/eventargs.h"
#include "model/geometry.h"
#include "model/smallvalues.h"
#include "model/viewob.h"

#include "com/bstr.h"

#include <array>

// ---- Events

void CHyperOb::RunClick()
{
    // Nothing runs without an owner view; unlike OnClick, there is no empty check here, so the
    // view gets even an empty script.
    if (IHyperRunView* view = GetOwner())
        view->RunScript(&m_click, nullptr);
}

BOOL CHyperOb::OnClick()
{
    // An empty script answers FALSE before the owner is looked up; a non-empty one answers TRUE
    // even when there is no owner and RunClick runs nothing.
    if (m_click.IsEmpty())
        return FALSE;
    RunClick();
    return TRUE;
}

void CHyperOb::OnDblClick()
{
    IHyperRunView* view = GetOwner();
    if (view != nullptr && !m_dblClick.IsEmpty())
        view->RunScript(&m_dblClick, nullptr);
}

void CHyperOb::OnMouseMove(int button, UINT shift, int x, int y)
{
    // The owner is passed as GetOwner gives it, which may be null; the helper builds the script's
    // arguments from button, shift and the point.
    RunMouseEvent(GetOwner(), this, m_mouseMove, button, shift, x, y);
}

void CHyperOb::OnMouseDown(int button, UINT shift, int x, int y)
{
    RunMouseEvent(GetOwner(), this, m_mouseDown, button, shift, x, y);
}

void CHyperOb::OnMouseUp(int button, UINT shift, int x, int y)
{
    RunMouseEvent(GetOwner(), this, m_mouseUp, button, shift, x, y);
}

BOOL CHyperOb::OnDragOver(COleDataObject* data, DWORD keyState, int x, int y)
{
    return RunDragOverEvent(GetOwner(), this, m_dragOver, data, keyState, x, y);
}

BOOL CHyperOb::OnDrop(COleDataObject* data, int x, int y, DROPEFFECT effect)
{
    return RunDropEvent(GetOwner(), this, m_drop, data, x, y, effect);
}

// ---- Automation

HRESULT CHyperOb::DispOnUpdateResize()
{
    // Invalidates directly with recalculation instead of going through the virtual OnUpdate, so a
    // derived OnUpdate does not run for OnUpdateResize.
    Invalidate(1, nullptr);
    return S_OK;
}

HRESULT CHyperOb::DispOnUpdate()
{
    // Goes through the virtual OnUpdate, so derived classes' own repaint applies.
    OnUpdate();
    return S_OK;
}

HRESULT CHyperOb::DispMove(LONG dx, LONG dy)
{
    CRect rect;
    // With no DC this is the object rectangle in logical units, not scaled to the device.
    GetDeviceRect(rect, nullptr);
    // Each sum is formed in LONGLONG and then clamped, e.g. left 100 with dx 20 gives 120, while
    // an edge near kCoordinateLimit stops at the limit.
    rect.SetRect(ClampCoordinate(LONGLONG(rect.left) + dx), ClampCoordinate(LONGLONG(rect.top) + dy),
                 ClampCoordinate(LONGLONG(rect.right) + dx), ClampCoordinate(LONGLONG(rect.bottom) + dy));
    SetRect(rect);
    OnUpdate();
    return S_OK;
}

// The getters create the transform record when it is missing, so a fresh object reports the 0, 0,
// 50, 50 default.
HRESULT CHyperOb::GetLeft(LONG* value)
{
    *value = EnsureTransform()->m_rect.left;
    return S_OK;
}

HRESULT CHyperOb::GetTop(LONG* value)
{
    *value = EnsureTransform()->m_rect.top;
    return S_OK;
}

HRESULT CHyperOb::GetRight(LONG* value)
{
    *value = EnsureTransform()->m_rect.right;
    return S_OK;
}

HRESULT CHyperOb::GetBottom(LONG* value)
{
    *value = EnsureTransform()->m_rect.bottom;
    return S_OK;
}

HRESULT CHyperOb::SetEdge(LONG RECT::*edge, LONG value)
{
    // Only the chosen edge changes, through the pointer to member: SetLeft(10) on (0, 0, 50, 50)
    // passes (10, 0, 50, 50) to SetRect, which tells the view and carries the group's rectangle.
    CRect rect = EnsureTransform()->m_rect;
    rect.*edge = ClampCoordinate(value);
    SetRect(rect);
    OnUpdate();
    return S_OK;
}

HRESULT CHyperOb::SetLeft(LONG value)
{
    return SetEdge(&RECT::left, value);
}

HRESULT CHyperOb::SetTop(LONG value)
{
    return SetEdge(&RECT::top, value);
}

HRESULT CHyperOb::SetRight(LONG value)
{
    return SetEdge(&RECT::right, value);
}

HRESULT CHyperOb::SetBottom(LONG value)
{
    return SetEdge(&RECT::bottom, value);
}

HRESULT CHyperOb::GetEnable(LONG* value)
{
    *value = IsEnabled();
    return S_OK;
}

HRESULT CHyperOb::SetEnable(LONG value)
{
    // The value is compared with the BOOL from IsEnabled, so 2 differs from TRUE and is written as
    // the constant "2".
    if (value == IsEnabled())
        return S_OK;
    CString text;
    text.Format("%ld", long(value));
    m_enable.SetText(BASICRUN_CONSTANT, text);
    OnUpdate();
    return S_OK;
}

HRESULT CHyperOb::GetVisible(LONG* value)
{
    *value = IsVisible();
    return S_OK;
}

HRESULT CHyperOb::SetVisible(LONG value)
{
    const BOOL wasVisible = IsVisible();
    // The request is compared with the effective visibility, condition and layer together, not
    // with the stored condition text.
    if (value == wasVisible)
        return S_OK;
    CString text;
    text.Format("%ld", long(value));
    m_visible.SetText(BASICRUN_CONSTANT, text);
    const BOOL visible = IsVisible();
    // A hidden layer keeps the object hidden: only the condition changed.
    if (visible != wasVisible)
        OnVisibilityChanged(visible);
    return S_OK;
}

void CHyperOb::OnVisibilityChanged(BOOL visible)
{
    IHyperRunView* view = GetOwner();
    if (view == nullptr)
        return;
    // The earlier busy flag is restored on both paths, and an exception is rethrown after
    // restoring it, so OnUpdate runs only when the switch succeeded.
    const BOOL busy = view->IsBusy();
    view->SetBusy(TRUE);
    try {
        if (visible) {
            // Initialize runs last, after the name is registered, the control window placed and
            // the scripts bound.
            RegisterName(FALSE);
            PlaceControlWindow();
            BindScripts();
            view->RunScript(&m_initialize, nullptr);
        } else {
            RegisterName(TRUE);
        }
    } catch (...) {
        view->SetBusy(busy);
        throw;
    }
    view->SetBusy(busy);
    OnUpdate();
}

HRESULT CHyperOb::GetFont(BSTR* font)
{
    *font = BstrFromUtf8(m_font.Format().Str());
    // A null string from the conversion is reported as out of memory.
    return *font ? S_OK : E_OUTOFMEMORY;
}

HRESULT CHyperOb::SetFont(BSTR font)
{
    // A text that is not a whole font leaves the font as it was.
    CExtLF parsed;
    // Parsing into a temporary leaves m_font untouched when the text fails.
    if (!parsed.Parse(CString(Utf8FromBstr(font))))
        return DISP_E_TYPEMISMATCH;
    m_font.AssignLogFont(parsed);
    OnUpdate();
    return S_OK;
}

HRESULT CHyperOb::GetLayerName(BSTR* name)
{
    const CLayerFmt* layers = GetPageLayers();
    // A page without layers, or without a layer of this id, answers an empty name rather than an
    // error.
    const CLayerOb* layer = layers ? layers->FindLayer(m_layerId) : nullptr;
    *name = BstrFromUtf8(layer ? layer->m_name.Str() : std::string());
    return *name ? S_OK : E_OUTOFMEMORY;
}

HRESULT CHyperOb::GetTag(VARIANT* tag)
{
    // The tag lives in two members, a variant and a text, which both helpers read or write
    // together.
    return GetTagProperty(m_tagValue, m_tagText, tag);
}

HRESULT CHyperOb::SetTag(VARIANT tag)
{
    return SetTagProperty(m_tagValue, m_tagText, tag);
}

HRESULT CHyperOb::GetRotateAngle(double* angle)
{
    *angle = GetAngle();
    return S_OK;
}

HRESULT CHyperOb::SetRotateAngle(double angle)
{
    // The angle is set first and the repaint follows, so OnUpdate sees the new rotation.
    SetAngle(angle);
    OnUpdate();
    return S_OK;
}

HRESULT CHyperOb::DispRunInitialize()
{
    // Without an owner nothing runs, yet the call still answers S_OK; the same holds for
    // RunPumpData.
    if (IHyperRunView* view = GetOwner())
        view->RunScript(&m_initialize, nullptr);
    return S_OK;
}

HRESULT CHyperOb::DispRunPumpData()
{
    if (IHyperRunView* view = GetOwner())
        view->RunScript(&m_pumpData, nullptr);
    return S_OK;
}

void CHyperOb::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    using T = CHyperOb;
    // Built once and shared by every object; a get and a put share each name and id. LayerName's
    // put is refused, and BackColor and ForeColor repaint after writing, while the other member
    // puts only store the value.
    static const std::array members = {
        DispMethod<T, &T::DispOnUpdateResize>("OnUpdateResize", DISPID_ONUPDATERESIZE),
        DispMethod<T, &T::DispOnUpdate>("OnUpdate", DISPID_ONUPDATE),
        DispMethod<T, &T::DispMove>("Move", DISPID_MOVE),
        DispGet<T, &T::GetLeft>("Left", DISPID_LEFT),
        DispPut<T, &T::SetLeft>("Left", DISPID_LEFT),
        DispGet<T, &T::GetTop>("Top", DISPID_TOP),
        DispPut<T, &T::SetTop>("Top", DISPID_TOP),
        DispGet<T, &T::GetRight>("Right", DISPID_RIGHT),
        DispPut<T, &T::SetRight>("Right", DISPID_RIGHT),
        DispGet<T, &T::GetBottom>("Bottom", DISPID_BOTTOM),
        DispPut<T, &T::SetBottom>("Bottom", DISPID_BOTTOM),
        DispGet<T, &T::GetEnable>("Enable", DISPID_ENABLED),
        DispPut<T, &T::SetEnable>("Enable", DISPID_ENABLED),
        DispGet<T, &T::GetVisible>("Visible", DISPID_VISIBLE),
        DispPut<T, &T::SetVisible>("Visible", DISPID_VISIBLE),
        DispMemberGet<T, &T::m_cursor>("CursorPointer", DISPID_CURSORPOINTER),
        DispMemberPut<T, &T::m_cursor>("CursorPointer", DISPID_CURSORPOINTER),
        DispMemberGet<T, &T::m_helpContext>("HelpContextID", DISPID_HELPCONTEXTID),
        DispMemberPut<T, &T::m_helpContext>("HelpContextID", DISPID_HELPCONTEXTID),
        DispMemberGet<T, &T::m_toolTip>("ToolTipText", DISPID_TOOLTIPTEXT),
        DispMemberPut<T, &T::m_toolTip>("ToolTipText", DISPID_TOOLTIPTEXT),
        DispMemberGet<T, &T::m_backColor>("BackColor", DISPID_BACKCOLOR),
        DispMemberPut<T, &T::m_backColor, &T::OnUpdate>("BackColor", DISPID_BACKCOLOR),
        DispMemberGet<T, &T::m_foreColor>("ForeColor", DISPID_FORECOLOR),
        DispMemberPut<T, &T::m_foreColor, &T::OnUpdate>("ForeColor", DISPID_FORECOLOR),
        DispGet<T, &T::GetFont>("Font", DISPID_FONT),
        DispPut<T, &T::SetFont>("Font", DISPID_FONT),
        DispGet<T, &T::GetLayerName>("LayerName", DISPID_LAYERNAME),
        DispPutNotSupported("LayerName", DISPID_LAYERNAME),
        DispGet<T, &T::GetTag>("Tag", DISPID_TAG),
        DispPut<T, &T::SetTag>("Tag", DISPID_TAG),
        DispMemberGet<T, &T::m_groupIndex>("GroupID", DISPID_GROUPID),
        DispMemberPut<T, &T::m_groupIndex>("GroupID", DISPID_GROUPID),
        DispMemberGet<T, &T::m_layerId>("LayerID", DISPID_LAYERID),
        DispMemberPut<T, &T::m_layerId>("LayerID", DISPID_LAYERID),
        DispGet<T, &T::GetRotateAngle>("RotateAngle", DISPID_ROTATEANGLE),
        DispPut<T, &T::SetRotateAngle>("RotateAngle", DISPID_ROTATEANGLE),
        DispMethod<T, &T::DispRunInitialize>("RunInitialize", DISPID_RUNINITIALIZE),
        DispMethod<T, &T::DispRunPumpData>("RunPumpData", DISPID_RUNPUMPDATA),
    };
    parts.push_back(DispatchMapPart<T>(members));
    // CHyperOb's part goes in before the base class's.
    CHyperBaseOb::GetDispatchMap(parts);
}
