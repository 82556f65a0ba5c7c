// Registers following a ramp or a sine over the unit's clock (waves.h).
#include "waves.h"

#include "unitmodel.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace unitsim {

namespace {

// Reads the register's raw value in the same width the wave writes, so RefreshWaves can compare it
// with what the wave last stored there.
uint32_t RawOf(const CUnitModel& model, const CWave& wave)
{
    return wave.type == WaveType::Word ? model.words[wave.address] : model.Long(wave.address);
}

} // namespace

int WaveWords(WaveType type)
{
    return type == WaveType::Word ? 1 : 2;
}

uint32_t WaveValue(const CWave& wave, int64_t seconds)
{
    // A period below 1 is taken as 1, so the modulo below can never divide by zero.
    const int64_t period = std::max<int64_t>(wave.period, 1);
    // A reading before 1970 still lands in [0, period).
    const double phase = double(((seconds % period) + period) % period) / double(period);
    const double span = wave.maximum - wave.minimum;
    // Example: minimum 0, maximum 100, period 60, seconds 15 gives phase 0.25, so a ramp yields 25
    // and a sine 50 + 50·sin(π/2) = 100.
    const double value = wave.shape == WaveShape::Ramp
                             ? wave.minimum + span * phase
                             : wave.minimum + span / 2 + span / 2 * std::sin(2 * std::numbers::pi * phase);
    switch (wave.type) {
    case WaveType::Float:
        return std::bit_cast<uint32_t>(static_cast<float>(value));
    case WaveType::Long: {
        const double whole = std::clamp(std::round(value), -2147483648.0, 4294967295.0);
        return whole < 0 ? uint32_t(int32_t(whole)) : uint32_t(whole);
    }
    case WaveType::Word:
    default: {
        const double whole = std::clamp(std::round(value), -32768.0, 65535.0);
        // A negative word is kept as its 16-bit two's complement, so -1 becomes 0xFFFF in the low
        // 16 bits.
        return whole < 0 ? uint32_t(uint16_t(int16_t(whole))) : uint32_t(whole);
    }
    }
}

void RefreshWaves(CUnitModel& model)
{
    if (model.waves.empty())
        return;
    // One clock reading serves every wave in this pass, so all waves move in step.
    const int64_t now = model.clock.Reading(model.LocalClock());
    for (CWave& wave : model.waves) {
        if (wave.stopped)
            continue;
        // A register that no longer holds the wave's last value was written by someone else, so
        // the wave stops and leaves that value alone.
        if (wave.written && RawOf(model, wave) != *wave.written) {
            wave.stopped = true;
            continue;
        }
        const uint32_t value = WaveValue(wave, now);
        if (wave.type == WaveType::Word)
            model.words[wave.address] = uint16_t(value);
        else
            model.SetLong(wave.address, value);
        wave.written = value;
    }
}

} // namespace unitsim
