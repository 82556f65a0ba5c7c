// The sampling control ("PellinX.DynSamplingCtrl.1"): the chart control drawn by the table
// appearance, one row per time and one column per logged tag, with a smaller automation
// interface. Its stored properties are the chart control's, keys and versions alike.
#ifndef QX_CONTROLS_HISTORY_DYNSAMPLINGCTRL_H
#define QX_CONTROLS_HISTORY_DYNSAMPLINGCTRL_H

#include "history/dynchartctrl.h"

DEFINE_GUID(CLSID_DynSamplingCtrl, 0xAB45ECBF, 0x2722, 0x4B87, 0xAB, 0x1C, 0x83, 0xE2, 0x9C, 0x8B, 0x1A, 0xAA);
DEFINE_GUID(DIID_DDynSampling, 0x1C959A2B, 0xB610, 0x4CCD, 0xAA, 0x96, 0xCE, 0xD3, 0xCA, 0x70, 0x80, 0x3B);
DEFINE_GUID(DIID_DDynSamplingEvents, 0x33F8D542, 0x6923, 0x4C3F, 0xAB, 0x6C, 0x69, 0xF4, 0xA9, 0xDE, 0x32, 0x81);
#define QX_DYNSAMPLING_PROGID "PellinX.DynSamplingCtrl.1"

constexpr UINT IDS_DYNSAMPLING_TYPENAME = 24;
constexpr UINT IDB_DYNSAMPLING = 240;

class CDynSamplingCtrl : public CDynChartCtrl
{
public:
    // The control owns the appearance; null: its own (the table).
    explicit CDynSamplingCtrl(CBaseChart* appearance = nullptr);

    HRESULT GetClassID(LPCLSID clsid) override;
    const CLSID* GetPropPageIDs(ULONG& count) override;
    // A row per time: the table keeps the records as they come.
    bool ShowsLoggedOrder() const override { return false; }

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;
};

HRESULT DynSamplingCtrlFactory(REFIID iid, void** object);

#endif
