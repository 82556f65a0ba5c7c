// Unit description entries of the web server: forms, startform, webtag, webstation,
// defaultstation, remote.
#include "base/textconv.h"
#include "unitline.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace unitsim {

namespace {

// A start form is a path inside the forms folder: no leading "/", no "." or ".." segment.
bool PlainName(const std::string& name)
{
    // Accepts up to 1024 bytes with no backslash and no leading '/'. Each '/'-separated segment
    // must be non-empty and not "." or "..". So "pages/start.htm" passes, while "a//b", "a/" and
    // "pages/../x" fail.
    if (name.empty() || name.size() > 1024 || name[0] == '/' || name.find('\\') != std::string::npos)
        return false;
    size_t start = 0;
    while (start <= name.size()) {
        // find gives npos once no '/' follows; min clamps that to the end. The loop then sets
        // start past size, which ends it.
        size_t end = std::min(name.find('/', start), name.size());
        std::string_view segment = std::string_view(name).substr(start, end - start);
        if (segment.empty() || segment == "." || segment == "..")
            return false;
        start = end + 1;
    }
    // Control bytes and DEL are refused anywhere in the name.
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F)
            return false;
    }
    return true;
}

// A name or text as the pages compare and answer it: UTF-8 (a quoted text is held in the unit's
// code page by then).
std::string Utf8Of(const CUnitLine& line, const CToken& token)
{
    return token.quoted ? CodePageToUtf8(token.value, line.CodePage()) : token.value;
}

// A finite number of a key; the line fails on anything else.
float FloatOption(const CUnitLine& line, const CToken& token)
{
    // strtod reads the text and the result is narrowed to float, so 1e40 becomes infinite and
    // fails. Trailing characters leave *end non-zero and fail too.
    char* end = nullptr;
    const double value = std::strtod(token.value.c_str(), &end);
    const float single = float(value);
    if (token.value.empty() || *end != '\0' || !std::isfinite(single))
        line.Fail(token.key + "= takes a number, not '" + Shown(token.value) + "'");
    return single;
}

// The description keys of a webtag line: texts, scaling and decimals.
void Describe(const CUnitLine& line, CWebTag& tag)
{
    // Each text is limited to 255 bytes measured after conversion to UTF-8, so non-ASCII
    // characters count more than once. Either factor= or offset= switches scaling on; decimals
    // defaults to 2.
    COptions options(line, 3, {"short", "long", "false", "true", "factor", "offset", "decimals"});
    std::pair<const char*, std::string*> texts[] = {{"short", &tag.shortText},
                                                    {"long", &tag.longText},
                                                    {"false", &tag.falseText},
                                                    {"true", &tag.trueText}};
    for (auto& [key, text] : texts) {
        if (const CToken* token = options.Find(key)) {
            *text = Utf8Of(line, *token);
            if (text->size() > 255)
                line.Fail(std::string(key) + "= takes at most 255 bytes");
        }
    }
    if (const CToken* factor = options.Find("factor")) {
        tag.factor = FloatOption(line, *factor);
        tag.scaling = true;
    }
    if (const CToken* offset = options.Find("offset")) {
        tag.offset = FloatOption(line, *offset);
        tag.scaling = true;
    }
    tag.decimals = uint8_t(options.Integer("decimals", 0, 255, 2));
}

// webstation N NAME STATE: a station whose line state the HTTP cycle reports.
void WebStation(const CUnitLine& line, CWebSetup& web)
{
    // Takes exactly three arguments; station numbers must be unique across all webstation lines.
    CWebStation station;
    station.number =
        uint16_t(CUnitLine::Integer(line.Plain(0, "a station number"), 0, 65535, "a station number"));
    station.name = Utf8Of(line, line.Plain(1, "a station name"));
    if (station.name.empty() || station.name.size() > 255)
        line.Fail("a station name of 1 to 255 bytes");
    station.state =
        uint32_t(CUnitLine::Integer(line.Plain(2, "a line state"), 0, 0xFFFFFFFF, "a line state"));
    line.NoMoreThan(3);
    for (const CWebStation& other : web.stations) {
        if (other.number == station.number)
            line.Fail("station " + std::to_string(station.number) + " given twice");
    }
    web.stations.push_back(station);
}

void WebTag(const CUnitLine& line, CWebSetup& web)
{
    std::string name = Utf8Of(line, line.Plain(0, "a tag's name STATION.NAME"));
    size_t dot = name.find('.');
    // Only the first dot is checked, so "a.b.c" passes with station part "a"; a dot at either end
    // fails.
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size() || name.size() > 255)
        line.Fail("a tag's name is STATION.NAME, at most 255 bytes");
    CWebTag tag;
    tag.name = name;
    tag.address = line.Address(1);
    const CToken& kind = line.Plain(2, "bit, word, long, float or string");
    line.OnlyKeysFrom(3);
    static const std::pair<const char*, WebTagKind> kinds[] = {
        {"bit", WebTagKind::Bit},     {"word", WebTagKind::Word},     {"long", WebTagKind::Long},
        {"float", WebTagKind::Float}, {"string", WebTagKind::String},
    };
    auto found = std::find_if(std::begin(kinds), std::end(kinds),
                              [&](const auto& k) { return !kind.quoted && kind.value == k.first; });
    if (found == std::end(kinds))
        line.Fail("'" + Shown(kind.value) + "' is not bit, word, long, float or string");
    tag.kind = found->second;
    // Two-word kinds need address+1 within 0xFFFF.
    if ((tag.kind == WebTagKind::Long || tag.kind == WebTagKind::Float) && tag.address == 0xFFFF)
        line.Fail("a long or float takes two words: its address is at most 0xFFFE");
    // Each tag keeps the code page in force on its own line.
    tag.codePage = line.CodePage();
    Describe(line, tag);
    // Names and addresses must both be unique, even between tags of different kinds.
    for (const CWebTag& other : web.tags) {
        if (other.name == tag.name)
            line.Fail("tag " + Shown(name) + " defined twice");
        if (other.address == tag.address)
            line.Fail("address " + std::to_string(tag.address) +
                      " has a tag already: identifiers would clash");
    }
    web.tags.push_back(tag);
}

void DefaultStation(const CUnitLine& line, CWebSetup& web)
{
    // path= is optional. Two lines without it clash, as do two lines with the same path.
    CWebDefaultStation station;
    station.name = Utf8Of(line, line.Plain(0, "a station name"));
    if (station.name.empty())
        line.Fail("needs a station name");
    line.OnlyKeysFrom(1);
    COptions options(line, 1, {"path"});
    if (const CToken* path = options.Find("path"))
        station.path = Utf8Of(line, *path);
    for (const CWebDefaultStation& other : web.defaultStations) {
        if (other.path == station.path)
            line.Fail(station.path ? "path " + Shown(*station.path) + " has a default station already"
                                   : std::string("a default station for every path given twice"));
    }
    web.defaultStations.push_back(station);
}

void Remote(const CUnitLine& line, CWebSetup& web)
{
    CWebRemote remote;
    remote.name = Utf8Of(line, line.Plain(0, "a station name"));
    if (remote.name.empty())
        line.Fail("needs a station name");
    line.OnlyKeysFrom(1);
    COptions options(line, 1, {"error"});
    // error= is optional but must not be empty once converted.
    if (const CToken* error = options.Find("error")) {
        remote.error = Utf8Of(line, *error);
        if (remote.error->empty())
            line.Fail("error= needs a text: an empty one is success");
    }
    for (const CWebRemote& other : web.remotes) {
        if (other.name == remote.name)
            line.Fail("station " + Shown(remote.name) + " given twice");
    }
    web.remotes.push_back(remote);
}

} // namespace

// Each handled keyword returns true, and any other returns false. forms and startform overwrite
// any earlier value.
bool ParseWebLine(const CUnitLine& line, CUnitModel& model)
{
    const std::string& keyword = line.Keyword();
    if (keyword == "forms") {
        // A folder name is the host's, not a text of the unit: taken as written.
        const CToken& dir = line.Plain(0, "a folder");
        line.NoMoreThan(1);
        // A folder name with a NUL, or an empty one, fails the line.
        if (dir.value.empty() || dir.value.find('\0') != std::string::npos)
            line.Fail("needs a folder");
        model.web.formsDir = dir.value;
        return true;
    }
    if (keyword == "startform") {
        const CToken& name = line.Plain(0, "a form's file name");
        line.NoMoreThan(1);
        if (!PlainName(name.value))
            line.Fail("a file name inside the forms folder: no leading '/', no '.' or '..'");
        model.web.startForm = name.value;
        return true;
    }
    if (keyword == "webtag") {
        WebTag(line, model.web);
        return true;
    }
    if (keyword == "webstation") {
        WebStation(line, model.web);
        return true;
    }
    if (keyword == "defaultstation") {
        DefaultStation(line, model.web);
        return true;
    }
    if (keyword == "remote") {
        Remote(line, model.web);
        return true;
    }
    return false;
}

} // namespace unitsim
