// The station state control ("PellinX.DynStationStateCtrl.1"): the line state of one station
// (idle, dialing, connected ... disconnected) as a text or a picture, built on the label, with
// connection events and the stations' part of the HTTP exchange.
#ifndef QX_PELLINX_STATIONSTATE_H
#define QX_PELLINX_STATIONSTATE_H

#include "value/dynlabelctrl.h"

#include "com/bstr.h"

#include <array>
#include <functional>
#include <vector>

DEFINE_GUID(CLSID_DynStationStateCtrl, 0xCD10F54A, 0x76DA, 0x4C08, 0xA7, 0xCE, 0x12, 0x96, 0xEA, 0x5C, 0x6A,
            0x60);
DEFINE_GUID(DIID_DDynStationState, 0x73682C16, 0x543A, 0x4232, 0xA7, 0xD7, 0xD1, 0xDB, 0x5E, 0x0E, 0x6A,
            0x9F);
DEFINE_GUID(DIID_DDynStationStateEvents, 0xF2510457, 0x4728, 0x44EF, 0x98, 0x86, 0xDA, 0x1D, 0x48, 0xCA, 0x52,
            0x46);

enum : UINT {
    IDS_STATIONSTATE_TYPENAME = 22,
    IDB_STATIONSTATE = 235,
    IDS_STATION_TEXT_CONNECTED = 300, // then disconnected, idle, dialing, dropping line, closing
                                      // call, owned, offering (300 to 307)
    IDB_STATION_DISCONNECTED = 237,
    IDB_STATION_CONNECTED = 238,
    IDB_STATION_UNKNOWN = 239,
    IDB_STATION_IDLE = 291, // then dialing, dropping line, closing call, owned, offering (to 296)
};

// The events of the control's interface.
enum : DISPID {
    kStationEventConnected = 1,
    kStationEventDisconnected = 2,
    kStationEventStateChange = 3,
};

// ConnectedState of the type library.
enum : LONG {
    csDisconnected = 0,
    csConnected = 1,
    csUnknown = 2,
    csIdle = 3,
    csDialing = 4,
    csDroppingLine = 5,
    csClosingCall = 6,
    csOwned = 7,
    csOffering = 8,
};

// TagId: the station the engine is connected to.
constexpr ULONG kStationOfConnection = 0xFFFFFFFF;

// What a value means: the unit's line state code (-1: none), the published state, the picture.
struct SStationState
{
    int code = -1;
    LONG state = csUnknown;
    UINT bitmap = IDB_STATION_UNKNOWN;
};
// The value table: VT_I2 0 to 7 are line states, a Boolean is connected only as VARIANT_TRUE,
// anything else is unknown. A Word register's value (type 3) comes widened to a 32-bit integer,
// as the label widens every word: it is the 16-bit code it was read as.
SStationState StationStateOf(const VARIANT& value, LONG type = -1);
// The events a value fires, in order.
std::vector<DISPID> StationEventsOf(const VARIANT& value, LONG type = -1);
// Where a picture of that size goes in the bounds: stretched to the side that limits it, kept in
// proportion and centred along the other; empty for an empty picture or bounds.
CRect PlaceStationPicture(int width, int height, const CRect& bounds);

HRESULT DynStationStateCtrlFactory(REFIID iid, void** object);

class CDynStationStateCtrl : public CDynLabelCtrl
{
public:
    CDynStationStateCtrl();

    HRESULT GetClassID(LPCLSID clsid) override;
    void DoPropExchange(CPropExchange* px) override;
    void OnDraw(CDC* dc, const CRect& bounds, const CRect& invalid) override;
    const CLSID* GetPropPageIDs(ULONG& count) override;
    void DisplayValue(const VARIANT& value, const PresentationTexts* texts) override;
    // Text (0) and the picture (5): what the control's Appearance put takes.
    bool TakesAppearance(LONG value) const override;
    void OnHttpValue(WPARAM context, LPARAM record) override;
    void OnHttpValues(WPARAM context, LPARAM record) override;

    // The text of a line state code 0 to 7.
    const CString& TextOf(int code) const { return m_texts[size_t(code)]; }
    const CString& GetStationName() const { return m_stationName; }
    // The picture the control shows now.
    UINT CurrentBitmap() const;

    // ---- Dispatch members
    HRESULT SetStationValue(VARIANT value);
    HRESULT GetState(LONG* value);
    HRESULT GetStationNameProperty(BSTR* value);
    HRESULT SetStationNameProperty(BSTR value);
    template <int Code> HRESULT GetLineText(BSTR* value)
    {
        *value = BstrFromUtf8(m_texts[Code].Str());
        return S_OK;
    }
    template <int Code> HRESULT SetLineText(BSTR value)
    {
        StoreText(m_texts[Code], value);
        return S_OK;
    }
    HRESULT GetTagIdProperty(LONG* value);
    HRESULT SetTagIdProperty(LONG value);
    HRESULT GetStationAppearance(LONG* value);
    HRESULT SetStationAppearance(LONG value);
    HRESULT StationAboutBox();

protected:
    void OnSetClientSite() override;
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;
    // A value gone stale is a failed read: OnDisconnected.
    void ShowStaleValue() override;

    // The label's handlers with the label's own events held back: this control's interface has
    // no counterpart for them (see docs/controls-value.md).
    afx_msg LRESULT OnStationCollectTags(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnStationGetRequest(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnStationPolledValues(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnStationRequestDone(WPARAM wParam, LPARAM lParam);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    DECLARE_MESSAGE_MAP()

private:
    class CEventGate;
    using LabelHandler = LRESULT (CDynLabelCtrl::*)(WPARAM, LPARAM);
    // A read of the label's, its events held back; a failed one fires OnDisconnected.
    LRESULT RunRead(LabelHandler handler, WPARAM wParam, LPARAM lParam);
    void RunGatedRead(const std::function<void()>& read);
    friend class CEventGate;
    void LoadDefaultTexts();
    void StoreText(CString& field, BSTR value);
    void FireQueued();

    CString m_stationName;
    // Indexed by the line state code.
    std::array<CString, 8> m_texts;
    int m_gates = 0;
    std::vector<DISPID> m_queued;
};

#endif
