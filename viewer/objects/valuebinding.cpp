/*
 * Helpers shared by bound objects. Variables are looked up by id through the object's server, and
 * CViewBusyScope marks the view busy for its lifetime. CFormulaSet keeps addresses of an owner's
 * CBasicRun members with caption ids and types, and binds, resets, lists and evaluates them
 * together. The rest writes numbers into constant formulas, applies value-id, help-button and
 * accelerator properties, and adds help and zoom hot spots.
 */
#include "objects/valuebinding.h"

#include "ui/winthread.h"
#include "ui/winuser.h"

#include <cmath>

namespace {

bool SameResult(double a, double b)
{
    // NaN differs from itself; without this a formula stuck at NaN would count as changed on every
    // Evaluate.
    return a == b || (std::isnan(a) && std::isnan(b));
}

// Removes the map entry of a key only while it is this object's.
void RemoveOwnKey(CMapWordToPtr& map, UINT key, const CHyperOb* object)
{
    void* entry = nullptr;
    // Key 0 means no accelerator; another object's entry under the same key is left alone.
    if (key != 0 && map.Lookup(WORD(key), entry) && entry == static_cast<const void*>(object))
        map.RemoveKey(WORD(key));
}

} // namespace

IVarGet* FindBoundVariable(const CHyperBaseOb& object, LONG id)
{
    // Ids outside 1..kMaxValueId answer null without asking the server.
    if (id <= 0 || id > kMaxValueId)
        return nullptr;
    IHyperServer* server = object.GetServer();
    return server ? server->FindVariable(UINT(id), object.GetVariableBase()) : nullptr;
}

CViewBusyScope::CViewBusyScope(IHyperRunView* view) : m_view(view)
{
    if (m_view == nullptr)
        return;
    // The earlier state is restored, not FALSE, so nested scopes leave the view busy until the
    // outermost ends.
    m_wasBusy = m_view->IsBusy();
    m_view->SetBusy(TRUE);
}

CViewBusyScope::~CViewBusyScope()
{
    if (m_view != nullptr)
        m_view->SetBusy(m_wasBusy);
}

// ---- Formulas

void CFormulaSet::Add(CBasicRun& run, UINT captionId, VARTYPE type)
{
    // Only the address is kept: the run must live as long as the set.
    m_formulas.push_back({&run, captionId, type});
}

void CFormulaSet::Bind(CHyperBaseOb* owner)
{
    for (CBoundFormula& formula : m_formulas)
        formula.run->Bind(owner, formula.captionId, 0);
}

void CFormulaSet::Reset()
{
    for (CBoundFormula& formula : m_formulas)
        formula.run->Reset();
}

void CFormulaSet::AppendScriptList(CScriptList& list) const
{
    for (const CBoundFormula& formula : m_formulas)
        list.push_back({formula.run, formula.captionId, formula.type});
}

BOOL CFormulaSet::Evaluate()
{
    BOOL changed = FALSE;
    for (CBoundFormula& formula : m_formulas) {
        // VT_I4 formulas are evaluated as LONG and widened; every formula is evaluated, with no
        // stop at the first change.
        const double value =
            formula.type == VT_I4 ? double(EvaluateLong(*formula.run)) : EvaluateDouble(*formula.run);
        if (!SameResult(value, formula.result))
            changed = TRUE;
        formula.result = value;
    }
    return changed;
}

double CFormulaSet::GetResult(const CBasicRun& run) const
{
    for (const CBoundFormula& formula : m_formulas) {
        if (formula.run == &run)
            return formula.result;
    }
    // A run not in the set, matched by address, answers 0.0.
    return 0.0;
}

LONG EvaluateLong(CBasicRun& formula)
{
    return formula.GetLong(nullptr);
}

double EvaluateDouble(CBasicRun& formula)
{
    return formula.GetDouble(nullptr);
}

void SetFormulaNumber(CBasicRun& formula, LONG value)
{
    CString text;
    text.Format("%ld", long(value));
    formula.SetText(BASICRUN_CONSTANT, text);
}

void SetFormulaNumber(CBasicRun& formula, double value)
{
    CString text;
    // "%lf" writes six decimals: 2.5 becomes "2.500000".
    text.Format("%lf", value);
    formula.SetText(BASICRUN_CONSTANT, text);
}

// ---- Common properties

void SetValueId(CHyperOb& object, LONG& member, LONG value)
{
    member = value;
    // Rebinds even when the id is unchanged; the view stays busy until BindScripts returns.
    CViewBusyScope busy(object.GetOwner());
    object.BindScripts();
}

void SetHelpHotButton(CHyperOb& object, LONG& member, LONG value)
{
    if (value == member)
        return;
    member = value;
    // The same rectangle again: the object recomputes where it stands with the hot spot shown
    // or hidden (a control narrows beside it) and its hot spots follow.
    const CRect rect = object.EnsureTransform()->m_rect;
    object.SetRect(rect);
    object.Invalidate(1, nullptr);
}

UINT AcceleratorKey(LONG value)
{
    // Out-of-range values give 0, no key; lower-case letters fold to upper case, so 'q' and 'Q'
    // share one key.
    if (value <= 0 || value > 0xFFFF)
        return 0;
    if (value >= 'a' && value <= 'z')
        return UINT(value - 'a' + 'A');
    return UINT(value);
}

void SetAccelerator(CHyperOb& object, LONG& member, LONG value)
{
    IHyperRunView* view = object.GetOwner();
    // The old key is dropped before the new one is registered, also when both are the same.
    if (view != nullptr)
        RemoveOwnKey(view->GetAcceleratorMap(), AcceleratorKey(member), &object);
    member = value;
    const UINT key = AcceleratorKey(value);
    if (view != nullptr && key != 0)
        view->RegisterAccelerator(key, &object);
}

// ---- Hot spots

void NarrowForHelpHotSpot(CRect& rect, LONG helpHotButton, int margin)
{
    if (helpHotButton != 1 || margin <= 0)
        return;
    // The right edge moves in by margin but never past left: 10..30 with margin 25 ends at 10..10.
    rect.right = LONGLONG(rect.right) - margin < rect.left ? rect.left : rect.right - margin;
}

void AddHelpHotSpot(CHyperOb& object)
{
    object.GetHotSpots().Add(
        new CHotSpotOb(ID_HOTSPOT_HELP, CHotSpotOb::MiddleRight, 0, 0, WM_LBUTTONDOWN, &object));
}

BOOL OnHelpHotSpot(UINT commandId, UINT message, LONG valueId)
{
    if (commandId != ID_HOTSPOT_HELP || message != WM_LBUTTONDOWN)
        return FALSE;
    OpenHelp(HELP_CONTEXT, kValueHelpContextBase + DWORD(valueId));
    return TRUE;
}

void AddZoomHotSpot(CHyperOb& object)
{
    object.GetHotSpots().Add(
        new CHotSpotOb(ID_HOTSPOT_ZOOM, CHotSpotOb::BottomLeft, 0, 0, WM_LBUTTONDOWN, &object));
}

int GetZoomDirection(const CHotSpotOb& hotSpot, int y)
{
    const CRect rect = hotSpot.GetRect();
    // Upper half -1, lower half 1; the exact middle counts as lower. For 0..100, y 49 gives -1 and
    // y 50 gives 1.
    return 2 * LONGLONG(y) < LONGLONG(rect.top) + rect.bottom ? -1 : 1;
}

void SetHelpHandler(HELPHANDLERPROC handler)
{
    if (handler == nullptr) {
        SetHelpHandler(HelpHandler());
        return;
    }
    SetHelpHandler(HelpHandler([handler](const std::string&, UINT command, ULONG_PTR data) {
        handler(command, DWORD(data));
        return true;
    }));
}

void OpenHelp(UINT command, DWORD context)
{
    // Without an application object, ::WinHelpA is called with no window and no file.
    if (CWinApp* app = AfxGetApp())
        app->WinHelp(context, command);
    else
        ::WinHelpA(nullptr, nullptr, command, context);
}
