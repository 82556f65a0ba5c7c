// The station files of the stand-in tag browser: a small text format of ours, one entry a line
// (docs/platform-tagbrowse.md gives it with an example), read into a model that the browser's
// objects answer from. Every count, length and nesting depth of a file is bounded here.
#ifndef QX_TAGBROWSE_STATIONFILE_H
#define QX_TAGBROWSE_STATIONFILE_H

#include "base/wintypes.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace tagbrowse {

// Bigger than any station anyone writes by hand; a guard against reading a wrong file whole.
constexpr size_t kMaxStationFileBytes = 4 * 1024 * 1024;
constexpr size_t kMaxLineBytes = 4096;
// Names and texts, in bytes of UTF-8: the selection controls keep at most 255 characters.
constexpr size_t kMaxTextBytes = 255;
constexpr size_t kMaxEntries = 65536;
constexpr size_t kMaxGroupDepth = 32;

struct CStationEntry
{
    std::string name;
    // Options not given answer E_NOTIMPL.
    std::optional<LONG> slave;  // 0 to 255
    std::optional<LONG> second; // 0 to 255
    std::optional<LONG> id;
    std::optional<std::string> text1;
    std::optional<std::string> text2;
};

// Group 0 is the station itself; the others in file order.
struct CGroupEntry
{
    std::string name;
    int parent = -1;
    // The group's direct members in file order: a group (isGroup) or a tag, by index.
    struct CMember
    {
        bool isGroup;
        int index;
    };
    std::vector<CMember> members;
};

struct CTagEntry
{
    std::string name;
    LONG address = -1; // -1: not bound to an address
    LONG type = 0;     // type word, low three bits the kind (5: text tag)
    int group = 0;
    std::optional<std::string> description;
    std::optional<LONG> terminal;   // terminal number: the tag has terminal information
    std::optional<LONG> textLength; // as written, so that a caller's range check can be tried
};

struct CLoggedEntry
{
    DWORD flags = 0;
    int sourceTag = -1; // index into tags
    LONG table = -1;
    SHORT status = 0;
    std::optional<std::string> text;
};

struct CStationData
{
    CStationEntry station;
    std::vector<CGroupEntry> groups; // [0] is the station
    std::vector<CTagEntry> tags;
    std::vector<CLoggedEntry> logged;
    // The tags by name, ASCII case ignored, in file order among equal names (TagsNamed): a page
    // binds hundreds of names to one file, and a logged tag's source is found by name.
    std::vector<int> tagsByName;
    // The logged tags by their source tag, in file order for each (LoggedTagsOf).
    std::vector<int> loggedBySource;
};

// Reads a station file's text. False with "line N: why" in error for the first bad line (data
// is then unspecified).
bool ParseStationFile(std::string_view text, CStationData& data, std::string& error);

// Reads the file at path: a regular file of at most kMaxStationFileBytes (a pipe or a device is
// refused without waiting on it). False with a reason in error.
bool ReadStationFile(const std::string& path, CStationData& data, std::string& error);
// The bytes ReadStationFile parses, with what fstat says of the file they were read from. False
// with its reason in error.
bool ReadStationText(const std::string& path, std::string& text, struct stat& info, std::string& error);

// The indexes of the tags of that name (ASCII case ignored) in file order; none for an empty name.
std::span<const int> TagsNamed(const CStationData& data, std::string_view name);
// The indexes of the logged tags whose source is the tag of that index, in file order.
std::span<const int> LoggedTagsOf(const CStationData& data, int sourceTag);

// Text equality without regard to ASCII case (the names of a station file).
bool SameName(std::string_view a, std::string_view b);

} // namespace tagbrowse

#endif
