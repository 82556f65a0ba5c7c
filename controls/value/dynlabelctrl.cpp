// The label control (dynlabelctrl.h): registration, properties, persistence, the engine's
// messages and the road of a value. Its requests are in labelrequests.cpp, its HTTP exchange in
// dynlabelhttp.cpp.
#include "value/dynlabelctrl.h"
#include "value/writelevel.h"

#include "framework/containerservices.h"
#include "framework/controlstep.h"
#include "framework/engine.h"
#include "framework/modulehelpers.h"
#include "framework/pagehelpers.h"
#include "framework/pellinxmodule.h"
#include "value/labeldraw.h"
#include "value/labelrequests.h"
#include "value/valueaddress.h"
#include "value/valueconvert.h"

#include "com/quorixdata.h"

#include "base/timebase.h"
#include "base/trace.h"
#include "com/bstr.h"
#include "gdi/wingdi.h"
#include "ui/winuser.h"

#include <cstring>
#include <string>

namespace {

// Property pages: general, format, appearance, write, options; then the stock font and colours.
DEFINE_GUID(CLSID_DynLabelGeneralPage, 0x9CC27210, 0xB2D6, 0x11D2, 0x97, 0x85, 0x00, 0x60, 0x08, 0x2D, 0x5F,
            0x6C);
DEFINE_GUID(CLSID_DynLabelFormatPage, 0x57AED6AE, 0xF8C8, 0x11D3, 0x89, 0xD9, 0x00, 0x40, 0x05, 0x6E, 0x0E,
            0xB0);
DEFINE_GUID(CLSID_DynLabelAppearancePage, 0x45E6B2DB, 0x7425, 0x4F02, 0xA6, 0xF3, 0x6F, 0x0E, 0x64, 0x56,
            0xE9, 0x24);
DEFINE_GUID(CLSID_DynLabelWritePage, 0xA30C2D01, 0xF8F0, 0x11D3, 0x89, 0xD9, 0x00, 0x40, 0x05, 0x6E, 0x0E,
            0xB0);
DEFINE_GUID(CLSID_DynLabelOptionsPage, 0x580DD4A1, 0x0EC3, 0x11D4, 0x89, 0xD9, 0x00, 0x40, 0x05, 0x6E, 0x0E,
            0xB0);
DEFINE_GUID(CLSID_StockFontPage, 0x0BE35200, 0x8F91, 0x11CE, 0x9D, 0xE3, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51);
DEFINE_GUID(CLSID_StockColorPage, 0x0BE35201, 0x8F91, 0x11CE, 0x9D, 0xE3, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51);

const CLSID kLabelPages[] = {CLSID_DynLabelGeneralPage,    CLSID_DynLabelFormatPage,
                             CLSID_DynLabelAppearancePage, CLSID_DynLabelWritePage,
                             CLSID_DynLabelOptionsPage,    CLSID_StockFontPage,
                             CLSID_StockColorPage};

// Versions of the stored state where it changed.
constexpr DWORD kVersion2_1 = 0x00020001;
constexpr DWORD kVersion2_4 = 0x00020004;
constexpr DWORD kLabelVersion7_1 = 0x00070001;
constexpr DWORD kVersion7_2 = 0x00070002;
constexpr DWORD kVersion7_3 = 0x00070003;
constexpr DWORD kVersion7_19 = 0x00070013;
constexpr DWORD kLabelVersion8_13 = 0x0008000D;
constexpr DWORD kVersion8_14 = 0x0008000E;

// A "BorderWidth" the stored state did not hold.
constexpr SHORT kBorderNotStored = 1000;
// The widest border the BorderWidth put takes.
constexpr SHORT kMaxBorderWidth = 100;
// The colours of a new label's spot.
constexpr OLE_COLOR kDefaultColorOn = 0x0000FF00;
constexpr OLE_COLOR kDefaultColorOff = 0x000000FF;
// The address of a label that reads no register: a value put is only shown.
constexpr LONG kNoRegister = kValueAddressUnbound;

bool HoldsText(const CString& formatString, const char* marker)
{
    return formatString.Find(marker) >= 0;
}

} // namespace

// ---- Registration

HRESULT DynLabelCtrlFactory(REFIID iid, void** object)
{
    return COleControlFactory<CDynLabelCtrl>::Create(iid, object);
}

// ---- Construction

BEGIN_MESSAGE_MAP(CDynLabelCtrl, CPellinxCtrl)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_SETCURSOR()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_MOUSEMOVE()
ON_WM_TIMER()
ON_MESSAGE(WM_COMM_REQUESTDONE, &CDynLabelCtrl::OnRequestDone)
ON_MESSAGE(WM_COMM_GETREQUEST, &CDynLabelCtrl::OnGetRequest)
ON_MESSAGE(WM_COMM_STOPPED, &CDynLabelCtrl::OnEngineStopped)
ON_MESSAGE(WM_COMM_COLLECTTAGS, &CDynLabelCtrl::OnCollectTags)
ON_MESSAGE(WM_COMM_POLLEDVALUES, &CDynLabelCtrl::OnPolledValues)
END_MESSAGE_MAP()

CDynLabelCtrl::CDynLabelCtrl()
{
    InitializeIIDs(&DIID_DDynLabel, &DIID_DDynLabelEvents);
    EnableStockProperties(STOCKPROP_BACKCOLOR | STOCKPROP_FORECOLOR | STOCKPROP_FONT);
    SetMiscStatus(kLabelStatusBits);
    VariantInit(&m_value);
    m_httpTag.id = 0;
    m_httpTag.address = 0xFFFF;
}

CDynLabelCtrl::~CDynLabelCtrl()
{
    VariantClear(&m_value);
}

HRESULT CDynLabelCtrl::GetClassID(LPCLSID clsid)
{
    *clsid = CLSID_DynLabelCtrl;
    return S_OK;
}

const CLSID* CDynLabelCtrl::GetPropPageIDs(ULONG& count)
{
    count = ULONG(sizeof kLabelPages / sizeof kLabelPages[0]);
    return kLabelPages;
}

void CDynLabelCtrl::OnBackColorChanged()
{
    InvalidateControl();
}

void CDynLabelCtrl::OnSetClientSite()
{
    CPellinxCtrl::OnSetClientSite();
    if (IsCreatedByViewer())
        m_needsValueText = true;
}

bool CDynLabelCtrl::IsCreatedByViewer() const
{
    try {
        CComPtr<IGlimmarViewDoc> document;
        document.Attach(GetContainerDoc());
        CComPtr<IProperty> property;
        if (!document || FAILED(ComQuery(document.Get(), &property)) || !property)
            return false;
        VARIANT value;
        VariantInit(&value);
        BSTR name = BstrFromUtf8("CreatedBy");
        const HRESULT hr = property->GetProperty(name, &value);
        SysFreeString(name);
        bool viewer =
            SUCCEEDED(hr) && SUCCEEDED(VariantChangeType(&value, &value, 0, VT_I4)) && value.lVal == 1;
        VariantClear(&value);
        return viewer;
    } catch (CException&) {
        return false;
    }
}

// ---- Persistence

void CDynLabelCtrl::DoPropExchange(CPropExchange* px)
{
    ExchangeVersion(px, kPellinxControlVersion);
    COleControl::DoPropExchange(px);
    const bool loading = px->IsLoading();
    const DWORD version = loading ? px->GetVersion() : kPellinxControlVersion;

    if (version < kVersion2_1) {
        ExchangeValueAddress(px, "Address", m_address, kLabelDefaultAddress);
        PX_Long(px, "Type", m_type, kAddressWord);
    }
    PX_Bool(px, "Indirect", m_indirect, FALSE);
    PX_Bool(px, "DoPolling", m_doPolling, TRUE);
    PX_Long(px, "Format", m_format, kFormatDefault);
    PX_String(px, "FormatString", m_formatString, "");
    PX_Long(px, "DispLevelReq", m_displayLevel, 0);
    ExchangeWriteLevel(px, "WriteLevelReq", m_writeLevel, 0);
    PX_String(px, "WritePrompt", m_writePrompt, "");
    PX_Bool(px, "CheckRange", m_checkRange, FALSE);
    PX_Long(px, "RangeMin", m_rangeMin, 0);
    PX_Long(px, "RangeMax", m_rangeMax, 0);

    CComPtr<IGlimmarViewDoc> document;
    try {
        document.Attach(GetContainerDoc());
    } catch (CException& e) {
        Trace("pellinx", "label: no viewer document: %s", e.GetErrorText().GetString());
    }
    const bool viewer = IsCreatedByViewer();
    // A stored name resolved through the station file, once the stored binding is all read.
    bool resolveStoredName = false;

    if (version < kVersion2_1) {
        if (!document)
            PX_String(px, "StationFile", m_stationText);
        else
            PX_ULong(px, "TagId", m_tagId);
    } else {
        PX_Long(px, "Appearance", m_appearance, kAppearanceText);
        PX_Long(px, "Minimum", m_minimum, -500);
        PX_Long(px, "Maximum", m_maximum, 500);
        if (!loading) {
            BYTE documentFlag = 0;
            if (document)
                document->GetDocumentFlag(&documentFlag);
            if (document && documentFlag && m_tagId != 0 && m_tagId != OVN::kNoTagId) {
                PX_ULong(px, "SorvikTagId", m_tagId);
                if (m_indirect)
                    PX_Long(px, "Type", m_type, kAddressWord);
            } else {
                ULONG none = 0;
                PX_ULong(px, "TagId", none);
                PX_String(px, "StationFile", m_stationText, "");
                PX_String(px, "TagName", m_tagName, "");
                ExchangeValueAddress(px, "Address", m_address, kLabelDefaultAddress);
                PX_Long(px, "Type", m_type, kAddressWord);
            }
            if (viewer) {
                PX_ULong(px, "SorvikTagId", m_tagId);
                BOOL needs = m_needsValueText ? TRUE : FALSE;
                PX_Bool(px, "NeedsValueForSorvik", needs);
            }
        } else {
            PX_ULong(px, "TagId", m_tagId);
            m_nameUnresolved = false;
            m_viewerTagAlone = false;
            try {
                if (m_tagId == 0 || m_tagId == OVN::kNoTagId) {
                    PX_String(px, "StationFile", m_stationText, "");
                    PX_String(px, "TagName", m_tagName, "");
                    ExchangeValueAddress(px, "Address", m_address, kLabelDefaultAddress);
                    PX_Long(px, "Type", m_type, kAddressWord);
                    if (!m_stationText.IsEmpty() && !m_tagName.IsEmpty() && document) {
                        int format = int(m_format);
                        int type = int(m_type);
                        LONG tagId = LONG(m_tagId);
                        FindContainerTag(m_tagName, m_indirect, format, tagId, m_address, type, m_lengthMax);
                        m_format = format;
                        m_type = type;
                        m_tagId = ULONG(tagId);
                    } else {
                        resolveStoredName = !m_stationText.IsEmpty() && !m_tagName.IsEmpty() && m_tagId == 0;
                    }
                } else {
                    // A tag of the viewer's document without the viewer: the unit's web server
                    // reads it by its id; through a port no register was asked for, where the
                    // label would read its default one (0x5600) as the tag. A low half of 0xFFFF
                    // names no tag (a station state's station).
                    m_viewerTagAlone = !document && (m_tagId & 0xFFFF) != 0xFFFF;
                    int format = int(m_format);
                    int type = int(m_type);
                    LONG textLength = m_lengthMax;
                    ReadTagFromContainer(LONG(m_tagId), m_tagName, m_address, type, format, textLength);
                    m_format = format;
                    m_type = type;
                    // Without the viewer its stored type is all that says what the tag holds.
                    if ((m_indirect && version >= kVersion2_4) || m_viewerTagAlone)
                        PX_Long(px, "Type", m_type, kAddressWord);
                    if (!m_indirect && m_type == kAddressTextTag)
                        m_lengthMax = textLength;
                }
            } catch (CException& e) {
                // A binding the container cannot give leaves the stored one.
                Trace("pellinx", "label: binding not read: %s", e.GetErrorText().GetString());
            }
            if (version >= kLabelVersion8_13 && viewer)
                PX_ULong(px, "SorvikTagId", m_tagId);
            if (version >= kVersion8_14 && viewer) {
                BOOL needs = TRUE;
                PX_Bool(px, "NeedsValueForSorvik", needs, TRUE);
                m_needsValueText = needs != FALSE;
            }
        }
        if (loading && m_format == kFormatColorSpot) {
            m_format = kFormatCustom;
            m_formatString.Empty();
            m_appearance = kAppearanceColorSpot;
        }
        if (m_appearance == kAppearanceColorSpot) {
            PX_Color(px, "ColorSpotOn", m_colorOn, kDefaultColorOn);
            PX_Color(px, "ColorSpotOff", m_colorOff, kDefaultColorOff);
        }
        if (version >= kLabelVersion7_1) {
            PX_Bool(px, "UseAmbientBackColor", m_useAmbientBackColor, FALSE);
            PX_Bool(px, "UseAmbientForeColor", m_useAmbientForeColor, FALSE);
        }
        if (version >= kVersion7_2) {
            PX_Short(px, "Alignment", m_alignment);
            SHORT border = m_borderWidth;
            PX_Short(px, "BorderWidth", border, kBorderNotStored);
            if (loading && border == kBorderNotStored)
                border = m_appearance == kAppearanceGauge ? 1 : 0;
            m_borderWidth = border;
            PX_Bool(px, "DoCommunication", m_doCommunication);
        }
        if (version >= kVersion7_3) {
            PX_Bool(px, "CheckLength", m_checkLength, FALSE);
            if (m_checkLength || m_format == kFormatStringWide ||
                (version >= kVersion7_19 && m_type == kAddressTextTag))
                PX_Long(px, "LengthMax", m_lengthMax, 0);
        }
        // After every key of the binding: the file's address, type and text length are the tag's,
        // where a stored LengthMax (0 when none is stored) would stand for the text length found.
        if (resolveStoredName)
            ResolveStoredTagName();
    }
    if (loading) {
        // Data older than the ambient flags draws with its own colours, however old it is.
        if (version < kLabelVersion7_1) {
            m_useAmbientBackColor = FALSE;
            m_useAmbientForeColor = FALSE;
        }
        ApplyStoredRules();
        MakeReadDue();
    }
}

bool CDynLabelCtrl::LengthMaxRead() const
{
    return m_checkLength || m_format == kFormatStringWide || m_type == kAddressTextTag;
}

bool CDynLabelCtrl::TakesAppearance(LONG value) const
{
    return value >= kAppearanceText && value <= kAppearanceInvisible;
}

void CDynLabelCtrl::ApplyStoredRules()
{
    // A stored state comes with a page or a form: what the puts refuse is not taken from it.
    if (m_type == kAddressWideString) {
        m_type = kAddressWord;
        m_format = kFormatStringWide;
    }
    if (!TakesAppearance(m_appearance))
        m_appearance = kAppearanceText;
    // Rings beyond the put's range would cover the label in its fore colour.
    if (m_borderWidth < 0 || m_borderWidth > kMaxBorderWidth)
        m_borderWidth = m_appearance == kAppearanceGauge ? 1 : 0;
    if (m_alignment != kAlignLeft && m_alignment != kAlignRight && m_alignment != kAlignCenter)
        m_alignment = kAlignCenter;
    // A colour that names none draws black: the text would vanish on its background.
    if (!IsOleColor(GetBackColor()))
        SetBackColor(AmbientBackColor());
    if (!IsOleColor(GetForeColor()))
        SetForeColor(AmbientForeColor());
    m_colorOn = StoredColor(m_colorOn, kDefaultColorOn);
    m_colorOff = StoredColor(m_colorOff, kDefaultColorOff);
    RecheckBinding();
}

void CDynLabelCtrl::ResolveStoredTagName()
{
    // Outside the viewer only the station file knows the name: bound as the put binds it, or,
    // when the file does not give it, nothing read rather than the stored register shown as the
    // tag's.
    try {
        ApplyTagName(m_tagName);
    } catch (CException& e) {
        Trace("pellinx", "label: the stored tag %s is not in %s: %s", m_tagName.GetString(),
              m_stationText.GetString(), e.GetErrorText().GetString());
        m_nameUnresolved = true;
    }
}

LONG CDynLabelCtrl::BindingFault() const
{
    if (m_nameUnresolved || (m_viewerTagAlone && !GetCommEngine().IsHttpMode()))
        return kStatusBadAddress;
    // A container's tag brings the container's address; a stored one is the label's own, held to
    // the rule its put keeps (valueaddress.h): one read as 16 bits would read another register,
    // and one whose value passes the last register would be asked of the unit in vain.
    const bool ownAddress = m_tagId == 0 || m_tagId == OVN::kNoTagId;
    if (ownAddress && ClassifyValueAddress(m_address, {m_type, m_format, m_lengthMax, m_indirect != FALSE}) ==
                          EValueAddress::Refused)
        return kStatusBadAddress;
    if (m_type < kAddressDigital || m_type > kAddressTextTag)
        return kStatusBadValue;
    // A length no put takes, where the length is read: a wide string of no length would show an
    // empty text as good, one of 70000 registers send hundreds of requests for one write.
    if (LengthMaxRead() && !TextLengthTaken(m_lengthMax))
        return kStatusBadValue;
    return kStatusOK;
}

void CDynLabelCtrl::RecheckBinding()
{
    if (const LONG fault = BindingFault()) {
        m_status = fault;
        SetText("?");
    } else if (m_status == kStatusBadAddress || m_status == kStatusBadValue) {
        m_status = kStatusNoValue;
    }
}

// ---- Reads

bool CDynLabelCtrl::Consume(std::atomic<LONG>& word)
{
    LONG expected = 1;
    return word.compare_exchange_strong(expected, 0);
}

void CDynLabelCtrl::MakeReadDue()
{
    LONG expected = 0;
    m_readPending.compare_exchange_strong(expected, 1);
    expected = 0;
    m_refreshDue.compare_exchange_strong(expected, 1);
    m_texts.reset();
}

bool CDynLabelCtrl::TakesPartInCycle() const
{
    return m_doCommunication && (m_doPolling || m_refreshDue.load() == 1) && BindingFault() == kStatusOK;
}

DWORD CDynLabelCtrl::DriverKind() const
{
    return GetDriverTagType(int(m_type), int(m_format));
}

bool CDynLabelCtrl::WantsUnit() const
{
    return m_format == kFormatValueUnit || HoldsText(m_formatString, "%U");
}

bool CDynLabelCtrl::WantsDescription() const
{
    return HoldsText(m_formatString, "%D");
}

bool CDynLabelCtrl::WantsValueText() const
{
    return m_needsValueText || HoldsText(m_formatString, "%V");
}

void CDynLabelCtrl::FireInitializationOnce()
{
    if (m_initializationFired)
        return;
    m_initializationFired = true;
    FireEvent(kLabelEventInitialization);
}

LRESULT CDynLabelCtrl::OnCollectTags(WPARAM wParam, LPARAM)
{
    FireInitializationOnce();
    const DWORD kind = DriverKind();
    if (kind >= 253 || !TakesPartInCycle() || m_address == kNoRegister)
        return 0;
    Consume(m_readPending);
    auto& sets = *reinterpret_cast<PolledTagSets*>(wParam);
    const WORD address = WORD(m_address);
    if (m_indirect) {
        // The register holds the address of the value.
        sets.sets[PolledTagSets::kWords].insert(address);
        return 1;
    }
    switch (m_type) {
    case kAddressDigital:
        sets.sets[PolledTagSets::kBits].insert(address);
        return 1;
    case kAddressByte:
    case kAddressInt:
    case kAddressWord:
    case kAddressSignedByte:
        sets.sets[PolledTagSets::kWords].insert(address);
        return 1;
    case kAddressLong:
    case kAddressDWord:
        sets.sets[PolledTagSets::kLongs].insert(address);
        return 1;
    case kAddressFloat:
        sets.sets[PolledTagSets::kFloats].insert(address);
        return 1;
    default:
        return 0;
    }
}

LRESULT CDynLabelCtrl::OnPolledValues(WPARAM wParam, LPARAM)
{
    if (m_readPending.load() == 1)
        return 0; // the batch was collected for the binding before this one
    const auto& block = *reinterpret_cast<const PolledValuesBlock*>(wParam);
    const WORD address = WORD(m_address);
    if (address < block.firstAddress || DWORD(address) >= DWORD(block.firstAddress) + block.count)
        return 0;
    // Only the group the label asked in: a word label must not take the value of a long or
    // float read that happens to cover its register.
    DWORD group = 1;
    if (!m_indirect) {
        if (m_type == kAddressDigital)
            group = 0;
        else if (m_type == kAddressLong || m_type == kAddressDWord || m_type == kAddressFloat)
            group = 2;
    }
    if (block.group != group)
        return 0;
    if (!block.success) {
        ShowNoValue();
        return 0;
    }
    DWORD raw = 0;
    if (!block.Find(address, raw))
        return 0;
    if (m_indirect) {
        if (ClassifyPointedAddress(LONG(raw & 0xFFFF), {m_type, m_format, m_lengthMax, true}) !=
            EValueAddress::Register) {
            ShowPointsNowhere();
            return 0;
        }
        auto request = std::make_unique<CReadPresentationParamsDynLabel>(
            m_hWnd, WORD(raw & 0xFFFF), DriverKind(), WantsUnit(), WantsDescription(), WantsValueText(), TRUE,
            0);
        GetCommEngine().m_requestQueue.Add(request.release());
        return 0;
    }
    if (NeedsPresentation()) {
        auto request = std::make_unique<CReadPresentationParamsDynLabel>(
            m_hWnd, address, DriverKind(), WantsUnit(), WantsDescription(), WantsValueText(), FALSE, raw);
        GetCommEngine().m_requestQueue.Add(request.release());
        return 0;
    }
    DeliverRaw(raw, nullptr);
    return 0;
}

LRESULT CDynLabelCtrl::OnGetRequest(WPARAM, LPARAM)
{
    FireInitializationOnce();
    if (DriverKind() < 253 || !TakesPartInCycle() || m_address == kNoRegister)
        return 0;
    Consume(m_readPending);
    auto* request = new CDynLabelReadRequest(m_hWnd, DriverKind(), WORD(m_address), m_indirect,
                                             DWORD(std::max<LONG>(m_lengthMax, 0)));
    return reinterpret_cast<LRESULT>(static_cast<CCommRequest*>(request));
}

LRESULT CDynLabelCtrl::OnRequestDone(WPARAM wParam, LPARAM)
{
    auto* request = reinterpret_cast<CCommRequest*>(wParam);
    if (!request)
        return 0;
    request->m_ownerControl = this;
    request->OnResult();
    return 1;
}

LRESULT CDynLabelCtrl::OnEngineStopped(WPARAM, LPARAM)
{
    MakeReadDue();
    if (BindingFault() != kStatusOK)
        return 0; // it read nothing, and keeps saying why
    m_status = kStatusCommError;
    FireEvent(kLabelEventCommStateChanged);
    SetText("?");
    return 0;
}

// ---- Delivery

void CDynLabelCtrl::DeliverRaw(DWORD raw, const PresentationTexts* texts)
{
    DeliverVariant(RawToVariant(raw, m_type), texts);
}

void CDynLabelCtrl::DeliverVariant(const VARIANT& delivered, const PresentationTexts* texts)
{
    if (m_readPending.load() == 1 || BindingFault() != kStatusOK)
        return;
    // Renewed even when equal: an equal value is current too.
    m_valueTick = GetTickCount64();
    ShowValue(delivered, texts, Consume(m_refreshDue));
}

void CDynLabelCtrl::ShowPutValue(const VARIANT& value)
{
    ShowValue(value, nullptr, false);
}

void CDynLabelCtrl::ShowValue(const VARIANT& delivered, const PresentationTexts* texts, bool force)
{
    if (m_status != kStatusOK) {
        FireEvent(kLabelEventCommStateChanged);
        force = true;
    }
    if (NeedsPresentation() && texts) {
        if (!m_texts) {
            m_texts = std::make_unique<PresentationTexts>();
            force = true;
        }
        *m_texts = *texts;
    }
    VARIANT value;
    VariantInit(&value);
    if (FAILED(VariantCopy(&value, &delivered)))
        return;
    NormaliseVariant(value);
    if (!force && SameTagValue(value, m_value)) {
        VariantClear(&value);
        return;
    }
    static const PresentationTexts kNoTexts;
    DisplayValue(value, m_texts ? m_texts.get() : &kNoTexts);
    VariantClear(&value);
    m_status = kStatusOK;
}

void CDynLabelCtrl::DisplayValue(const VARIANT& value, const PresentationTexts* texts)
{
    VariantClear(&m_value);
    VariantCopy(&m_value, &value);
    static const PresentationTexts kNoTexts;
    // Format 13 asks the unit's family, which only a logged-on driver connection knows.
    const DeviceTypeQuery deviceType = [] { return WORD(GetCommEngine().Logon().deviceType); };
    const CString text = FormatTagValue(deviceType, int(m_type), int(m_format), m_formatString, m_value,
                                        texts ? *texts : kNoTexts, m_needsValueText);
    // The container may answer another text by reference: it is asked outside the engine's send,
    // after what the label still has to show, and the text shown is its answer.
    RunControlStep(*this, [text](CDynLabelCtrl& label) { label.ShowValueText(text); });
}

void CDynLabelCtrl::ShowValueText(CString text)
{
    VARIANT shown;
    VariantInit(&shown);
    shown.vt = VT_BSTR;
    shown.bstrVal = BstrFromUtf8(text.Str());
    VARIANT byRef;
    VariantInit(&byRef);
    byRef.vt = VT_BYREF | VT_VARIANT;
    byRef.pvarVal = &shown;
    FireEvent(kLabelEventRequestText, {byRef});
    if (shown.vt == VT_BSTR)
        text = CString(Utf8FromBstr(shown.bstrVal).c_str());
    VariantClear(&shown);
    SetText(text);
    FireEvent(kLabelEventValueChanged);
}

void CDynLabelCtrl::ShowNoValue()
{
    SetText("?");
    if (m_status != kStatusCommError)
        FireEvent(kLabelEventCommStateChanged);
    m_status = kStatusCommError;
}

void CDynLabelCtrl::ShowPointsNowhere()
{
    SetText("?");
    if (m_status != kStatusBadAddress)
        FireEvent(kLabelEventCommStateChanged);
    m_status = kStatusBadAddress;
}

void CDynLabelCtrl::CheckStaleValue()
{
    if (m_status != kStatusOK || m_valueTick == 0 || !m_doCommunication || !m_doPolling)
        return;
    ULONGLONG before = 0;
    if (GetCommEngine().GetStaleCutoff(GetTickCount64(), before) && m_valueTick < before)
        ShowStaleValue();
}

void CDynLabelCtrl::ShowStaleValue()
{
    ShowNoValue();
}

void CDynLabelCtrl::SetText(const CString& text)
{
    // After the texts still to be shown (a value's RequestText), so that the last one stays.
    RunControlStep(*this, [text](CDynLabelCtrl& label) {
        label.m_formattedValue = text;
        if (label.m_hWnd)
            ::SetWindowTextA(label.m_hWnd, text);
        // The text appearance repaints through its window text elsewhere; here the window layer
        // repaints only what is invalidated, so every appearance is.
        label.InvalidateControl();
    });
}

// ---- Window

int CDynLabelCtrl::OnCreate(LPCREATESTRUCT create)
{
    if (COleControl::OnCreate(create) == -1)
        return -1;
    if (IsCreatedByViewer() && m_toolTip.Create(this, TTS_ALWAYSTIP)) {
        m_toolTipText = LoadResString(IDS_DYNLABEL_TOOLTIP);
        m_toolTip.AddTool(this, m_toolTipText);
        m_toolTip.Activate(TRUE);
    }
    GetCommEngine().RegisterWindow(m_hWnd);
    SetTimer(kStaleCheckTimerId, kStaleCheckMs);
    return 0;
}

void CDynLabelCtrl::OnDestroy()
{
    KillTimer(kStaleCheckTimerId);
    GetCommEngine().UnregisterWindow(m_hWnd);
    COleControl::OnDestroy();
}

void CDynLabelCtrl::OnTimer(UINT_PTR id)
{
    if (id == kStaleCheckTimerId)
        CheckStaleValue();
    else
        Default();
}

void CDynLabelCtrl::RelayToToolTip()
{
    if (!m_toolTip.m_hWnd)
        return;
    const MSG* current = GetCurrentMessage();
    RelayToolTipEvent(&m_toolTip, this, current->message, current->wParam, current->lParam);
}

bool CDynLabelCtrl::WritePermitted() const
{
    CCommEngine& engine = GetCommEngine();
    return m_writeLevel != 0 && (engine.HasPort() || engine.IsHttpMode()) &&
           engine.ReachesAccessLevel(m_writeLevel);
}

BOOL CDynLabelCtrl::OnSetCursor(CWnd* wnd, UINT hitTest, UINT message)
{
    if (IsLiveUserMode() && WritePermitted()) {
        ::SetCursor(::LoadCursorA(nullptr, IDC_HAND));
        return TRUE;
    }
    return CPellinxCtrl::OnSetCursor(wnd, hitTest, message);
}

void CDynLabelCtrl::OnLButtonDown(UINT, CPoint)
{
    Default();
    RelayToToolTip();
    CCommEngine& engine = GetCommEngine();
    // A dead container user interface takes no click: neither a write nor a beep.
    if (IsUIDead())
        return;
    // A label the operator may write, its connection closed or its stored level one no logon
    // reaches: told so before any dialog opens.
    if (m_writeLevel != 0 && IsLiveUserMode() && (ConnectionClosedFor(*this) || !WriteLevelTaken(m_writeLevel))) {
        WriteRefused(*this, m_writeLevel, EWriteAsker::Operator);
        return;
    }
    // No port to write through, none closed either: the click does nothing.
    if (!engine.HasPort() && !engine.IsHttpMode())
        return;
    if (WritePermitted())
        AskUserModification(EWriteAsker::Operator);
    else
        ::MessageBeep(0x30);
}

void CDynLabelCtrl::OnLButtonUp(UINT, CPoint)
{
    RelayToToolTip();
    Default();
    // The stock click: a page's script reacts to it.
    FireEvent(kLabelEventClick);
}

void CDynLabelCtrl::OnMouseMove(UINT, CPoint)
{
    RelayToToolTip();
    Default();
}

SLabelLook CDynLabelCtrl::MakeLook(CDC* dc)
{
    SLabelLook look;
    look.m_appearance = int(m_appearance);
    look.m_text = m_formattedValue;
    VARIANT number;
    VariantInit(&number);
    if (SUCCEEDED(VariantChangeType(&number, &m_value, 0, VT_R8)))
        look.m_value = number.dblVal;
    VariantClear(&number);
    look.m_type = int(m_type);
    look.m_format = int(m_format);
    look.m_status = int(m_status);
    look.m_minimum = m_minimum;
    look.m_maximum = m_maximum;
    look.m_backColor = TranslateColor(m_useAmbientBackColor ? AmbientBackColor() : GetBackColor());
    look.m_foreColor = TranslateColor(GetForeColor());
    look.m_colorOn = TranslateColor(m_colorOn);
    look.m_colorOff = TranslateColor(m_colorOff);
    look.m_borderWidth = m_borderWidth;
    look.m_alignment = m_alignment;
    look.m_font = SelectStockFont(dc);
    return look;
}

void CDynLabelCtrl::OnDraw(CDC* dc, const CRect& bounds, const CRect&)
{
    const int saved = dc->SaveDC();
    DrawLabel(*dc, bounds, MakeLook(dc));
    dc->RestoreDC(saved);
}

void CDynLabelCtrl::DrawBackground(CDC* dc, const CRect& bounds, const CRect&)
{
    const int saved = dc->SaveDC();
    SLabelLook look = MakeLook(dc);
    look.m_appearance = kAppearanceText;
    DrawLabel(*dc, bounds, look);
    dc->RestoreDC(saved);
}

// ---- The viewer's interfaces

void CDynLabelCtrl::GetComponentTagIds(std::vector<LONG>& ids) const
{
    if (m_tagId != 0)
        ids.push_back(LONG(m_tagId));
}

void CDynLabelCtrl::OnSetStationName(const CString& name)
{
    m_stationText = name;
    SetModifiedFlag();
}

void CDynLabelCtrl::RefreshTags()
{
    if (m_tagId == 0)
        return;
    int format = int(m_format);
    int type = int(m_type);
    LONG textLength = m_lengthMax;
    LONG address = m_address;
    ReadTagFromContainer(LONG(m_tagId), m_tagName, address, type, format, textLength);
    m_address = address;
    m_format = format;
    if (!m_indirect) {
        m_type = type;
        if (m_type == kAddressTextTag)
            m_lengthMax = textLength;
    }
    MakeReadDue();
    RecheckBinding();
}

LONG CDynLabelCtrl::FillUsedAddresses(LONG capacity, IUnknown** items)
{
    if (capacity < 1)
        return 0;
    LONG addressClass = 0;
    LONG count = 0;
    UsedAddressClassOf(DriverKind(), m_lengthMax, addressClass, count);
    items[0] = CreateUsedQuorixAddress(m_tagName, m_address, addressClass, count, m_indirect);
    return items[0] ? 1 : 0;
}
