// The date and time controls (datetimectrl.h): the clock request, the result's events,
// formatting with the container's locale, drawing and persistence.
#include "value/datetimectrl.h"

#include "framework/driverbinding.h"
#include "framework/engine.h"
#include "framework/modulehelpers.h"
#include "framework/pellinexception.h"
#include "value/valueconvert.h"

#include "timetext.h"

#include "base/timebase.h"
#include "com/bstr.h"
#include "gdi/wingdi.h"
#include "ui/olecontrol.h"
#include "ui/winuser.h"

#include <cstdint>
#include <vector>

namespace {

// The four CLSID definitions feed kClockPages; only their order there decides the order in which
// the pages are offered.
DEFINE_GUID(CLSID_DynTimePropPageFormat, 0x27ED804B, 0x1055, 0x43B8, 0xB8, 0xA7, 0xBA, 0xB6, 0x5C, 0xB5, 0xB9,
            0xAA);
DEFINE_GUID(CLSID_DynTimePropPagePolling, 0xCCE85A9A, 0x9E7E, 0x4055, 0x89, 0x8C, 0x33, 0xE4, 0x58, 0x33,
            0xF4, 0x81);
DEFINE_GUID(CLSID_ClockStockColorPage, 0x0BE35200, 0x8F91, 0x11CE, 0x9D, 0xE3, 0x00, 0xAA, 0x00, 0x4B, 0xB8,
            0x51);
DEFINE_GUID(CLSID_ClockStockFontPage, 0x0BE35201, 0x8F91, 0x11CE, 0x9D, 0xE3, 0x00, 0xAA, 0x00, 0x4B, 0xB8,
            0x51);

// GetPropPageIDs derives its count from this array's size, so an entry added or removed here needs
// no change there.
const CLSID kClockPages[] = {CLSID_DynTimePropPageFormat, CLSID_ClockStockColorPage, CLSID_ClockStockFontPage,
                             CLSID_DynTimePropPagePolling};

// Each property's get and put entries in GetDispatchMap share one of these ids; read-only
// properties pair their get with DispPutNotSupported instead.
enum : DISPID {
    kClockDispBorderWidth = 2,
    kClockDispDoCommunication = 3,
    kClockDispDoPolling = 4,
    kClockDispFormatString = 5,
    kClockDispDispLevelReq = 6,
    kClockDispStatus = 7,
    kClockDispDisplayValue = 8,
    kClockDispAlignment = 200,
};

// Only these bits of m_flags go into the stored "Flags" value; on load the higher bits keep their
// runtime value.
constexpr DWORD kLowFlags = 0x1F;
constexpr LCID kUserDefaultLocale = 0x400;
// The placeholder that DisplayValue answers whatever the control, while no value is known.
constexpr const char* kUnknownTime = "??:??:??";

// Days from 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day)
{
    // January and February count as months 11 and 12 of the previous year, so a leap day falls at
    // the end of the counted year. Trace for 1970-01-01: year becomes 1969, era 4, yearOfEra 369,
    // dayOfYear 306, dayOfEra 135080, and 4 * 146097 + 135080 - 719468 gives 0.
    year -= month <= 2;
    // Subtracting 399 makes the division round down for negative years, so every era spans exactly
    // 400 years.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = unsigned(year - era * 400);
    // March maps to 0 and January to 306; the (153 * m + 2) / 5 term gives the days before each
    // month of the March-based year.
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + int64_t(dayOfEra) - 719468;
}

// 1899-12-30, day zero of the DATE scale, counted from 1970-01-01.
constexpr int64_t kDateZeroFrom1970 = -25569;

} // namespace

// ---- The pure steps

bool ClockFieldsFromSeconds(int64_t seconds, bool date, SClockFields& fields)
{
    // A conversion that throws is reported as false; Execute turns that into kRequestBadValue.
    SYSTEMTIME local{};
    try {
        LocalSystemTimeFromTime64(seconds, 0, local);
    } catch (CException&) {
        return false;
    }
    // Fields hold year, zero-based month and day for a date control, or hour, minute and second
    // for a time control; ClockFieldsToDate and FormatClockFields add the month's 1 back.
    if (date)
        fields = {WORD(local.wYear), WORD(local.wMonth - 1), local.wDay};
    else
        fields = {local.wHour, local.wMinute, local.wSecond};
    return true;
}

DATE ClockFieldsToDate(bool date, const SClockFields& fields)
{
    // A time becomes a fraction of a day, e.g. 12:30:00 gives (43200 + 1800) / 86400 = 0.53125.
    if (!date)
        return (double(fields.a) * 3600.0 + double(fields.b) * 60.0 + double(fields.c)) / 86400.0;
    // A date becomes whole days on the DATE scale: 1970-01-01 gives 0 - (-25569) = 25569.
    return double(DaysFromCivil(fields.a, unsigned(fields.b) + 1, fields.c) - kDateZeroFrom1970);
}

HRESULT FormatClockFields(bool date, const SClockFields& fields, LCID locale, const CString& picture,
                          CString& text)
{
    SYSTEMTIME time{};
    if (date) {
        time.wYear = fields.a;
        time.wMonth = WORD(fields.b + 1);
        time.wDay = fields.c;
    } else {
        // A time of day needs a day the formatter accepts.
        time.wYear = 1899;
        time.wMonth = 12;
        time.wDay = 30;
        time.wHour = fields.a;
        time.wMinute = fields.b;
        time.wSecond = fields.c;
    }
    // An empty picture passes no format, so the locale's own format is used.
    const LPCSTR format = picture.IsEmpty() ? nullptr : picture.GetString();
    auto call = [&](LPSTR buffer, int size) {
        return date ? GetDateFormatA(locale, 0, &time, format, buffer, size)
                    : GetTimeFormatA(locale, 0, &time, format, buffer, size);
    };
    // With a zero-sized buffer the call returns the length needed, terminator included; zero means
    // failure.
    const int needed = call(nullptr, 0);
    // A picture from a form decides the length: beyond the limit it is refused, not allocated.
    if (needed <= 0 || needed > kMaxClockTextLength + 1)
        return ERR_FORMAT_DATE_TIME_FAILED;
    // The buffer is zero-filled and one byte longer than the length the second call is told.
    std::vector<char> buffer(size_t(needed) + 1, '\0');
    if (call(buffer.data(), needed) <= 0)
        return ERR_FORMAT_DATE_TIME_FAILED;
    text = buffer.data();
    return S_OK;
}

// Only ERR_FORMAT_DATE_TIME_FAILED, as returned by GetDisplayValue, gets a text here; every other
// code goes to the base class.
CString CDynClockCtrl::GetErrorDescription(HRESULT scode)
{
    if (scode == ERR_FORMAT_DATE_TIME_FAILED)
        return LoadResString(IDS_FORMAT_DATE_TIME_FAILED);
    return CPellinxCtrl::GetErrorDescription(scode);
}

// ---- Registration

HRESULT DynDateCtrlFactory(REFIID iid, void** object)
{
    return COleControlFactory<CDynDateCtrl>::Create(iid, object);
}

HRESULT DynTimeCtrlFactory(REFIID iid, void** object)
{
    return COleControlFactory<CDynTimeCtrl>::Create(iid, object);
}

BEGIN_MESSAGE_MAP(CDynClockCtrl, CPellinxCtrl)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_TIMER()
ON_MESSAGE(WM_COMM_REQUESTDONE, &CDynClockCtrl::OnRequestDone)
ON_MESSAGE(WM_COMM_GETREQUEST, &CDynClockCtrl::OnGetRequest)
ON_MESSAGE(WM_COMM_STOPPED, &CDynClockCtrl::OnEngineStopped)
END_MESSAGE_MAP()

CDynClockCtrl::CDynClockCtrl(bool date) : m_date(date)
{
    // One class serves both controls; m_date picks the dispatch and event interfaces, the class
    // id, the text and the about box.
    if (date)
        InitializeIIDs(&DIID_DDynDate, &DIID_DDynDateEvents);
    else
        InitializeIIDs(&DIID_DDynTime, &DIID_DDynTimeEvents);
    EnableStockProperties(STOCKPROP_BACKCOLOR | STOCKPROP_FORECOLOR | STOCKPROP_FONT);
    SetMiscStatus(kClockStatusBits);
}

HRESULT CDynClockCtrl::GetClassID(LPCLSID clsid)
{
    *clsid = m_date ? CLSID_DynDateCtrl : CLSID_DynTimeCtrl;
    return S_OK;
}

const CLSID* CDynClockCtrl::GetPropPageIDs(ULONG& count)
{
    count = ULONG(sizeof kClockPages / sizeof kClockPages[0]);
    return kClockPages;
}

void CDynClockCtrl::DoPropExchange(CPropExchange* px)
{
    // The version is exchanged before the base properties and the control's own ones.
    ExchangeVersion(px, kPellinxControlVersion);
    COleControl::DoPropExchange(px);
    PX_Long(px, "Alignment", m_alignment, 6);
    PX_Short(px, "BorderWidth", m_borderWidth, 0);
    PX_String(px, "FormatString", m_formatString, "");
    short stored = short(m_flags & kLowFlags);
    // With no stored "Flags" the default -1 is taken, and masking keeps all five low bits: 0xFFFF
    // & 0x1F = 0x1F.
    PX_Short(px, "Flags", stored, short(-1));
    if (px->IsLoading()) {
        m_flags = (m_flags & ~kLowFlags) | (DWORD(WORD(stored)) & kLowFlags);
        // What the puts refuse is not taken from a stored state either.
        if (m_alignment != 0 && m_alignment != 2 && m_alignment != 6)
            m_alignment = 6;
        // Stored colours that are not valid OLE colours are replaced by the container's ambient
        // colours.
        if (!IsOleColor(GetBackColor()))
            SetBackColor(AmbientBackColor());
        if (!IsOleColor(GetForeColor()))
            SetForeColor(AmbientForeColor());
    }
}

// ---- Engine messages

int CDynClockCtrl::OnCreate(LPCREATESTRUCT create)
{
    if (COleControl::OnCreate(create) == -1)
        return -1;
    // OnDestroy undoes this registration and the timer below, killing the timer first.
    GetCommEngine().RegisterWindow(m_hWnd);
    SetTimer(kStaleCheckTimerId, kStaleCheckMs);
    return 0;
}

void CDynClockCtrl::OnDestroy()
{
    KillTimer(kStaleCheckTimerId);
    GetCommEngine().UnregisterWindow(m_hWnd);
    COleControl::OnDestroy();
}

void CDynClockCtrl::OnTimer(UINT_PTR id)
{
    if (id == kStaleCheckTimerId)
        CheckStaleValue();
    else
        Default();
}

void CDynClockCtrl::CheckStaleValue()
{
    // Only a good value that was read at least once (m_readTick 0 means never) on a communicating,
    // polling control can go stale.
    if (m_status != kRequestOk || m_readTick == 0 || !(m_flags & kClockCommunicate) || !(m_flags & kClockPolling))
        return;
    ULONGLONG before = 0;
    // When the engine gives no cutoff, or the last read is at or after it, nothing changes; e.g.
    // cutoff tick 10000 and read tick 9000 turns the status into kRequestCommError.
    if (!GetCommEngine().GetStaleCutoff(GetTickCount64(), before) || m_readTick >= before)
        return;
    SetStatus(kRequestCommError);
    InvalidateControl();
}

bool CDynClockCtrl::WantsRead() const
{
    // Communication off never reads; polling always reads; without polling the clock is read until
    // kClockReadOnce is set by a good result.
    return (m_flags & kClockCommunicate) && ((m_flags & kClockPolling) || !(m_flags & kClockReadOnce));
}

LRESULT CDynClockCtrl::OnGetRequest(WPARAM, LPARAM)
{
    if (!WantsRead())
        return 0;
    // Returning 0 means no request; otherwise the request pointer goes back to the engine as the
    // LRESULT.
    auto* request = new CDynClockCommRequest(m_hWnd, m_date);
    return reinterpret_cast<LRESULT>(static_cast<CCommRequest*>(request));
}

LRESULT CDynClockCtrl::OnRequestDone(WPARAM wParam, LPARAM)
{
    auto* request = reinterpret_cast<CCommRequest*>(wParam);
    if (!request)
        return 0;
    // OnResult finds this control through m_ownerControl, so it must be set before the call.
    request->m_ownerControl = this;
    request->OnResult();
    return 1;
}

LRESULT CDynClockCtrl::OnEngineStopped(WPARAM, LPARAM)
{
    // Unlike OnClockResult, this fires the status event even when the status already was a
    // communication error.
    m_status = kRequestCommError;
    VARIANT status;
    VariantInit(&status);
    status.vt = VT_I4;
    status.lVal = m_status;
    FireEvent(kClockEventCommStatusChanged, {status});
    InvalidateControl();
    return 0;
}

void CDynClockCtrl::SetStatus(LONG status)
{
    m_status = status;
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I4;
    value.lVal = status;
    FireEvent(kClockEventCommStatusChanged, {value});
}

void CDynClockCtrl::OnClockResult(int error, const SClockFields& fields)
{
    // The status event fires only on a change of status, e.g. kRequestCommError back to
    // kRequestOk.
    const bool statusChanged = error != m_status;
    if (statusChanged)
        SetStatus(error);
    if (error != kRequestOk) {
        if (statusChanged)
            InvalidateControl();
        return;
    }
    // The first good read stops further requests for a non-polling control (WantsRead), and the
    // tick feeds CheckStaleValue.
    m_flags |= kClockReadOnce;
    m_readTick = GetTickCount64();
    // An unchanged value fires no ValueChanged event; it repaints only when the status changed.
    if (fields == m_fields) {
        if (statusChanged)
            InvalidateControl();
        return;
    }
    m_fields = fields;
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_DATE;
    // The event carries the value on the DATE scale, as GetValue does.
    value.date = ClockFieldsToDate(m_date, m_fields);
    FireEvent(kClockEventValueChanged, {value});
    InvalidateControl();
}

// ---- The request

void CDynClockCommRequest::Execute()
{
    try {
        // Driver errors map to a request status through StatusFromDriverError; any other
        // CException becomes kRequestCommError.
        const WORD deviceType = m_engine->Logon().deviceType;
        int64_t seconds = 0;
        ThrowPellinErrorIfFailed(PellinDriver().PellinGetTime(
            m_handle, deviceType, m_unitStation, &seconds, 0));
        // The driver hands over the unit's count already widened to 64 bits: taken as it is, so
        // that a clock past 2038 is not read as 1901.
        if (!ClockFieldsFromSeconds(seconds, m_date, m_fields)) {
            m_error = kRequestBadValue;
            return;
        }
        m_error = kRequestOk;
    } catch (CPellinException& e) {
        m_error = StatusFromDriverError(e.m_errorCode);
    } catch (CException&) {
        m_error = kRequestCommError;
    }
}

void CDynClockCommRequest::OnResult()
{
    // A null owner or one that is not a clock control makes the result go nowhere.
    if (auto* control = dynamic_cast<CDynClockCtrl*>(m_ownerControl))
        control->OnClockResult(m_error, m_fields);
}

// ---- Formatting and drawing

LCID CDynClockCtrl::FormatLocale() const
{
    // The ambient value 0xFFFFFFFF, and 0 for a date control only, fall back to
    // kUserDefaultLocale; a time control keeps a 0.
    const LCID ambient = AmbientLocaleID();
    if (ambient == 0xFFFFFFFF || (m_date && ambient == 0))
        return kUserDefaultLocale;
    return ambient;
}

CString CDynClockCtrl::DrawnText()
{
    // Text is drawn only while communicating with a good status; otherwise, or when formatting
    // fails, a fixed placeholder is shown.
    if ((m_flags & kClockCommunicate) && m_status == kRequestOk) {
        CString text;
        if (SUCCEEDED(FormatClockFields(m_date, m_fields, FormatLocale(), m_formatString, text)))
            return text;
    }
    return m_date ? "dd/mm/yy" : kUnknownTime;
}

void CDynClockCtrl::OnDraw(CDC* dc, const CRect& bounds, const CRect&)
{
    // RestoreDC undoes the font, text colour and background mode set below.
    const int saved = dc->SaveDC();
    const COLORREF back = TranslateColor((m_flags & kClockAmbientBack) ? AmbientBackColor() : GetBackColor());
    const COLORREF fore = TranslateColor((m_flags & kClockAmbientFore) ? AmbientForeColor() : GetForeColor());
    SelectStockFont(dc);
    dc->FillSolidRect(&bounds, back);
    // With a zero border width the frame is drawn in the background colour.
    DrawFrame(dc, bounds, m_borderWidth, m_borderWidth != 0 ? fore : back);
    CRect text = bounds;
    // The text keeps half the border width from each edge, e.g. width 4 gives an inset of 2.
    const int inset = m_borderWidth / 2;
    text.DeflateRect(inset, inset);
    ::SetTextColor(dc->GetSafeHdc(), fore);
    ::SetBkMode(dc->GetSafeHdc(), TRANSPARENT);
    // Alignment 0 is left, 2 right, and 6, or any other value, centred; loading and SetAlignment
    // keep only these three.
    UINT align = DT_CENTER;
    if (m_alignment == 0)
        align = DT_LEFT;
    else if (m_alignment == 2)
        align = DT_RIGHT;
    dc->DrawText(DrawnText(), &text, align | DT_VCENTER | DT_SINGLELINE);
    dc->RestoreDC(saved);
}

void CDynClockCtrl::OnAmbientPropertyChange(DISPID dispid)
{
    CPellinxCtrl::OnAmbientPropertyChange(dispid);
    // Ambient changes repaint only when the matching flag says the control follows the container's
    // value.
    if (dispid == DISPID_AMBIENT_BACKCOLOR && (m_flags & kClockAmbientBack)) {
        InvalidateControl();
    } else if (dispid == DISPID_AMBIENT_FORECOLOR && (m_flags & kClockAmbientFore)) {
        InvalidateControl();
    } else if (dispid == DISPID_AMBIENT_FONT && (m_flags & kClockAmbientFont)) {
        // The font from AmbientFont is released once SetFont has taken it.
        IFontDisp* font = AmbientFont();
        SetFont(font);
        if (font)
            font->Release();
        InvalidateControl();
    }
}

// ---- Dispatch

void CDynClockCtrl::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    using T = CDynClockCtrl;
    // The static table is built on first use; this control's members are added before the base
    // class's.
    static const CDispatchMember s_members[] = {
        DispGet<T, &T::GetValue>("Value", DISPID_VALUE),
        DispPutNotSupported("Value", DISPID_VALUE),
        DispGet<T, &T::GetBorderWidth>("BorderWidth", kClockDispBorderWidth),
        DispPut<T, &T::SetBorderWidth>("BorderWidth", kClockDispBorderWidth),
        DispGet<T, &T::GetDoCommunication>("DoCommunication", kClockDispDoCommunication),
        DispPut<T, &T::SetDoCommunication>("DoCommunication", kClockDispDoCommunication, VT_BOOL),
        DispGet<T, &T::GetDoPolling>("DoPolling", kClockDispDoPolling),
        DispPut<T, &T::SetDoPolling>("DoPolling", kClockDispDoPolling, VT_BOOL),
        DispGet<T, &T::GetFormatString>("FormatString", kClockDispFormatString),
        DispPut<T, &T::SetFormatString>("FormatString", kClockDispFormatString),
        DispGet<T, &T::GetDisplayValue>("DisplayValue", kClockDispDisplayValue),
        DispPutNotSupported("DisplayValue", kClockDispDisplayValue),
        DispGet<T, &T::GetStatus>("Status", kClockDispStatus),
        DispPutNotSupported("Status", kClockDispStatus),
        DispGet<T, &T::GetDispLevelReq>("DispLevelReq", kClockDispDispLevelReq),
        DispPutNotSupported("DispLevelReq", kClockDispDispLevelReq),
        DispGet<T, &T::GetAlignment>("Alignment", kClockDispAlignment),
        DispPut<T, &T::SetAlignment>("Alignment", kClockDispAlignment),
        DispGet<T, &T::GetClockBackColor>("BackColor", DISPID_BACKCOLOR),
        DispPut<T, &T::SetClockBackColor>("BackColor", DISPID_BACKCOLOR),
        DispGet<T, &T::GetClockForeColor>("ForeColor", DISPID_FORECOLOR),
        DispPut<T, &T::SetClockForeColor>("ForeColor", DISPID_FORECOLOR),
        DispMethod<T, &T::AboutBox>("AboutBox", DISPID_ABOUTBOX),
    };
    parts.push_back(DispatchMapPart<T>(s_members));
    CPellinxCtrl::GetDispatchMap(parts);
}

HRESULT CDynClockCtrl::GetBorderWidth(SHORT* value)
{
    *value = m_borderWidth;
    return S_OK;
}

HRESULT CDynClockCtrl::SetBorderWidth(SHORT value)
{
    // A setter changes nothing, and marks nothing modified, when the value is unchanged.
    if (value != m_borderWidth) {
        m_borderWidth = value;
        InvalidateControl();
        SetModifiedFlag();
    }
    return S_OK;
}

HRESULT CDynClockCtrl::GetDoCommunication(VARIANT_BOOL* value)
{
    *value = (m_flags & kClockCommunicate) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT CDynClockCtrl::SetDoCommunication(VARIANT_BOOL value)
{
    const bool on = value != VARIANT_FALSE;
    if (on != bool(m_flags & kClockCommunicate)) {
        SetFlag(kClockCommunicate, on);
        InvalidateControl();
        SetModifiedFlag();
    }
    return S_OK;
}

HRESULT CDynClockCtrl::GetDoPolling(VARIANT_BOOL* value)
{
    *value = (m_flags & kClockPolling) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT CDynClockCtrl::SetDoPolling(VARIANT_BOOL value)
{
    const bool on = value != VARIANT_FALSE;
    if (on != bool(m_flags & kClockPolling)) {
        SetFlag(kClockPolling, on);
        // A new polling choice reads the clock again once.
        SetFlag(kClockReadOnce, false);
        InvalidateControl();
        SetModifiedFlag();
    }
    return S_OK;
}

HRESULT CDynClockCtrl::GetFormatString(BSTR* value)
{
    *value = BstrFromUtf8(m_formatString.Str());
    return S_OK;
}

HRESULT CDynClockCtrl::SetFormatString(BSTR value)
{
    // The text passes through UTF-8; a repaint is needed only when the formatted value is what is
    // drawn.
    const CString text(Utf8FromBstr(value).c_str());
    if (text != m_formatString) {
        m_formatString = text;
        SetModifiedFlag();
        if ((m_flags & kClockCommunicate) && m_status == kRequestOk)
            InvalidateControl();
    }
    return S_OK;
}

HRESULT CDynClockCtrl::GetDisplayValue(BSTR* value)
{
    // Without a good status the placeholder is returned even for a date control; a formatting
    // failure returns its error code instead of text.
    CString text = kUnknownTime;
    if (m_status == kRequestOk) {
        const HRESULT hr = FormatClockFields(m_date, m_fields, FormatLocale(), m_formatString, text);
        if (FAILED(hr))
            return hr;
    }
    *value = BstrFromUtf8(text.Str());
    return S_OK;
}

HRESULT CDynClockCtrl::GetValue(DATE* value)
{
    *value = m_status == kRequestOk ? ClockFieldsToDate(m_date, m_fields) : 0.0;
    return S_OK;
}

HRESULT CDynClockCtrl::GetStatus(LONG* value)
{
    *value = m_status;
    return S_OK;
}

HRESULT CDynClockCtrl::GetDispLevelReq(LONG* value)
{
    *value = m_displayLevel;
    return S_OK;
}

HRESULT CDynClockCtrl::GetAlignment(LONG* value)
{
    *value = m_alignment;
    return S_OK;
}

HRESULT CDynClockCtrl::SetAlignment(LONG value)
{
    // An unchanged value is accepted before it is validated.
    if (value == m_alignment)
        return S_OK;
    if (value != 0 && value != 2 && value != 6)
        return CTL_E_INVALIDPROPERTYVALUE;
    m_alignment = value;
    InvalidateControl();
    SetModifiedFlag();
    return S_OK;
}

HRESULT CDynClockCtrl::GetClockBackColor(OLE_COLOR* value)
{
    *value = GetBackColor();
    return S_OK;
}

HRESULT CDynClockCtrl::SetClockBackColor(LONG value)
{
    OLE_COLOR color = OLE_COLOR(value);
    // A colour that names none would be drawn black.
    if (color != 0xFFFFFFFF && !IsOleColor(color))
        return CTL_E_INVALIDPROPERTYVALUE;
    // 0xFFFFFFFF means follow the ambient colour; the control then stores the button-face system
    // colour, while OnDraw uses the ambient one.
    if (color == 0xFFFFFFFF) {
        m_flags |= kClockAmbientBack;
        color = 0x80000000 | COLOR_BTNFACE;
    } else {
        m_flags &= ~kClockAmbientBack;
    }
    if (color != GetBackColor())
        SetBackColor(color);
    return S_OK;
}

HRESULT CDynClockCtrl::GetClockForeColor(OLE_COLOR* value)
{
    *value = GetForeColor();
    return S_OK;
}

HRESULT CDynClockCtrl::SetClockForeColor(LONG value)
{
    const OLE_COLOR color = OLE_COLOR(value);
    if (!IsOleColor(color))
        return CTL_E_INVALIDPROPERTYVALUE;
    if (color != GetForeColor())
        SetForeColor(color);
    // The ambient flag is set whenever the colour equals the current ambient one, so later ambient
    // changes repaint the control.
    SetFlag(kClockAmbientFore, color == AmbientForeColor());
    return S_OK;
}

HRESULT CDynClockCtrl::AboutBox()
{
    if (m_date)
        ShowAboutBox(IDS_DYNDATE_TYPENAME, IDB_DYNDATE);
    else
        ShowAboutBox(IDS_DYNTIME_TYPENAME, IDB_DYNTIME);
    return S_OK;
}
