// Program stop, start and load against a canned unit: the loader's polls and their pauses,
// the retry count of the start that no other request sees, the order of a program load with
// its progress events, and its failures.
#include "maint_support.h"

#include "maintframes.h"

using namespace mainttest;

namespace {

// The driver is always given the canned unit's static handle, while each test queues replies on,
// and reads requests back from, its own CCannedUnit object.
PellinHandle ProgramUnit()
{
    return CCannedUnit::Handle();
}

// Takes byte 1 of each request, the function code that follows the station byte; "07 16 00 CE 61"
// gives 0x16. A request of one byte or none still adds an entry, as 0, so the result keeps one
// entry per request and can be compared whole.
std::vector<uint8_t> Functions(const std::vector<Bytes>& requests)
{
    std::vector<uint8_t> functions;
    for (const Bytes& request : requests)
        functions.push_back(request.size() > 1 ? request[1] : 0);
    return functions;
}

// As StopPollsUntilStopped shows, states 0x00 and 0x01 keep the stop polling and 0xFF ends it.
Bytes StopReply(uint8_t state)
{
    return CountedReply(kStation, 0x16, {state});
}

// The station is a parameter because the start reads the run bit from the station the program is
// started on, not from the one the start request went to.
Bytes RunBit(uint8_t station, bool running)
{
    return CountedReply(station, 0x01, {static_cast<uint8_t>(running ? 1 : 0)});
}

// m_pauses is declared before m_unit, so the pause hook is in place before the unit exists and is
// removed only after the unit is destroyed.
class MaintProgramControl : public testing::Test
{
protected:
    CPauseRecorder m_pauses;
    CCannedUnit m_unit;
};

TEST_F(MaintProgramControl, StopPollsUntilStopped)
{
    m_unit.Queue(StopReply(0x00));
    m_unit.Queue(StopReply(0x01));
    m_unit.Queue(StopReply(0xFF));
    // Three polls give two pauses of 500 ms: the stop pauses between polls, never after the poll
    // that reads 0xFF.
    ASSERT_DRIVER(PellinStopProgram(ProgramUnit(), 0, kStation, 0));
    EXPECT_EQ(m_unit.Requests().size(), 3u);
    EXPECT_EQ(CPauseRecorder::Pauses(), (std::vector<DWORD>{500, 500}));
}

TEST_F(MaintProgramControl, StopGivesUpAfterTenPolls)
{
    // The unit answers 0x00 forever, so the stop ends by its own count: ten polls, nine pauses
    // between them, then PELLIN_ERR_REQUEST_NOT_COMPLETED.
    m_unit.Always(StopReply(0x00));
    EXPECT_FALSE(PellinStopProgram(ProgramUnit(), 0, kStation, 0));
    EXPECT_EQ(GetLastError(), PELLIN_ERR_REQUEST_NOT_COMPLETED);
    EXPECT_EQ(m_unit.Requests().size(), 10u);
    EXPECT_EQ(CPauseRecorder::Pauses().size(), 9u);
}

TEST_F(MaintProgramControl, StartWaitsForTheRunBit)
{
    constexpr uint8_t kNew = 9;
    m_unit.Queue(CountedReply(kStation, 0x15, {}));
    m_unit.Queue(RunBit(kNew, false));
    m_unit.Queue(RunBit(kNew, false));
    m_unit.Queue(RunBit(kNew, true));
    // Unlike the stop, the start pauses before every poll: 1500 ms after the start request, then
    // 500 ms before each of the two later run-bit polls.
    ASSERT_DRIVER(PellinStartProgram(ProgramUnit(), 0, kNew, kStation, 0, 0));
    EXPECT_EQ(Functions(m_unit.Requests()), (std::vector<uint8_t>{0x15, 0x01, 0x01, 0x01}));
    // The run-bit polls go to the new station 9, not to kStation.
    EXPECT_EQ(m_unit.Requests()[1][0], kNew);
    EXPECT_EQ(CPauseRecorder::Pauses(), (std::vector<DWORD>{1500, 500, 500}));
}

// The start runs with three attempts per request while the process keeps one.
TEST_F(MaintProgramControl, StartOwnRetriesThenGivesUpOnTheSameStation)
{
    // Nothing is queued, so no request is answered. The start request goes out three times and the
    // run wait still begins; its first poll also fails three times. Because the new station is the
    // one addressed, that failure ends the call as PELLIN_ERR_COMMUNICATION, and the process's
    // retry count of 1 is unchanged afterwards.
    ASSERT_EQ(PellinGetNumberOfRetries(), 1);
    EXPECT_FALSE(PellinStartProgram(ProgramUnit(), 0, kStation, kStation, 0, 0));
    EXPECT_EQ(GetLastError(), PELLIN_ERR_COMMUNICATION);
    EXPECT_EQ(Functions(m_unit.Requests()), (std::vector<uint8_t>{0x15, 0x15, 0x15, 0x01, 0x01, 0x01}));
    EXPECT_EQ(PellinGetNumberOfRetries(), 1);
}

TEST_F(MaintProgramControl, StartOnAnotherStationPollsTenTimes)
{
    // On another station an unanswered poll counts as not yet running, so all ten polls run. That
    // makes 3 start attempts plus 10 polls of 3 attempts, 33 requests, and ten pauses with the
    // 1500 ms one first.
    EXPECT_FALSE(PellinStartProgram(ProgramUnit(), 0, 9, kStation, 0, 0));
    EXPECT_EQ(GetLastError(), PELLIN_ERR_REQUEST_NOT_COMPLETED);
    std::vector<DWORD> pauses(10, 500);
    pauses[0] = 1500;
    EXPECT_EQ(CPauseRecorder::Pauses(), pauses);
    EXPECT_EQ(m_unit.Requests().size(), 3u + 10u * 3u);
}

// Bit 7 adds PELLIN_LINE_EVEN_PARITY to the baud of the rest of the byte: 0x06 and 0x86 both give
// 9600. 0x0D gives no baud, and 0x8F gives only the parity flag.
TEST(MaintProgramImage, LineOfImageByte)
{
    struct CCase
    {
        uint8_t value;
        uint32_t line;
    };
    for (CCase c :
         {CCase{0x00, 200}, CCase{0x06, 9600}, CCase{0x86, 9600 | PELLIN_LINE_EVEN_PARITY},
          CCase{0x0C, 115200}, CCase{0x7B, 57600}, CCase{0x0D, 0}, CCase{0x8F, PELLIN_LINE_EVEN_PARITY}})
        EXPECT_EQ(maint::LineOfImageByte(c.value), c.line) << int(c.value);
}

// ---- Program load ----

// A 200-byte image whose line byte for port 2 (offset 53) asks for 9600 baud, even parity.
std::vector<uint8_t> Image(size_t size = 200)
{
    // A size of 53 or less leaves no byte at offset 53, which is how
    // ImageWithoutLineByteRefusedBeforeStop builds an image the port-2 check must refuse.
    std::vector<uint8_t> image(size, 0x5A);
    if (size > 53)
        image[53] = 0x86;
    return image;
}

// The first byte is a port bit mask (0x02 is port 2) and the second is the loader state, which
// QueueLoad uses to choose whether a stop comes first.
Bytes LoaderStatus(uint8_t portBits, uint8_t state)
{
    return CountedReply(kStation, 0x16, {portBits, state, 0, 0, '5', '4', '0', '2'});
}

class MaintProgramLoad : public testing::Test
{
protected:
    // Queues the replies in the order a load asks for them. A state of 2 or less also needs a
    // stop, answered as stopped at once. The two block replies match a 200-byte image sent as two
    // blocks, as the progress totals of 2 show. The last two replies come from kNew, where the
    // started program runs.
    void QueueLoad(uint8_t state, uint8_t blockFunction)
    {
        m_unit.Queue(LoaderStatus(0x02, state));
        if (state <= 2)
            m_unit.Queue(StopReply(0xFF));
        m_unit.Queue(FixedReply(kStation, 0x10));        // the clock
        m_unit.Queue(CountedReply(kStation, 0x41, {0})); // flash codes
        m_unit.Queue(CountedReply(kStation, blockFunction, {0}));
        m_unit.Queue(CountedReply(kStation, blockFunction, {0}));
        m_unit.Queue(CountedReply(kStation, 0x15, {}));
        m_unit.Queue(RunBit(kNew, true));
        m_unit.Queue(FixedReply(kNew, 0x05)); // the run bit
    }

    // The station the loaded program is started on; its run-bit poll and run-flag write go there.
    static constexpr uint8_t kNew = 9;
    CPauseRecorder m_pauses;
    CCannedUnit m_unit;
};

TEST_F(MaintProgramLoad, StopsWritesStartsAndRuns)
{
    QueueLoad(1, 0x1D);
    std::vector<uint8_t> image = Image();
    CProgressRecorder progress;
    // With state 1 the load first reads the status, then stops the program (0x16 twice), sets the
    // clock, sends the flash codes, writes two blocks with 0x1D, starts the program, polls the run
    // bit at station 9 and writes its run flag.
    ASSERT_DRIVER(PellinSendProgram(ProgramUnit(), 0, kNew, kStation, image.data(), 200,
                                    CProgressRecorder::Callback(), 0));
    std::vector<Bytes> requests = m_unit.Requests();
    EXPECT_EQ(Functions(requests),
              (std::vector<uint8_t>{0x16, 0x16, 0x10, 0x41, 0x1D, 0x1D, 0x15, 0x01, 0x05}));
    EXPECT_EQ(ToHex(requests[1]), "07 16 00 CE 61");
    EXPECT_EQ(ToHex(Bytes(requests[2].begin(), requests[2].begin() + 4)), "07 10 56 00"); // the clock's words
    // The 0x1D form carries only the low address bytes of 0x30000; the banked form in the next
    // test adds the 0x03.
    EXPECT_EQ(ToHex(Bytes(requests[4].begin(), requests[4].begin() + 4)), "07 1D 00 00"); // 0x30000
    EXPECT_EQ(ToHex(requests[8]), "09 05 6E 12 FF 00 31 9F"); // class 5, address 18
    // Event 4 counts blocks 0 and 1 of 2. Event 5 carries the port taken from the image, 2 here,
    // and event 1 closes a successful load.
    EXPECT_EQ(progress.Calls(),
              (std::vector<CProgressCall>{{2, 0, 0}, {3, 0, 0}, {4, 0, 2}, {4, 1, 2}, {5, 2, 0}, {1, 0, 0}}));
    EXPECT_EQ(CPauseRecorder::Pauses().front(), 1500u); // after setting the clock
}

TEST_F(MaintProgramLoad, RunningLoaderTakesTheBankedForm)
{
    // State 3 means the loader needs no stop, so the second 0x16 is missing, and the blocks use
    // 0x23, whose fifth byte is the bank 03.
    QueueLoad(3, 0x23);
    std::vector<uint8_t> image = Image();
    ASSERT_DRIVER(PellinSendProgram(ProgramUnit(), 0, kNew, kStation, image.data(), 200, nullptr, 0));
    std::vector<Bytes> requests = m_unit.Requests();
    EXPECT_EQ(Functions(requests), (std::vector<uint8_t>{0x16, 0x10, 0x41, 0x23, 0x23, 0x15, 0x01, 0x05}));
    EXPECT_EQ(ToHex(Bytes(requests[3].begin(), requests[3].begin() + 5)), "07 23 00 00 03");
}

TEST_F(MaintProgramLoad, FlagsLeaveOutStartAndRunBit)
{
    QueueLoad(3, 0x23);
    std::vector<uint8_t> image = Image();
    ASSERT_DRIVER(PellinSendProgram(ProgramUnit(), 0, kNew, kStation, image.data(), 200, nullptr,
                                    PELLIN_MAINT_NO_START | PELLIN_MAINT_NO_RUN_FLAG));
    // Without the start and the run flag, the load ends after the last flash block.
    EXPECT_EQ(Functions(m_unit.Requests()), (std::vector<uint8_t>{0x16, 0x10, 0x41, 0x23, 0x23}));
}

// The line byte of the port is checked against the image before the unit is touched.
TEST_F(MaintProgramLoad, ImageWithoutLineByteRefusedBeforeStop)
{
    // The replies are queued, but only the status request goes out: 53 bytes end before offset 53.
    // The failure is reported as event 0 alone, before any stop.
    QueueLoad(1, 0x1D);
    std::vector<uint8_t> image = Image(53);
    CProgressRecorder progress;
    EXPECT_FALSE(PellinSendProgram(ProgramUnit(), 0, kNew, kStation, image.data(), 53,
                                   CProgressRecorder::Callback(), 0));
    EXPECT_EQ(GetLastError(), PELLIN_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(Functions(m_unit.Requests()), (std::vector<uint8_t>{0x16}));
    EXPECT_EQ(progress.Calls(), (std::vector<CProgressCall>{{0, 0, 0}}));
}

// With bit 0 the port is not taken, so a short image needs no line byte.
TEST_F(MaintProgramLoad, BitZeroIgnoresThePort)
{
    // Only one block is queued because a 50-byte image fits in one.
    m_unit.Queue(LoaderStatus(0x02, 1));
    m_unit.Queue(StopReply(0xFF));
    m_unit.Queue(FixedReply(kStation, 0x10));
    m_unit.Queue(CountedReply(kStation, 0x41, {0}));
    m_unit.Queue(CountedReply(kStation, 0x1D, {0}));
    m_unit.Queue(CountedReply(kStation, 0x15, {}));
    m_unit.Queue(RunBit(kNew, true));
    m_unit.Queue(FixedReply(kNew, 0x05));
    std::vector<uint8_t> image = Image(50);
    CProgressRecorder progress;
    ASSERT_DRIVER(PellinSendProgram(ProgramUnit(), 0, kNew, kStation, image.data(), 50,
                                    CProgressRecorder::Callback(), 1));
    // The calls run {2}, {3}, {4, 0, 1}, then {5, 0, 0}: with flag bit 0 no port is taken, so
    // event 5 carries port 0.
    EXPECT_EQ(progress.Calls()[3], (CProgressCall{5, 0, 0}));
}

TEST_F(MaintProgramLoad, FailureReportedOnceUnlessStopped)
{
    struct CCase
    {
        int stopAt; // progress call answered 0, or -1
        DWORD code;
        uint32_t lastEvent;
    };
    // Without a stop, the load fails on the unanswered clock with PELLIN_ERR_COMMUNICATION and
    // reports event 0. In the second case the clock is answered and the first progress call, event
    // 3, answers 0. That ends the load with PELLIN_ERR_USER_BREAK, and no event 0 follows.
    for (CCase c : {CCase{-1, PELLIN_ERR_COMMUNICATION, 0}, CCase{0, PELLIN_ERR_USER_BREAK, 3}}) {
        CCannedUnit unit;
        if (c.stopAt < 0) {
            unit.Queue(LoaderStatus(0x02, 3)); // then silence from the clock on
        } else {
            unit.Queue(LoaderStatus(0x02, 3));
            unit.Queue(FixedReply(kStation, 0x10));
        }
        std::vector<uint8_t> image = Image();
        CProgressRecorder progress(c.stopAt);
        EXPECT_FALSE(PellinSendProgram(ProgramUnit(), 0, kNew, kStation, image.data(), 200,
                                       CProgressRecorder::Callback(), 0));
        EXPECT_EQ(GetLastError(), c.code) << std::hex << GetLastError();
        ASSERT_FALSE(progress.Calls().empty());
        EXPECT_EQ(progress.Calls().back().event, c.lastEvent);
    }
}

} // namespace
