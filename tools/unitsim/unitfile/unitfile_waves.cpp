// Unit description entry of moving registers:
// wave word|long|float ADDR ramp|sine period=S min=A max=B
#include "unitline.h"
#include "waves.h"

#include <charconv>
#include <cmath>

namespace unitsim {

namespace {

// Parses the whole token with from_chars. It rejects quoted, empty, partly numeric (such as
// "1.5x", where end stops before last), infinite, NaN or out-of-range values.
double Real(const CUnitLine& line, const CToken& token, double low, double high)
{
    double value = 0;
    const char* first = token.value.data();
    const char* last = first + token.value.size();
    auto [end, ec] = std::from_chars(first, last, value);
    if (token.quoted || token.value.empty() || ec != std::errc() || end != last || !std::isfinite(value) ||
        value < low || value > high)
        line.Fail(token.key + " takes a number from " + std::to_string(low) + " to " + std::to_string(high) +
                  ", not '" + Shown(token.value) + "'");
    return value;
}

void Wave(const CUnitLine& line, CUnitModel& model)
{
    CWave wave;
    const CToken& type = line.Plain(0, "word, long or float");
    if (type.quoted || (type.value != "word" && type.value != "long" && type.value != "float"))
        line.Fail("word, long or float expected, not '" + Shown(type.value) + "'");
    wave.type = type.value == "word"   ? WaveType::Word
                : type.value == "long" ? WaveType::Long
                                       : WaveType::Float;
    wave.address = line.Address(1);
    const CToken& shape = line.Plain(2, "ramp or sine");
    if (shape.quoted || (shape.value != "ramp" && shape.value != "sine"))
        line.Fail("ramp or sine expected, not '" + Shown(shape.value) + "'");
    wave.shape = shape.value == "ramp" ? WaveShape::Ramp : WaveShape::Sine;
    line.OnlyKeysFrom(3);
    COptions options(line, 3, {"period", "min", "max"});
    if (!options.Has("period") || !options.Has("min") || !options.Has("max"))
        line.Fail("period=, min= and max= are all needed");
    // period= is checked as present above, so the default of 60 never applies.
    wave.period = options.Integer("period", 1, 86400, 60);
    // The register's range: what a word or a long holds; a float any finite single value.
    const double low = wave.type == WaveType::Word   ? -32768.0
                       : wave.type == WaveType::Long ? -2147483648.0
                                                     : -3.4e38;
    const double high = wave.type == WaveType::Word   ? 65535.0
                        : wave.type == WaveType::Long ? 4294967295.0
                                                      : 3.4e38;
    wave.minimum = Real(line, *options.Find("min"), low, high);
    wave.maximum = Real(line, *options.Find("max"), low, high);
    if (wave.minimum > wave.maximum)
        line.Fail("min is above max");
    const int words = WaveWords(wave.type);
    // The register's last word must lie within 0 to 0xFFFF: a two-word register at 65535 gives
    // 65537 and fails.
    if (wave.address + words > 65536)
        line.Fail("the register's second word lies beyond 0xFFFF");
    // An older wave at the same address is removed before the overlap check, so redefining a
    // register never clashes with itself.
    for (auto it = model.waves.begin(); it != model.waves.end(); ++it) {
        if (it->address == wave.address) {
            // As values may be set again, so may a wave: the later line counts.
            model.waves.erase(it);
            break;
        }
    }
    for (const CWave& other : model.waves) {
        // Half-open range test of [address, address+words) against the other wave's range: a
        // two-word wave at 10 overlaps a wave at 11.
        if (wave.address < other.address + WaveWords(other.type) && other.address < wave.address + words)
            line.Fail("the register overlaps the wave at " + std::to_string(other.address));
    }
    model.waves.push_back(wave);
}

} // namespace

// Returns false for any keyword other than wave; true once the line is parsed into the model.
bool ParseWaveLine(const CUnitLine& line, CUnitModel& model)
{
    if (line.Keyword() != "wave")
        return false;
    Wave(line, model);
    return true;
}

} // namespace unitsim
