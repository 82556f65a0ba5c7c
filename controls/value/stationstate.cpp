// The station state control (stationstate.h): the value table, the picture, the events and the
// stations' part of the HTTP exchange; everything else is the label's.
#include "value/stationstate.h"

#include "framework/engine.h"
#include "framework/httpcycle.h"
#include "framework/modulehelpers.h"
#include "framework/pellinxmodule.h"

#include "bundleresources.h"

#include "com/bstr.h"
#include "gdi/wingdi.h"
#include "ui/olecontrol.h"
#include "ui/resources.h"

namespace {

DEFINE_GUID(CLSID_DynStationStatePropPageAppearance, 0xC0C8551D, 0x0287, 0x42FE, 0xA6, 0x51, 0xF4, 0x22, 0x9D,
            0x9B, 0xAF, 0x2A);
DEFINE_GUID(CLSID_StationStockColorPage, 0x0BE35200, 0x8F91, 0x11CE, 0x9D, 0xE3, 0x00, 0xAA, 0x00, 0x4B, 0xB8,
            0x51);
DEFINE_GUID(CLSID_StationStockFontPage, 0x0BE35201, 0x8F91, 0x11CE, 0x9D, 0xE3, 0x00, 0xAA, 0x00, 0x4B, 0xB8,
            0x51);

// GetPropPageIDs hands out these three page class ids in this order; the count it reports comes
// from the array's own size, so adding a page here needs no other change.
const CLSID kStationPages[] = {CLSID_DynStationStatePropPageAppearance, CLSID_StationStockColorPage,
                               CLSID_StationStockFontPage};

// Dispatch ids used by GetDispatchMap below; each property's getter and setter share one id, and
// Value, BackColor, ForeColor and AboutBox use the standard ids instead.
enum : DISPID {
    kStationDispStationName = 1,
    kStationDispTextConnected = 2,
    kStationDispTextDisconnected = 3,
    kStationDispDispLevelReq = 4,
    kStationDispStatus = 5,
    kStationDispAppearance = 6,
    kStationDispTagId = 7,
    kStationDispState = 8,
    kStationDispTextIdle = 9,
    kStationDispTextDialing = 10,
    kStationDispTextDroppingLine = 11,
    kStationDispTextClosingCall = 12,
    kStationDispTextOwned = 13,
    kStationDispTextOffering = 14,
    kStationDispAlignment = 200,
};

// The six line texts joined the stored state at 8.15.
constexpr DWORD kVersion8_15 = 0x0008000F;

// Line state code -> published state and picture.
constexpr LONG kStateOfCode[8] = {csIdle,        csDialing, csConnected, csDroppingLine,
                                  csClosingCall, csOwned,   csOffering,  csDisconnected};
// Resource ids of the pictures, indexed by the same line state code as kStateOfCode, so code 2
// gives csConnected with IDB_STATION_CONNECTED and code 7 gives csDisconnected with
// IDB_STATION_DISCONNECTED.
constexpr UINT kBitmapOfCode[8] = {291, 292, IDB_STATION_CONNECTED,   293, 294,
                                   295, 296, IDB_STATION_DISCONNECTED};
// The code each string of the bundle (300 to 307, in order) is the default text of.
constexpr int kCodeOfString[8] = {2, 7, 0, 1, 3, 4, 5, 6};

} // namespace

// ---- The pure steps

namespace {

// The 16-bit integer a value is, if it is one.
bool StationCode16(const VARIANT& value, LONG type, SHORT& code)
{
    // A 16-bit value is taken whatever the tag's type and whatever its sign; callers judge whether
    // it lies in 0 to 7.
    if (value.vt == VT_I2) {
        code = value.iVal;
        return true;
    }
    // A 32-bit value counts only for a word tag and only within 0 to 0xFFFF, and is read back as
    // the signed 16 bits: 7 stays 7, but 65535 becomes -1, which the callers then treat as no
    // state.
    if (value.vt == VT_I4 && type == kAddressWord && value.lVal >= 0 && value.lVal <= 0xFFFF) {
        code = SHORT(WORD(value.lVal));
        return true;
    }
    // Any other variant type, a VT_I4 from a tag that is not a word, or one out of range is no
    // code at all.
    return false;
}

} // namespace

// Maps a value to its line state code, published state and picture; a value that yields no code
// returns the default-constructed result untouched.
SStationState StationStateOf(const VARIANT& value, LONG type)
{
    SStationState result;
    int code = -1;
    SHORT word = 0;
    if (StationCode16(value, type, word)) {
        // Words outside 0 to 7 leave code at -1 and so return early.
        if (word >= 0 && word <= 7)
            code = word;
    } else if (value.vt == VT_BOOL)
        code = value.boolVal == VARIANT_TRUE ? 2 : 7;
    // A VT_BOOL never reaches here with -1: true picks code 2 (connected), anything else code 7
    // (disconnected).
    if (code < 0)
        return result;
    // All three results come from the same index, so the tables must stay in step with one
    // another.
    result.code = code;
    result.state = kStateOfCode[code];
    result.bitmap = kBitmapOfCode[code];
    return result;
}

// Events for a value: a VT_BOOL gives only Connected or Disconnected, with no StateChange; a value
// that is no code gives Disconnected; a code outside 0 to 7 gives none; otherwise StateChange,
// followed by Connected at 2 or Disconnected at 7. For example, VT_I2 2 gives {StateChange,
// Connected} and VT_I2 9 gives {}.
std::vector<DISPID> StationEventsOf(const VARIANT& value, LONG type)
{
    if (value.vt == VT_BOOL)
        return {value.boolVal == VARIANT_TRUE ? kStationEventConnected : kStationEventDisconnected};
    SHORT code = 0;
    if (!StationCode16(value, type, code))
        return {kStationEventDisconnected};
    if (code < 0 || code > 7)
        return {};
    std::vector<DISPID> events{kStationEventStateChange};
    if (code == 2)
        events.push_back(kStationEventConnected);
    else if (code == 7)
        events.push_back(kStationEventDisconnected);
    return events;
}

// Fits the picture inside bounds keeping its proportions, centred on the short side. A 32x16
// picture in 100x100 bounds has ratio 2 ≥ 1, scale 3.125 and height 50, so top is 25 and the
// result is (0,25,100,75).
CRect PlaceStationPicture(int width, int height, const CRect& bounds)
{
    const int boundsWidth = bounds.Width();
    const int boundsHeight = bounds.Height();
    // Any dimension of zero or less gives an empty rectangle, which OnDraw skips.
    if (width <= 0 || height <= 0 || boundsWidth <= 0 || boundsHeight <= 0)
        return CRect(0, 0, 0, 0);
    const float pictureRatio = float(width) / float(height);
    const float boundsRatio = float(boundsWidth) / float(boundsHeight);
    // A picture at least as wide in proportion as the bounds fills their width; otherwise it fills
    // their height.
    if (pictureRatio >= boundsRatio) {
        const float scale = float(boundsWidth) / float(width);
        // The scaled size is truncated toward zero, so the centring offset may leave one pixel
        // more on one side.
        const int scaledHeight = int(float(height) * scale);
        const int top = bounds.top + (boundsHeight - scaledHeight) / 2;
        return CRect(bounds.left, top, bounds.left + boundsWidth, top + scaledHeight);
    }
    const float scale = float(boundsHeight) / float(height);
    const int scaledWidth = int(float(width) * scale);
    const int left = bounds.left + (boundsWidth - scaledWidth) / 2;
    return CRect(left, bounds.top, left + scaledWidth, bounds.top + boundsHeight);
}

// ---- Events: the label's held back, this control's own in order

// While a gate stands the label's events are frozen; the values shown meanwhile queue theirs,
// fired when the last gate falls.
class CDynStationStateCtrl::CEventGate
{
public:
    // Gates nest: each one freezes the control's events and bumps m_gates, and queued station
    // events fire only when the outermost gate ends.
    explicit CEventGate(CDynStationStateCtrl& control) : m_control(control)
    {
        m_freezer = static_cast<IOleControl*>(m_control.GetInterface(IID_IOleControl));
        // When the control exposes no IOleControl, the gate only counts and queues, without
        // freezing.
        if (m_freezer)
            m_freezer->FreezeEvents(TRUE);
        ++m_control.m_gates;
    }
    ~CEventGate()
    {
        // The freeze is lifted before FireQueued runs, so the station's own queued events are not
        // held back by this gate.
        if (m_freezer)
            m_freezer->FreezeEvents(FALSE);
        if (--m_control.m_gates == 0)
            m_control.FireQueued();
    }
    // A copy would decrement m_gates twice and could fire the queue early.
    CEventGate(const CEventGate&) = delete;
    CEventGate& operator=(const CEventGate&) = delete;

private:
    CDynStationStateCtrl& m_control;
    IOleControl* m_freezer = nullptr;
};

void CDynStationStateCtrl::FireQueued()
{
    // Swapping first means an event handler that shows a new value queues into a fresh list rather
    // than into the one being walked.
    std::vector<DISPID> events;
    events.swap(m_queued);
    for (const DISPID id : events)
        FireEvent(id);
}

// ---- Registration and construction

HRESULT DynStationStateCtrlFactory(REFIID iid, void** object)
{
    return COleControlFactory<CDynStationStateCtrl>::Create(iid, object);
}

BEGIN_MESSAGE_MAP(CDynStationStateCtrl, CDynLabelCtrl)
ON_WM_LBUTTONDOWN()
ON_MESSAGE(WM_COMM_COLLECTTAGS, &CDynStationStateCtrl::OnStationCollectTags)
ON_MESSAGE(WM_COMM_GETREQUEST, &CDynStationStateCtrl::OnStationGetRequest)
ON_MESSAGE(WM_COMM_POLLEDVALUES, &CDynStationStateCtrl::OnStationPolledValues)
ON_MESSAGE(WM_COMM_REQUESTDONE, &CDynStationStateCtrl::OnStationRequestDone)
END_MESSAGE_MAP()

CDynStationStateCtrl::CDynStationStateCtrl()
{
    // The default texts are set at construction so a new control shows a text for each state
    // before anything is loaded.
    InitializeIIDs(&DIID_DDynStationState, &DIID_DDynStationStateEvents);
    LoadDefaultTexts();
}

HRESULT CDynStationStateCtrl::GetClassID(LPCLSID clsid)
{
    *clsid = CLSID_DynStationStateCtrl;
    return S_OK;
}

const CLSID* CDynStationStateCtrl::GetPropPageIDs(ULONG& count)
{
    // Three, from the array above.
    count = ULONG(sizeof kStationPages / sizeof kStationPages[0]);
    return kStationPages;
}

void CDynStationStateCtrl::LoadDefaultTexts()
{
    // String i goes to the state code kCodeOfString[i]: i=0 gives code 2 (connected), i=1 gives
    // code 7 (disconnected), and i=2 gives code 0 (idle).
    for (int i = 0; i < 8; ++i)
        m_texts[size_t(kCodeOfString[i])] = LoadResString(IDS_STATION_TEXT_CONNECTED + UINT(i));
}

void CDynStationStateCtrl::OnSetClientSite()
{
    // Not the label's step: the value texts of the viewer mean nothing to a line state.
    CPellinxCtrl::OnSetClientSite();
    // The eight defaults are reloaded in place of the label's own value texts.
    LoadDefaultTexts();
}

void CDynStationStateCtrl::DoPropExchange(CPropExchange* px)
{
    CDynLabelCtrl::DoPropExchange(px);
    // On saving, the current version is used, so every save writes all eight texts; on loading,
    // the stream's version decides how many are read.
    const DWORD version = px->IsLoading() ? px->GetVersion() : kPellinxControlVersion;
    PX_String(px, "StationName", m_stationName);
    PX_String(px, "TextConnected", m_texts[2]);
    PX_String(px, "TextDisconnected", m_texts[7]);
    // Older streams end after the connected and disconnected texts, and the other six keep what
    // LoadDefaultTexts set.
    if (version < kVersion8_15)
        return;
    PX_String(px, "TextIdle", m_texts[0]);
    PX_String(px, "TextDialing", m_texts[1]);
    PX_String(px, "TextDroppingLine", m_texts[3]);
    PX_String(px, "TextClosingCall", m_texts[4]);
    PX_String(px, "TextOwned", m_texts[5]);
    PX_String(px, "TextOffering", m_texts[6]);
}

bool CDynStationStateCtrl::TakesAppearance(LONG value) const
{
    // Only text and graphic appearances are taken; any other appearance value is refused.
    return value == kAppearanceText || value == kAppearanceGraphic;
}

// ---- The value

void CDynStationStateCtrl::DisplayValue(const VARIANT& value, const PresentationTexts*)
{
    // m_value is replaced first because CurrentBitmap and GetState read the state back from it.
    VariantClear(&m_value);
    VariantCopy(&m_value, &value);
    const SStationState state = StationStateOf(m_value, m_type);
    // A value with no line state shows "?" rather than any stored text.
    SetText(state.code < 0 ? CString("?") : m_texts[size_t(state.code)]);
    // The picture depends on the value, so graphic mode needs a repaint, while text mode is
    // handled by SetText.
    if (m_appearance == kAppearanceGraphic)
        InvalidateControl();
    // Events are always queued; when a gate stands, its destructor fires them instead of this
    // call.
    for (const DISPID id : StationEventsOf(m_value, m_type))
        m_queued.push_back(id);
    if (m_gates == 0)
        FireQueued();
}

UINT CDynStationStateCtrl::CurrentBitmap() const
{
    // Any status but OK shows the unknown picture, whatever value is held.
    if (m_status != kStatusOK)
        return IDB_STATION_UNKNOWN;
    return StationStateOf(m_value, m_type).bitmap;
}

// ---- The label's reads, its events held back

LRESULT CDynStationStateCtrl::OnStationCollectTags(WPARAM wParam, LPARAM lParam)
{
    // The label's tag collection runs under a gate so that its events wait until it returns.
    CEventGate gate(*this);
    return CDynLabelCtrl::OnCollectTags(wParam, lParam);
}

LRESULT CDynStationStateCtrl::OnStationGetRequest(WPARAM wParam, LPARAM lParam)
{
    CEventGate gate(*this);
    return CDynLabelCtrl::OnGetRequest(wParam, lParam);
}

LRESULT CDynStationStateCtrl::RunRead(LabelHandler handler, WPARAM wParam, LPARAM lParam)
{
    // The label handler is called through the member pointer inside the gated read, and its result
    // is carried out by reference.
    LRESULT result = 0;
    RunGatedRead([&] { result = (this->*handler)(wParam, lParam); });
    return result;
}

void CDynStationStateCtrl::RunGatedRead(const std::function<void()>& read)
{
    // The status before the read is kept so that only a change into a communication error fires
    // Disconnected; a second failure in a row fires nothing.
    const LONG before = m_status;
    {
        // The inner scope ends the gate before the check below, so queued state events fire before
        // the Disconnected one.
        CEventGate gate(*this);
        read();
    }
    // A failed read is a disconnection; a value after one is not (its own state says).
    if (before != kStatusCommError && m_status == kStatusCommError)
        FireEvent(kStationEventDisconnected);
}

void CDynStationStateCtrl::ShowStaleValue()
{
    // A stale value goes through the same gate and disconnection check as a read.
    RunGatedRead([this] { CDynLabelCtrl::ShowStaleValue(); });
}

LRESULT CDynStationStateCtrl::OnStationPolledValues(WPARAM wParam, LPARAM lParam)
{
    return RunRead(&CDynLabelCtrl::OnPolledValues, wParam, lParam);
}

LRESULT CDynStationStateCtrl::OnStationRequestDone(WPARAM wParam, LPARAM lParam)
{
    return RunRead(&CDynLabelCtrl::OnRequestDone, wParam, lParam);
}

void CDynStationStateCtrl::OnLButtonDown(UINT flags, CPoint point)
{
    // A write's events would reach the container as a state change.
    CEventGate gate(*this);
    // The label's click, which may ask for and write a new value, runs under a gate.
    CDynLabelCtrl::OnLButtonDown(flags, point);
}

// ---- The HTTP exchange

void CDynStationStateCtrl::OnHttpValue(WPARAM context, LPARAM record)
{
    // A control that takes no part in the cycle, or has tag id 0, adds nothing to the request.
    if (!TakesPartInCycle() || m_tagId == 0)
        return;
    const auto& cycle = *reinterpret_cast<const CHttpCycleContext*>(context);
    auto& request = *reinterpret_cast<OVN::COrvaneCommRequest*>(record);
    // The connection's own station is asked for by name; otherwise the high 16 bits of the tag id
    // name the station number, so tag id 0x00050003 asks for station 5.
    if (m_tagId == kStationOfConnection)
        request.m_stationNames.insert(cycle.m_station);
    else
        request.m_stations.insert(WORD(m_tagId >> 16));
}

void CDynStationStateCtrl::OnHttpValues(WPARAM context, LPARAM record)
{
    // Unbound or faulty bindings ignore the reply, leaving value and status as they were.
    if (m_tagId == 0 || BindingFault() != kStatusOK)
        return;
    const auto& cycle = *reinterpret_cast<const CHttpCycleContext*>(context);
    const auto& reply = *reinterpret_cast<const OVN::CSorvikCommResponse*>(record);
    const OVN::StationStateRecord* found = nullptr;
    // By name, compared without case; the first matching entry wins.
    if (m_tagId == kStationOfConnection) {
        for (const auto& [station, entry] : reply.m_states) {
            if (entry.name.CompareNoCase(cycle.m_station) == 0) {
                found = &entry;
                break;
            }
        }
    } else {
        const auto entry = reply.m_states.find(WORD(m_tagId >> 16));
        if (entry != reply.m_states.end())
            found = &entry->second;
    }
    // A reply without this station changes neither status nor value.
    if (!found)
        return;
    // Status is set before DisplayValue, because CurrentBitmap shows the unknown picture unless
    // the status is OK.
    m_status = kStatusOK;
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I2;
    // The state passes through WORD to SHORT as a VT_I2, so a state above 0x7FFF turns negative,
    // shows "?" and fires no events.
    value.iVal = SHORT(WORD(found->state));
    // DisplayValue ignores the texts; one empty object serves every call.
    static const PresentationTexts kNoTexts;
    DisplayValue(value, &kNoTexts);
}

// ---- Drawing

void CDynStationStateCtrl::OnDraw(CDC* dc, const CRect& bounds, const CRect& invalid)
{
    // Text appearance draws as the label does.
    if (m_appearance != kAppearanceGraphic) {
        CDynLabelCtrl::OnDraw(dc, bounds, invalid);
        return;
    }
    const UINT id = CurrentBitmap();
    // The module's own pictures: a container's resources are its own, not the module's.
    const HBITMAP bitmap = ::LoadBitmapA(GetModuleResources(), MAKEINTRESOURCE(id));
    if (!bitmap)
        return; // a bundle without the picture draws nothing
    // It is zero-initialised, so a failed GetObjectA leaves width and height at 0 and the
    // placement comes out empty.
    BITMAP info{};
    ::GetObjectA(bitmap, sizeof info, &info);
    CDC memory;
    if (memory.CreateCompatibleDC(dc)) {
        // The previous object is put back before the memory DC goes, so the bitmap is no longer
        // selected when it is deleted.
        const HGDIOBJ previous = memory.SelectObject(HGDIOBJ(bitmap));
        const CRect place = PlaceStationPicture(info.bmWidth, info.bmHeight, bounds);
        if (!place.IsRectEmpty())
            dc->StretchBlt(place.left, place.top, place.Width(), place.Height(), &memory, 0, 0, info.bmWidth,
                           info.bmHeight, SRCCOPY);
        memory.SelectObject(previous);
    }
    ::DeleteObject(bitmap);
}

// ---- Dispatch

HRESULT CDynStationStateCtrl::SetStationValue(VARIANT value)
{
    // The label's write requests would reach the container as a state change.
    CEventGate gate(*this);
    // The write happens under a gate; the label's events wait until the gate ends.
    return SetValueProperty(value);
}

HRESULT CDynStationStateCtrl::GetState(LONG* value)
{
    *value = StationStateOf(m_value, m_type).state;
    return S_OK;
}

HRESULT CDynStationStateCtrl::GetStationNameProperty(BSTR* value)
{
    *value = BstrFromUtf8(m_stationName.Str());
    return S_OK;
}

HRESULT CDynStationStateCtrl::SetStationNameProperty(BSTR value)
{
    // StoreText marks the control modified only when the text actually changes.
    StoreText(m_stationName, value);
    return S_OK;
}

void CDynStationStateCtrl::StoreText(CString& field, BSTR value)
{
    const CString text(Utf8FromBstr(value).c_str());
    if (text == field)
        return;
    field = text;
    SetModifiedFlag();
}

HRESULT CDynStationStateCtrl::GetTagIdProperty(LONG* value)
{
    *value = LONG(m_tagId);
    return S_OK;
}

HRESULT CDynStationStateCtrl::SetTagIdProperty(LONG value)
{
    // The LONG is kept as its unsigned bit pattern, and GetTagIdProperty returns the same bits.
    m_tagId = ULONG(value);
    return S_OK;
}

HRESULT CDynStationStateCtrl::GetStationAppearance(LONG* value)
{
    *value = m_appearance;
    return S_OK;
}

HRESULT CDynStationStateCtrl::SetStationAppearance(LONG value)
{
    // Text goes through the label's own setter; graphic is set here; any other value is refused
    // with CTL_E_INVALIDPROPERTYVALUE.
    if (value == kAppearanceText)
        return SetAppearanceProperty(value);
    if (value != kAppearanceGraphic)
        return CTL_E_INVALIDPROPERTYVALUE;
    m_appearance = kAppearanceGraphic;
    SetModifiedFlag();
    InvalidateControl();
    return S_OK;
}

HRESULT CDynStationStateCtrl::StationAboutBox()
{
    ShowAboutBox(IDS_STATIONSTATE_TYPENAME, IDB_STATIONSTATE);
    return S_OK;
}

void CDynStationStateCtrl::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    using T = CDynStationStateCtrl;
    // Built once. Status and State are read-only. Each line text's template index is the same
    // m_texts index that DoPropExchange stores it under.
    static const CDispatchMember s_members[] = {
        DispGet<T, &T::GetValueProperty>("Value", DISPID_VALUE),
        DispPut<T, &T::SetStationValue>("Value", DISPID_VALUE),
        DispGet<T, &T::GetStationNameProperty>("StationName", kStationDispStationName),
        DispPut<T, &T::SetStationNameProperty>("StationName", kStationDispStationName),
        DispMemberGet<T, &T::m_displayLevel>("DispLevelReq", kStationDispDispLevelReq),
        DispMemberPut<T, &T::m_displayLevel, &T::OnModified>("DispLevelReq", kStationDispDispLevelReq),
        DispGet<T, &T::GetStatus>("Status", kStationDispStatus),
        DispPutNotSupported("Status", kStationDispStatus),
        DispGet<T, &T::GetStationAppearance>("Appearance", kStationDispAppearance),
        DispPut<T, &T::SetStationAppearance>("Appearance", kStationDispAppearance),
        DispGet<T, &T::GetTagIdProperty>("TagId", kStationDispTagId),
        DispPut<T, &T::SetTagIdProperty>("TagId", kStationDispTagId),
        DispGet<T, &T::GetState>("State", kStationDispState),
        DispPutNotSupported("State", kStationDispState),
        DispGet<T, &T::GetAlignmentProperty>("Alignment", kStationDispAlignment),
        DispPut<T, &T::SetAlignmentProperty>("Alignment", kStationDispAlignment),
        DispGet<T, &T::GetLabelBackColor>("BackColor", DISPID_BACKCOLOR),
        DispPut<T, &T::SetLabelBackColor>("BackColor", DISPID_BACKCOLOR),
        DispGet<T, &T::GetLabelForeColor>("ForeColor", DISPID_FORECOLOR),
        DispPut<T, &T::SetLabelForeColor>("ForeColor", DISPID_FORECOLOR),
        DispMethod<T, &T::StationAboutBox>("AboutBox", DISPID_ABOUTBOX),
        DispGet<T, &T::GetLineText<2>>("TextConnected", kStationDispTextConnected),
        DispPut<T, &T::SetLineText<2>>("TextConnected", kStationDispTextConnected),
        DispGet<T, &T::GetLineText<7>>("TextDisconnected", kStationDispTextDisconnected),
        DispPut<T, &T::SetLineText<7>>("TextDisconnected", kStationDispTextDisconnected),
        DispGet<T, &T::GetLineText<0>>("TextIdle", kStationDispTextIdle),
        DispPut<T, &T::SetLineText<0>>("TextIdle", kStationDispTextIdle),
        DispGet<T, &T::GetLineText<1>>("TextDialing", kStationDispTextDialing),
        DispPut<T, &T::SetLineText<1>>("TextDialing", kStationDispTextDialing),
        DispGet<T, &T::GetLineText<3>>("TextDroppingLine", kStationDispTextDroppingLine),
        DispPut<T, &T::SetLineText<3>>("TextDroppingLine", kStationDispTextDroppingLine),
        DispGet<T, &T::GetLineText<4>>("TextClosingCall", kStationDispTextClosingCall),
        DispPut<T, &T::SetLineText<4>>("TextClosingCall", kStationDispTextClosingCall),
        DispGet<T, &T::GetLineText<5>>("TextOwned", kStationDispTextOwned),
        DispPut<T, &T::SetLineText<5>>("TextOwned", kStationDispTextOwned),
        DispGet<T, &T::GetLineText<6>>("TextOffering", kStationDispTextOffering),
        DispPut<T, &T::SetLineText<6>>("TextOffering", kStationDispTextOffering),
    };
    // The base parts are appended after this list, and the call goes to CPellinxCtrl, skipping the
    // label class in between.
    parts.push_back(DispatchMapPart<T>(s_members));
    CPellinxCtrl::GetDispatchMap(parts);
}
