// The base classes of the module's controls (basectrl.h); the container services of
// CPellinxCtrl are in containerservices.cpp.
#include "framework/basectrl.h"

#include "framework/aboutbox.h"
#include "framework/controlstep.h"
#include "framework/engine.h"
#include "framework/modulehelpers.h"
#include "framework/scopeguard.h"

#include "language.h"

#include "base/timebase.h"
#include "base/trace.h"
#include "com/bstr.h"
#include "com/objidl.h"
#include "com/propbag.h"
#include "gdi/wingdi.h"
#include "ui/winuser.h"

#include <algorithm>
#include <memory>

namespace {

// Whether the module's language was chosen; only the user-interface thread reads it.
bool g_languageChosen = false;
// Set only by tests; while it is null, the first client site calls CopyLanguageHelpFile.
LanguageChooser g_languageChooser = nullptr;

} // namespace

const CSafetyTable& PellinxSafetyTable()
{
    // Built once, at the first call, from the base's script-and-data entries; the two flags are
    // what is enabled, and E_FAIL answers everything else.
    static const CSafetyTable s_table{COleControl::ScriptAndDataSafetyTable().entries,
                                      INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA,
                                      E_FAIL};
    return s_table;
}

void DrawFrame(CDC* dc, const CRect& rect, int width, COLORREF color)
{
    if (width < 0)
        return;
    HDC hdc = dc->GetSafeHdc();
    // The pen is deleted at the end, after the old pen and brush are selected back, so the DC
    // never holds a deleted pen.
    HPEN pen = ::CreatePen(PS_SOLID, 1, color);
    HGDIOBJ oldPen = ::SelectObject(hdc, pen);
    HGDIOBJ oldBrush = ::SelectObject(hdc, ::GetStockObject(NULL_BRUSH));
    CRect ring = rect;
    // Draws width + 1 rectangles, each one pixel further in, and stops early once the ring
    // collapses. Width 2 on a 10×10 rect draws 10×10, 8×8 and 6×6; width 5 on a 6×6 rect draws
    // only 6×6, 4×4 and 2×2. The null brush leaves the inside unfilled.
    for (int i = 0; i <= width && ring.Width() > 0 && ring.Height() > 0; ++i) {
        ::Rectangle(hdc, ring.left, ring.top, ring.right, ring.bottom);
        ring.DeflateRect(1, 1);
    }
    ::SelectObject(hdc, oldBrush);
    ::SelectObject(hdc, oldPen);
    ::DeleteObject(pen);
}

// ---- The module's language

BOOL CopyLanguageHelpFile(LCID locale, BOOL copy)
{
    // The language's help file is taken where it lies (the bundle's own .hlp), never copied
    // over the installed one: a control on a downloaded page must not write into the
    // installation.
    (void)copy;
    return LoadLanguageDll(int(locale));
}

void SetLanguageChooserForTesting(LanguageChooser chooser)
{
    g_languageChooser = chooser;
}

void ResetLanguageChoiceForTesting()
{
    g_languageChosen = false;
}

// ---- CPellinxCtrl0

CPellinxCtrl0::CPellinxCtrl0() = default;
CPellinxCtrl0::~CPellinxCtrl0() = default;

void CPellinxCtrl0::OnSetClientSite()
{
    COleControl::OnSetClientSite();
    // The flag is shared by the whole process: once a language is chosen, no later control asks
    // again, and a control without a site does not try.
    if (g_languageChosen || !GetClientSite())
        return;
    const LCID locale = AmbientLocaleID();
    const BOOL chosen = g_languageChooser ? g_languageChooser(locale) : CopyLanguageHelpFile(locale, TRUE);
    // A failed choice is tried again by the next control that gets a site.
    if (chosen)
        g_languageChosen = true;
}

CString CPellinxCtrl0::GetErrorDescription(HRESULT scode)
{
    if (scode == CTL_E_INVALIDPROPERTYVALUE)
        return LoadResString(IDS_INVALID_PROPERTY_VALUE);
    // Any other code gets the base's description.
    return CQMOleControl<COleControl>::GetErrorDescription(scode);
}

namespace {

// An event's arguments kept for a step, in their order.
class CEventArguments
{
public:
    // Each argument is deep-copied so its strings and objects stay valid after the caller's
    // VARIANTs are gone; VariantInit comes first because VariantCopy clears its destination.
    explicit CEventArguments(std::initializer_list<VARIANT> args) : m_args(args.size())
    {
        size_t i = 0;
        for (const VARIANT& arg : args) {
            VariantInit(&m_args[i]);
            VariantCopy(&m_args[i], &arg);
            ++i;
        }
    }
    ~CEventArguments()
    {
        // Frees what the copies hold; copying is deleted so that no VARIANT is cleared twice, and
        // steps share one instance through a shared pointer.
        for (VARIANT& arg : m_args)
            VariantClear(&arg);
    }
    CEventArguments(const CEventArguments&) = delete;
    CEventArguments& operator=(const CEventArguments&) = delete;

    void FireOn(COleControl& control, DISPID dispid) const
    {
        const std::vector<VARIANT>& a = m_args;
        switch (a.size()) {
        // COleControl's FireEvent is called by name, so the step fires directly instead of coming
        // back through CPellinxCtrl0::FireEvent and being queued again.
        case 0: control.COleControl::FireEvent(dispid); break;
        case 1: control.COleControl::FireEvent(dispid, {a[0]}); break;
        case 2: control.COleControl::FireEvent(dispid, {a[0], a[1]}); break;
        case 3: control.COleControl::FireEvent(dispid, {a[0], a[1], a[2]}); break;
        case 4: control.COleControl::FireEvent(dispid, {a[0], a[1], a[2], a[3]}); break;
        // More than four kept arguments fire nothing; the drop is only traced.
        default: Trace("pellinx", "event %ld: %zu arguments kept, at most 4 fired", long(dispid), a.size()); break;
        }
    }

private:
    std::vector<VARIANT> m_args;
};

} // namespace

void CPellinxCtrl0::FireEvent(DISPID dispid, std::initializer_list<VARIANT> args)
{
    // Frozen events are dropped, not kept for later.
    if (AreEventsFrozen())
        return;
    if (!ControlSteps::MustWait(GetSafeHwnd())) {
        COleControl::FireEvent(dispid, args);
        return;
    }
    // The first argument by reference decides: inside a send the event is dropped, and otherwise
    // it fires at once even though steps wait. Events without such an argument go on to be queued.
    for (const VARIANT& arg : args) {
        if (!(arg.vt & VT_BYREF))
            continue;
        if (::InSendMessage()) {
            Trace("pellinx", "event %ld with an answer by reference asked inside another thread's send: not fired",
                  long(dispid));
            return;
        }
        // Its caller reads the answer as soon as it returns (the operator's write asked behind the
        // control's values still to be shown): it cannot wait for them.
        COleControl::FireEvent(dispid, args);
        return;
    }
    // The lambda holds the shared copy, so the arguments live until the step runs, however long
    // after this returns.
    auto kept = std::make_shared<const CEventArguments>(args);
    RunControlStep(*this, [dispid, kept](CPellinxCtrl0& control) { kept->FireOn(control, dispid); });
}

void CPellinxCtrl0::DrawBackground(CDC* dc, const CRect& bounds, const CRect&)
{
    // The invalid rectangle is not used; all of bounds is filled.
    dc->FillSolidRect(&bounds, TranslateColor(GetBackColor()));
}

void CPellinxCtrl0::DrawDesignFrame(CDC* dc, const CRect& bounds, const CRect& invalid)
{
    if (AmbientUserMode())
        return;
    const int saved = dc->SaveDC();
    // Restores the saved state on every exit, including a throw, which also undoes the stock font
    // selected next.
    CDismissibleGuard restore(*dc, [saved](CDC& target) { target.RestoreDC(saved); });
    SelectStockFont(dc);
    dc->FillSolidRect(&bounds, TranslateColor(GetBackColor()));
    CRect edge = bounds;
    dc->DrawEdge(&edge, EDGE_ETCHED, BF_RECT);
    CRect inner = bounds;
    // DrawBackground gets the area inside the etched edge, so an override does not paint over it:
    // bounds (0, 0, 100, 40) gives (2, 2, 98, 38).
    inner.DeflateRect(2, 2);
    DrawBackground(dc, inner, invalid);
}

void CPellinxCtrl0::ShowAboutBox(UINT titleId, UINT bitmapId)
{
    CDialogAbout dialog(titleId, WORD(bitmapId));
    // Declared after the dialog, so it is destroyed first, while the dialog still exists.
    CModalScope<CPellinxCtrl0, CDialogAbout> scope(*this, dialog);
}

// ---- CPellinxCtrl

BEGIN_MESSAGE_MAP(CPellinxCtrl, CPellinxCtrl0)
ON_MESSAGE(WM_COMM_ACCESSLEVEL, &CPellinxCtrl::OnAccessLevelMessage)
ON_MESSAGE(WM_COMM_HTTPVALUE, &CPellinxCtrl::OnHttpValueMessage)
ON_MESSAGE(WM_COMM_HTTPVALUES, &CPellinxCtrl::OnHttpValuesMessage)
END_MESSAGE_MAP()

CPellinxCtrl::CPellinxCtrl() : m_madeTick(GetTickCount64())
{
    // Each interface part gets this object as its outer, so Control() reaches it; the engine
    // reference taken here is given back in the destructor.
    EnableObjectSafety(&PellinxSafetyTable());
    m_xGMEComponent.m_outer = this;
    m_xUsedQuorixData.m_outer = this;
    m_xUnitAnswers.m_outer = this;
    GetCommEngine().AddRef();
}

CPellinxCtrl::~CPellinxCtrl()
{
    GetCommEngine().Release();
}

void* CPellinxCtrl::GetInterfaceOf(REFIID iid)
{
    // The three parts are answered before the base sees the request.
    if (InterfaceAnswers<IGMEComponent>(iid))
        return static_cast<IGMEComponent*>(&m_xGMEComponent);
    if (InterfaceAnswers<UsedQuorixData::IUsedQuorixData>(iid))
        return static_cast<UsedQuorixData::IUsedQuorixData*>(&m_xUsedQuorixData);
    if (InterfaceAnswers<IGMEUnitAnswers>(iid))
        return static_cast<IGMEUnitAnswers*>(&m_xUnitAnswers);
    return CPellinxCtrl0::GetInterfaceOf(iid);
}

void CPellinxCtrl::OnAmbientPropertyChange(DISPID dispid)
{
    CPellinxCtrl0::OnAmbientPropertyChange(dispid);
    // DISPID_UNKNOWN stands for several ambient changes at once, so it is checked too. The start
    // goes through the interface part, whose handler traces a CException instead of letting it
    // out.
    if ((dispid == DISPID_AMBIENT_USERMODE || dispid == DISPID_UNKNOWN) && m_startDeferred &&
        AmbientUserMode())
        m_xGMEComponent.StartCommunication();
}

void CPellinxCtrl::SetAccessLevel(LONG level)
{
    // Only the low byte passes: 0x0134 becomes 0x34, and -1 becomes 0xFF.
    GetCommEngine().SetAccessLevel(BYTE(level & 0xFF));
}

bool CPellinxCtrl::IsUIDead() const
{
    BOOL dead = FALSE;
    return GetAmbientProperty(DISPID_AMBIENT_UIDEAD, VT_BOOL, &dead) && dead;
}

// Defaults for controls without HTTP data: the messages are answered with 0 and nothing else
// happens.
void CPellinxCtrl::OnHttpValue(WPARAM, LPARAM) {}
void CPellinxCtrl::OnHttpValues(WPARAM, LPARAM) {}

void CPellinxCtrl::GetComponentTagIds(std::vector<LONG>&) const {}

void CPellinxCtrl::OnSetStationName(const CString& name)
{
    m_stationText = name;
}

void CPellinxCtrl::RefreshTags() {}

// No items are written, which matches the zero counts of GetUsedAddressCount and
// GetUsedDataBaseCount.
LONG CPellinxCtrl::FillUsedAddresses(LONG, IUnknown**)
{
    return 0;
}

LONG CPellinxCtrl::FillUsedDataBases(LONG, IUnknown**)
{
    return 0;
}

LRESULT CPellinxCtrl::OnHttpValueMessage(WPARAM wParam, LPARAM lParam)
{
    OnHttpValue(wParam, lParam);
    return 0;
}

LRESULT CPellinxCtrl::OnHttpValuesMessage(WPARAM wParam, LPARAM lParam)
{
    OnHttpValues(wParam, lParam);
    return 0;
}

// ---- IGMEComponent

HRESULT CPellinxCtrl::XGMEComponent::GetTagCount(LONG* count)
{
    if (!count)
        return E_POINTER;
    std::vector<LONG> ids;
    // The whole list is built only to count it.
    Control()->GetComponentTagIds(ids);
    *count = LONG(ids.size());
    return S_OK;
}

HRESULT CPellinxCtrl::XGMEComponent::GetTagIds(LONG* count, LONG* ids)
{
    if (!count)
        return E_POINTER;
    // *count is the capacity going in and the written count coming out. It is zeroed before any
    // failure, so a failing call reports nothing written. A negative capacity counts as 0, and
    // then ids may be null.
    const LONG capacity = std::max<LONG>(*count, 0);
    *count = 0;
    if (capacity == 0)
        return S_OK;
    if (!ids)
        return E_POINTER;
    std::vector<LONG> own;
    Control()->GetComponentTagIds(own);
    // For example, a capacity of 3 with 5 ids writes the first 3 and answers 3.
    const LONG written = std::min<LONG>(capacity, LONG(own.size()));
    std::copy_n(own.begin(), written, ids);
    *count = written;
    return S_OK;
}

HRESULT CPellinxCtrl::XGMEComponent::SetStationName(BSTR name)
{
    // The BSTR is turned into UTF-8 text for the control's string.
    Control()->OnSetStationName(CString(Utf8FromBstr(name).c_str()));
    return S_OK;
}

HRESULT CPellinxCtrl::XGMEComponent::StartCommunication()
{
    try {
        Control()->StartCommunication();
    } catch (CException& e) {
        // A CException from the control is traced, and the container still gets S_OK.
        Trace("pellinx", "StartCommunication: %s", e.GetErrorText().GetString());
    }
    return S_OK;
}

HRESULT CPellinxCtrl::XGMEComponent::SetAccessLevel(SHORT level)
{
    // SHORT widens to LONG; SetAccessLevel then keeps only the low byte.
    Control()->SetAccessLevel(level);
    return S_OK;
}

HRESULT CPellinxCtrl::XGMEComponent::RefreshTags()
{
    try {
        Control()->RefreshTags();
    } catch (CException& e) {
        Trace("pellinx", "RefreshTags: %s", e.GetErrorText().GetString());
    }
    return S_OK;
}

// ---- UsedQuorixData::IUsedQuorixData

namespace {

// A count in, written count out, through a filler that writes at most the capacity.
template <class Fill> HRESULT FillCounted(LONG* count, IUnknown** items, Fill fill)
{
    // Follows the same in/out contract as GetTagIds. The filler's answer is clamped to what could
    // have been written: 7 for a capacity of 5 gives 5, and -1 gives 0.
    if (!count)
        return E_POINTER;
    const LONG capacity = std::max<LONG>(*count, 0);
    *count = 0;
    if (capacity == 0)
        return S_OK;
    if (!items)
        return E_POINTER;
    *count = std::clamp<LONG>(fill(capacity, items), 0, capacity);
    return S_OK;
}

HRESULT AnswerCount(LONG* count, LONG value)
{
    if (!count)
        return E_POINTER;
    *count = value;
    return S_OK;
}

} // namespace

HRESULT CPellinxCtrl::XUsedQuorixData::GetUsedAddressCount(LONG* count)
{
    return AnswerCount(count, Control()->GetUsedAddressCount());
}

HRESULT CPellinxCtrl::XUsedQuorixData::GetUsedAddresses(LONG* count, IUnknown** items)
{
    return FillCounted(count, items, [this](LONG capacity, IUnknown** out) {
        return Control()->FillUsedAddresses(capacity, out);
    });
}

HRESULT CPellinxCtrl::XUsedQuorixData::GetUsedDataBaseCount(LONG* count)
{
    return AnswerCount(count, Control()->GetUsedDataBaseCount());
}

HRESULT CPellinxCtrl::XUsedQuorixData::GetUsedDataBases(LONG* count, IUnknown** items)
{
    return FillCounted(count, items, [this](LONG capacity, IUnknown** out) {
        return Control()->FillUsedDataBases(capacity, out);
    });
}

HRESULT CPellinxCtrl::XUsedQuorixData::GetExtraCount1(LONG* count)
{
    // No extra items are kept, so both extra counts are 0.
    return AnswerCount(count, 0);
}

HRESULT CPellinxCtrl::XUsedQuorixData::GetExtraCount2(LONG* count)
{
    return AnswerCount(count, 0);
}

// ---- IGMEUnitAnswers

HRESULT CPellinxCtrl::XUnitAnswers::GetUnitAnswers(LONG* state, BSTR* reason)
{
    if (!state || !reason)
        return E_POINTER;
    // An empty text gives a null BSTR rather than an empty string; the state is whatever the
    // engine answers.
    CString text;
    *state = GetCommEngine().GetUnitAnswers(text);
    *reason = text.IsEmpty() ? nullptr : BstrFromUtf8(text.GetString());
    return S_OK;
}
