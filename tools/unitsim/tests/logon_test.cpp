// The logon (0x1F) in its three reply formats, the secured logon (0x44), the find-station
// probe and the line setting: every request and reply written out byte by byte.
#include "familytest.h"
#include "testclient.h"
#include "unitsim.h"

#include <set>
#include <termios.h>

using namespace unitsim;

namespace {

// Every field a distinct value, so that a field in the wrong place shows.
const std::string Fields =
    " state=0x11 product=QX500 name=PUMPS second=NORTH version=5402 versiontext=352E34304142"
    " hardware=0x1234 options=0x0102 portcaps=0x0304 word60=0x6004 word68=0x6801"
    " word70=0x7002 word72=0x7203 word76=0x7605 bytes78=78797A7B value88=0x88112233"
    " value92=0x92445566 value96=0x96778899 byte100=0xA0 byte101=0xA1"
    " value104=0x104A0B0C word108=0x1080 word110=0x1101 word112=0x1122 portbyte=0xB1"
    " config=0xC1 ports=0x0504\n"
    "user OPERATOR code=0x12AB level=2\n"
    "clock 2024-01-02 03:04:05 frozen\n";

// OPERATOR, 12AB, mode 1.
const char* OperatorLogon = "01 1F 4F 50 45 52 41 54 4F 52 31 32 41 42 01 0A 0B";

const char* V2Reply = "01 1F 61"
                      " 11 42 02"                            // state, level 2 | 0x40, version 2
                      " 05 01"                               // device type, high first
                      " 51 58 35 30 30 20 20 20 20 20 20 20" // product
                      " 35 2E 34 30 41 42"                   // version text
                      " 68 01 02 70"                         // word 68 (high first), word 70
                      " 15 1A"                               // version 5402, high first
                      " 02 01 34 12 03 72 04 03"             // options, hardware, word 72, port capabilities
                      " 50 55 4D 50 53 20 20 20 20 20 20 20" // name
                      " 25 7D 93 65"                         // 2024-01-02 03:04:05 UTC
                      " 4E 4F 52 54 48 20 20 20 20 20 20 20" // second name
                      " 04 60 05 76 78 79 7A 7B"             // word 60, word 76, bytes 78
                      " 33 22 11 88 66 55 44 92 99 88 77 96" // values 88, 92, 96
                      " A0 A1 0C 0B 4A 10"                   // bytes 100, 101, value 104
                      " 80 10 01 11 22 11"                   // words 108, 110, 112
                      " D9 7E";

const char* V1Reply = "01 1F 3D"
                      " 11 42 01 01 01"                      // state, level, version 1, type 0x0101
                      " 51 58 35 30 30 20 20 20 20 20 20 20" // product
                      " 35 2E 34 30 41 42"                   // version text
                      " 15 1A 01 02 34" // version and options high first, hardware low byte
                      " 00 00 00"       //
                      " 50 55 4D 50 53 20 20 20 20 20 20 20" // name
                      " 25 7D 93 65"                         // time
                      " 4E 4F 52 54 48 20 20 20 20 20 20 20" // second name
                      " 60 04"                               // word 60, high first
                      " F8 C1";

const std::string OldHead = "01 1F 78"
                            " 11 02 1D 81" // state, level (bits 6, 7 clear), word 76 / 4 high first
                            " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
                            " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00" // 7-50
                            " 50 55 4D 50 53 20 20 20"                                           // name (8)
                            " 00 00 00 00 00 00 00 00 1A 15"                   // version, low first
                            " 00 00 00 00 00 00 00 00 18 01 02 03 04 05"       // 24-01-02 03:04:05
                            " 4E 4F 52 54 48 20 20 20 00 00 00 00 00 00 00 00" // second name (8)
                            " 01 02 B1 00 00";                                 // options high first, byte 101

const std::string OldReply = OldHead +
                             " 12 34 C1"                                        // hardware high first, config
                             " 33 22 11 88 66 55 44 92 99 88 77 96 0C 0B 4A 10" // values 88, 92, 96, 104
                             " C9 F8";

} // namespace

TEST(Logon, RepliesInTheFormatOfTheFamily)
{
    std::string oldShort = OldHead + " 4E 9D";
    oldShort.replace(6, 2, "65"); // 101 bytes counted: 104 ahead of the CRC
    const struct
    {
        const char* name;
        std::string device;
        std::string reply;
    } cases[] = {
        {"family 5: version 2", "device family=5", V2Reply},
        {"family 1: version 1", "device family=1", V1Reply},
        {"family 0: old format", "device family=0", OldReply},
        {"old format cut to 104 bytes", "device family=0 oldlength=104", oldShort},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CUnitModel model = UnitFrom(c.device + Fields);
        RunSteps(model, {{"operator", OperatorLogon, c.reply}});
    }
}

TEST(Logon, CredentialsAndRefusals)
{
    CUnitModel model = UnitFrom("device family=5" + Fields + "user \"\" code=0 level=1\n");
    // The level sits in byte 4 of the reply; the rest is as in the format's own test.
    auto levelOf = [&](const char* request) {
        auto reply = Exchange(model, Hex(request));
        return reply.size() > 4 && reply[1] == 0x1F ? reply[4] & 0x3F : -1;
    };
    EXPECT_EQ(levelOf(OperatorLogon), 2);
    // The information logon, with "0000" or with the raw request's four NULs.
    EXPECT_EQ(levelOf("01 1F 00 00 00 00 00 00 00 00 30 30 30 30 02 45 AA"), 1);
    EXPECT_EQ(levelOf("01 1F 00 00 00 00 00 00 00 00 00 00 00 00 02 1E A1"), 1);

    RunSteps(
        model,
        {
            {"wrong access code", "01 1F 4F 50 45 52 41 54 4F 52 31 32 41 43 01 0B 9B", "01 9F 84 49 93"},
            {"lower-case digits", "01 1F 4F 50 45 52 41 54 4F 52 31 32 61 62 01 12 01", "01 9F 03 09 F1"},
            {"mode 3 is no logon", "01 1F 4F 50 45 52 41 54 4F 52 31 32 41 42 03 8B CA", "01 9F 03 09 F1"},
        });

    // A unit that requires the secured logon takes only the information logon.
    CUnitModel secured = UnitFrom("device family=5 secured=1" + Fields);
    RunSteps(secured, {{"plain logon refused", OperatorLogon, "01 9F 84 49 93"}});
    auto reply = Exchange(secured, Hex("01 1F 00 00 00 00 00 00 00 00 30 30 30 30 02 45 AA"));
    ASSERT_GT(reply.size(), 4u);
    EXPECT_EQ(reply[4], 0x80 | 0x40 | 0);

    // Without a device line the unit has no logon.
    CUnitModel plain = UnitFrom("word 1 1");
    RunSteps(plain, {{"no device", OperatorLogon, "01 9F 01 88 30"}});
}

namespace {

const std::string SecuredUnit =
    "device family=5" + Fields + "secured key=000102030405060708090A0B0C0D0E0F challenge=0x11223344";

const char* Challenge = "01 44 03 53 01";
const char* ChallengeReply = "01 44 05 03 44 33 22 11 FD C5";
const char* Poll = "01 44 02 92 C1";

// The answer to challenge 0x11223344: OPERATOR and the access code text under the key mixed
// with the challenge (44 32 20 12 40 36 24 16 4C 3A 28 1A 48 3E 2C 1E).
std::string Answer(const std::string& length, const std::string& cipher, const std::string& crc)
{
    return "01 44 01 4F 50 45 52 41 54 4F 52 00 00 00 00 00 00 00 00 00 00 00 00 " + length + " " + cipher +
           " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
           "00 00 " +
           crc;
}
const std::string Answer12AB = Answer("32", "19 77 85 08 A3 E8 04 4A D3 79 A3 32 1E 9F AE 33", "BB F5");
const std::string Answer12ab = Answer("32", "03 35 9B EE CF 6C 5A 9A D4 C9 B5 3E 9A C1 B5 42", "9B D6");
const std::string Answer0012AB = Answer("32", "C6 1A 06 C6 5B 13 6D 58 5C 64 71 3C D7 7C D8 43", "7A 78");
const std::string Answer12AC = Answer("32", "2D CD E9 DA EA 7E 90 B2 18 FC 74 A4 06 74 C4 D5", "A8 3D");
const std::string AnswerLength49 = Answer("31", "19 77 85 08 A3 E8 04 4A D3 79 A3 32 1E 9F AE 33", "DC 23");

const char* Accepted = "01 44 02 01 01 6C A0";
const char* Refused = "01 44 02 01 00 AD 60";
const char* Pending = "01 44 02 01 02 2C A1";
const char* PollPending = "01 44 02 02 02 2C 51";
const char* PollAccepted = "01 44 02 02 01 6C 50";
const char* PollNothing = "01 44 02 02 00 AD 90";

// The level the information logon reports now.
int InformationLevel(CUnitModel& model)
{
    auto reply = Exchange(model, Hex("01 1F 00 00 00 00 00 00 00 00 30 30 30 30 02 45 AA"));
    return reply.size() > 4 ? reply[4] & 0x3F : -1;
}

} // namespace

TEST(SecuredLogon, Sequences)
{
    const struct
    {
        const char* name;
        std::string extra; // appended to the secured line
        std::vector<CStep> steps;
        int levelAfter;
    } cases[] = {
        {"accepted",
         "",
         {{"challenge", Challenge, ChallengeReply},
          {"answer", Answer12AB, Accepted},
          {"poll after", Poll, PollNothing}},
         2},
        {"the code text in lower case and with leading zeros",
         "",
         {{"challenge", Challenge, ChallengeReply},
          {"lower case", Answer12ab, Accepted},
          {"challenge again", Challenge, ChallengeReply},
          {"leading zeros", Answer0012AB, Accepted}},
         2},
        {"wrong code", "", {{"challenge", Challenge, ChallengeReply}, {"answer", Answer12AC, Refused}}, 0},
        {"no challenge asked", "", {{"answer", Answer12AB, Refused}}, 0},
        {"one answer per challenge",
         "",
         {{"challenge", Challenge, ChallengeReply},
          {"answer", Answer12AC, Refused},
          {"replay", Answer12AB, Refused}},
         0},
        {"pending two polls",
         " pending=2",
         {{"challenge", Challenge, ChallengeReply},
          {"answer", Answer12AB, Pending},
          {"poll 1", Poll, PollPending},
          {"poll 2", Poll, PollPending},
          {"poll 3", Poll, PollAccepted},
          {"poll 4", Poll, PollNothing}},
         2},
        {"pending, then refused",
         " pending=1",
         {{"challenge", Challenge, ChallengeReply},
          {"answer", Answer12AC, Pending},
          {"poll 1", Poll, PollPending},
          {"poll 2", Poll, PollNothing}},
         0},
        {"a new challenge withdraws what was granted",
         "",
         {{"challenge", Challenge, ChallengeReply},
          {"answer", Answer12AB, Accepted},
          {"challenge again", Challenge, ChallengeReply}},
         0},
        {"malformed",
         "",
         {{"length byte 49", AnswerLength49, "01 C4 03 32 C1"},
          {"unknown sub-function", "01 44 04 12 C3", "01 C4 01 B3 00", true}},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CUnitModel model = UnitFrom(SecuredUnit + c.extra);
        RunSteps(model, c.steps);
        EXPECT_EQ(InformationLevel(model), c.levelAfter);
    }
}

TEST(SecuredLogon, PendingForeverAndNoKey)
{
    CUnitModel forever = UnitFrom(SecuredUnit + " pending=forever");
    RunSteps(forever, {{"challenge", Challenge, ChallengeReply}, {"answer", Answer12AB, Pending}});
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(Exchange(forever, Hex(Poll)), Hex(PollPending));

    // No key anywhere: the unit does not know the request.
    CUnitModel keyless = UnitFrom("device family=5");
    RunSteps(keyless, {{"challenge", Challenge, "01 C4 01 B3 00"}});
}

TEST(SecuredLogon, RandomChallengesAreNeverZero)
{
    CUnitModel model = UnitFrom("device family=5\nsecured key=000102030405060708090A0B0C0D0E0F\n");
    std::set<uint32_t> seen;
    for (int i = 0; i < 20; ++i) {
        auto reply = Exchange(model, Hex(Challenge));
        ASSERT_EQ(reply.size(), 10u);
        uint32_t challenge = reply[4] | reply[5] << 8 | reply[6] << 16 | uint32_t(reply[7]) << 24;
        EXPECT_NE(challenge, 0u);
        seen.insert(challenge);
    }
    EXPECT_GT(seen.size(), 1u);
}

TEST(SecuredLogon, KeyFromTheOptionsBeatsTheText)
{
    CUnitSim sim;
    CUnitSimOptions options;
    options.unitText = "device family=5\nsecured key=FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF challenge=0x11223344\n"
                       "user OPERATOR code=0x12AB level=2\n";
    // (The text's key would make a different block: the answer below fits only the options' key.)
    options.securedKey = std::array<uint8_t, 16>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    ASSERT_TRUE(sim.Start(options)) << sim.Error();
    CTestClient client(sim, Transport::RtuTcp);
    ASSERT_TRUE(client.IsOpen());
    for (const CStep& step :
         std::vector<CStep>{{"challenge", Challenge, ChallengeReply}, {"answer", Answer12AB, Accepted}}) {
        SCOPED_TRACE(step.what);
        ASSERT_TRUE(client.Send(Hex(step.request)));
        EXPECT_EQ(client.Receive(Hex(step.reply).size(), std::chrono::milliseconds(2000)), Hex(step.reply));
    }
    // A text loaded later keeps the options' key, also one whose secured line names none.
    std::string error;
    ASSERT_TRUE(sim.LoadUnitText("device family=5\nsecured challenge=0x11223344 pending=1\n"
                                 "user OPERATOR code=0x12AB level=2\n",
                                 &error))
        << error;
    EXPECT_EQ(sim.SecuredLogon().key, options.securedKey);
    for (const CStep& step : std::vector<CStep>{{"challenge", Challenge, ChallengeReply},
                                                {"answer", Answer12AB, Pending},
                                                {"poll 1", Poll, PollPending},
                                                {"poll 2", Poll, PollAccepted}}) {
        SCOPED_TRACE(step.what);
        ASSERT_TRUE(client.Send(Hex(step.request)));
        EXPECT_EQ(client.Receive(Hex(step.reply).size(), std::chrono::milliseconds(2000)), Hex(step.reply));
    }
    sim.Stop();
}

bool SetAnySpeed(int fd, uint32_t baud); // ptyspeed.cpp

namespace {

// Sets the client's side of the pseudo-terminal to a speed (a pseudo-terminal keeps no parity).
bool SetLine(int fd, speed_t speed)
{
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0)
        return false;
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    return ::tcsetattr(fd, TCSANOW, &tio) == 0;
}

const char* Probe = "00 01 00 00 00 01 FC 1B";

} // namespace

TEST(StationProbe, AnsweredWithTheUnitsStationAtItsLineSetting)
{
    CUnitSim sim;
    CUnitSimOptions options;
    options.unitText = "station 7\ndevice family=5\nline baud=14400\n";
    ASSERT_TRUE(sim.Start(options)) << sim.Error();
    CTestClient client(sim, Transport::Serial);
    ASSERT_TRUE(client.IsOpen());
    const auto quiet = std::chrono::milliseconds(300);
    const auto wait = std::chrono::milliseconds(2000);

    for (speed_t garbled : {B9600, B38400}) {
        ASSERT_TRUE(SetLine(client.Fd(), garbled));
        ASSERT_TRUE(client.Send(Hex(Probe)));
        EXPECT_TRUE(client.Receive(1, quiet).empty());
    }
    // The unit's rate has no B-constant: it is set and read as any rate.
    ASSERT_TRUE(SetLine(client.Fd(), B19200));
    ASSERT_TRUE(SetAnySpeed(client.Fd(), 14400));
    ASSERT_TRUE(client.Send(Hex(Probe)));
    EXPECT_EQ(client.Receive(6, wait), Hex("07 01 01 00 51 00"));
    // An exception reply still carries the station.
    sim.InjectFault({FaultKind::Exception, 1});
    ASSERT_TRUE(client.Send(Hex(Probe)));
    EXPECT_EQ(client.Receive(5, wait), Hex("07 81 02 21 90"));
    // Other broadcasts stay unanswered: a write of bit 0 is carried out silently.
    ASSERT_TRUE(client.Send(Hex("00 05 00 00 FF 00 8D EB")));
    EXPECT_TRUE(client.Receive(1, quiet).empty());
    ASSERT_TRUE(client.Send(Hex(Probe)));
    EXPECT_EQ(client.Receive(6, wait), Hex("07 01 01 01 90 C0"));
    sim.Stop();
}

TEST(StationProbe, AUnitWithoutFamilyStaysSilent)
{
    CUnitSim sim;
    CUnitSimOptions options;
    options.unitText = "station 7\n";
    ASSERT_TRUE(sim.Start(options)) << sim.Error();
    CTestClient client(sim, Transport::RtuTcp);
    ASSERT_TRUE(client.Send(Hex(Probe)));
    EXPECT_TRUE(client.Receive(1, std::chrono::milliseconds(300)).empty());
    EXPECT_TRUE(sim.WaitForRequests(1, std::chrono::milliseconds(2000)));
    sim.Stop();
}
