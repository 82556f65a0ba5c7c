// The label's dispatch interface: its properties, their checks and what a change sets off (a
// read of the new binding, a repaint), and the used address it reports to the viewer.
#include "value/dynlabelctrl.h"

#include "framework/containerservices.h"
#include "framework/engine.h"
#include "value/valueaddress.h"
#include "value/valueconvert.h"
#include "value/writelevel.h"

#include "com/quorixdata.h"
#include "resstring.h"

#include "base/trace.h"
#include "com/bstr.h"
#include "com/unknwn.h"
#include "gdi/wingdi.h"

#include <algorithm>

namespace {

// Exposes the label control's properties and methods through a dispatch table, whose puts check
// the new value where a rule applies, store it, and then, as the property needs, mark a read due,
// recheck the binding, repaint or flag the control modified. A tag-name put resolves the name
// against the station file and the container, then drives the address and type puts before one
// final binding recheck. Indirect binding and the engineer format are kept apart by the format and
// indirect puts. A small COM object built by CreateUsedQuorixAddress reports the label's used
// address to the viewer, its class and count taken from UsedAddressClassOf.
enum : DISPID {
    kLabelDispValue = 13,
    kLabelDispAddress = 1,
    kLabelDispType = 2,
    kLabelDispFormat = 3,
    kLabelDispFormatString = 4,
    kLabelDispDispLevelReq = 5,
    kLabelDispWriteLevelReq = 6,
    kLabelDispWritePrompt = 7,
    kLabelDispCheckRange = 8,
    kLabelDispRangeMin = 9,
    kLabelDispRangeMax = 10,
    kLabelDispIndirect = 11,
    kLabelDispDoPolling = 12,
    kLabelDispStatus = 14,
    kLabelDispUserModification = 15,
    kLabelDispStationFile = 16,
    kLabelDispTagName = 17,
    kLabelDispAppearance = 19,
    kLabelDispMinimum = 20,
    kLabelDispMaximum = 21,
    kLabelDispColorOn = 22,
    kLabelDispColorOff = 24,
    kLabelDispDoCommunication = 25,
    kLabelDispCheckLength = 27,
    kLabelDispLengthMax = 28,
    kLabelDispFormattedValue = 29,
    kLabelDispAlignment = 200,
    kLabelDispBorderWidth = 201,
};

// OLE system colours: the button face and its text.
constexpr OLE_COLOR kSystemButtonFace = 0x80000000 | COLOR_BTNFACE;
constexpr OLE_COLOR kSystemButtonText = 0x80000000 | COLOR_BTNTEXT;

// Converts a BSTR into the label's narrow text by way of its UTF-8 form.
CString LabelTextOf(BSTR value)
{
    return CString(Utf8FromBstr(value).c_str());
}

// Hands the text out as a new BSTR built from its UTF-8 form and writes through value without a
// null test, so the used-address getters test for null before calling it.
HRESULT GiveLabelText(const CString& text, BSTR* value)
{
    *value = BstrFromUtf8(text.Str());
    return S_OK;
}

// A used address as the viewer lists it for its form.
class CUsedQuorixAddress : public CComObjectRoot<UsedQuorixData::IUsedAddress>
{
public:
    // Stores the reported fields as given; every getter below only reads them back.
    CUsedQuorixAddress(const CString& tagName, LONG address, LONG addressClass, LONG count, BOOL indirect)
        : m_tagName(tagName), m_address(address), m_class(addressClass), m_count(count), m_indirect(indirect)
    {
    }
    // The tag name is reported as the second text, while the station text is always an empty
    // string.
    HRESULT GetSecondText(BSTR* text) override { return text ? GiveLabelText(m_tagName, text) : E_POINTER; }
    // Reports a fixed -1, as GetValue5 reports a fixed 0, whatever the label is bound to.
    HRESULT GetValue6(LONG* value) override { return Give(value, -1); }
    HRESULT GetStationText(BSTR* text) override { return text ? GiveLabelText(CString(), text) : E_POINTER; }
    HRESULT GetAddress(LONG* address) override { return Give(address, m_address); }
    HRESULT GetValue2(LONG* value) override { return Give(value, m_class); }
    HRESULT GetCount(LONG* count) override { return Give(count, m_count); }
    // Any nonzero BOOL stored as indirect is reported as exactly 1, anything else as 0.
    HRESULT GetValue4(LONG* value) override { return Give(value, m_indirect ? 1 : 0); }
    HRESULT GetValue5(LONG* value) override { return Give(value, 0); }

private:
    // Shared null test for each LONG getter: E_POINTER when out is null, otherwise the value is
    // written and S_OK returned.
    static HRESULT Give(LONG* out, LONG value)
    {
        if (!out)
            return E_POINTER;
        *out = value;
        return S_OK;
    }
    CString m_tagName;
    LONG m_address;
    LONG m_class;
    LONG m_count;
    BOOL m_indirect;
};

} // namespace

// Builds a used-address object and hands it out through QueryInterface for IUnknown, so the caller
// receives whatever that query yields, and null if it fails.
IUnknown* CreateUsedQuorixAddress(const CString& tagName, LONG address, LONG addressClass, LONG count,
                                  BOOL indirect)
{
    auto* used = new CUsedQuorixAddress(tagName, address, addressClass, count, indirect);
    IUnknown* result = nullptr;
    used->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&result));
    return result;
}

// Maps a binding kind to the class and count reported for it: any kind other than 253 and 254
// reports itself with a count of 1, both 253 and 254 report class 1, and 254 takes lengthMax as
// its count. For kind 254 and lengthMax 20 the result is class 1, count 20; for kind 3 it is class
// 3, count 1.
void UsedAddressClassOf(DWORD kind, LONG lengthMax, LONG& addressClass, LONG& count)
{
    addressClass = LONG(kind);
    count = 1;
    if (kind == 253) {
        addressClass = 1;
    } else if (kind == 254) {
        addressClass = 1;
        count = lengthMax;
    }
}

// Appends the label's members to parts ahead of the base control's, which
// CPellinxCtrl::GetDispatchMap adds after them. Value answers to both DISPID_VALUE and its own ID
// with the same getter and setter. Member entries read and write the field directly and name
// OnModified as their notification, while Status and FormattedValue refuse puts.
void CDynLabelCtrl::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    using T = CDynLabelCtrl;
    // Static, so the table is built once on the first call and shared by every label.
    static const CDispatchMember s_members[] = {
        DispGet<T, &T::GetValueProperty>("Value", DISPID_VALUE),
        DispPut<T, &T::SetValueProperty>("Value", DISPID_VALUE),
        DispGet<T, &T::GetValueProperty>("Value", kLabelDispValue),
        DispPut<T, &T::SetValueProperty>("Value", kLabelDispValue),
        DispGet<T, &T::GetAddress>("Address", kLabelDispAddress),
        DispPut<T, &T::SetAddress>("Address", kLabelDispAddress),
        DispGet<T, &T::GetType>("Type", kLabelDispType),
        DispPut<T, &T::SetType>("Type", kLabelDispType),
        DispGet<T, &T::GetFormat>("Format", kLabelDispFormat),
        DispPut<T, &T::SetFormat>("Format", kLabelDispFormat),
        DispGet<T, &T::GetFormatString>("FormatString", kLabelDispFormatString),
        DispPut<T, &T::SetFormatString>("FormatString", kLabelDispFormatString),
        DispMemberGet<T, &T::m_displayLevel>("DispLevelReq", kLabelDispDispLevelReq),
        DispMemberPut<T, &T::m_displayLevel, &T::OnModified>("DispLevelReq", kLabelDispDispLevelReq),
        DispMemberGet<T, &T::m_writeLevel>("WriteLevelReq", kLabelDispWriteLevelReq),
        DispPut<T, &T::SetWriteLevelProperty>("WriteLevelReq", kLabelDispWriteLevelReq),
        DispMemberGet<T, &T::m_writePrompt>("WritePrompt", kLabelDispWritePrompt),
        DispMemberPut<T, &T::m_writePrompt, &T::OnModified>("WritePrompt", kLabelDispWritePrompt),
        DispMemberGet<T, &T::m_checkRange, VT_BOOL>("CheckRange", kLabelDispCheckRange),
        DispMemberPut<T, &T::m_checkRange, &T::OnModified, VT_BOOL>("CheckRange", kLabelDispCheckRange),
        DispMemberGet<T, &T::m_rangeMin>("RangeMin", kLabelDispRangeMin),
        DispMemberPut<T, &T::m_rangeMin, &T::OnModified>("RangeMin", kLabelDispRangeMin),
        DispMemberGet<T, &T::m_rangeMax>("RangeMax", kLabelDispRangeMax),
        DispMemberPut<T, &T::m_rangeMax, &T::OnModified>("RangeMax", kLabelDispRangeMax),
        DispGet<T, &T::GetIndirect>("Indirect", kLabelDispIndirect, VT_BOOL),
        DispPut<T, &T::SetIndirect>("Indirect", kLabelDispIndirect, VT_BOOL),
        DispMemberGet<T, &T::m_doPolling, VT_BOOL>("DoPolling", kLabelDispDoPolling),
        DispMemberPut<T, &T::m_doPolling, &T::OnModified, VT_BOOL>("DoPolling", kLabelDispDoPolling),
        DispGet<T, &T::GetStatus>("Status", kLabelDispStatus),
        DispPutNotSupported("Status", kLabelDispStatus),
        DispMethod<T, &T::UserModification>("UserModification", kLabelDispUserModification),
        DispGet<T, &T::GetStationFile>("StationFile", kLabelDispStationFile),
        DispPut<T, &T::SetStationFile>("StationFile", kLabelDispStationFile),
        DispGet<T, &T::GetTagName>("TagName", kLabelDispTagName),
        DispPut<T, &T::SetTagName>("TagName", kLabelDispTagName),
        DispGet<T, &T::GetAppearanceProperty>("Appearance", kLabelDispAppearance),
        DispPut<T, &T::SetAppearanceProperty>("Appearance", kLabelDispAppearance),
        DispMemberGet<T, &T::m_minimum>("Minimum", kLabelDispMinimum),
        DispMemberPut<T, &T::m_minimum, &T::OnModified>("Minimum", kLabelDispMinimum),
        DispMemberGet<T, &T::m_maximum>("Maximum", kLabelDispMaximum),
        DispMemberPut<T, &T::m_maximum, &T::OnModified>("Maximum", kLabelDispMaximum),
        DispGet<T, &T::GetColorOnProperty>("ColorOn", kLabelDispColorOn),
        DispPut<T, &T::SetColorOnProperty>("ColorOn", kLabelDispColorOn),
        DispGet<T, &T::GetColorOffProperty>("ColorOff", kLabelDispColorOff),
        DispPut<T, &T::SetColorOffProperty>("ColorOff", kLabelDispColorOff),
        DispMemberGet<T, &T::m_doCommunication, VT_BOOL>("DoCommunication", kLabelDispDoCommunication),
        DispMemberPut<T, &T::m_doCommunication, &T::OnModified, VT_BOOL>("DoCommunication",
                                                                         kLabelDispDoCommunication),
        DispMemberGet<T, &T::m_checkLength, VT_BOOL>("CheckLength", kLabelDispCheckLength),
        DispMemberPut<T, &T::m_checkLength, &T::OnModified, VT_BOOL>("CheckLength", kLabelDispCheckLength),
        DispGet<T, &T::GetLengthMaxProperty>("LengthMax", kLabelDispLengthMax),
        DispPut<T, &T::SetLengthMaxProperty>("LengthMax", kLabelDispLengthMax),
        DispGet<T, &T::GetFormattedValueProperty>("FormattedValue", kLabelDispFormattedValue),
        DispPutNotSupported("FormattedValue", kLabelDispFormattedValue),
        DispGet<T, &T::GetAlignmentProperty>("Alignment", kLabelDispAlignment),
        DispPut<T, &T::SetAlignmentProperty>("Alignment", kLabelDispAlignment),
        DispGet<T, &T::GetBorderWidthProperty>("BorderWidth", kLabelDispBorderWidth),
        DispPut<T, &T::SetBorderWidthProperty>("BorderWidth", kLabelDispBorderWidth),
        DispGet<T, &T::GetLabelBackColor>("BackColor", DISPID_BACKCOLOR),
        DispPut<T, &T::SetLabelBackColor>("BackColor", DISPID_BACKCOLOR),
        DispGet<T, &T::GetLabelForeColor>("ForeColor", DISPID_FORECOLOR),
        DispPut<T, &T::SetLabelForeColor>("ForeColor", DISPID_FORECOLOR),
        DispMethod<T, &T::AboutBox>("AboutBox", DISPID_ABOUTBOX),
    };
    parts.push_back(DispatchMapPart<T>(s_members));
    CPellinxCtrl::GetDispatchMap(parts);
}

// VariantCopy clears the destination before copying, so value must hold an initialised variant;
// the caller owns the copy it receives.
HRESULT CDynLabelCtrl::GetValueProperty(VARIANT* value)
{
    return VariantCopy(value, &m_value);
}

HRESULT CDynLabelCtrl::AboutBox()
{
    ShowAboutBox(IDS_DYNLABEL_TYPENAME, IDB_DYNLABEL);
    return S_OK;
}

HRESULT CDynLabelCtrl::GetAddress(LONG* value)
{
    *value = m_address;
    return S_OK;
}

// Takes only a register address. An unchanged address still rebinds when the stored name was left
// unresolved or the tag came from the viewer alone, so putting the same address again clears both
// flags and rechecks the binding.
HRESULT CDynLabelCtrl::SetAddress(LONG value)
{
    // A register; the unbound -1 only comes stored (a put would leave the label reading nothing
    // while it kept the tag it was bound to).
    if (ClassifyValueAddress(value) != EValueAddress::Register)
        return CTL_E_INVALIDPROPERTYVALUE;
    // A good address mends a stored name the station file did not give.
    if (value != m_address || m_nameUnresolved || m_viewerTagAlone) {
        m_nameUnresolved = false;
        m_viewerTagAlone = false;
        m_address = value;
        MakeReadDue();
        RecheckBinding();
        SetModifiedFlag();
    }
    return S_OK;
}

HRESULT CDynLabelCtrl::GetType(LONG* value)
{
    *value = m_type;
    return S_OK;
}

// Takes types 0 to 12 and ignores a put of the type already held. A wide-string type is stored as
// a word with the wide-string format, so GetType then reports the word type; for example, a put of
// kAddressWideString while the type is Int leaves m_type kAddressWord and m_format
// kFormatStringWide. The held value is converted to the new type before the binding is rechecked.
HRESULT CDynLabelCtrl::SetType(LONG value)
{
    if (value < 0 || value > 12)
        return CTL_E_INVALIDPROPERTYVALUE;
    if (value == m_type)
        return S_OK;
    if (value == kAddressWideString) {
        m_type = kAddressWord;
        m_format = kFormatStringWide;
    } else {
        m_type = value;
    }
    MakeReadDue();
    ConvertValueToType();
    RecheckBinding();
    SetModifiedFlag();
    return S_OK;
}

// Converts the held value in place to the variant type the label's type asks for, or to a string
// under the wide-string format. An empty value, or one already of that type, is left alone, and
// one that does not convert is cleared to empty: a VT_I4 of 5 under kAddressFloat becomes VT_R4
// 5.0, while a VT_BSTR "abc" under Int fails and is cleared.
void CDynLabelCtrl::ConvertValueToType()
{
    // The type asked for, before a wide string became a word of format 10.
    const VARTYPE target = m_format == kFormatStringWide ? VARTYPE(VT_BSTR) : [this] {
        switch (m_type) {
        case kAddressDigital:
            return VARTYPE(VT_BOOL);
        case kAddressFloat:
            return VARTYPE(VT_R4);
        case kAddressString:
        case kAddressTextTag:
            return VARTYPE(VT_BSTR);
        case kAddressSignedByte:
            return VARTYPE(VT_I1);
        case kAddressDWord:
        case kAddressBoolOrText:
            return VARTYPE(VT_R8);
        // Byte, Int, Word, Long, Choice and any other type hold a 32-bit integer.
        default:
            return VARTYPE(VT_I4);
        }
    }();
    if (m_value.vt == VT_EMPTY || m_value.vt == target)
        return;
    // Source and destination are the same variant, which VariantChangeType accepts for an in-place
    // conversion.
    if (FAILED(VariantChangeType(&m_value, &m_value, 0, target)))
        VariantClear(&m_value);
}

HRESULT CDynLabelCtrl::GetFormat(LONG* value)
{
    *value = m_format;
    return S_OK;
}

// Stores any format without a range test and ignores a put of the format already held. The
// colour-spot format is stored as custom with an empty format string and switches the appearance
// to colour spot. Choosing the engineer format turns indirect binding off, and a change into or
// out of it re-applies the tag name so address, type and length are resolved again from the
// station file.
HRESULT CDynLabelCtrl::SetFormat(LONG value)
{
    if (value == m_format)
        return S_OK;
    const LONG old = m_format;
    if (value == kFormatColorSpot) {
        m_format = kFormatCustom;
        m_formatString.Empty();
        m_appearance = kAppearanceColorSpot;
    } else {
        m_format = value;
    }
    if (m_format == kFormatEngineer)
        m_indirect = FALSE;
    // Compared against the format held before this put, so leaving the engineer format rebinds
    // just as entering it does.
    if ((old == kFormatEngineer || m_format == kFormatEngineer) && !m_tagName.IsEmpty()) {
        try {
            ApplyTagName(m_tagName);
        } catch (CException& e) {
            Trace("pellinx", "label: the tag %s is not bound anew: %s", m_tagName.GetString(),
                  e.GetErrorText().GetString());
        }
    }
    // Recomputed on every format change: value text is wanted only by a control the viewer
    // created, showing the default or value-unit format.
    m_needsValueText = IsCreatedByViewer() && (m_format == kFormatDefault || m_format == kFormatValueUnit);
    MakeReadDue();
    RecheckBinding();
    SetModifiedFlag();
    return S_OK;
}

HRESULT CDynLabelCtrl::GetFormatString(BSTR* value)
{
    return GiveLabelText(m_formatString, value);
}

// Only a changed string marks a read due and flags the control modified; unlike the type and
// format puts, it does not recheck the binding.
HRESULT CDynLabelCtrl::SetFormatString(BSTR value)
{
    const CString text = LabelTextOf(value);
    if (text != m_formatString) {
        m_formatString = text;
        MakeReadDue();
        SetModifiedFlag();
    }
    return S_OK;
}

HRESULT CDynLabelCtrl::GetIndirect(VARIANT_BOOL* value)
{
    *value = m_indirect ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// Any nonzero VARIANT_BOOL counts as true. Turning indirect binding on drops the engineer format
// to default, just as SetFormat turns indirect off when the engineer format is chosen, so the two
// are never on together through these puts.
HRESULT CDynLabelCtrl::SetIndirect(VARIANT_BOOL value)
{
    const BOOL indirect = value != VARIANT_FALSE;
    if (indirect == m_indirect)
        return S_OK;
    m_indirect = indirect;
    if (m_format == kFormatEngineer && m_indirect)
        m_format = kFormatDefault;
    MakeReadDue();
    RecheckBinding();
    SetModifiedFlag();
    return S_OK;
}

HRESULT CDynLabelCtrl::GetStatus(LONG* value)
{
    *value = m_status;
    return S_OK;
}

HRESULT CDynLabelCtrl::GetStationFile(BSTR* value)
{
    return GiveLabelText(m_stationText, value);
}

// Stores the station file text without rebinding; a tag name set earlier is resolved against it
// only at the next tag-name put or engineer-format change.
HRESULT CDynLabelCtrl::SetStationFile(BSTR value)
{
    m_stationText = LabelTextOf(value);
    SetModifiedFlag();
    return S_OK;
}

HRESULT CDynLabelCtrl::GetTagName(BSTR* value)
{
    return GiveLabelText(m_tagName, value);
}

// An empty name clears the stored name only, keeping address, type and binding and leaving the
// control unflagged. Any other name goes through ApplyTagName, whose exceptions reach the caller.
HRESULT CDynLabelCtrl::SetTagName(BSTR value)
{
    const CString name = LabelTextOf(value);
    if (name.IsEmpty()) {
        m_tagName.Empty();
        return S_OK;
    }
    ApplyTagName(name);
    return S_OK;
}

// Resolves the name in the station file, starting from the current format and length, and returns
// quietly when resolution reports false. The container lookup then supplies the tag id, and
// SetAddress and, for direct binding, SetType apply the file's register and type.
void CDynLabelCtrl::ApplyTagName(const CString& name)
{
    int format = int(m_format);
    LONG address = 0;
    int type = 0;
    LONG textLength = m_lengthMax;
    // Throws when the name is not found: nothing has changed then.
    if (!ResolveTagBinding(m_stationText, name, format, address, type, textLength))
        return;
    // Nor when the file gives the tag no register (a tag without address, -1): the label would
    // go on reading the register it had, as the tag's.
    if (ClassifyValueAddress(address) != EValueAddress::Register)
        ThrowPellinxDispatchException(6, FormatResourceMessage(IDS_TAG_NO_REGISTER, name.GetString(),
                                                               m_stationText.GetString(), address));
    // The name is stored only after both checks pass, so a refused name leaves the previous tag
    // and binding as they were.
    m_tagName = name;
    LONG tagId = LONG(m_tagId);
    LONG foundAddress = address;
    int foundType = type;
    int foundFormat = format;
    LONG foundLength = textLength;
    FindContainerTag(name, m_indirect, foundFormat, tagId, foundAddress, foundType, foundLength);
    m_tagId = ULONG(tagId);
    // Its result goes unchecked, since the address has just passed the register test.
    SetAddress(address);
    if (!m_indirect) {
        // SetType returns early for an out-of-range or unchanged type, and the length step and the
        // final recheck below run either way.
        SetType(type);
        // The file's length as it gives it: one the length rule refuses (0, 300) is judged as a
        // stored one is, not made 1 nor taken unjudged.
        if (m_type == kAddressTextTag)
            m_lengthMax = textLength;
    }
    // Judged whole once register, type and length are all the tag's, by the rule the puts of
    // each keep: judged register by register, a text tag of 3 bytes at 65535 passed, and the
    // label went on showing its former register's value as the tag's.
    MakeReadDue();
    RecheckBinding();
    SetModifiedFlag();
}

HRESULT CDynLabelCtrl::GetAppearanceProperty(LONG* value)
{
    *value = m_appearance;
    return S_OK;
}

// Takes the appearances from text to invisible. Switching to gauge raises a zero border to 1, and
// leaving gauge drops a border of exactly 1 back to 0, so a width set by hand survives both ways:
// text with border 0 becomes gauge with 1, then text with 0 again.
HRESULT CDynLabelCtrl::SetAppearanceProperty(LONG value)
{
    if (value < kAppearanceText || value > kAppearanceInvisible)
        return CTL_E_INVALIDPROPERTYVALUE;
    if (value == m_appearance)
        return S_OK;
    if (value == kAppearanceGauge && m_borderWidth == 0)
        m_borderWidth = 1;
    else if (m_appearance == kAppearanceGauge && m_borderWidth == 1)
        m_borderWidth = 0;
    m_appearance = value;
    // An appearance change only repaints and flags the control modified; it marks no read due and
    // does not recheck the binding.
    InvalidateControl();
    SetModifiedFlag();
    return S_OK;
}

HRESULT CDynLabelCtrl::GetColorOnProperty(OLE_COLOR* value)
{
    *value = m_colorOn;
    return S_OK;
}

// Refuses a value that is not an OLE colour; each taken colour is stored even when unchanged and
// repaints through OnRepaintModified, as the off colour does.
HRESULT CDynLabelCtrl::SetColorOnProperty(OLE_COLOR value)
{
    if (!IsOleColor(value))
        return CTL_E_INVALIDPROPERTYVALUE;
    m_colorOn = value;
    OnRepaintModified();
    return S_OK;
}

HRESULT CDynLabelCtrl::GetColorOffProperty(OLE_COLOR* value)
{
    *value = m_colorOff;
    return S_OK;
}

HRESULT CDynLabelCtrl::SetColorOffProperty(OLE_COLOR value)
{
    if (!IsOleColor(value))
        return CTL_E_INVALIDPROPERTYVALUE;
    m_colorOff = value;
    OnRepaintModified();
    return S_OK;
}

HRESULT CDynLabelCtrl::GetLengthMaxProperty(LONG* value)
{
    *value = m_lengthMax;
    return S_OK;
}

// The length rule is TextLengthTaken's. A taken length rechecks the binding even when unchanged
// but marks no read due.
HRESULT CDynLabelCtrl::SetLengthMaxProperty(LONG value)
{
    if (!TextLengthTaken(value))
        return CTL_E_INVALIDPROPERTYVALUE;
    m_lengthMax = value;
    RecheckBinding();
    SetModifiedFlag();
    return S_OK;
}

// Levels WriteLevelTaken refuses are turned away before anything is stored; a taken level notifies
// through OnModified, as the member puts do.
HRESULT CDynLabelCtrl::SetWriteLevelProperty(LONG value)
{
    if (!WriteLevelTaken(value))
        return CTL_E_INVALIDPROPERTYVALUE;
    m_writeLevel = value;
    OnModified();
    return S_OK;
}

HRESULT CDynLabelCtrl::GetFormattedValueProperty(BSTR* value)
{
    return GiveLabelText(m_formattedValue, value);
}

HRESULT CDynLabelCtrl::GetAlignmentProperty(SHORT* value)
{
    *value = m_alignment;
    return S_OK;
}

// Takes only the left, right and centre constants; each taken value is stored and repainted, even
// when unchanged.
HRESULT CDynLabelCtrl::SetAlignmentProperty(SHORT value)
{
    if (value != kAlignLeft && value != kAlignRight && value != kAlignCenter)
        return CTL_E_INVALIDPROPERTYVALUE;
    m_alignment = value;
    OnRepaintModified();
    return S_OK;
}

HRESULT CDynLabelCtrl::GetBorderWidthProperty(SHORT* value)
{
    *value = m_borderWidth;
    return S_OK;
}

// Takes widths from 0 to 100; the appearance put may also change it when switching to or from
// gauge.
HRESULT CDynLabelCtrl::SetBorderWidthProperty(SHORT value)
{
    if (value < 0 || value > 100)
        return CTL_E_INVALIDPROPERTYVALUE;
    m_borderWidth = value;
    OnRepaintModified();
    return S_OK;
}

HRESULT CDynLabelCtrl::GetLabelBackColor(OLE_COLOR* value)
{
    *value = GetBackColor();
    return S_OK;
}

HRESULT CDynLabelCtrl::SetLabelBackColor(LONG value)
{
    // -1 (as a script passes it) asks for the container's colour; one that names no colour
    // would be drawn black.
    if (value != -1 && !IsOleColor(OLE_COLOR(value)))
        return CTL_E_INVALIDPROPERTYVALUE;
    // The -1 choice is kept in m_useAmbientBackColor, while the system button face colour is what
    // gets set as the back colour.
    m_useAmbientBackColor = value == -1;
    SetBackColor(m_useAmbientBackColor ? kSystemButtonFace : OLE_COLOR(value));
    return S_OK;
}

HRESULT CDynLabelCtrl::GetLabelForeColor(OLE_COLOR* value)
{
    *value = GetForeColor();
    return S_OK;
}

// Follows the back colour's rule, with the system button text colour standing in for -1 and
// m_useAmbientForeColor keeping that choice.
HRESULT CDynLabelCtrl::SetLabelForeColor(LONG value)
{
    if (value != -1 && !IsOleColor(OLE_COLOR(value)))
        return CTL_E_INVALIDPROPERTYVALUE;
    m_useAmbientForeColor = value == -1;
    SetForeColor(m_useAmbientForeColor ? kSystemButtonText : OLE_COLOR(value));
    return S_OK;
}
