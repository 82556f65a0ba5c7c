// Pages: tag values written and read by records. A tag is a `webtag` of the unit description,
// a name and a place in the unit's memory, found by its name or by its identifier (the unit's
// station << 16 | its address).
#include "base/textconv.h"
#include "webpages.h"
#include "webrecords.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace unitsim {

namespace {

// Serves the four record pages that write or read tag values of the simulated unit. Each page runs
// through RunRecordPage, which takes only POST and turns a CWebRecordError thrown while reading
// into a 400 reply. The page's lambda reads every field and calls Finish, and only then asks for
// the queued page fault, which can replace the answer or retype its first value. Writes convert
// the posted value to the tag's kind in WriteTag and store it in the unit's bits, words, longs or
// strings. Reads go through ReadWebTag. Tags are found by a linear scan by name or by identifier,
// and the first match wins.
constexpr size_t kMaxStringBytes = MaxStringBytes;

uint32_t RecordIdOf(const CWebSetup& web, const CWebTag& tag)
{
    // The station fills the upper half and the address the lower: station 2 with address 16 gives
    // 0x00020010.
    return uint32_t(web.station) << 16 | tag.address;
}

const CWebTag* FindRecordTagById(const CWebSetup& web, uint32_t id)
{
    for (const CWebTag& tag : web.tags) {
        if (RecordIdOf(web, tag) == id)
            return &tag;
    }
    return nullptr;
}

const CWebTag* FindRecordTagByName(const CWebSetup& web, const std::string& name)
{
    for (const CWebTag& tag : web.tags) {
        if (tag.name == name)
            return &tag;
    }
    return nullptr;
}

float FloatAt(const CUnitModel& unit, uint16_t address)
{
    // A float spans two words, the high half at `address` and the low half in the next word. The
    // second index is cut to 16 bits, so address 0xFFFF pairs with word 0.
    uint32_t bits = uint32_t(unit.words[address]) << 16 | unit.words[uint16_t(address + 1)];
    float value;
    // memcpy reinterprets the 32 bits as a float without breaking aliasing rules.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// A value as a whole number within [low, high]; the reason when it is none.
std::optional<std::string> WholeNumber(const CWebValue& value, int64_t low, int64_t high, int64_t& out)
{
    double number;
    if (value.vt == kVtBstr) {
        char* end = nullptr;
        number = std::strtod(value.text.c_str(), &end);
        // The whole text must parse. An empty text is refused even though strtod would yield 0,
        // and "12abc" is refused because `end` stops at 'a'.
        if (value.text.empty() || *end != '\0')
            return "\"" + value.text + "\" is not a number";
    } else if (value.IsNumber()) {
        number = value.Number();
    } else {
        return std::string("no value given");
    }
    // This rejects NaN, infinities and fractions: "3.0" passes as 3, while "3.5" and "nan" fail.
    if (!std::isfinite(number) || number != std::floor(number))
        return "the value is not a whole number";
    if (number < double(low) || number > double(high))
        return "the value is out of range";
    // The range check above keeps this cast exact.
    out = int64_t(number);
    return std::nullopt;
}

// Converts the value to the tag's kind and stores it; the reason when it cannot.
std::optional<std::string> WriteTag(CUnitModel& unit, const CWebTag& tag, const CWebValue& value)
{
    int64_t whole = 0;
    switch (tag.kind) {
    case WebTagKind::Bit:
        // Any nonzero whole number sets the bit, so 2 or -1 store true and 0 stores false.
        if (auto why = WholeNumber(value, INT32_MIN, UINT32_MAX, whole))
            return why;
        unit.bits[tag.address] = whole != 0;
        return std::nullopt;
    case WebTagKind::Word:
        if (auto why = WholeNumber(value, -32768, 65535, whole))
            return why;
        // Both signed and unsigned 16-bit values are taken. The cast stores -1 as 0xFFFF.
        unit.words[tag.address] = uint16_t(whole);
        return std::nullopt;
    case WebTagKind::Long:
        if (auto why = WholeNumber(value, INT32_MIN, UINT32_MAX, whole))
            return why;
        // Both signed and unsigned 32-bit values are taken, so -1 goes in as 0xFFFFFFFF.
        unit.SetLong(tag.address, uint32_t(whole));
        return std::nullopt;
    case WebTagKind::Float: {
        double number;
        if (value.vt == kVtBstr) {
            char* end = nullptr;
            number = std::strtod(value.text.c_str(), &end);
            if (value.text.empty() || *end != '\0')
                return "\"" + value.text + "\" is not a number";
        } else if (value.IsNumber()) {
            number = value.Number();
        } else {
            return std::string("no value given");
        }
        float single = float(number);
        // The double is narrowed to float first, so a NaN or infinite result, such as from the
        // text "inf", is refused. The float's bits are then stored as one long.
        if (!std::isfinite(single))
            return std::string("the value is out of range");
        uint32_t bits;
        std::memcpy(&bits, &single, sizeof bits);
        unit.SetLong(tag.address, bits);
        return std::nullopt;
    }
    case WebTagKind::String: {
        std::string text;
        if (value.vt == kVtBstr) {
            text = value.text;
        } else if (value.vt == kVtR4 || value.vt == kVtR8) {
            char buffer[32];
            std::snprintf(buffer, sizeof buffer, "%g", value.real);
            text = buffer;
        } else if (value.IsNumber()) {
            text = std::to_string(value.integer);
        } else {
            return std::string("no value given");
        }
        std::string bytes = Utf8ToCodePage(text, tag.codePage);
        // Converting back to UTF-8 catches characters the tag's code page cannot represent. A NUL
        // byte is refused as well.
        if (CodePageToUtf8(bytes, tag.codePage) != text || bytes.find('\0') != std::string::npos)
            return std::string("the text has characters the unit cannot hold");
        // The limit counts code-page bytes, not UTF-8 bytes.
        if (bytes.size() > kMaxStringBytes)
            return "the text is longer than " + std::to_string(kMaxStringBytes) + " bytes";
        unit.strings[tag.address] = bytes;
        return std::nullopt;
    }
    }
    // Reached only when `kind` holds a value the switch does not name.
    return std::string("unknown kind");
}

// The write pages: the tag found by the record's key, the value written or the reason why not.
template <class Find> void WritePage(CWebContext& context, CWebReply& reply, Find find)
{
    RunRecordPage(context, reply, [&](CWebRecordReader& record, CWebReplyWriter& out) {
        const CWebSetup& web = context.Web();
        auto [tag, key] = find(web, record);
        CWebValue value = record.Variant();
        // Every field is read and checked before PageFault is asked. A malformed record therefore
        // throws to a 400 without using up a queued fault.
        record.Finish();
        // An ErrorText fault answers in place of the write, and the value is not stored.
        if (auto fault = context.PageFault(); fault && fault->kind == HttpFaultKind::ErrorText) {
            out.ReplyString(fault->text);
            return;
        }
        // A missing tag is answered in the reply text with status 200, not as an HTTP error, for
        // example "no tag with identifier 131088".
        if (!tag) {
            out.ReplyString("no tag " + key);
            return;
        }
        std::optional<std::string> why = WriteTag(context.Model(), *tag, value);
        // An empty reply string means the write succeeded.
        out.ReplyString(why ? "cannot write " + tag->name + ": " + *why : std::string());
    });
}

void SetTagValue(CWebContext& context, CWebReply& reply)
{
    WritePage(context, reply, [](const CWebSetup& web, CWebRecordReader& record) {
        uint32_t id = record.Dword();
        return std::make_pair(FindRecordTagById(web, id), "with identifier " + std::to_string(id));
    });
}

void SetTagValueByName(CWebContext& context, CWebReply& reply)
{
    WritePage(context, reply, [](const CWebSetup& web, CWebRecordReader& record) {
        std::string name = record.NarrowString();
        return std::make_pair(FindRecordTagByName(web, name), "named " + name);
    });
}

// A BadVarType fault puts its type on the first value of the reply.
std::optional<uint16_t> BadType(CWebContext& context)
{
    auto fault = context.PageFault();
    if (fault && fault->kind == HttpFaultKind::BadVarType)
        return fault->vt;
    return std::nullopt;
}

void CurrentTagValues(CWebContext& context, CWebReply& reply)
{
    RunRecordPage(context, reply, [&](CWebRecordReader& record, CWebReplyWriter& out) {
        uint32_t count = record.Count();
        // Each identifier takes 4 bytes, so a larger count cannot fit. Checking before the vector
        // is sized keeps a count of up to 0xFFFFFFFF from allocating.
        if (count > record.Left() / 4)
            throw CWebRecordError{"the count is more than the record holds"};
        std::vector<uint32_t> ids(count);
        for (uint32_t& id : ids)
            id = record.Dword();
        record.Finish();
        std::optional<uint16_t> badType = BadType(context);
        const CWebSetup& web = context.Web();
        CUnitModel& unit = context.Model();
        for (uint32_t id : ids) {
            const CWebTag* tag = FindRecordTagById(web, id);
            out.Dword(id);
            // An unknown identifier is still echoed, followed by an empty value that carries only
            // its type.
            out.Variant(tag ? ReadWebTag(unit, *tag) : CWebValue{}, badType);
            // Only the first value of the reply carries a BadVarType fault's type.
            badType.reset();
        }
        // 0xFFFFFFFF marks the end of the identifier/value pairs.
        out.Dword(0xFFFFFFFFu);
    });
}

void CurrentTagValuesByName(CWebContext& context, CWebReply& reply)
{
    RunRecordPage(context, reply, [&](CWebRecordReader& record, CWebReplyWriter& out) {
        uint32_t count = record.Count();
        // A name takes at least its length byte.
        if (count > record.Left())
            throw CWebRecordError{"the count is more than the record holds"};
        std::vector<std::string> names(count);
        for (std::string& name : names)
            name = record.NarrowString();
        record.Finish();
        std::optional<uint16_t> badType = BadType(context);
        const CWebSetup& web = context.Web();
        CUnitModel& unit = context.Model();
        for (const std::string& name : names) {
            // A name the unit does not have is left out; the viewer then finds no value.
            if (const CWebTag* tag = FindRecordTagByName(web, name); tag && !name.empty()) {
                // Each found tag is answered as its name followed by its value.
                out.Variant(CWebValue{kVtBstr, 0, 0, name});
                out.Variant(ReadWebTag(unit, *tag), badType);
                badType.reset();
            }
        }
        // An empty name ends the list, which is why an empty name is never answered above.
        out.Variant(CWebValue{kVtBstr, 0, 0, {}});
    });
}

} // namespace

CWebValue ReadWebTag(const CUnitModel& unit, const CWebTag& tag)
{
    CWebValue value;
    switch (tag.kind) {
    case WebTagKind::Bit:
        value.vt = kVtBool;
        value.integer = unit.bits[tag.address] ? 1 : 0;
        break;
    case WebTagKind::Word:
        value.vt = kVtI4;
        // The word is answered unsigned, 0 to 65535.
        value.integer = unit.words[tag.address];
        break;
    case WebTagKind::Long:
        value.vt = kVtI4;
        // The long is answered signed, so 0xFFFFFFFF reads back as -1.
        value.integer = int32_t(unit.Long(tag.address));
        break;
    case WebTagKind::Float:
        value.vt = kVtR4;
        value.real = FloatAt(unit, tag.address);
        break;
    case WebTagKind::String: {
        value.vt = kVtBstr;
        auto it = unit.strings.find(tag.address);
        // A string never written reads as empty text.
        if (it != unit.strings.end())
            value.text = CodePageToUtf8(it->second, tag.codePage);
        break;
    }
    }
    return value;
}

// Runs a record page: POST only, its record read whole (else 400), the reply from `answer`.
void RunRecordPage(CWebContext& context, CWebReply& reply, const RecordAnswer& answer)
{
    const CHttpMessage& request = context.Request();
    if (request.method != "POST") {
        PlainReply(reply, 405, "Method Not Allowed");
        reply.headers.emplace_back("Allow", "POST");
        return;
    }
    CWebReplyWriter out;
    // Only CWebRecordError is turned into a reply here. Any other exception leaves this function.
    try {
        CWebRecordReader record(PostedRecord(request));
        answer(record, out);
    } catch (const CWebRecordError& e) {
        PlainReply(reply, 400, "Bad Request: " + e.why);
        return;
    }
    // Reached only when `answer` returned, so faults the page reports in its text still go out
    // with status 200.
    reply.status = 200;
    reply.contentType = "application/octet-stream";
    reply.body = std::move(out.Bytes());
}

std::vector<CWebPage> RecordPages()
{
    // Each path matches exactly, since `prefix` is false.
    return {
        {"/system/settagvalue.bin", false, SetTagValue},
        {"/system/settagvaluebyname.bin", false, SetTagValueByName},
        {"/system/currenttagvalues.bin", false, CurrentTagValues},
        {"/system/currenttagvaluesbyname.bin", false, CurrentTagValuesByName},
    };
}

} // namespace unitsim
