// Registers moving by themselves: their values over the unit's clock, their unit-file lines, and
// a Modbus/TCP client reading one and stopping it by a write.
#include "testclient.h"
#include "unitfile.h"
#include "unitsim.h"
#include "waves.h"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cstdint>
#include <string>

namespace {

using unitsim::CWave;
using unitsim::WaveShape;
using unitsim::WaveType;

// 2026-01-01 00:00:00 UTC, a multiple of every period below.
constexpr int64_t kStart = 1767225600;

// Each case builds one wave and checks the raw value WaveValue gives at kStart + at. A ramp of
// period 10 over 0 to 100 is 5/10 of the way at 5 seconds, so 50, and is back at 0 at 10. A sine
// of period 4 over 0 to 100 starts mid-range at 50, tops out at 100 one quarter in, and bottoms
// out at 0 three quarters in. The case at -1 - kStart reads one second before time 0: since kStart
// is a multiple of 10, the ramp is 9/10 of the way, so 90 and not a negative phase.
TEST(UnitSimWaves, ValuesOverTheClock)
{
    const struct
    {
        WaveType type;
        WaveShape shape;
        int64_t period;
        double minimum, maximum;
        int64_t at; // seconds after kStart
        // The expected register content: a negative Word or Long value as its two's complement
        // (-60 is 0xFFC4), a Float as its bit pattern, for example 2.5 from a ramp of 0 to 10 a
        // quarter of the way in.
        uint32_t raw;
    } cases[] = {
        {WaveType::Word, WaveShape::Ramp, 10, 0, 100, 0, 0},
        {WaveType::Word, WaveShape::Ramp, 10, 0, 100, 5, 50},
        {WaveType::Word, WaveShape::Ramp, 10, 0, 100, 9, 90},
        {WaveType::Word, WaveShape::Ramp, 10, 0, 100, 10, 0},
        {WaveType::Word, WaveShape::Ramp, 10, 0, 100, -1 - kStart, 90}, // before 1970: still in range
        {WaveType::Word, WaveShape::Sine, 4, 0, 100, 0, 50},
        {WaveType::Word, WaveShape::Sine, 4, 0, 100, 1, 100},
        {WaveType::Word, WaveShape::Sine, 4, 0, 100, 3, 0},
        {WaveType::Word, WaveShape::Ramp, 4, -100, -20, 2, 0xFFC4}, // -60 as a word
        {WaveType::Word, WaveShape::Ramp, 3, 0, 65535, 1, 21845},   // rounded
        {WaveType::Long, WaveShape::Ramp, 4, -200000, 200000, 1, uint32_t(-100000)},
        {WaveType::Long, WaveShape::Sine, 4, 0, 4294967295.0, 1, 4294967295u},
        {WaveType::Float, WaveShape::Ramp, 4, 0, 10, 1, std::bit_cast<uint32_t>(2.5f)},
        {WaveType::Float, WaveShape::Sine, 4, -1.5, 1.5, 3, std::bit_cast<uint32_t>(-1.5f)},
        {WaveType::Word, WaveShape::Ramp, 1, 7, 7, 12345, 7}, // min = max: a constant
    };
    for (const auto& c : cases) {
        // A fresh wave for each case, so no field set by an earlier case carries over.
        CWave wave;
        wave.type = c.type;
        wave.shape = c.shape;
        wave.period = c.period;
        wave.minimum = c.minimum;
        wave.maximum = c.maximum;
        EXPECT_EQ(unitsim::WaveValue(wave, kStart + c.at), c.raw)
            << int(c.type) << " " << int(c.shape) << " at " << c.at;
    }
}

TEST(UnitSimWaves, UnitFileLinesAndTheirRefusals)
{
    unitsim::CUnitModel model;
    std::string error;
    // The fourth line repeats address 0x0010; it must replace the first wave there rather than be
    // refused as an overlap.
    ASSERT_TRUE(unitsim::ParseUnitText("wave word 0x0010 sine period=20 min=0 max=100\n"
                                       "wave float 0x0030 ramp period=60 min=-1.5 max=12.25\n"
                                       "wave long 0x0020 ramp period=5 min=0 max=4294967295\n"
                                       "wave word 0x0010 ramp period=2 min=1 max=2 # again: the later line\n",
                                       model, &error))
        << error;
    // The replaced wave is dropped and the later line's wave comes last, so the float wave is
    // first and index 2 holds the word at 0x10 with period 2.
    ASSERT_EQ(model.waves.size(), 3u);
    EXPECT_EQ(model.waves[0].type, WaveType::Float);
    EXPECT_EQ(model.waves[0].minimum, -1.5);
    EXPECT_EQ(model.waves[2].address, 0x10);
    EXPECT_EQ(model.waves[2].period, 2);

    const struct
    {
        const char* text;
        const char* error;
    } refusals[] = {
        {"wave byte 0x10 ramp period=1 min=0 max=1\n", "word, long or float expected"},
        {"wave word 0x10 square period=1 min=0 max=1\n", "ramp or sine expected"},
        {"wave word 0x10 ramp period=1 min=0\n", "period=, min= and max= are all needed"},
        {"wave word 0x10 ramp period=0 min=0 max=1\n", "period"},
        {"wave word 0x10 ramp period=86401 min=0 max=1\n", "period"},
        {"wave word 0x10 ramp period=1 min=0 max=65536\n", "max takes a number"},
        {"wave word 0x10 ramp period=1 min=-32769 max=0\n", "min takes a number"},
        {"wave float 0x10 ramp period=1 min=0 max=nan\n", "max takes a number"},
        {"wave float 0x10 ramp period=1 min=0 max=1e39\n", "max takes a number"},
        {"wave word 0x10 ramp period=1 min=5 max=1\n", "min is above max"},
        {"wave long 0xFFFF ramp period=1 min=0 max=1\n", "beyond 0xFFFF"},
        {"wave long 0x20 ramp period=1 min=0 max=1\nwave word 0x21 ramp period=1 min=0 max=1\n",
         "line 2: wave: the register overlaps the wave at 32"},
        {"wave word 0x10 ramp period=1 min=0 max=1 step=2\n", "step"},
    };
    for (const auto& c : refusals) {
        // A new model for each refusal, so nothing parsed by an earlier case is present.
        unitsim::CUnitModel kept;
        EXPECT_FALSE(unitsim::ParseUnitText(c.text, kept, &error)) << c.text;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.text << ": " << error;
    }
}

TEST(UnitSimWaves, RefreshFollowsTheClockUntilARegisterIsWritten)
{
    unitsim::CUnitModel model;
    std::string error;
    ASSERT_TRUE(unitsim::ParseUnitText("clock 2026-01-01 00:00:05 frozen\n"
                                       "wave word 0x0010 ramp period=10 min=0 max=100\n"
                                       "wave float 0x0030 ramp period=10 min=0 max=10\n",
                                       model, &error))
        << error;
    // The frozen clock is 5 seconds into both periods of 10, so the word is 50 and the float 5.0.
    unitsim::RefreshWaves(model);
    EXPECT_EQ(model.words[0x10], 50);
    EXPECT_EQ(model.Long(0x30), std::bit_cast<uint32_t>(5.0f));

    // Moving the frozen reading to 7 seconds gives 70 on the next refresh.
    model.clock.SetReading(kStart + 7, false);
    unitsim::RefreshWaves(model);
    EXPECT_EQ(model.words[0x10], 70);

    // A write stops that register's wave only; the value written stays.
    model.words[0x10] = 1234;
    model.clock.SetReading(kStart + 8, false);
    // At 8 seconds the ramp would give 80. The word changed since the last refresh, so its wave is
    // marked stopped and 1234 stays, while the float wave at 0x30 goes on to 8.0.
    unitsim::RefreshWaves(model);
    EXPECT_EQ(model.words[0x10], 1234);
    EXPECT_TRUE(model.waves[0].stopped);
    EXPECT_EQ(model.Long(0x30), std::bit_cast<uint32_t>(8.0f));
    // Writing the value the wave had put there is no change to see: the wave goes on.
    model.SetLong(0x30, std::bit_cast<uint32_t>(8.0f));
    model.clock.SetReading(kStart + 9, false);
    unitsim::RefreshWaves(model);
    EXPECT_EQ(model.Long(0x30), std::bit_cast<uint32_t>(9.0f));
}

TEST(UnitSimWaves, AModbusClientReadsTheWaveAndAWriteStopsIt)
{
    unitsim::CUnitSim sim;
    unitsim::CUnitSimOptions options;
    // Three seconds into a period of 10, the ramp of 0 to 100 reads 30.
    options.unitText = "clock 2026-01-01 00:00:03 frozen\nwave word 0x0010 ramp period=10 min=0 max=100\n";
    ASSERT_TRUE(sim.Start(options)) << sim.Error();
    CTestClient client(sim, unitsim::Transport::ModbusTcp);
    ASSERT_TRUE(client.IsOpen());
    // Modbus/TCP header (transaction 1, protocol 0, length 6, unit 1), then function 3 reading one
    // register at 0x0010.
    const std::vector<uint8_t> read{0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x01, 0x03, 0x00, 0x10, 0x00, 0x01};
    ASSERT_TRUE(client.Send(read));
    // Length 5, function 3, a byte count of 2, and the value 30 high byte first.
    EXPECT_EQ(client.Receive(11, std::chrono::seconds(5)),
              (std::vector<uint8_t>{0x00, 0x01, 0x00, 0x00, 0x00, 0x05, 0x01, 0x03, 0x02, 0x00, 30}));
    // Function 6 writes 0x012C, which is 300, to register 0x0010; its reply echoes the request, as
    // the next check shows.
    const std::vector<uint8_t> write{0x00, 0x02, 0x00, 0x00, 0x00, 0x06, 0x01, 0x06, 0x00, 0x10, 0x01, 0x2C};
    ASSERT_TRUE(client.Send(write));
    EXPECT_EQ(client.Receive(12, std::chrono::seconds(5)), write);
    ASSERT_TRUE(client.Send(read));
    // The ramp would still give 30 on the frozen clock, so reading 300 shows the write stopped the
    // wave.
    EXPECT_EQ(client.Receive(11, std::chrono::seconds(5)),
              (std::vector<uint8_t>{0x00, 0x01, 0x00, 0x00, 0x00, 0x05, 0x01, 0x03, 0x02, 0x01, 0x2C}))
        << "300 written stays";
    sim.Stop();
}

} // namespace
