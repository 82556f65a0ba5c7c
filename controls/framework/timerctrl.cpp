// The timer control (timerctrl.h).
#include "framework/timerctrl.h"

#include "framework/containerservices.h"
#include "framework/modulehelpers.h"

#include "exceptions.h"

#include "ui/winthread.h"

namespace {

// Used by RestartTimer, OnTimer and OnDestroy alike. A timer message with any other id only
// reaches Default.
constexpr UINT_PTR kTimerId = 1;

} // namespace

BEGIN_MESSAGE_MAP(CTimerCtrl, CPellinxCtrl0)
ON_WM_CREATE()
ON_WM_TIMER()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CTimerCtrl::CTimerCtrl()
{
    InitializeIIDs(&DIID_DTimer, &DIID_DTimerEvents);
    EnableStockProperties(STOCKPROP_BACKCOLOR);
    SetMiscStatus(OLEMISC_RECOMPOSEONRESIZE | OLEMISC_CANTLINKINSIDE | OLEMISC_INSIDEOUT |
                  OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_SETCLIENTSITEFIRST);
}

HRESULT CTimerCtrl::GetClassID(LPCLSID clsid)
{
    if (!clsid)
        return E_POINTER;
    *clsid = CLSID_TimerCtrl;
    return S_OK;
}

void CTimerCtrl::DoPropExchange(CPropExchange* px)
{
    ExchangeVersion(px, kPellinxControlVersion);
    COleControl::DoPropExchange(px);
    // Without defaults: a state that lacks a property keeps the member as it is.
    LONG period = m_period;
    PX_Long(px, "Period", period);
    // A page's negative period is refused as the property's setter refuses it.
    if (period >= 0)
        m_period = period;
    PX_Bool(px, "Enabled", m_enabled);
    // Applies the loaded period and Enabled flag at once. Before the window exists RestartTimer
    // does nothing, and OnCreate starts the timer later.
    if (px->IsLoading())
        RestartTimer();
}

void CTimerCtrl::OnResetState()
{
    COleControl::OnResetState();
    // Sets the same defaults as the member initializers, enabled with 1000 ms, then restarts so a
    // running timer takes them.
    m_enabled = TRUE;
    m_period = 1000;
    RestartTimer();
}

void CTimerCtrl::OnDraw(CDC* dc, const CRect& bounds, const CRect& invalid)
{
    DrawDesignFrame(dc, bounds, invalid);
}

const CLSID* CTimerCtrl::GetPropPageIDs(ULONG& count)
{
    static const CLSID s_pages[] = {CLSID_TimerPropPage};
    count = 1;
    return s_pages;
}

void CTimerCtrl::RestartTimer()
{
    // Without a window SetTimer has nothing to post to. OnCreate calls this again once the window
    // exists.
    if (!m_hWnd)
        return;
    // Killed first so that a new period replaces the old timer, and so that disabling leaves no
    // timer running.
    KillTimer(kTimerId);
    // SetTimer on a window returns the id it was given when it succeeds. Any other value, such as
    // 0, throws.
    if (m_enabled && SetTimer(kTimerId, UINT(m_period)) != kTimerId)
        ThrowQMResourceException("TimerCtrl", 144);
}

int CTimerCtrl::OnCreate(LPCREATESTRUCT create)
{
    // An exception from the base creation or from RestartTimer is shown in a message box.
    // Returning -1 then makes the window's creation fail.
    try {
        if (COleControl::OnCreate(create) == -1)
            ThrowQMResourceException("TimerCtrl", 152);
        RestartTimer();
    } catch (CException& e) {
        AfxMessageBox(e.GetErrorText().GetString(), MB_ICONERROR);
        return -1;
    }
    return 0;
}

void CTimerCtrl::OnTimer(UINT_PTR id)
{
    if (id == kTimerId)
        FireEvent(kTimerEventTick);
    Default();
}

void CTimerCtrl::OnDestroy()
{
    COleControl::OnDestroy();
    // The window still exists during WM_DESTROY, so the timer can still be killed here.
    KillTimer(kTimerId);
}

HRESULT CTimerCtrl::GetPeriodProperty(LONG* period)
{
    *period = m_period;
    return S_OK;
}

HRESULT CTimerCtrl::SetPeriodProperty(LONG period)
{
    // Only negative periods are refused; 0 is accepted.
    if (period < 0)
        return CTL_E_INVALIDPROPERTYVALUE;
    m_period = period;
    RestartTimer();
    // Marks the control modified after the restart so the new period is saved with its state.
    SetModifiedFlag();
    return S_OK;
}

HRESULT CTimerCtrl::GetEnabledProperty(VARIANT_BOOL* enabled)
{
    *enabled = m_enabled ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT CTimerCtrl::SetEnabledProperty(VARIANT_BOOL enabled)
{
    // Any nonzero VARIANT_BOOL counts as enabled, not only VARIANT_TRUE.
    m_enabled = enabled != VARIANT_FALSE;
    RestartTimer();
    SetModifiedFlag();
    return S_OK;
}

HRESULT CTimerCtrl::AboutBox()
{
    ShowAboutBox(IDS_TIMER_TYPENAME, IDB_TIMER);
    return S_OK;
}

void CTimerCtrl::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    using T = CTimerCtrl;
    // Each property's getter and setter share one dispid. Only Enabled's getter is declared with
    // VT_BOOL.
    static const CDispatchMember s_members[] = {
        DispMethod<T, &T::AboutBox>("AboutBox", DISPID_ABOUTBOX),
        DispGet<T, &T::GetPeriodProperty>("Period", kTimerPeriod),
        DispPut<T, &T::SetPeriodProperty>("Period", kTimerPeriod),
        DispGet<T, &T::GetEnabledProperty>("Enabled", kTimerEnabled, VT_BOOL),
        DispPut<T, &T::SetEnabledProperty>("Enabled", kTimerEnabled),
    };
    parts.push_back(DispatchMapPart<T>(s_members));
    // This class's members are added first, then the base's.
    CPellinxCtrl0::GetDispatchMap(parts);
}

HRESULT TimerCtrlFactory(REFIID iid, void** object)
{
    return COleControlFactory<CTimerCtrl>::Create(iid, object);
}
