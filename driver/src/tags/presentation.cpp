// Presentation parameters: request, reply parse, value text and the export.
#include "presentation.h"

#include "base/textconv.h"
#include "commerror.h"
#include "diaglog.h"
#include "tagexchange.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstring>

// HandOver's memcpy and the record's fields rely on PellinVariant having VARIANT's size and field
// offsets. The record's own offsets are pinned so the exported struct keeps its binary layout.
static_assert(sizeof(PellinVariant) == sizeof(VARIANT));
static_assert(offsetof(PellinVariant, vt) == offsetof(VARIANT, vt));
static_assert(offsetof(PellinVariant, reserved1) == offsetof(VARIANT, wReserved1));
static_assert(offsetof(PellinVariant, reserved3) == offsetof(VARIANT, wReserved3));
static_assert(offsetof(PellinVariant, value) == offsetof(VARIANT, llVal));
static_assert(sizeof(PellinPresentationParams) == 336);
static_assert(offsetof(PellinPresentationParams, vartype) == 4);
static_assert(offsetof(PellinPresentationParams, value) == 8);
static_assert(offsetof(PellinPresentationParams, text2) == 24);
static_assert(offsetof(PellinPresentationParams, text4) == 125);
static_assert(offsetof(PellinPresentationParams, trueText) == 166);
static_assert(offsetof(PellinPresentationParams, falseText) == 207);
static_assert(offsetof(PellinPresentationParams, decimals) == 248);
static_assert(offsetof(PellinPresentationParams, limitsPresent) == 249);
static_assert(offsetof(PellinPresentationParams, lowLimit) == 256);
static_assert(offsetof(PellinPresentationParams, highLimit) == 272);
static_assert(offsetof(PellinPresentationParams, valueText) == 288);

namespace tags {

namespace {

// Parameters are numbered from 1, so parameter n is bit n of a mask and bit 0 names no parameter.
constexpr uint32_t Bit(int parameter)
{
    return 1u << parameter;
}

[[noreturn]] void Malformed()
{
    // Any reply that does not fit what was asked ends as request-not-completed.
    throw CNonRecoverableError(PELLIN_ERR_REQUEST_NOT_COMPLETED);
}

// Reads the reply's entries strictly within its data.
class CEntryReader
{
public:
    explicit CEntryReader(std::span<const uint8_t> data) : m_data(data) {}

    uint8_t Byte()
    {
        // m_at never passes the data's size, so the subtraction in LittleEndian cannot wrap.
        if (m_at >= m_data.size())
            Malformed();
        return m_data[m_at++];
    }
    uint64_t LittleEndian(size_t width)
    {
        if (m_data.size() - m_at < width)
            Malformed();
        uint64_t value = 0;
        for (size_t i = 0; i < width; ++i)
            value |= uint64_t{m_data[m_at + i]} << (8 * i);
        m_at += width;
        return value;
    }
    // The unit's text up to its NUL, which must be within the data.
    std::string_view Text()
    {
        auto begin = m_data.begin() + static_cast<ptrdiff_t>(m_at);
        // The search stops at the data's end. The returned view points into the reply, and the
        // cursor steps past the NUL.
        auto nul = std::find(begin, m_data.end(), uint8_t{0});
        if (nul == m_data.end())
            Malformed();
        std::string_view text(reinterpret_cast<const char*>(&*begin), static_cast<size_t>(nul - begin));
        m_at += text.size() + 1;
        return text;
    }
    bool AtEnd() const { return m_at == m_data.size(); }

private:
    std::span<const uint8_t> m_data;
    size_t m_at = 0;
};

std::string UnitText(std::string_view bytes, size_t maxBytes)
{
    // The text is cut to at most maxBytes by Utf8CutLength; the 100 given for text2 matches its
    // 101-byte field in the record (offsets 24 to 125), and the 40 given for the other texts
    // matches their 41-byte fields.
    std::string text = CodePageToUtf8(bytes, CP_OEMCP);
    text.resize(Utf8CutLength(text, maxBytes));
    return text;
}

// One value of the variable's type into an empty VARIANT.
void ReadValue(CEntryReader& reader, VARTYPE vartype, VARIANT& value)
{
    // The type decides how much is read: 2 bytes for I2 and UI2, 4 for I4, UI4 and R4, 8 for R8, 1
    // for UI1 and BOOL, and a NUL-terminated text for BSTR.
    switch (vartype) {
    case VT_I2:
        value.iVal = static_cast<SHORT>(reader.LittleEndian(2));
        break;
    case VT_UI2:
        value.uiVal = static_cast<USHORT>(reader.LittleEndian(2));
        break;
    case VT_I4:
        value.lVal = static_cast<LONG>(reader.LittleEndian(4));
        break;
    case VT_UI4:
        value.ulVal = static_cast<ULONG>(reader.LittleEndian(4));
        break;
    case VT_R4:
        // The four bytes are reinterpreted as the float's bit pattern, not converted from an
        // integer.
        value.fltVal = std::bit_cast<float>(static_cast<uint32_t>(reader.LittleEndian(4)));
        break;
    case VT_R8:
        value.dblVal = std::bit_cast<double>(reader.LittleEndian(8));
        break;
    case VT_UI1:
        value.bVal = reader.Byte();
        break;
    case VT_BOOL:
        value.boolVal = reader.Byte() ? VARIANT_TRUE : VARIANT_FALSE;
        break;
    case VT_BSTR: {
        constexpr size_t kMaxValueString = 255;
        // A longer text is consumed whole by the reader, but only its first 255 bytes are
        // converted.
        std::string_view bytes = reader.Text();
        std::u16string wide = Utf8ToUtf16(CodePageToUtf8(bytes.substr(0, kMaxValueString), CP_OEMCP));
        // The BSTR belongs to the VARIANT: CPresentation's destructor frees it unless HandOver
        // passes it to the caller.
        value.bstrVal = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
        if (!value.bstrVal)
            throw COutOfMemoryError();
        break;
    }
    case VT_EMPTY:
        break;
    default:
        // VartypeOfUnitType yields only the types handled above, so the parser never comes here;
        // this path reads nothing and leaves vt unset.
        WriteDiagnosticLog(1, "PellinReadPresentationParams: Unexpected vartype : vt= %d\n", vartype);
        return;
    }
    value.vt = vartype;
}

// Hands a VARIANT over to the caller's record; ours is left empty without being freed.
void HandOver(VARIANT& from, PellinVariant& to)
{
    // The bitwise copy moves ownership of any BSTR to the caller's record. VariantInit then
    // empties our copy without freeing it, so the destructor's VariantClear leaves the caller's
    // string alone.
    memcpy(&to, &from, sizeof to);
    VariantInit(&from);
}

} // namespace

uint32_t WantedParameters(uint32_t mask, bool analog)
{
    // Limits and value (7, 8) are read in the variable's type, so parameter 1 is added. Example:
    // an analog value text adds 1, 8 and 5 (decimals); a digital one adds 1, 8 and 3 (the true and
    // false texts).
    uint32_t wanted = mask & ~kValueTextBit;
    if (wanted & (Bit(7) | Bit(8)))
        wanted |= Bit(1);
    if (mask & kValueTextBit)
        wanted |= Bit(1) | Bit(8) | (analog ? Bit(5) : Bit(3));
    return wanted;
}

CRequestFrame BuildPresentationRequest(uint8_t station, uint16_t address, bool analog, uint32_t wanted)
{
    // Only bits 1 to 8 may reach the frame; any other bit, or none at all, is refused.
    if (wanted == 0 || (wanted & ~kParameterBits))
        throw CError(PELLIN_ERR_INVALID_ARGUMENT);
    CRequestFrame frame(station, kPresentation);
    // The address goes high byte first; the list of parameter numbers ends with a 0 byte.
    frame.Byte(0x01).WordHighFirst(address).Byte(analog ? 1 : 0);
    for (int parameter = 1; parameter <= 8; ++parameter) {
        if (wanted & Bit(parameter))
            frame.Byte(static_cast<uint8_t>(parameter));
    }
    frame.Byte(0);
    return frame;
}

VARTYPE VartypeOfUnitType(uint8_t type, bool analog)
{
    // Each type has two codes; code 0 depends on whether the variable is analog.
    switch (type) {
    case 0:
        return analog ? VT_UI1 : VT_BOOL;
    case 1:
    case 32:
        return VT_I2;
    case 2:
    case 40:
        return VT_UI2;
    case 3:
    case 48:
        return VT_I4;
    case 4:
    case 56:
        return VT_UI4;
    case 5:
    case 64:
        return VT_R4;
    case 6:
    case 80:
        return VT_R8;
    case 7:
    case 112:
        return VT_BSTR;
    case 8:
        return VT_BOOL;
    case 24:
        return VT_UI1;
    default:
        WriteDiagnosticLog(1, "PellinReadPresentationParams : Unknown data type 0x%02X", type);
        return VT_EMPTY;
    }
}

CPresentation::CPresentation()
{
    VariantInit(&value);
    VariantInit(&lowLimit);
    VariantInit(&highLimit);
}

CPresentation::~CPresentation()
{
    VariantClear(&value);
    VariantClear(&lowLimit);
    VariantClear(&highLimit);
}

void ParsePresentationReply(std::span<const uint8_t> data, uint32_t wanted, bool analog,
                            CPresentation& result)
{
    CEntryReader reader(data);
    uint32_t seen = 0;
    for (;;) {
        // The low 7 bits name the parameter; a set high bit means the unit has no value and sends
        // no data for it, so 0x85 is parameter 5 absent.
        uint8_t entry = reader.Byte();
        int parameter = entry & 0x7F;
        bool present = (entry & 0x80) == 0;
        // The list's end is the reply's: a byte after it answers no parameter asked for.
        if (parameter == 0) {
            if (!reader.AtEnd())
                Malformed();
            break;
        }
        // Only a parameter asked for has a known layout; one met twice would leak a value.
        if (parameter >= 32 || !(wanted & Bit(parameter)) || (seen & Bit(parameter)))
            Malformed();
        seen |= Bit(parameter);
        // Values take the variable's type: it must come first.
        if ((parameter == 7 || parameter == 8) && present && !result.typeSeen)
            Malformed();

        switch (parameter) {
        case 1:
            if (!present)
                Malformed();
            result.vartype = VartypeOfUnitType(reader.Byte(), analog);
            result.typeSeen = true;
            break;
        case 2:
            result.text2 = present ? UnitText(reader.Text(), 100) : std::string();
            break;
        case 3:
            result.trueText = present ? UnitText(reader.Text(), 40) : std::string();
            // Parameter 3 carries two consecutive texts, true first; when absent both are emptied.
            result.falseText = present ? UnitText(reader.Text(), 40) : std::string();
            break;
        case 4:
            result.text4 = present ? UnitText(reader.Text(), 40) : std::string();
            break;
        case 5:
            result.decimals = present ? reader.Byte() : 0;
            break;
        case 6:
            // Parameter 6 carries no data and only sets the flag.
            result.limitsPresent = present ? 1 : 0;
            break;
        case 7:
            // Parameters 6 and 7 both write limitsPresent, so the later entry in the reply wins.
            result.limitsPresent = present ? 1 : 0;
            if (present) {
                ReadValue(reader, result.vartype, result.lowLimit);
                ReadValue(reader, result.vartype, result.highLimit);
            }
            break;
        case 8:
            if (present)
                ReadValue(reader, result.vartype, result.value);
            break;
        }
    }
    // When the type was asked for, a reply without it is malformed even if no value followed.
    if ((wanted & Bit(1)) && !result.typeSeen)
        Malformed();
}

std::string ComposeValueText(const CPresentation& presentation, bool analog)
{
    if (analog && presentation.value.vt == VT_R4) {
        // A decimals value of 0 means 6; others are capped at kMaxValueTextDecimals.
        int decimals =
            presentation.decimals ? std::min<int>(presentation.decimals, kMaxValueTextDecimals) : 6;
        double value = presentation.value.fltVal;
        // The C form whatever the process's locale: the text is data its callers read, and
        // "%.*f" would take the decimal sign of the locale a toolkit set from the environment.
        char text[64];
        // std::to_chars always uses '.' and never allocates.
        auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
        // Only a float far above 2^24 is too long; such a float is a whole number, so its
        // decimals were zeros, and without them no float takes more than 40 characters.
        if (written.ec != std::errc() || static_cast<size_t>(written.ptr - text) > kMaxValueText)
            written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 0);
        if (written.ec != std::errc() || static_cast<size_t>(written.ptr - text) > kMaxValueText)
            Malformed();
        return std::string(text, written.ptr);
    }

    VARIANT converted;
    VariantInit(&converted);
    // A non-float analog value goes through the OLE conversion to BSTR and is cut to kMaxValueText
    // bytes.
    if (analog) {
        if (FAILED(VariantChangeType(&converted, &presentation.value, 0, VT_BSTR)))
            Malformed();
        std::string text = Utf8FromBstr(converted.bstrVal);
        VariantClear(&converted);
        text.resize(Utf8CutLength(text, kMaxValueText));
        return text;
    }
    // A digital value is read as a bool and picks the true or false text; the VT_BOOL result holds
    // nothing to free.
    if (FAILED(VariantChangeType(&converted, &presentation.value, 0, VT_BOOL)))
        Malformed();
    bool state = converted.boolVal != VARIANT_FALSE;
    return state ? presentation.trueText : presentation.falseText;
}

} // namespace tags

using namespace tags;

extern "C" {

PELLIN_API int PellinReadPresentationParams(PellinHandle handle, uint8_t station, uint16_t address,
                                            int32_t analog, uint32_t mask, PellinPresentationParams* record,
                                            uint32_t flags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        // Bits other than the parameters and the value text would ask for entries whose
        // layout nobody knows.
        if (!record || mask == 0 || (mask & ~(kParameterBits | kValueTextBit)) ||
            record->size < sizeof(PellinPresentationParams))
            throw CError(PELLIN_ERR_INVALID_ARGUMENT);
        // A larger record is accepted, and its size field is set to the size this call fills.
        record->size = sizeof(PellinPresentationParams);

        bool isAnalog = analog != 0;
        uint32_t wanted = WantedParameters(mask, isAnalog);
        CRequestFrame frame = BuildPresentationRequest(station, address, isAnalog, wanted);
        // Bit 0 of flags turns on the carrier check.
        CReplyFrame reply = ExchangeTagFrame(handle, frame, (flags & 1) != 0);
        CPresentation result;
        ParsePresentationReply(reply.CountedData(), wanted, isAnalog, result);
        std::string valueText;
        if (mask & kValueTextBit)
            valueText = ComposeValueText(result, isAnalog);

        // Nothing of the record but its size changes before this point.
        if (mask & Bit(1))
            record->vartype = result.vartype;
        if (wanted & Bit(2))
            CopyUtf8(record->text2, sizeof record->text2, result.text2);
        if (wanted & Bit(3)) {
            CopyUtf8(record->trueText, sizeof record->trueText, result.trueText);
            CopyUtf8(record->falseText, sizeof record->falseText, result.falseText);
        }
        if (wanted & Bit(4))
            CopyUtf8(record->text4, sizeof record->text4, result.text4);
        if (wanted & Bit(5))
            record->decimals = result.decimals;
        // limitsPresent is copied when either parameter 6 or 7 was asked for, since both set it.
        if (wanted & (Bit(6) | Bit(7)))
            record->limitsPresent = result.limitsPresent;
        if (wanted & Bit(7)) {
            HandOver(result.lowLimit, record->lowLimit);
            HandOver(result.highLimit, record->highLimit);
        }
        if (wanted & Bit(8))
            HandOver(result.value, record->value);
        if (mask & kValueTextBit)
            CopyUtf8(record->valueText, sizeof record->valueText, valueText);
        return TRUE;
    });
}

} // extern "C"
