// Unit description entries of the logon: device, user, secured, line.
#include "unitline.h"

#include <algorithm>

namespace unitsim {

namespace {

// Upper bound in bytes for the product, name and second texts; Name rejects anything longer, and
// the error text it gives states this same 12.
constexpr size_t NameWidth = 12;
// Where old units keep their configuration byte and the port word, in memory area -1.
constexpr size_t ConfigOffset = 13;
// Device stores the ports word here low byte first, so the system area must reach at least offset
// 72, which is 73 bytes.
constexpr size_t PortsOffset = 71;

// Returns the fallback when the key is absent, otherwise the key's text as written. An empty text
// is accepted and replaces the fallback. A text over NameWidth or holding a NUL fails the line.
std::string Name(const CUnitLine& line, const COptions& options, const char* key, const std::string& fallback)
{
    const CToken* token = options.Find(key);
    if (!token)
        return fallback;
    std::string text = line.Text(*token);
    if (text.size() > NameWidth || text.find('\0') != std::string::npos)
        line.Fail(std::string(key) + "= takes at most 12 bytes and no NUL");
    return text;
}

// Parses the token as hex bytes into a zero-filled array of N. With exact set, the count must be
// exactly N; otherwise 1 to N bytes are taken and the rest stay zero, so two bytes for N=6 give
// {b0,b1,0,0,0,0}. No bytes at all always fails.
template <size_t N>
std::array<uint8_t, N> FixedBytes(const CUnitLine& line, const CToken& token, const char* key, bool exact)
{
    auto bytes = CUnitLine::HexBytes(token, line.Keyword() + " " + key);
    if (bytes.size() > N || (exact && bytes.size() != N) || bytes.empty())
        line.Fail(std::string(key) + "= takes " + (exact ? "" : "1 to ") + std::to_string(N) + " hex bytes");
    std::array<uint8_t, N> out{};
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return out;
}

// Builds one device description: family= is required and picks the defaults from
// CDeviceInfo::ForFamily, then each key present overrides its field.
void Device(const CUnitLine& line, CUnitModel& model)
{
    line.OnlyKeysFrom(0);
    COptions o(line, 0, {"family",  "type",    "reply",       "oldlength", "state",   "product",  "name",
                         "second",  "version", "versiontext", "hardware",  "options", "portcaps", "portbyte",
                         "config",  "ports",   "word60",      "word68",    "word70",  "word72",   "word76",
                         "word108", "word110", "word112",     "value88",   "value92", "value96",  "value104",
                         "byte100", "byte101", "bytes78",     "secured"});
    // A unit holds at most one device line; a second one fails.
    if (model.device)
        line.Fail("the unit has a device line already");
    if (!o.Has("family"))
        line.Fail("family= is missing");
    auto family = static_cast<uint8_t>(o.Integer("family", 0, 255, 0));
    CDeviceInfo d = CDeviceInfo::ForFamily(family);
    d.type = static_cast<uint16_t>(o.Integer("type", 0, 0xFFFF, d.type));
    // The type's high byte must equal the family, so family=3 allows types 0x0300 to 0x03FF. The
    // check also applies when type= is absent and the family's default type is kept.
    if (d.type >> 8 != family)
        line.Fail("type= must have the family in its high byte");
    // Choice yields the position in the list, which is cast straight to LogonReply, so the list
    // order must match the enum's order.
    int reply = o.Choice("reply", {"old", "v1", "v2"}, static_cast<int>(d.reply));
    d.reply = static_cast<LogonReply>(reply);
    // Without oldlength= the length is MaxOldReply, not a value taken from the family's defaults.
    d.oldLength = static_cast<size_t>(o.Integer("oldlength", MinOldReply, MaxOldReply, MaxOldReply));
    d.state = static_cast<uint8_t>(o.Integer("state", 0, 255, 0));
    d.product = Name(line, o, "product", d.product);
    d.name = Name(line, o, "name", d.name);
    d.second = Name(line, o, "second", d.second);
    d.version = static_cast<uint16_t>(o.Integer("version", 0, 0xFFFF, d.version));
    if (const CToken* t = o.Find("versiontext"))
        d.versionText = FixedBytes<6>(line, *t, "versiontext", false);
    if (const CToken* t = o.Find("bytes78"))
        d.bytes78 = FixedBytes<4>(line, *t, "bytes78", true);
    // These helpers default to 0, so each word, value and byte key below overwrites whatever
    // ForFamily set, whether or not the key is given.
    auto word = [&](const char* key) { return static_cast<uint16_t>(o.Integer(key, 0, 0xFFFF, 0)); };
    auto value = [&](const char* key) { return static_cast<uint32_t>(o.Integer(key, 0, 0xFFFFFFFF, 0)); };
    auto byte = [&](const char* key) { return static_cast<uint8_t>(o.Integer(key, 0, 255, 0)); };
    d.hardware = word("hardware");
    d.options = word("options");
    d.portCaps = word("portcaps");
    d.portByte = byte("portbyte");
    d.config = byte("config");
    d.ports = word("ports");
    d.word60 = word("word60");
    d.word68 = word("word68");
    d.word70 = word("word70");
    d.word72 = word("word72");
    d.word76 = word("word76");
    d.word108 = word("word108");
    d.word110 = word("word110");
    d.word112 = word("word112");
    d.value88 = value("value88");
    d.value92 = value("value92");
    d.value96 = value("value96");
    d.value104 = value("value104");
    d.byte100 = byte("byte100");
    d.byte101 = byte("byte101");
    d.secured = o.Integer("secured", 0, 1, 0) != 0;
    // Only family 0 mirrors config and ports into the system area. The resize never shrinks a
    // larger area, and any bytes it adds are zero.
    if (family == 0) {
        // The bytes the old-format logon reads from memory.
        auto& system = model.areas[SystemArea];
        system.resize(std::max(system.size(), PortsOffset + 2), 0);
        system[ConfigOffset] = d.config;
        // The ports word is stored low byte first: ports=0x1234 puts 0x34 at offset 71 and 0x12 at
        // offset 72.
        system[PortsOffset] = static_cast<uint8_t>(d.ports);
        system[PortsOffset + 1] = static_cast<uint8_t>(d.ports >> 8);
    }
    model.device = d;
}

// Upper case as logons send passwords; bytes outside ASCII stay as they are.
std::string UpperCase(std::string text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// The password is the first plain argument and is upper-cased before the length and duplicate
// checks. level= is required and runs from 0 to 63; code defaults to 0.
void User(const CUnitLine& line, CUnitModel& model)
{
    CUser user;
    user.password = UpperCase(line.Text(line.Plain(0, "a password")));
    line.OnlyKeysFrom(1);
    COptions o(line, 1, {"code", "level"});
    if (user.password.size() > SecuredPasswordSize || user.password.find('\0') != std::string::npos)
        line.Fail("a password takes at most 20 bytes and no NUL");
    if (!o.Has("level"))
        line.Fail("level= is missing");
    user.code = static_cast<uint16_t>(o.Integer("code", 0, 0xFFFF, 0));
    user.level = static_cast<uint8_t>(o.Integer("level", 0, 63, 0));
    // Only the pair of password and code must be unique: "abc" and "ABC" with the same code clash,
    // but the same password with two different codes is allowed.
    for (const CUser& other : model.users) {
        if (other.password == user.password && other.code == user.code)
            line.Fail("that password and code are given already");
    }
    model.users.push_back(user);
}

// Any non-default field in model.secured marks an earlier secured line, and this line then fails.
void Secured(const CUnitLine& line, CUnitModel& model)
{
    line.OnlyKeysFrom(0);
    COptions o(line, 0, {"key", "challenge", "pending"});
    if (model.secured.key || model.secured.fixedChallenge || model.secured.pendingPolls ||
        model.secured.pendingForever)
        line.Fail("the unit has a secured line already");
    CSecuredLogon s;
    // Without a key here the key must come from the options; there is no default.
    if (const CToken* key = o.Find("key"))
        s.key = FixedBytes<16>(line, *key, "key", true);
    if (o.Has("challenge"))
        s.fixedChallenge = static_cast<uint32_t>(o.Integer("challenge", 1, 0xFFFFFFFF, 1));
    if (const CToken* t = o.Find("pending")) {
        // Only the unquoted word forever selects the endless pending state; anything else, a
        // quoted "forever" included, must be a poll count from 0 to 100000.
        if (!t->quoted && t->value == "forever")
            s.pendingForever = true;
        else
            s.pendingPolls = static_cast<unsigned>(CUnitLine::Integer(*t, 0, 100000, "secured pending"));
    }
    model.secured = s;
}

// baud= is required and must lie between 50 and 4000000.
void Line(const CUnitLine& line, CUnitModel& model)
{
    line.OnlyKeysFrom(0);
    COptions o(line, 0, {"baud"});
    if (!o.Has("baud"))
        line.Fail("baud= is missing");
    CLineSetting setting;
    setting.baud = static_cast<uint32_t>(o.Integer("baud", 50, 4000000, 9600));
    model.line = setting;
}

} // namespace

// Hands the line to the handler for its keyword and returns true. It returns false for any other
// keyword and leaves the model untouched, so the caller can try other parsers.
bool ParseLogonLine(const CUnitLine& line, CUnitModel& model)
{
    const std::string& k = line.Keyword();
    if (k == "device")
        Device(line, model);
    else if (k == "user")
        User(line, model);
    else if (k == "secured")
        Secured(line, model);
    else if (k == "line")
        Line(line, model);
    else
        return false;
    return true;
}

} // namespace unitsim
