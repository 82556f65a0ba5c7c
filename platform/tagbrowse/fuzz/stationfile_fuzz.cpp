// The stand-in tag browser's station-file reader over any text: it refuses or reads, and what it
// reads holds together (every member and source index within its table).
#include "stationfile.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tagbrowse::CStationData station;
    std::string error;
    if (!tagbrowse::ParseStationFile(std::string_view(reinterpret_cast<const char*>(data), size), station,
                                     error))
        return 0;
    for (const tagbrowse::CGroupEntry& group : station.groups)
        for (const tagbrowse::CGroupEntry::CMember& member : group.members)
            if (member.index < 0 ||
                size_t(member.index) >= (member.isGroup ? station.groups.size() : station.tags.size()))
                abort();
    for (const tagbrowse::CLoggedEntry& logged : station.logged)
        if (logged.sourceTag < 0 || size_t(logged.sourceTag) >= station.tags.size())
            abort();
    // A name selects its own tag, and a logged tag's source its logged tags.
    if (station.tagsByName.size() != station.tags.size() ||
        station.loggedBySource.size() != station.logged.size())
        abort();
    for (size_t i = 0; i < station.tags.size(); ++i) {
        const std::span<const int> named = tagbrowse::TagsNamed(station, station.tags[i].name);
        if (std::find(named.begin(), named.end(), int(i)) == named.end())
            abort();
    }
    for (size_t i = 0; i < station.logged.size(); ++i) {
        const std::span<const int> logged = tagbrowse::LoggedTagsOf(station, station.logged[i].sourceTag);
        if (std::find(logged.begin(), logged.end(), int(i)) == logged.end())
            abort();
    }
    return 0;
}
