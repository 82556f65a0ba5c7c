// Property exchange of controls: PX_ functions, the property bag and reset exchanges, and the
// control's persistence interfaces.
#include "ui/olectl.h"

#include "archive/exceptions.h"
#include "base/numbertext.h"
#include "base/trace.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

// The persistence interface parts keep the control as their outer target; the cast is unchecked,
// so outer has to be a COleControl.
COleControl* OuterOfExchange(CCmdTarget* outer)
{
    return static_cast<COleControl*>(outer);
}

// A null default, or a type outside the seven handled ones, leaves the member exactly as it was.
void StoreDefault(VARTYPE vt, void* value, const void* defaultValue)
{
    if (!defaultValue)
        return;
    switch (vt) {
    case VT_BOOL:
        *static_cast<BOOL*>(value) = *static_cast<const BOOL*>(defaultValue);
        break;
    case VT_I2:
        *static_cast<short*>(value) = *static_cast<const short*>(defaultValue);
        break;
    case VT_I4:
        *static_cast<LONG*>(value) = *static_cast<const LONG*>(defaultValue);
        break;
    case VT_UI4:
        *static_cast<ULONG*>(value) = *static_cast<const ULONG*>(defaultValue);
        break;
    case VT_R4:
        *static_cast<float*>(value) = *static_cast<const float*>(defaultValue);
        break;
    case VT_R8:
        *static_cast<double*>(value) = *static_cast<const double*>(defaultValue);
        break;
    case VT_BSTR:
        *static_cast<CString*>(value) = *static_cast<const CString*>(defaultValue);
        break;
    default:
        break;
    }
}

// A hexadecimal digit's value, -1 for another character.
int CharToDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The seven types ExchangeProp handles; blobs and fonts travel through their own exchange methods
// instead.
bool KnownType(VARTYPE vt)
{
    switch (vt) {
    case VT_BOOL:
    case VT_I2:
    case VT_I4:
    case VT_UI4:
    case VT_R4:
    case VT_R8:
    case VT_BSTR:
        return true;
    default:
        return false;
    }
}

// Loading and resetting both fall back to this: the holder builds its font from the description
// and the ambient font.
void StoreFontDefault(CFontHolder& font, const FONTDESC* defaultDesc, IFontDisp* ambient)
{
    font.InitializeFont(defaultDesc, ambient);
}

// Takes a value a bag gave (already of type vt, or as stored for VT_UI4) into the member.
bool TakeBagValue(LPCSTR name, VARTYPE vt, VARIANT& item, void* value)
{
    switch (vt) {
    case VT_BOOL:
        *static_cast<BOOL*>(value) = item.boolVal != VARIANT_FALSE;
        return true;
    case VT_I2:
        *static_cast<short*>(value) = item.iVal;
        return true;
    case VT_I4:
        *static_cast<LONG*>(value) = item.lVal;
        return true;
    case VT_UI4: {
        // Colours and flags come as longs (system colours negative) or as unsigned values: both
        // keep their bits, anything beyond 32 bits is no value.
        if (item.vt == VT_UI4 || item.vt == VT_UINT) {
            *static_cast<ULONG*>(value) = item.ulVal;
            return true;
        }
        // Any other numeric form is widened to 64 bits so that both readings fit: -1 as a long and
        // 4294967295 both give 0xFFFFFFFF, while 4294967296 or anything below INT32_MIN is
        // refused.
        VARIANT wide;
        VariantInit(&wide);
        if (FAILED(VariantChangeType(&wide, &item, 0, VT_I8)))
            return false;
        if (wide.llVal < LONGLONG(INT32_MIN) || wide.llVal > LONGLONG(UINT32_MAX))
            return false;
        *static_cast<ULONG*>(value) = ULONG(wide.llVal & 0xFFFFFFFF);
        return true;
    }
    case VT_R4:
        // NaN and infinities are refused, so ExchangeProp falls back to the default instead.
        if (!std::isfinite(item.fltVal))
            return false;
        *static_cast<float*>(value) = item.fltVal;
        return true;
    case VT_R8:
        if (!std::isfinite(item.dblVal))
            return false;
        *static_cast<double*>(value) = item.dblVal;
        return true;
    case VT_BSTR:
        // A page decides how long its parameters are.
        if (SysStringLen(item.bstrVal) * 3 > kMaxPropertyTextBytes) {
            Trace("ui", "property %s: a text of %u characters is not taken", name,
                  unsigned(SysStringLen(item.bstrVal)));
            return false;
        }
        *static_cast<CString*>(value) = CString(Utf8FromBstr(item.bstrVal).c_str());
        return true;
    default:
        return false;
    }
}

// An integer property stored as text: one decimal integer, whole, within the type's range (a
// colour or flag as a long or as an unsigned value). False for anything else.
bool TakeIntegerText(VARTYPE vt, BSTR text, void* value)
{
    long long number = 0;
    if (!ParseIntegerText(Utf8FromBstr(text), number))
        return false;
    switch (vt) {
    case VT_I2:
        // A short takes -32768 to 32767, so the text "40000" is refused.
        if (number < INT16_MIN || number > INT16_MAX)
            return false;
        *static_cast<short*>(value) = short(number);
        return true;
    case VT_I4:
        if (number < INT32_MIN || number > INT32_MAX)
            return false;
        *static_cast<LONG*>(value) = LONG(number);
        return true;
    case VT_UI4:
        // The unsigned form also accepts the signed 32-bit range: "-2147483643" stores 0x80000005,
        // the same bits a negative long colour keeps, while "4294967296" is refused.
        if (number < INT32_MIN || number > LONGLONG(UINT32_MAX))
            return false;
        *static_cast<ULONG*>(value) = ULONG(number & 0xFFFFFFFF);
        return true;
    default:
        return false;
    }
}

// Takes a value as the bag stores it into a member of type vt: an integer's text by
// TakeIntegerText, anything else changed to the type (VT_UI4 as TakeBagValue takes it).
bool TakeStoredValue(LPCSTR name, VARTYPE vt, VARIANT& stored, void* value)
{
    // Text stored for an integer is parsed here rather than by VariantChangeType, so only a whole
    // integer in range passes.
    if ((vt == VT_I2 || vt == VT_I4 || vt == VT_UI4) && stored.vt == VT_BSTR)
        return TakeIntegerText(vt, stored.bstrVal, value);
    // Other mismatches are converted in place; VT_UI4 skips this step because TakeBagValue widens
    // any numeric form itself.
    if (vt != VT_UI4 && stored.vt != vt && FAILED(VariantChangeType(&stored, &stored, 0, vt)))
        return false;
    return TakeBagValue(name, vt, stored, value);
}

void PutBagValue(VARTYPE vt, const void* value, VARIANT& item)
{
    // The tag is set first and then overridden for VT_UI4. The default branch is reached only for
    // VT_BSTR, since ExchangeProp rejects unknown types, and the caller's VariantClear frees the
    // string it allocates.
    item.vt = vt;
    switch (vt) {
    case VT_BOOL:
        item.boolVal = *static_cast<const BOOL*>(value) ? VARIANT_TRUE : VARIANT_FALSE;
        break;
    case VT_I2:
        item.iVal = *static_cast<const short*>(value);
        break;
    case VT_I4:
        item.lVal = *static_cast<const LONG*>(value);
        break;
    case VT_UI4:
        // As a long, the way pages and containers give colours.
        item.vt = VT_I4;
        // For example, 0x80000005 is written as the long -2147483643 and reads back through
        // TakeBagValue to the same bits.
        item.lVal = LONG(*static_cast<const ULONG*>(value));
        break;
    case VT_R4:
        item.fltVal = *static_cast<const float*>(value);
        break;
    case VT_R8:
        item.dblVal = *static_cast<const double*>(value);
        break;
    default:
        item.bstrVal = BstrFromUtf8(static_cast<const CString*>(value)->GetString());
        break;
    }
}

// Runs a state change of the control, turning a framework exception into a failure code: a
// container's call never sees one.
template <class F> HRESULT Guarded(const char* what, F body)
{
    // Only CException is caught; HResultFromException chooses the code the container receives, for
    // instance from the badSchema throw in ExchangeStockProps.
    try {
        return body();
    } catch (const CException& e) {
        const HRESULT hr = HResultFromException(e);
        Trace("ui", "control %s failed (0x%08X)", what, unsigned(hr));
        return hr;
    }
}

} // namespace

// ---- Exchanges ----------------------------------------------------------------------------

BOOL CPropExchange::ExchangeVersion(DWORD& version, DWORD defaultVersion, BOOL)
{
    // Loading starts from the default, so a missing _Version leaves it in place, while saving
    // writes the caller's version. Either way, m_dwVersion ends up as the version in effect.
    LONG value = LONG(m_bLoading ? defaultVersion : version);
    const LONG fallback = LONG(defaultVersion);
    const BOOL done = ExchangeProp("_Version", VT_I4, &value, &fallback);
    if (m_bLoading)
        version = DWORD(value);
    m_dwVersion = version;
    return done;
}

CPropbagPropExchange::CPropbagPropExchange(IPropertyBag* bag, IErrorLog* errorLog, BOOL loading)
    : m_bag(bag), m_errorLog(errorLog)
{
    m_bLoading = loading;
}

BOOL CPropbagPropExchange::ExchangeProp(LPCSTR name, VARTYPE vt, void* value, const void* defaultValue)
{
    // A null bag, name or member, or a type KnownType refuses, returns before anything is
    // allocated, and the member is not touched, not even with its default.
    if (!m_bag || !name || !value || !KnownType(vt))
        return FALSE;
    BSTR wideName = BstrFromUtf8(name);
    if (!wideName)
        return FALSE;
    VARIANT item;
    VariantInit(&item);
    BOOL done = FALSE;
    // Reset on every call, so it describes only this property.
    m_lastPropRefused = FALSE;
    if (m_bLoading) {
        // As stored: a text is read here by the type's rules, not changed by the bag.
        item.vt = VT_EMPTY;
        const HRESULT read = m_bag->Read(wideName, &item, m_errorLog);
        if (SUCCEEDED(read))
            done = TakeStoredValue(name, vt, item, value);
        // E_INVALIDARG: the bag has no such value.
        if (!done && read != E_INVALIDARG) {
            // A value that exists but cannot be taken, or a read that failed, is noted against the
            // bag; an absent value is not, since falling back to the default is normal.
            m_lastPropRefused = TRUE;
            NoteBagValueRefused(m_bag, wideName);
            Trace("ui", "property %s: the value stored is none of its type", name);
        }
        // Without a default, the member keeps whatever it held before the call.
        if (!done)
            StoreDefault(vt, value, defaultValue);
    } else {
        PutBagValue(vt, value, item);
        done = SUCCEEDED(m_bag->Write(wideName, &item));
    }
    // Frees a string the bag returned or one PutBagValue made.
    VariantClear(&item);
    SysFreeString(wideName);
    return done;
}

BOOL CPropbagPropExchange::ExchangeBlobProp(LPCSTR name, std::vector<BYTE>& value,
                                            const std::vector<BYTE>* defaultValue)
{
    // Saving emits upper-case digits; loading accepts either case through CharToDigit.
    static const char kDigits[] = "0123456789ABCDEF";
    if (m_bLoading) {
        CString text;
        if (ExchangeProp(name, VT_BSTR, &text, nullptr)) {
            const std::string_view digits(text.GetString());
            std::vector<BYTE> bytes;
            // Two digits make one byte: {0x1F, 0xA0} is saved as "1FA0", and "1fa0" loads back to
            // it. An odd length, or more than kMaxPropertyBlobBytes bytes, fails; an empty text
            // gives an empty vector and TRUE.
            bool good = digits.size() % 2 == 0 && digits.size() / 2 <= kMaxPropertyBlobBytes;
            for (size_t i = 0; good && i < digits.size(); i += 2) {
                const int high = CharToDigit(digits[i]);
                const int low = CharToDigit(digits[i + 1]);
                good = high >= 0 && low >= 0;
                // When a pair is bad, the byte pushed here is never used, because good ends the
                // loop and bytes is dropped.
                bytes.push_back(BYTE(high << 4 | low));
            }
            if (good) {
                value = std::move(bytes);
                return TRUE;
            }
            Trace("ui", "property %s: no hexadecimal bytes", name);
        }
        // A missing, refused or malformed text yields the default (empty when there is none) and
        // FALSE.
        value = defaultValue ? *defaultValue : std::vector<BYTE>();
        return FALSE;
    }
    // An oversized blob is not written at all, which matches the limit applied on load.
    if (value.size() > kMaxPropertyBlobBytes)
        return FALSE;
    std::string digits;
    digits.reserve(value.size() * 2);
    for (BYTE b : value) {
        digits += kDigits[b >> 4];
        digits += kDigits[b & 15];
    }
    CString text(digits.c_str());
    return ExchangeProp(name, VT_BSTR, &text, nullptr);
}

BOOL CPropbagPropExchange::ExchangeFontProp(LPCSTR name, CFontHolder& font, const FONTDESC* defaultDesc,
                                            IFontDisp* ambient)
{
    if (!m_bag || !name)
        return FALSE;
    BSTR wideName = BstrFromUtf8(name);
    if (!wideName)
        return FALSE;
    VARIANT item;
    VariantInit(&item);
    BOOL done = FALSE;
    if (m_bLoading) {
        // Only a non-null dispatch the holder accepts counts as loaded; anything else builds the
        // font from defaultDesc and ambient.
        item.vt = VT_DISPATCH;
        if (SUCCEEDED(m_bag->Read(wideName, &item, m_errorLog)) && item.vt == VT_DISPATCH && item.pdispVal)
            done = font.SetFont(item.pdispVal);
        if (!done)
            StoreFontDefault(font, defaultDesc, ambient);
    } else if (IFontDisp* dispatch = font.GetFontDispatch()) {
        item.vt = VT_DISPATCH;
        item.pdispVal = dispatch;
        done = SUCCEEDED(m_bag->Write(wideName, &item));
    }
    VariantClear(&item);
    SysFreeString(wideName);
    return done;
}

// Exchanges without blob support still leave the default in value on load, so the member has a
// defined state, and always report FALSE.
BOOL CPropExchange::ExchangeBlobProp(LPCSTR, std::vector<BYTE>& value, const std::vector<BYTE>* defaultValue)
{
    if (m_bLoading)
        value = defaultValue ? *defaultValue : std::vector<BYTE>();
    return FALSE;
}

BOOL CPropExchange::ExchangeFontProp(LPCSTR, CFontHolder& font, const FONTDESC* defaultDesc,
                                     IFontDisp* ambient)
{
    if (m_bLoading)
        StoreFontDefault(font, defaultDesc, ambient);
    return FALSE;
}

// A reset reports success only when a default exists; without one, the member is left unchanged.
BOOL CResetPropExchange::ExchangeProp(LPCSTR, VARTYPE vt, void* value, const void* defaultValue)
{
    StoreDefault(vt, value, defaultValue);
    return defaultValue != nullptr;
}

BOOL CResetPropExchange::ExchangeBlobProp(LPCSTR, std::vector<BYTE>& value,
                                          const std::vector<BYTE>* defaultValue)
{
    // A null default resets the blob to empty; blob and font resets always report TRUE.
    value = defaultValue ? *defaultValue : std::vector<BYTE>();
    return TRUE;
}

BOOL CResetPropExchange::ExchangeFontProp(LPCSTR, CFontHolder& font, const FONTDESC* defaultDesc,
                                          IFontDisp* ambient)
{
    StoreFontDefault(font, defaultDesc, ambient);
    return TRUE;
}

// Each PX_ pair forwards the VARTYPE of its C++ type. The overload without a default passes null,
// so a failed load or a reset leaves the member as it was.
BOOL PX_Bool(CPropExchange* px, LPCSTR name, BOOL& value)
{
    return px->ExchangeProp(name, VT_BOOL, &value, nullptr);
}

BOOL PX_Bool(CPropExchange* px, LPCSTR name, BOOL& value, BOOL defaultValue)
{
    return px->ExchangeProp(name, VT_BOOL, &value, &defaultValue);
}

BOOL PX_Long(CPropExchange* px, LPCSTR name, LONG& value)
{
    return px->ExchangeProp(name, VT_I4, &value, nullptr);
}

BOOL PX_Long(CPropExchange* px, LPCSTR name, LONG& value, LONG defaultValue)
{
    return px->ExchangeProp(name, VT_I4, &value, &defaultValue);
}

BOOL PX_String(CPropExchange* px, LPCSTR name, CString& value)
{
    return px->ExchangeProp(name, VT_BSTR, &value, nullptr);
}

BOOL PX_String(CPropExchange* px, LPCSTR name, CString& value, const CString& defaultValue)
{
    return px->ExchangeProp(name, VT_BSTR, &value, &defaultValue);
}

BOOL PX_Short(CPropExchange* px, LPCSTR name, short& value)
{
    return px->ExchangeProp(name, VT_I2, &value, nullptr);
}

BOOL PX_Short(CPropExchange* px, LPCSTR name, short& value, short defaultValue)
{
    return px->ExchangeProp(name, VT_I2, &value, &defaultValue);
}

BOOL PX_ULong(CPropExchange* px, LPCSTR name, ULONG& value)
{
    return px->ExchangeProp(name, VT_UI4, &value, nullptr);
}

BOOL PX_ULong(CPropExchange* px, LPCSTR name, ULONG& value, ULONG defaultValue)
{
    return px->ExchangeProp(name, VT_UI4, &value, &defaultValue);
}

// Colours travel as VT_UI4 like PX_ULong, so they share the signed and unsigned rules of
// TakeBagValue and TakeIntegerText.
BOOL PX_Color(CPropExchange* px, LPCSTR name, OLE_COLOR& value)
{
    return px->ExchangeProp(name, VT_UI4, &value, nullptr);
}

BOOL PX_Color(CPropExchange* px, LPCSTR name, OLE_COLOR& value, OLE_COLOR defaultValue)
{
    return px->ExchangeProp(name, VT_UI4, &value, &defaultValue);
}

BOOL PX_Float(CPropExchange* px, LPCSTR name, float& value)
{
    return px->ExchangeProp(name, VT_R4, &value, nullptr);
}

BOOL PX_Float(CPropExchange* px, LPCSTR name, float& value, float defaultValue)
{
    return px->ExchangeProp(name, VT_R4, &value, &defaultValue);
}

BOOL PX_Double(CPropExchange* px, LPCSTR name, double& value)
{
    return px->ExchangeProp(name, VT_R8, &value, nullptr);
}

BOOL PX_Double(CPropExchange* px, LPCSTR name, double& value, double defaultValue)
{
    return px->ExchangeProp(name, VT_R8, &value, &defaultValue);
}

BOOL PX_Blob(CPropExchange* px, LPCSTR name, std::vector<BYTE>& value, const std::vector<BYTE>* defaultValue)
{
    return px->ExchangeBlobProp(name, value, defaultValue);
}

BOOL PX_Font(CPropExchange* px, LPCSTR name, CFontHolder& font, const FONTDESC* defaultDesc,
             IFontDisp* ambient)
{
    return px->ExchangeFontProp(name, font, defaultDesc, ambient);
}

// ---- The control's state ------------------------------------------------------------------

void COleControl::DoPropExchange(CPropExchange* px)
{
    // In a sequential exchange, values come back in the order they were written, so this order has
    // to be the same for load and save.
    ExchangeExtent(px);
    ExchangeStockProps(px);
}

namespace {

// Extents are kept in pixels of the screen (96 per inch) and saved in HIMETRIC (0.01 mm).
LONG PixelsToHimetric(int pixels)
{
    // Adding half of 96 rounds to the nearest unit: 100 pixels give (254000 + 48) / 96 = 2646.
    return LONG((LONGLONG(pixels) * 2540 + 48) / 96);
}

int HimetricToPixels(LONG himetric)
{
    // Adding half of 2540 rounds back: 2646 HIMETRIC give (254016 + 1270) / 2540 = 100 pixels, so
    // values round-trip.
    return int((LONGLONG(himetric) * 96 + 1270) / 2540);
}

constexpr int kMaxExtentPixels = 32767;

} // namespace

void COleControl::ExchangeExtent(CPropExchange* px)
{
    int cx = m_cxExtent;
    int cy = m_cyExtent;
    // Saving a live window records its actual size rather than the stored fields.
    if (m_hWnd && !px->IsLoading())
        GetControlSize(&cx, &cy);
    LONG x = PixelsToHimetric(cx);
    LONG y = PixelsToHimetric(cy);
    // The defaults equal the current extent, so a missing value loads back unchanged.
    const LONG defaultX = x;
    const LONG defaultY = y;
    PX_Long(px, "_ExtentX", x, defaultX);
    PX_Long(px, "_ExtentY", y, defaultY);
    if (!px->IsLoading())
        return;
    const int loadedX = HimetricToPixels(x);
    const int loadedY = HimetricToPixels(y);
    // A negative or oversized pair is refused as a whole: neither field changes, even when the
    // other value was fine.
    if (x < 0 || y < 0 || loadedX > kMaxExtentPixels || loadedY > kMaxExtentPixels) {
        Trace("ui", "control extent %ld x %ld is not taken", long(x), long(y));
        return;
    }
    m_cxExtent = loadedX;
    m_cyExtent = loadedY;
}

void COleControl::ExchangeStockProps(CPropExchange* px)
{
    // The mask is saved so that an ordered load knows which stock values follow it.
    LONG held = LONG(m_dwStockProps);
    PX_Long(px, "_StockProps", held, LONG(m_dwStockProps));
    // By name, every stock property the control keeps is looked for; in order, exactly those
    // the state holds follow, and one the control does not keep is read and dropped.
    DWORD present = m_dwStockProps;
    // Only ordered loads trust the saved mask. Bits outside STOCKPROP_ALL throw, and Guarded turns
    // that into a failure code on LoadBag's path.
    if (px->IsSequential() && px->IsLoading()) {
        present = DWORD(held);
        if (present & ~STOCKPROP_ALL)
            AfxThrowArchiveException(CArchiveException::badSchema);
    }
    const bool loading = px->IsLoading();
    if (present & STOCKPROP_BACKCOLOR) {
        OLE_COLOR color = m_clrBackColor;
        PX_Color(px, "BackColor", color, AmbientBackColor());
        // The value is assigned only if the control keeps BackColor; otherwise it was read just to
        // keep the sequence aligned.
        if (loading && (m_dwStockProps & STOCKPROP_BACKCOLOR))
            m_clrBackColor = color;
    } else if (loading && (m_dwStockProps & STOCKPROP_BACKCOLOR)) {
        m_clrBackColor = AmbientBackColor();
    }
    if (present & STOCKPROP_FORECOLOR) {
        OLE_COLOR color = m_clrForeColor;
        PX_Color(px, "ForeColor", color, AmbientForeColor());
        if (loading && (m_dwStockProps & STOCKPROP_FORECOLOR))
            m_clrForeColor = color;
    } else if (loading && (m_dwStockProps & STOCKPROP_FORECOLOR)) {
        m_clrForeColor = AmbientForeColor();
    }
    // The ambient font is fetched only when either mask involves the font, and the reference is
    // released at the end.
    IFontDisp* ambient = (present | m_dwStockProps) & STOCKPROP_FONT ? AmbientFont() : nullptr;
    if (present & STOCKPROP_FONT) {
        // A save needs a font to write, so one is built from the ambient font first.
        if (!loading && !m_font.GetFont())
            m_font.InitializeFont(nullptr, ambient);
        if (m_dwStockProps & STOCKPROP_FONT) {
            PX_Font(px, "Font", m_font, nullptr, ambient);
        } else {
            // A temporary holder takes a font the control does not keep, so the read advances
            // without touching m_font.
            CFontHolder dropped;
            PX_Font(px, "Font", dropped, nullptr, ambient);
        }
    } else if (loading && (m_dwStockProps & STOCKPROP_FONT)) {
        m_font.InitializeFont(nullptr, ambient);
    }
    if (ambient)
        ambient->Release();
}

BOOL COleControl::ExchangeVersion(CPropExchange* px, DWORD versionDefault, BOOL convert)
{
    // The version starts at the default, so a save writes the default; the loaded number is kept
    // by the exchange, not returned here.
    DWORD version = versionDefault;
    return px->ExchangeVersion(version, versionDefault, convert);
}

void COleControl::OnResetState()
{
    // A reset exchange writes each property's default through the same DoPropExchange path used
    // for loading and saving.
    CResetPropExchange px;
    DoPropExchange(&px);
}

HRESULT COleControl::InitNewState()
{
    return Guarded("reset", [&] {
        // InitNew is accepted only once; a control that is already initialised gets E_UNEXPECTED.
        if (m_bInitialized)
            return E_UNEXPECTED;
        OnResetState();
        m_bInitialized = TRUE;
        SetModifiedFlag(FALSE);
        return S_OK;
    });
}

HRESULT COleControl::LoadBag(IPropertyBag* bag, IErrorLog* errorLog)
{
    if (!bag)
        return E_POINTER;
    return Guarded("load", [&] {
        // Loading shows in the ready state before any property is taken.
        InternalSetReadyState(READYSTATE_LOADING);
        CPropbagPropExchange px(bag, errorLog, TRUE);
        DoPropExchange(&px);
        m_bInitialized = TRUE;
        // The control is marked initialised and clean even when some properties fell back to
        // defaults, since those failures do not throw.
        SetModifiedFlag(FALSE);
        return S_OK;
    });
}

HRESULT COleControl::SaveBag(IPropertyBag* bag, BOOL clearDirty)
{
    if (!bag)
        return E_POINTER;
    return Guarded("save", [&] {
        CPropbagPropExchange px(bag, nullptr, FALSE);
        DoPropExchange(&px);
        // The dirty flag is cleared only on request, and only after the whole exchange ran without
        // an exception.
        if (clearDirty)
            SetModifiedFlag(FALSE);
        return S_OK;
    });
}

namespace {

HRESULT ClassIdOf(CCmdTarget* outer, CLSID* clsid)
{
    if (!clsid)
        return E_POINTER;
    return OuterOfExchange(outer)->GetClassID(clsid);
}

HRESULT DirtyAnswer(CCmdTarget* outer)
{
    // S_OK means dirty and S_FALSE means clean, as IsDirty expects.
    return OuterOfExchange(outer)->IsModified() ? S_OK : S_FALSE;
}

} // namespace

// Every persistence interface forwards to the same control, so class ID, dirty state and
// initialisation are shared among them.
HRESULT COleControl::XPersistPropertyBag::GetClassID(CLSID* clsid)
{
    return ClassIdOf(m_outer, clsid);
}

HRESULT COleControl::XPersistPropertyBag::InitNew()
{
    return OuterOfExchange(m_outer)->InitNewState();
}

HRESULT COleControl::XPersistPropertyBag::Load(IPropertyBag* bag, IErrorLog* errorLog)
{
    return OuterOfExchange(m_outer)->LoadBag(bag, errorLog);
}

// The third argument is ignored.
HRESULT COleControl::XPersistPropertyBag::Save(IPropertyBag* bag, BOOL clearDirty, BOOL)
{
    return OuterOfExchange(m_outer)->SaveBag(bag, clearDirty);
}

// The stream, memory and storage forms load and save in olestream.cpp.

HRESULT COleControl::XPersistStreamInit::GetClassID(CLSID* clsid)
{
    return ClassIdOf(m_outer, clsid);
}

HRESULT COleControl::XPersistStreamInit::IsDirty()
{
    return DirtyAnswer(m_outer);
}

HRESULT COleControl::XPersistStreamInit::InitNew()
{
    return OuterOfExchange(m_outer)->InitNewState();
}

HRESULT COleControl::XPersistMemory::GetClassID(CLSID* clsid)
{
    return ClassIdOf(m_outer, clsid);
}

HRESULT COleControl::XPersistMemory::IsDirty()
{
    return DirtyAnswer(m_outer);
}

HRESULT COleControl::XPersistMemory::InitNew()
{
    return OuterOfExchange(m_outer)->InitNewState();
}

HRESULT COleControl::XPersistStorage::GetClassID(CLSID* clsid)
{
    return ClassIdOf(m_outer, clsid);
}

HRESULT COleControl::XPersistStorage::IsDirty()
{
    return DirtyAnswer(m_outer);
}

HRESULT COleControl::XPersistStorage::InitNew(IStorage*)
{
    // The storage is ignored; initialisation is the same as for the other forms.
    return OuterOfExchange(m_outer)->InitNewState();
}
