// The timer control: fires Tick every Period milliseconds while Enabled, for the scripts of the
// page or form that hosts it. Invisible at run time; no communication of its own.
#ifndef QX_PELLINX_TIMERCTRL_H
#define QX_PELLINX_TIMERCTRL_H

#include "framework/basectrl.h"

#include "com/guid.h"

DEFINE_GUID(CLSID_TimerCtrl, 0x23555A4B, 0x8B70, 0x45BE, 0x99, 0xAA, 0xBF, 0x8C, 0x04, 0xAE, 0xE7, 0x35);
DEFINE_GUID(DIID_DTimer, 0xE6B319AC, 0x899D, 0x40A6, 0x9B, 0x98, 0xC2, 0xFD, 0xD0, 0x88, 0xE5, 0xEC);
DEFINE_GUID(DIID_DTimerEvents, 0xFAFECEC5, 0x2931, 0x49B3, 0x8F, 0x4F, 0x19, 0x62, 0x84, 0x9D, 0x74, 0x8F);
DEFINE_GUID(CLSID_TimerPropPage, 0x4A746451, 0xA9DC, 0x428F, 0x89, 0x5F, 0xB4, 0x38, 0x80, 0xCA, 0xBD, 0xCD);

enum : DISPID {
    kTimerPeriod = 1,
    kTimerEnabled = 2,
    kTimerEventTick = 1,
};

enum : UINT {
    IDS_TIMER_TYPENAME = 25,
    IDS_TIMER_PAGE_CAPTION = 26,
    IDB_TIMER = 297,
    IDD_PROPPAGE_TIMER = 292,
    IDC_TIMER_ENABLED = 501,
    IDC_TIMER_PERIOD = 502,
    // The framework's text of a property that could not be set (65209, a refused value, is
    // basectrl.h's).
    IDS_PROPERTY_SET_FAILED = 65191,
};

class CTimerCtrl : public CPellinxCtrl0
{
public:
    CTimerCtrl();

    HRESULT GetClassID(LPCLSID clsid) override;
    void DoPropExchange(CPropExchange* px) override;
    void OnResetState() override;
    void OnDraw(CDC* dc, const CRect& bounds, const CRect& invalid) override;
    const CLSID* GetPropPageIDs(ULONG& count) override;

    // Kills timer 1 and sets it again with the period when enabled (a window is needed).
    void RestartTimer();

    LONG GetPeriod() const { return m_period; }
    BOOL GetEnabled() const { return m_enabled; }

    // Automation.
    HRESULT GetPeriodProperty(LONG* period);
    HRESULT SetPeriodProperty(LONG period);
    HRESULT GetEnabledProperty(VARIANT_BOOL* enabled);
    HRESULT SetEnabledProperty(VARIANT_BOOL enabled);
    HRESULT AboutBox();

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;

    afx_msg int OnCreate(LPCREATESTRUCT create);
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    LONG m_period = 1000;
    BOOL m_enabled = TRUE;
};

// The class factory of the module's class table.
HRESULT TimerCtrlFactory(REFIID iid, void** object);

#endif
