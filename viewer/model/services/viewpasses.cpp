/*
 * Helpers for the run view's passes over its form objects: pumping data, painting, clearing,
 * rebinding scripts and exchanging control data, plus routing of control notifications, Enter,
 * access keys and Tab. Each step that can run scripts goes through RunLocked, which holds the
 * server lock and turns a CNotSupportedException into closing the form. CBusy sets the view's busy
 * flag for a pass, which makes ForwardControlNotify and ForwardControlScroll refuse.
 * ExchangeControls fills an SExchangeResult that FinishSavingExchange reads: refusal is reported
 * first, otherwise the changed store groups are stored.
 */
#include "model/services/viewpasses.h"

#include "model/ctrl/hyperctrl.h"
#include "model/frameob.h"
#include "model/object/hyperob.h"
#include "model/smallvalues.h"
#include "model/viewob.h"

#include "resstring.h"

#include "archive/exceptions.h"
#include "com/bstr.h"
#include "gdi/dc.h"
#include "ui/dialog.h"
#include "ui/winthread.h"
#include "ui/winuser.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <strings.h>

namespace {

// The range the view draws control ids from: commands of ids there are the view's own.
constexpr UINT kFirstControlId = 0x6F00;
// ForwardControlNotify swallows commands with ids in this range even when no object is noted for
// them.
constexpr UINT kLastControlId = 0x6F7F;

// Case-insensitive match on the window's class name, read into a 64-byte buffer.
BOOL IsClass(HWND window, const char* name)
{
    char cls[64] = {};
    ::GetClassNameA(window, cls, sizeof cls);
    return strcasecmp(cls, name) == 0;
}

// The view's busy flag set for a pass and put back as it was, however the pass ends.
class CBusy
{
public:
    // The old state is read before setting, so a nested pass puts back the outer pass's TRUE
    // instead of clearing it.
    explicit CBusy(IHyperRunView& view) : m_view(view), m_was(view.IsBusy()) { view.SetBusy(TRUE); }
    ~CBusy() { m_view.SetBusy(m_was); }
    CBusy(const CBusy&) = delete;
    CBusy& operator=(const CBusy&) = delete;

private:
    IHyperRunView& m_view;
    BOOL m_was;
};

CHyperOb* ObjectAt(CObArray& objects, INT_PTR i)
{
    return static_cast<CHyperOb*>(objects.GetAt(i));
}

} // namespace

// The step runs with the server locked, then the abort check runs; a CNotSupportedException from
// either closes the form and gives FALSE. Any other exception leaves the function after the lock
// object is destroyed.
BOOL RunLocked(IHyperRunView& view, const std::function<void()>& step)
{
    try {
        CServerLock lock(view.GetServer());
        step();
        view.ThrowIfAborted();
    } catch (CNotSupportedException&) {
        view.CloseForm();
        return FALSE;
    }
    return TRUE;
}

// On screen, 100 logical units map to zoom device units: zoom 150 draws 100 units as 150 pixels.
// When printing, one logical unit is a screen pixel scaled to printer pixels times printScale: a
// 96-dpi screen and a 600-dpi printer at scale 1 give window 96 and viewport 600.
void SetFormMapping(CDC* dc, int zoom, double printScale)
{
    if (dc == nullptr)
        return;
    dc->SetMapMode(MM_ANISOTROPIC);
    if (!dc->IsPrinting()) {
        dc->SetWindowExt(100, 100);
        dc->SetViewportExt(zoom, zoom);
        return;
    }
    // A non-finite, zero or negative scale falls back to 1.
    if (!std::isfinite(printScale) || printScale <= 0)
        printScale = 1.0;
    // The screen's resolution, as a memory DC compatible with the screen reports it.
    HDC screen = ::CreateCompatibleDC(nullptr);
    // max keeps a zero from the device caps out of the window extent.
    const int screenX = std::max(1, ::GetDeviceCaps(screen, LOGPIXELSX));
    const int screenY = std::max(1, ::GetDeviceCaps(screen, LOGPIXELSY));
    ::DeleteDC(screen);
    auto extent = [printScale](int printer) {
        // Rounded to nearest and clamped to 1..1000000, so the extent is never zero and fits an
        // int; 600 dpi at scale 0.5 gives 300.
        const double value = std::floor(double(std::max(1, printer)) * printScale + 0.5);
        return int(std::clamp(value, 1.0, 1000000.0));
    };
    dc->SetWindowExt(screenX, screenY);
    dc->SetViewportExt(extent(dc->GetDeviceCaps(LOGPIXELSX)), extent(dc->GetDeviceCaps(LOGPIXELSY)));
}

// DISPPARAMS holds arguments last first, so the script receives text, then effect when given, then
// button, shift, x and y. Mouse events get 4 arguments, drag events 5 or 6. Freed with
// FreeEventArgs.
DISPPARAMS* MakeEventArgBlock(int button, int shift, int x, int y, BOOL drag, LONG* effect,
                              CLongObject* holder, LPCTSTR text)
{
    auto* args = new DISPPARAMS{};
    args->cArgs = drag ? (effect != nullptr ? 6 : 5) : 4;
    args->rgvarg = new VARIANT[args->cArgs];
    for (UINT i = 0; i < args->cArgs; ++i)
        VariantInit(&args->rgvarg[i]);
    args->rgvarg[0].vt = VT_I2;
    // Coordinates travel as 16-bit integers.
    args->rgvarg[0].iVal = SHORT(y);
    args->rgvarg[1].vt = VT_I2;
    args->rgvarg[1].iVal = SHORT(x);
    args->rgvarg[2].vt = VT_I4;
    args->rgvarg[2].lVal = shift;
    args->rgvarg[3].vt = VT_I4;
    args->rgvarg[3].lVal = button;
    if (!drag)
        return args;
    UINT next = 4;
    if (effect != nullptr) {
        // With a holder the script gets its dispatch object; without one, a by-reference long
        // pointing at the caller's effect, which must live until the script returns.
        if (holder != nullptr) {
            args->rgvarg[next].vt = VT_DISPATCH;
            args->rgvarg[next].pdispVal = holder->GetIDispatch(TRUE);
        } else {
            args->rgvarg[next].vt = VT_I4 | VT_BYREF;
            args->rgvarg[next].plVal = effect;
        }
        ++next;
    }
    args->rgvarg[next].vt = VT_BSTR;
    // A null text is sent as an empty string.
    args->rgvarg[next].bstrVal = BstrFromUtf8(text ? text : "");
    return args;
}

// ---- Objects

std::vector<CHyperCtrl*> GetWindowBackedObjects(IHyperRunView& view)
{
    // Keeps list order and skips objects that are not controls, whether or not they have a window.
    std::vector<CHyperCtrl*> found;
    CObArray& objects = view.GetObjectList();
    for (INT_PTR i = 0; i < objects.GetSize(); ++i) {
        if (auto* ctrl = dynamic_cast<CHyperCtrl*>(objects.GetAt(i)))
            found.push_back(ctrl);
    }
    return found;
}

CHyperOb* FindControlObject(IHyperRunView& view, UINT id)
{
    void* entry = nullptr;
    // Ids above 0xFFFF cannot be map keys, and 0 is never looked up.
    if (id == 0 || id > 0xFFFF || !view.GetControlIdMap().Lookup(WORD(id), entry))
        return nullptr;
    return static_cast<CHyperOb*>(entry);
}

// ---- The passes

std::vector<CHyperOb*> PumpObjects(IHyperRunView& view, BOOL flag,
                                   const std::function<BOOL(CHyperOb*)>& shown, BOOL& aborted)
{
    aborted = FALSE;
    std::vector<CHyperOb*> changed;
    CObArray& objects = view.GetObjectList();
    // Walks last to first. A script run by PumpData may shrink the list, so an index past the
    // current end is skipped rather than read.
    for (INT_PTR i = objects.GetSize() - 1; i >= 0; --i) {
        // A script may end the form mid-pass: the list is then gone.
        if (i >= objects.GetSize())
            continue;
        CHyperOb* object = ObjectAt(objects, i);
        BOOL pumped = FALSE;
        // A closed form ends the pass with aborted set and an empty result, since the collected
        // pointers may be gone.
        if (!RunLocked(view, [&] { pumped = object->PumpData(flag); })) {
            aborted = TRUE;
            return {};
        }
        if (pumped && object->IsVisible() && (!shown || shown(object)))
            changed.push_back(object);
    }
    // Puts the changed objects back in list order.
    std::reverse(changed.begin(), changed.end());
    return changed;
}

// place is in device units before scrolling. An empty or inverted rectangle grows to at least one
// unit so a zero-width object still meets the client area: (10,10,10,20) with scroll (0,0) becomes
// (10,10,11,20).
BOOL MeetsClientArea(CRect place, POINT scroll, const RECT& client)
{
    place.NormalizeRect();
    place.OffsetRect(-scroll.x, -scroll.y);
    place.right = std::max(place.right, place.left + 1);
    place.bottom = std::max(place.bottom, place.top + 1);
    CRect meets;
    return meets.IntersectRect(&place, &client);
}

BOOL DrawObjects(IHyperRunView& view, CDC* dc, const std::vector<CHyperOb*>& objects)
{
    if (objects.empty() || dc == nullptr)
        return FALSE;
    // All objects paint under one lock, from the last to the first; FALSE when there was nothing
    // to paint or the form was closed.
    return RunLocked(view, [&] {
        for (auto it = objects.rbegin(); it != objects.rend(); ++it)
            (*it)->Paint(dc);
    });
}

// Every object is cleared even after one reports a change; TRUE when any did.
BOOL ClearObjects(IHyperRunView& view)
{
    BOOL cleared = FALSE;
    CObArray& objects = view.GetObjectList();
    for (INT_PTR i = 0; i < objects.GetSize(); ++i) {
        CHyperOb* object = ObjectAt(objects, i);
        if (object->ClearData()) {
            CRect area;
            object->InvalidateArea(area);
            cleared = TRUE;
        }
    }
    return cleared;
}

// Binds every listed object, then the page object and, when frame is set, the frame object. The
// first closed form stops the walk with FALSE; a null page or frame object counts as bound.
BOOL RebindObjects(IHyperRunView& view, BOOL frame)
{
    CBusy busy(view);
    auto bind = [&view](CHyperBaseOb* object) {
        return object == nullptr || RunLocked(view, [object] { object->BindScripts(); });
    };
    CObArray& objects = view.GetObjectList();
    for (INT_PTR i = 0; i < objects.GetSize(); ++i) {
        if (!bind(ObjectAt(objects, i)))
            return FALSE;
    }
    if (!bind(view.GetPageObject()))
        return FALSE;
    return !frame || bind(view.GetFrameOb());
}

// When saving, each control's ExchangeData runs first; the first that fails or throws a validation
// error stops the pass with failed set. Then every control refreshes: stored masks are ORed into
// mask, a negative result sets error.
SExchangeResult ExchangeControls(IHyperRunView& view, CDataExchange& dx,
                                 const std::function<void(CHyperOb*)>& current)
{
    SExchangeResult result;
    if (view.IsEditMode())
        return result;
    // Last to first; a disabled window takes no part, unless it hosts a control.
    std::vector<CHyperCtrl*> exchanged;
    CObArray& objects = view.GetObjectList();
    for (INT_PTR i = objects.GetSize() - 1; i >= 0; --i) {
        auto* ctrl = dynamic_cast<CHyperCtrl*>(objects.GetAt(i));
        if (ctrl == nullptr || !ctrl->HasWindow())
            continue;
        if (!::IsWindowEnabled(ctrl->GetCtrlWindow()->m_hWnd) && !ctrl->IsExternalWindow())
            continue;
        exchanged.push_back(ctrl);
    }
    auto note = [&current](CHyperOb* object) {
        if (current)
            current(object);
    };
    CBusy busy(view);
    // Validation errors are caught here, outside RunLocked, after its lock object is gone, and
    // mark the result invalid.
    auto locked = [&view, &result](const std::function<void()>& step) -> BOOL {
        try {
            return RunLocked(view, step);
        } catch (CUserException&) {
            // A failed validation: the user has been told.
            result.invalid = TRUE;
            return FALSE;
        }
    };
    if (dx.m_bSaveAndValidate) {
        for (CHyperCtrl* ctrl : exchanged) {
            note(ctrl);
            BOOL valid = FALSE;
            if (!locked([&] { valid = ctrl->ExchangeData(&dx); }) || !valid) {
                result.completed = FALSE;
                result.failed = ctrl;
                return result;
            }
        }
    }
    note(nullptr);
    for (CHyperCtrl* ctrl : exchanged) {
        LONG stored = 0;
        // This answer is ignored; only the call after RefreshState decides refusal.
        ctrl->TakeValueRefused();
        if (!locked([&] { stored = ctrl->RefreshState(&dx); })) {
            result.completed = FALSE;
            return result;
        }
        if (stored < 0)
            result.error = TRUE;
        else
            result.mask |= DWORD(stored);
        if (!dx.m_bSaveAndValidate)
            continue;
        if (ctrl->TakeValueRefused()) {
            // Its entry stands, and it is the control the operator is sent back to.
            result.refused = TRUE;
            if (result.failed == nullptr)
                result.failed = ctrl;
        } else {
            ctrl->DropEntry();
        }
    }
    note(nullptr);
    return result;
}

// GUIEvent(0) runs only when some group changed. Each set bit's group is stored, going on after
// failures: mask 0x5 stores groups 0x1 and 0x4. With no server nothing is stored and TRUE returns.
BOOL StoreExchangedGroups(IHyperRunView& view, DWORD mask)
{
    if (mask != 0)
        view.GUIEvent(0);
    BOOL stored = TRUE;
    IHyperServer* server = view.GetServer();
    for (int bit = 0; bit < 32 && server != nullptr; ++bit) {
        if ((mask & (DWORD(1) << bit)) && !server->StoreGroup(DWORD(1) << bit, FALSE))
            stored = FALSE;
    }
    return stored;
}

// A refusal is told and skips storing; otherwise a failed store is told. TRUE only when nothing
// was told.
BOOL FinishSavingExchange(IHyperRunView& view, const SExchangeResult& result)
{
    UINT told = 0;
    if (result.refused)
        told = IDS_VALUE_REFUSED;
    else if (!StoreExchangedGroups(view, result.mask))
        told = IDS_STORE_FAILED;
    if (told == 0)
        return TRUE;
    // The box takes the focus: no control's entry ends into another record meanwhile.
    // The operator goes on where he was.
    CBusy busy(view);
    const HWND focus = ::GetFocus();
    AfxMessageBox(MakeResourceString(told), MB_OK | MB_ICONEXCLAMATION);
    // Focus goes back only when its window still exists and the box left it elsewhere.
    if (focus != nullptr && ::IsWindow(focus) && ::GetFocus() != focus)
        ::SetFocus(focus);
    return FALSE;
}

// TRUE under AutoRecord 1 unless the object is a control whose entry is still under way; a null
// object counts as no control.
BOOL RecordsChangeAtOnce(IHyperRunView& view, CHyperOb* object)
{
    CHyperViewOb* page = view.GetPageObject();
    if (page == nullptr || page->m_autoRecord != 1)
        return FALSE;
    auto* ctrl = dynamic_cast<CHyperCtrl*>(object);
    return ctrl == nullptr || !ctrl->IsEntryUnderWay();
}

// ---- Routing

BOOL RunControlAction(IHyperRunView& view, CHyperOb* object, UINT id, LPARAM code)
{
    // Objects of another view are refused; for the rest TRUE means only that the action ran, even
    // if the form closed.
    if (object == nullptr || object->GetOwner() != &view)
        return FALSE;
    RunLocked(view, [&] { object->Execute(id, code); });
    return TRUE;
}

BOOL ForwardControlNotify(IHyperRunView& view, UINT id, int code)
{
    // Edit mode or a running pass gives FALSE with nothing run.
    if (view.IsEditMode() || view.IsBusy())
        return FALSE;
    if (CHyperOb* object = FindControlObject(view, id)) {
        RunControlAction(view, object, id, LPARAM(code));
        return TRUE;
    }
    // A command of an object that is not registered is swallowed.
    return id >= kFirstControlId && id <= kLastControlId;
}

BOOL ForwardControlScroll(IHyperRunView& view, int code, HWND control)
{
    if (control == nullptr || view.IsEditMode() || view.IsBusy())
        return FALSE;
    const UINT id = UINT(::GetDlgCtrlID(control));
    CHyperOb* object = FindControlObject(view, id);
    // Objects with an external window are not routed.
    if (object == nullptr || object->IsExternalWindow())
        return FALSE;
    return RunControlAction(view, object, id, LPARAM(code));
}

BOOL RouteEnterKey(IHyperRunView& view)
{
    if (view.IsEditMode())
        return FALSE;
    const HWND focus = ::GetFocus();
    if (focus == nullptr)
        return FALSE;
    const UINT id = UINT(::GetDlgCtrlID(focus));
    CHyperOb* object = FindControlObject(view, id);
    if (object == nullptr)
        return FALSE;
    // A control that takes Return itself keeps the key.
    if (auto* ctrl = dynamic_cast<CHyperCtrl*>(object); ctrl != nullptr && ctrl->WantsReturn())
        return FALSE;
    if (IsClass(focus, "button"))
        return RunControlAction(view, object, id, 0);
    if (IsClass(focus, "edit")) {
        // The edit's entry ends first; a record of it that failed (the view still modified under
        // AutoRecord 1) has told the operator and sent him to the failing control: the key ends
        // there, no button acts on it. Otherwise the key goes on as before.
        if (RunControlAction(view, object, id, 0) && RecordsChangeAtOnce(view, nullptr) && view.IsModified())
            return TRUE;
    }
    // Otherwise the first default button with a window, in list order, acts; with none, FALSE.
    for (CHyperCtrl* ctrl : GetWindowBackedObjects(view)) {
        if (ctrl->IsDefaultButton() && ctrl->HasWindow())
            return RunControlAction(view, ctrl, UINT(ctrl->GetCtrlWindow()->GetDlgCtrlID()), 0);
    }
    return FALSE;
}

BOOL RouteAccessKey(IHyperRunView& view, UINT character)
{
    if (view.IsEditMode() || character > 0xFF)
        return FALSE;
    // Only single-byte characters are looked up, upper-cased like the map's keys. A key noted for
    // an object that is not a control or has no window is consumed with no effect.
    const WORD key = WORD(std::toupper(int(character)));
    void* entry = nullptr;
    if (!view.GetAcceleratorMap().Lookup(key, entry))
        return FALSE;
    auto* ctrl = dynamic_cast<CHyperCtrl*>(static_cast<CHyperOb*>(entry));
    if (ctrl == nullptr || !ctrl->HasWindow())
        return TRUE;
    const HWND window = ctrl->GetCtrlWindow()->m_hWnd;
    ::SetFocus(window);
    // An edit reached this way has all its text selected and scrolled into view.
    if (IsClass(window, "edit")) {
        ::SendMessageA(window, EM_SETSEL, 0, -1);
        ::SendMessageA(window, EM_SCROLLCARET, 0, 0);
    }
    return TRUE;
}

// start -1 begins at the last control walking backward; otherwise one step from start. Hidden or
// windowless controls are skipped, disabled ones unless their window is external. Returns the
// control count whether or not focus moved; with 4 controls, start 3 and step 1 tries 0, 1, 2, 3.
int FocusNextControl(IHyperRunView& view, int start, int step)
{
    const std::vector<CHyperCtrl*> ctrls = GetWindowBackedObjects(view);
    const int n = int(ctrls.size());
    if (n == 0)
        return 0;
    // Keeps negative indexes in range: wrap(-1) with 4 controls gives 3.
    auto wrap = [n](int i) { return ((i % n) + n) % n; };
    int at = 0;
    if (start == -1) {
        at = n - 1;
        step = -1;
    } else {
        at = wrap(start + step);
    }
    // With start other than -1 and step 0, at is start itself, so that control is tried first and
    // the walk then moves forward.
    if (step == 0)
        step = 1;
    for (int tried = 0; tried < n; ++tried, at = wrap(at + step)) {
        CHyperCtrl* ctrl = ctrls[size_t(at)];
        if (!ctrl->IsVisible() || !ctrl->HasWindow())
            continue;
        const HWND window = ctrl->GetCtrlWindow()->m_hWnd;
        if (::IsWindowEnabled(window) || ctrl->IsExternalWindow()) {
            ::SetFocus(window);
            return n;
        }
    }
    return n;
}

void MoveFocusOnTab(IHyperRunView& view, BOOL forward)
{
    const HWND focus = ::GetFocus();
    CHyperOb* object = focus ? FindControlObject(view, UINT(::GetDlgCtrlID(focus))) : nullptr;
    const std::vector<CHyperCtrl*> ctrls = GetWindowBackedObjects(view);
    int index = -1;
    // When focus is on no control of the view, the walk starts from the last control backward.
    for (size_t i = 0; i < ctrls.size(); ++i) {
        if (static_cast<CHyperOb*>(ctrls[i]) == object)
            index = int(i);
    }
    if (index < 0)
        FocusNextControl(view, -1, 0);
    else
        FocusNextControl(view, index, forward ? 1 : -1);
}
