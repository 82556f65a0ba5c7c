/* The simulated unit's memory: what its requests read and write.
 *
 * Bits and words are two tables of 65536 each, addressed as on the wire; a long is two
 * consecutive words, high word first. String variables, choice lists and presentation
 * parameters hang off word (or bit) addresses; memory areas are byte arrays by area number;
 * references name variables for the by-reference functions. Text is held in the unit's own
 * 8-bit code page, as it goes on the wire.
 *
 * Not thread-safe by itself: CUnitSim guards it with one lock. */
#ifndef QX_UNITSIM_UNITMODEL_H
#define QX_UNITSIM_UNITMODEL_H

#include "alarmring.h"
#include "clock.h"
#include "device.h"
#include "filesystem.h"
#include "loader.h"
#include "loggedtables.h"
#include "waves.h"
#include "websetup.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace unitsim {

// A string variable holds at most this many bytes: the write request carries 63.
constexpr size_t MaxStringBytes = 63;
// An OS-C string: at most 63 characters and a NUL, packed into 32 words.
constexpr size_t MaxOscStringChars = 63;
// Area numbers as callers give them; the wire carries the number plus 4 in one byte, so
// -4 to -1 arrive as 0 to 3 and are kept as areas 252 to 255.
constexpr int MaxAreaNumber = 251;
// Area -1: where old units keep their configuration bytes.
constexpr uint8_t SystemArea = 255;
// Area 254 (wire byte 2): not memory but the flash bank of the file directory.
constexpr uint8_t FlashDirectoryArea = 254;

enum class VariableKind : uint8_t { Bit, Word };

// The items of an enumerated variable, as the unit hands them out page by page.
struct CChoiceList
{
    uint8_t first = 0; // the first value of the enumeration
    uint8_t width = 1; // bytes per item
    size_t perPage = 1;
    std::vector<std::string> items; // each exactly `width` bytes, padded with spaces
};

// The presentation parameters of one variable; a field left empty is reported absent.
// Values are kept encoded as the reply carries them (little-endian, by the type byte).
struct CPresentation
{
    uint8_t type = 0;
    std::optional<std::string> text2;
    std::optional<std::pair<std::string, std::string>> states; // true text, false text
    std::optional<std::string> text4;
    std::optional<uint8_t> decimals;
    std::optional<std::pair<std::vector<uint8_t>, std::vector<uint8_t>>> limits; // low, high
    std::optional<std::vector<uint8_t>> value;
};

// What a reference number stands for: the first element of a bit or word variable.
struct CReference
{
    VariableKind kind = VariableKind::Word;
    uint16_t address = 0;
};

struct CUnitModel
{
    CUnitModel() : bits(65536, 0), words(65536, 0) {}

    // Set by a unit description; otherwise the unit answers to the station of its options.
    std::optional<uint8_t> station;
    std::vector<uint8_t> bits; // 0 or 1
    std::vector<uint16_t> words;
    std::map<uint16_t, std::string> strings;
    std::set<uint16_t> oscStrings; // word addresses where function 3 reads a string
    std::map<uint8_t, std::vector<uint8_t>> areas;
    std::map<uint16_t, CChoiceList> lists;
    // Keyed by (analog, address): a two-state variable at bit 5 is not the word at 5.
    std::map<std::pair<bool, uint16_t>, CPresentation> presentations;
    std::map<uint16_t, CReference> references;

    // Set by a `device` line: the unit is then one of a family, with a logon, a clock, a loader
    // or OS-C commands and an alarm ring as its family has them.
    std::optional<CDeviceInfo> device;
    std::vector<CUser> users;
    CSecuredLogon secured;
    std::optional<CLineSetting> line; // none: the unit answers at any line setting
    CUnitClock clock;
    CLoaderState loader;
    CFlash flash;
    CAlarmRing alarms;
    std::vector<CAckWrite> acks; // the acknowledge writes carried out
    CFileSystem files;
    CLoggedTables logged;     // chronologies, sampling and history tables, history sessions
    CWebSetup web;            // the web server's forms
    CWebExchanges exchanges;  // the HTTP cycle's clients
    std::vector<CWave> waves; // registers moving by themselves

    // The clock keeps local fields (family 0).
    bool LocalClock() const { return device && device->family == 0; }

    // Words from `address` on, 16 bits each, packed two bytes a word, first in the high byte,
    // up to and including a NUL (the last word padded with 0). False when it does not fit
    // below address 65536.
    bool PackText(uint16_t address, const std::string& bytes);
    // The OS-C string at a word address: characters up to the first NUL, at most 63.
    std::string OscString(uint16_t address) const;
    uint32_t Long(uint16_t address) const;
    // False when the second word would lie beyond the table.
    bool SetLong(uint16_t address, uint32_t value);
};

// Bytes a value of this presentation type takes in a reply; -1 for a NUL-terminated text;
// 0 for a type that carries no value. The two-state flag decides type 0 only (bool or byte:
// one byte either way).
int PresentationValueSize(uint8_t type);

} // namespace unitsim

#endif
