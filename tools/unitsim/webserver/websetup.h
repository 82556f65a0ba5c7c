/* What the unit description says about the unit's web server (docs/unitsim.md). */
#ifndef QX_UNITSIM_WEBSETUP_H
#define QX_UNITSIM_WEBSETUP_H

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace unitsim {

enum class WebTagKind : uint8_t { Bit, Word, Long, Float, String };

// A tag the record pages answer: a name and a place in the unit's memory, so that the driver
// and the pages see one value.
struct CWebTag
{
    std::string name; // "STATION.NAME", as the viewer sends it (UTF-8)
    uint16_t address = 0;
    WebTagKind kind = WebTagKind::Word;
    unsigned codePage = 850; // of a string's bytes in the memory
    // Its description in the HTTP cycle's replies; scaling is on when a factor or an offset
    // is given.
    std::string shortText;
    std::string longText;
    std::string falseText;
    std::string trueText;
    bool scaling = false;
    uint8_t decimals = 2;
    float offset = 0.0f;
    float factor = 1.0f;
};

// A station whose line state the HTTP cycle's replies report.
struct CWebStation
{
    uint16_t number = 0;
    std::string name;
    uint32_t state = 0;
};

// What the HTTP cycle's pages keep between requests: the tag list of each client under the
// exchange identifier handed out for it, the access level granted and the tags marked stale.
struct CWebExchangeList
{
    std::vector<uint32_t> tagIds;
    std::vector<std::string> tagNames;
    std::vector<uint16_t> stations;
    std::vector<std::string> stationNames;
    std::vector<uint32_t> textIds;      // the identifiers of the text keys
    std::vector<std::string> textNames; // the names of the text keys
};

struct CWebExchanges
{
    uint8_t level = 3;
    uint32_t nextId = 1;
    std::map<uint32_t, CWebExchangeList> lists;
    std::set<uint32_t> staleIds;
};

// What getdefaultstation answers for a document path (none: for every path).
struct CWebDefaultStation
{
    std::string name;
    std::optional<std::string> path;
};

// A station the unit calls, hangs up and downloads; `error` fails each with that text.
struct CWebRemote
{
    std::string name;
    std::optional<std::string> error;
};

struct CWebSetup
{
    std::string formsDir;  // files served under "/"; empty: none (relative: to the working directory)
    std::string startForm; // where "/" redirects; empty: "/" is not found
    std::vector<CWebTag> tags;
    std::vector<CWebDefaultStation> defaultStations;
    std::vector<CWebRemote> remotes;
    std::vector<CWebStation> stations;
    // The unit's station number (the high half of a tag's identifier); the server sets it.
    uint8_t station = 1;
};

} // namespace unitsim

#endif
