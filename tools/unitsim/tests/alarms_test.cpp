// The alert ring: entries in both reply forms, empty entries, the ring's state words, and a
// ring that wraps.
#include "familytest.h"
#include "unitsim.h"

using namespace unitsim;

namespace {

// Stored 3 with newest 1 spans places 255, 0 and 1. Place 1 has no alarm line, so it reads as an
// empty entry, while place 7 lies outside that span and still answers with its text.
const char* RingUnit =
    "device family=0\n"
    "alarmring newest=1 stored=3\n"
    "alarm 255 class=3 code=0x41 flags=0x80 time=\"31/03/24 02:15:00\" field=PUMP1 "
    "message=\"Pump failed\"\n"
    "alarm 0 form=new class=5 flags=0x40 time=\"01/04/24 10:00:00\" field=VALVE message=Open\n"
    "alarm 7 text=short\n";

// Reads the two state words at 0x5610 with function 4; the reply gives stored first, then newest.
const char* ReadState = "01 04 56 10 00 02 61 86";

} // namespace

TEST(Alarms, EntriesAndState)
{
    CUnitModel model = UnitFrom(RingUnit);
    // The byte after function 0x21 is the ring place asked for.
    RunSteps(model, {
                        {"older form: class and flags in the status, the code", "01 21 FF 78 10",
                         "01 21 2B 83 00 00 41"
                         " 50 55 4D 50 31 00 00 00 20 20" // PUMP1, NUL-padded, two spaces
                         " 33 31 2F 30 33 2F 32 34 20 30 32 3A 31 35 3A 30 30 20" // 31/03/24 02:15:00
                         " 50 75 6D 70 20 66 61 69 6C 65 64 A2 8A"},              // Pump failed
                        {"newer form: flags, class, FE, 1", "01 21 00 38 50",
                         "01 21 24 40 05 FE 01"
                         " 56 41 4C 56 45 00 00 00 20 20"
                         " 30 31 2F 30 34 2F 32 34 20 31 30 3A 30 30 3A 30 30 20"
                         " 4F 70 65 6E 1A 86"},
                        {"an empty entry in the stored part", "01 21 01 F9 90", "01 21 00 38 50"},
                        {"a text given whole", "01 21 07 79 92", "01 21 09 00 00 00 00 73 68 6F 72 74 EB E3"},
                        {"stored 3, newest 1", ReadState, "01 04 04 00 03 00 01 CA 44"},
                    });

    // The state words follow the ring, also when a test makes it misbehave.
    model.alarms.stored = 300;
    // The 300 comes back as 0x012C, not capped at the ring's 256 places.
    RunSteps(model, {{"stored 300", ReadState, "01 04 04 01 2C 00 01 FA 71"}});

    // A family 5 unit has no ring: function 0x21 gets exception 1 and the state words read as
    // zeros.
    CUnitModel osc = UnitFrom("device family=5\n");
    RunSteps(osc, {{"no ring", "01 21 FF 78 10", "01 A1 01 98 50"},
                   {"plain words", ReadState, "01 04 04 00 00 00 00 FB 84"}});
}

// Pushes count on from step to step, reaching 1, 10, 256, 257 and 261 in all. The 257th therefore
// lands on place 0 over the first entry, and stored stays at 256.
TEST(Alarms, PushWrapsTheRing)
{
    CAlarmRing ring;
    CAlarmEntry entry;
    const struct
    {
        const char* name;
        int pushes;
        uint8_t newest;
        uint16_t stored;
    } steps[] = {
        {"the first goes at the newest index", 1, 0, 1},
        {"then one after the other", 9, 9, 10},
        {"full", 246, 255, 256},
        {"past 255 to 0, the oldest goes", 1, 0, 256},
        {"and on", 4, 4, 256},
    };
    // Each entry's text is its push number, so a place shows which push last wrote it.
    int text = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        for (int i = 0; i < s.pushes; ++i) {
            entry.text = std::to_string(text++);
            ring.Push(entry);
        }
        EXPECT_EQ(ring.newest, s.newest);
        EXPECT_EQ(ring.stored, s.stored);
        ASSERT_TRUE(ring.entries[s.newest]);
        EXPECT_EQ(ring.entries[s.newest]->text, std::to_string(text - 1));
    }
    // The oldest now sits just after the newest.
    EXPECT_EQ(ring.entries[5]->text, "5");

    // The same ring goes through the simulator: one PushAlarm moves newest from 4 to 5 and keeps
    // stored at 256.
    CUnitSim sim;
    std::string error;
    ASSERT_TRUE(sim.LoadUnitText("device family=0\n", &error)) << error;
    sim.SetAlarmRing(ring);
    sim.PushAlarm(entry);
    EXPECT_EQ(sim.AlarmRing().newest, 5);
    EXPECT_EQ(sim.AlarmRing().stored, 256);
}

// The field is cut or NUL-padded to 8 characters, then come two spaces, the time, a space and the
// message. For the first case 8 + 2 + 17 + 1 + 11 gives its 39 characters.
TEST(Alarms, TextLayout)
{
    const struct
    {
        const char* field;
        const char* time;
        const char* message;
        std::string text;
    } cases[] = {
        {"PUMP1", "31/03/24 02:15:00", "Pump failed",
         std::string("PUMP1\0\0\0  31/03/24 02:15:00 Pump failed", 39)},
        {"", "01/01/70 00:00:00", "", std::string(8, '\0') + "  01/01/70 00:00:00 "},
        {"ABCDEFGHIJ", "x", "m", "ABCDEFGH  x m"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(AlarmText(c.field, c.time, c.message), c.text);
    }
    // The message starts at character 28 when the time has its 17 characters.
    EXPECT_EQ(AlarmText("F", "31/03/24 02:15:00", "M").find('M'), 28u);
}
