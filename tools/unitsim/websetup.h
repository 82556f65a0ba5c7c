/* What the unit description says about the unit's web server (docs/unitsim.md). */
#ifndef QX_UNITSIM_WEBSETUP_H
#define QX_UNITSIM_WEBSETUP_H

#include <cstdint>
#include <optional>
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
    // The unit's station number (the high half of a tag's identifier); the server sets it.
    uint8_t station = 1;
};

} // namespace unitsim

#endif
