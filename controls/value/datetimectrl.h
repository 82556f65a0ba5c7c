// The date and time controls ("PellinX.DynDateCtrl.1", "PellinX.DynTimeCtrl.1"): the unit's
// clock, read through the module's engine once or every cycle, shown with the container's
// locale. The two are one class that differs only in which half of the clock it keeps.
#ifndef QX_PELLINX_DATETIMECTRL_H
#define QX_PELLINX_DATETIMECTRL_H

#include "framework/basectrl.h"
#include "framework/commrequest.h"

#include "archive/cstring.h"
#include "base/systemtime.h"
#include "com/guid.h"
#include "com/variant.h"

#include <cstdint>

DEFINE_GUID(CLSID_DynDateCtrl, 0x27D95083, 0x4B35, 0x4793, 0xA4, 0x28, 0x38, 0x2A, 0xB3, 0x2A, 0x0A, 0x27);
DEFINE_GUID(DIID_DDynDate, 0xB44D61E5, 0x16E3, 0x424C, 0xA8, 0x39, 0xCA, 0xC7, 0x21, 0x68, 0x69, 0xFE);
DEFINE_GUID(DIID_DDynDateEvents, 0xE77709AB, 0x6CD7, 0x4B4C, 0xAE, 0x52, 0x19, 0x10, 0xF2, 0x4D, 0x31, 0xD3);
DEFINE_GUID(CLSID_DynTimeCtrl, 0xF37B91CA, 0xB48B, 0x4BDD, 0xA7, 0x14, 0xA4, 0xA9, 0x90, 0x93, 0x74, 0x48);
DEFINE_GUID(DIID_DDynTime, 0x97D23540, 0x86EF, 0x49F8, 0x9D, 0x3A, 0x07, 0xBE, 0x77, 0x1F, 0xEA, 0xF2);
DEFINE_GUID(DIID_DDynTimeEvents, 0x18204167, 0x156C, 0x4A24, 0xB8, 0xF8, 0xE9, 0x27, 0xAA, 0x8A, 0xB0, 0xF5);

// The controls' strings and pictures in the module's bundle.
enum : UINT {
    IDS_DYNTIME_TYPENAME = 18,
    IDS_DYNDATE_TYPENAME = 19,
    IDB_DYNTIME = 220,
    IDB_DYNDATE = 234,
    IDS_FORMAT_DATE_TIME_FAILED = 32771,
};

// Dispatch identifiers of the events.
enum : DISPID {
    kClockEventCommStatusChanged = 1,
    kClockEventValueChanged = 2,
};

// The flag bits of the controls.
enum : DWORD {
    kClockPolling = 0x01,
    kClockCommunicate = 0x02,
    kClockAmbientBack = 0x04,
    kClockAmbientFore = 0x08,
    kClockAmbientFont = 0x10,
    kClockReadOnce = 0x20,
};

// A picture the system formatter cannot apply, or one that gives more than 256 characters.
constexpr HRESULT ERR_FORMAT_DATE_TIME_FAILED = HRESULT(0x800A03E8);
constexpr int kMaxClockTextLength = 256;

constexpr DWORD kClockStatusBits = OLEMISC_RECOMPOSEONRESIZE | OLEMISC_CANTLINKINSIDE | OLEMISC_INSIDEOUT |
                                   OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_SETCLIENTSITEFIRST;

// ---- The pure steps, shared by both controls and their tests.
// The half of the clock a control keeps: date (year, month from 0, day) or time (h, m, s).
struct SClockFields
{
    WORD a = 0;
    WORD b = 0;
    WORD c = 0;
    bool operator==(const SClockFields&) const = default;
};
// Seconds since 1970 (UTC) in the computer's local time; false when the calendar cannot hold it.
bool ClockFieldsFromSeconds(int64_t seconds, bool date, SClockFields& fields);
// The fields as a DATE: the date at midnight, or the time of day on day zero.
DATE ClockFieldsToDate(bool date, const SClockFields& fields);
// The fields through the system's date or time formatter with the locale and the picture (the
// locale's default when empty); ERR_FORMAT_DATE_TIME_FAILED when it fails or gives more than
// kMaxClockTextLength characters.
HRESULT FormatClockFields(bool date, const SClockFields& fields, LCID locale, const CString& picture,
                          CString& text);

HRESULT DynDateCtrlFactory(REFIID iid, void** object);
HRESULT DynTimeCtrlFactory(REFIID iid, void** object);

class CDynClockCtrl : public CPellinxCtrl
{
public:
    explicit CDynClockCtrl(bool date);

    HRESULT GetClassID(LPCLSID clsid) override;
    void DoPropExchange(CPropExchange* px) override;
    void OnDraw(CDC* dc, const CRect& bounds, const CRect& invalid) override;
    const CLSID* GetPropPageIDs(ULONG& count) override;
    void OnAmbientPropertyChange(DISPID dispid) override;

    bool IsDate() const { return m_date; }
    LONG GetClockStatus() const { return m_status; }
    DWORD GetFlags() const { return m_flags; }
    const SClockFields& GetFields() const { return m_fields; }
    // The text drawn: the formatted clock when communicating with status 0, else the placeholder.
    CString DrawnText();
    // Whether a request is due in this cycle.
    bool WantsRead() const;
    // The result of a clock read (user-interface thread).
    void OnClockResult(int error, const SClockFields& fields);
    // The stale check of the control's timer: a polled clock shown as good that the engine's
    // driver cycle has not read again for its stale time is shown as a failed read.
    void CheckStaleValue();

    // ---- Dispatch members
    HRESULT GetBorderWidth(SHORT* value);
    HRESULT SetBorderWidth(SHORT value);
    HRESULT GetDoCommunication(VARIANT_BOOL* value);
    HRESULT SetDoCommunication(VARIANT_BOOL value);
    HRESULT GetDoPolling(VARIANT_BOOL* value);
    HRESULT SetDoPolling(VARIANT_BOOL value);
    HRESULT GetFormatString(BSTR* value);
    HRESULT SetFormatString(BSTR value);
    HRESULT GetDisplayValue(BSTR* value);
    HRESULT GetValue(DATE* value);
    HRESULT GetStatus(LONG* value);
    HRESULT GetDispLevelReq(LONG* value);
    HRESULT GetAlignment(LONG* value);
    HRESULT SetAlignment(LONG value);
    HRESULT GetClockBackColor(OLE_COLOR* value);
    HRESULT SetClockBackColor(LONG value);
    HRESULT GetClockForeColor(OLE_COLOR* value);
    HRESULT SetClockForeColor(LONG value);
    HRESULT AboutBox();

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;
    // A picture that cannot be formatted (ERR_FORMAT_DATE_TIME_FAILED) is told with string 32771.
    CString GetErrorDescription(HRESULT scode) override;
    // IGMEComponent: no tags; the station name is stored; the refresh does nothing.
    void RefreshTags() override {}

    afx_msg int OnCreate(LPCREATESTRUCT create);
    afx_msg void OnDestroy();
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg LRESULT OnRequestDone(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnGetRequest(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnEngineStopped(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    LCID FormatLocale() const;
    void SetStatus(LONG status);
    void SetFlag(DWORD bit, bool on) { m_flags = on ? (m_flags | bit) : (m_flags & ~bit); }

    const bool m_date;
    LONG m_status = 2;
    DWORD m_flags =
        kClockPolling | kClockCommunicate | kClockAmbientBack | kClockAmbientFore | kClockAmbientFont;
    SHORT m_borderWidth = 0;
    CString m_formatString;
    SClockFields m_fields;
    // When a read last succeeded (GetTickCount64), 0 before the first.
    ULONGLONG m_readTick = 0;
    LONG m_alignment = 6;
    const LONG m_displayLevel = 1;
};

class CDynDateCtrl : public CDynClockCtrl
{
public:
    CDynDateCtrl() : CDynClockCtrl(true) {}
};

class CDynTimeCtrl : public CDynClockCtrl
{
public:
    CDynTimeCtrl() : CDynClockCtrl(false) {}
};

// The clock read of either control (engine thread), its result on the user-interface thread.
class CDynClockCommRequest : public CCommRequest
{
public:
    CDynClockCommRequest(HWND owner, bool date) : CCommRequest(owner), m_date(date) {}
    void Execute() override;
    void OnResult() override;

    const bool m_date;
    SClockFields m_fields;
};

#endif
