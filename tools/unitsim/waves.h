/* Registers that move by themselves: a word, a long or a float (two words, high word first)
 * following a ramp or a sine over the unit's clock. The value is worked out from the clock
 * whenever a request is about to read the unit, so every reader sees the same value at one
 * moment. A write to a moving register stops its wave: the register keeps what was written,
 * as an operator who sets a value expects. */
#ifndef QX_UNITSIM_WAVES_H
#define QX_UNITSIM_WAVES_H

#include <cstdint>
#include <optional>
#include <vector>

namespace unitsim {

struct CUnitModel;

enum class WaveType : uint8_t { Word, Long, Float };
enum class WaveShape : uint8_t { Ramp, Sine };

struct CWave
{
    WaveType type = WaveType::Word;
    WaveShape shape = WaveShape::Ramp;
    uint16_t address = 0;
    int64_t period = 60; // seconds, 1 to 86400
    double minimum = 0;
    double maximum = 100;
    // What the wave last put in the register; a different value there means it was written.
    std::optional<uint32_t> written;
    bool stopped = false;
};

// Words a wave's register takes: 1 for a word, 2 for a long or a float.
int WaveWords(WaveType type);

// The register's raw value (a word in the low 16 bits) at a clock reading in seconds: a ramp
// rises from the minimum and falls back at each period, a sine starts in the middle and rises.
// Rounded to the nearest whole number for words and longs.
uint32_t WaveValue(const CWave& wave, int64_t seconds);

// Before a request reads the unit: each wave that was not written meanwhile puts its value at
// the clock's reading in its register; a written one stops.
void RefreshWaves(CUnitModel& model);

} // namespace unitsim

#endif
