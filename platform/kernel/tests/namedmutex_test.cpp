/*
 * Exercises named mutexes made through the Win32-style calls (CreateMutexA, OpenMutexA,
 * WaitForSingleObject, ReleaseMutex, CloseHandle) inside this process and across processes, using
 * CProbe children that take commands such as create-mutex, wait, release and turn and answer with
 * "ok" plus a result number. Each test gets its own runtime directory from CRuntimeDirTest, so
 * names cannot clash between tests. Before releasing or killing, tests call WaitersBecome, which
 * reads the mutex's shared file to confirm that the expected threads or probes are really blocked.
 * This makes the order-dependent checks deterministic instead of relying on sleeps.
 */
#include "base/lasterror.h"
#include "base/winerror.h"
#include "kernel/handles.h"
#include "kernel/namedobject.h"
#include "kernel/queuelock.h"
#include "kernel/sync.h"
#include "kerneltest.h"

#include <fstream>
#include <sstream>
#include <vector>

#include <sys/mman.h>
#include <sys/stat.h>

namespace {

using Clock = std::chrono::steady_clock;

// Fixture that adds a way to see the mutex's waiting queue from outside, plus a shorthand for
// probe checks.
class NamedMutexTest : public CRuntimeDirTest
{
protected:
    // Waits (bounded) until that many threads wait in the mutex's queue.
    bool WaitersBecome(const std::string& name, size_t count)
    {
        const std::string path = NamedObjectPath("mutex", name);
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        // The mapping stays valid after the descriptor is closed on the next line, so only munmap
        // has to be paired with it.
        void* mapped = mmap(nullptr, QueueLockFileSize(), PROT_READ, MAP_SHARED, fd, 0);
        close(fd);
        if (mapped == MAP_FAILED)
            return false;
        const auto* region = static_cast<const CQueueRegion*>(mapped);
        bool reached = false;
        // Polls every 5 ms for up to 20 s; the count must equal the target exactly, so asking for
        // 2 while 3 wait fails rather than passing early.
        for (auto end = Clock::now() + std::chrono::seconds(20); !reached && Clock::now() < end;) {
            size_t waiting = 0;
            for (const CQueueSlot& slot : region->slots)
                waiting += __atomic_load_n(reinterpret_cast<const uint32_t*>(&slot.state), __ATOMIC_ACQUIRE) ==
                           static_cast<uint32_t>(QueueSlotState::Waiting);
            reached = waiting == count;
            if (!reached)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        munmap(mapped, QueueLockFileSize());
        return reached;
    }

    // Asks the probe and checks the answer.
    void Expect(CProbe& probe, const std::string& command, const std::string& answer)
    {
        // The command is streamed after the check so that a failure names the request that got the
        // wrong answer.
        EXPECT_EQ(probe.Ask(command), answer) << command;
    }
};

long ElapsedMs(Clock::time_point since)
{
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// Waits from a fresh thread, so ownership held by the calling thread cannot satisfy the wait
// through recursion; joining before returning keeps the captured result alive.
DWORD WaitInOtherThread(HANDLE handle, DWORD ms)
{
    DWORD result = 0;
    std::thread([&] { result = WaitForSingleObject(handle, ms); }).join();
    return result;
}

TEST_F(NamedMutexTest, OneObjectPerNameInTheProcess)
{
    // A non-zero value set beforehand proves that a successful create clears the last error to 0.
    SetLastError(1234);
    HANDLE first = CreateMutexA(nullptr, TRUE, "Local\\Shared");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), 0u);

    // Initial ownership is ignored for a mutex that exists already.
    HANDLE second = nullptr;
    DWORD error = 0;
    std::thread([&] {
        // Without the "Local\" prefix this is still the same object, and the TRUE is ignored
        // because the mutex already exists.
        second = CreateMutexA(nullptr, TRUE, "Shared");
        error = GetLastError();
    }).join();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(error, DWORD(ERROR_ALREADY_EXISTS));

    // Owned through the first handle, so busy through the second.
    EXPECT_EQ(WaitInOtherThread(second, 20), DWORD(WAIT_TIMEOUT));
    // The owner's thread gets it again through the second handle, so the recursion count is 2 and
    // both releases below are needed before another thread can take it.
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0); // recursion by the owner
    EXPECT_TRUE(ReleaseMutex(second));
    EXPECT_TRUE(ReleaseMutex(first));
    EXPECT_EQ(WaitInOtherThread(second, 0), WAIT_OBJECT_0);

    // This third handle keeps the name alive while the first two are closed.
    HANDLE opened = OpenMutexA(SYNCHRONIZE, FALSE, "Shared");
    EXPECT_NE(opened, nullptr);
    EXPECT_TRUE(CloseHandle(first));
    EXPECT_TRUE(CloseHandle(second));
    EXPECT_TRUE(NamedObjectExists("mutex", "Shared"));
    EXPECT_TRUE(CloseHandle(opened));

    // The last handle closed: the name is gone.
    EXPECT_FALSE(NamedObjectExists("mutex", "Shared"));
    // Cleared first so that ERROR_FILE_NOT_FOUND can only come from the open below.
    SetLastError(0);
    EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, "Shared"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    SetLastError(1234);
    HANDLE again = CreateMutexA(nullptr, FALSE, "Shared");
    EXPECT_EQ(GetLastError(), 0u);
    CloseHandle(again);
}

TEST_F(NamedMutexTest, FileIsPrivate)
{
    HANDLE mutex = CreateMutexA(nullptr, FALSE, "Private");
    ASSERT_NE(mutex, nullptr);
    struct stat info
    {
    };
    // lstat does not follow a symbolic link, so the S_ISREG check also rules out a link standing
    // in for the file.
    ASSERT_EQ(lstat((m_runtimeDir + "/mutex.Private").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, mode_t(0600));
    ASSERT_EQ(lstat(m_runtimeDir.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, mode_t(0700));
    CloseHandle(mutex);
}

TEST_F(NamedMutexTest, PlantedFileIsRefused)
{
    // Called only to make the runtime directory now, so the link can be planted inside it before
    // the mutex is created.
    ASSERT_FALSE(RuntimeDirectory().empty());
    std::string path = m_runtimeDir + "/mutex.Planted";
    ASSERT_EQ(symlink((m_base + "/elsewhere").c_str(), path.c_str()), 0);
    SetLastError(0);
    EXPECT_EQ(CreateMutexA(nullptr, FALSE, "Planted"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    // The link's target is never created, which shows that creating the mutex did not follow the
    // link.
    EXPECT_FALSE(std::filesystem::exists(m_base + "/elsewhere"));
}

TEST_F(NamedMutexTest, CreatedInOneProcessSeenInAnother)
{
    CProbe probe;
    ASSERT_TRUE(probe.Started());
    // The probe creates the mutex and owns it from the start; "ok 0" means no error.
    Expect(probe, "create-mutex Local\\Cross 1", "ok 0");

    SetLastError(0);
    HANDLE mutex = CreateMutexA(nullptr, TRUE, "Cross");
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));

    // Held by the probe: a timed wait here runs out, however often it is asked.
    auto start = Clock::now();
    EXPECT_EQ(WaitForSingleObject(mutex, 150), DWORD(WAIT_TIMEOUT));
    // The wait must last at least the full 150 ms and must not hang far beyond it.
    EXPECT_GE(ElapsedMs(start), 150);
    EXPECT_LT(ElapsedMs(start), 3000);
    SetLastError(0);
    // Releasing a mutex this thread does not own fails with ERROR_NOT_OWNER instead of taking it
    // from the probe.
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_OWNER));

    // A waiter blocked here gets it soon after the probe lets go.
    std::thread releaser([&] {
        // The delay lets the main thread be blocked in its wait before the probe releases.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        probe.Ask("release");
    });
    EXPECT_EQ(WaitForSingleObject(mutex, 5000), WAIT_OBJECT_0);
    releaser.join();

    // Now the probe is the one that waits.
    Expect(probe, "wait 50", "ok 258");
    ASSERT_TRUE(ReleaseMutex(mutex));
    Expect(probe, "wait 2000", "ok 0");
    Expect(probe, "release", "ok");
    CloseHandle(mutex);
}

// The next owner learns that the one before ended holding it (whatever it was doing may be
// half done), once; a waiter already blocked is woken by the death itself.
TEST_F(NamedMutexTest, KilledHolderLeavesItAbandoned)
{
    HANDLE mutex = nullptr;
    {
        CProbe probe;
        ASSERT_TRUE(probe.Started());
        Expect(probe, "create-mutex Held 1", "ok 0");
        mutex = CreateMutexA(nullptr, FALSE, "Held");
        ASSERT_NE(mutex, nullptr);
        ASSERT_EQ(WaitForSingleObject(mutex, 30), DWORD(WAIT_TIMEOUT));
        DWORD blocked = WAIT_FAILED;
        // The waiter releases after either result, so the later wait in this test can succeed.
        std::thread waiter([&] {
            blocked = WaitForSingleObject(mutex, 10000);
            if (blocked == WAIT_ABANDONED || blocked == WAIT_OBJECT_0)
                ReleaseMutex(mutex);
        });
        // Makes sure the waiter is already queued, so it is the death itself that wakes it and not
        // a later arrival.
        ASSERT_TRUE(WaitersBecome("Held", 1));
        probe.Kill();
        waiter.join();
        EXPECT_EQ(blocked, DWORD(WAIT_ABANDONED));
    }
    // Given back properly by the waiter: no longer abandoned.
    EXPECT_EQ(WaitForSingleObject(mutex, 5000), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(mutex));

    // Killed while nobody waits: the next one to come is told.
    CProbe again;
    ASSERT_TRUE(again.Started());
    Expect(again, "open-mutex Held", "ok 0");
    // The probe ends up owning the mutex with nobody waiting; killing it leaves the mutex
    // abandoned for whoever comes next.
    Expect(again, "wait 5000", "ok 0");
    again.Kill();
    EXPECT_EQ(WaitForSingleObject(mutex, 5000), DWORD(WAIT_ABANDONED));
    EXPECT_TRUE(ReleaseMutex(mutex));
    CloseHandle(mutex);
}

// Waiters of several processes and of this one get the mutex in the order they came.
TEST_F(NamedMutexTest, WaitersAreServedInTheOrderTheyCame)
{
    const std::string file = m_base + "/turns";
    // Owned here from the start, so every later waiter queues behind this thread.
    HANDLE mutex = CreateMutexA(nullptr, TRUE, "Turns");
    ASSERT_NE(mutex, nullptr);
    CProbe first, second, third;
    for (CProbe* probe : {&first, &second, &third}) {
        ASSERT_TRUE(probe->Started());
        Expect(*probe, "open-mutex Turns", "ok 0");
    }
    std::vector<std::thread> asks;
    std::vector<std::string> answers(4);
    // Starts a probe's turn in a thread and blocks until the queue reaches the given length. Each
    // waiter is therefore queued before the next one starts, which fixes the arrival order C, A,
    // T, B. The tag and index are copied because the thread outlives this call.
    auto queue = [&](CProbe& probe, const std::string& tag, size_t index, size_t waiters) {
        asks.emplace_back(
            [&, tag, index] { answers[index] = probe.Ask("turn " + file + " " + tag + " 20", 30000); });
        EXPECT_TRUE(WaitersBecome("Turns", waiters)) << tag;
    };
    // The third probe queues first, so the expected order follows arrival and not the order the
    // probes were made.
    queue(third, "C", 0, 1);
    queue(first, "A", 1, 2);
    // A thread of this process takes its turn among them.
    asks.emplace_back([&] {
        const DWORD result = WaitForSingleObject(mutex, 30000);
        int fd = open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        // Records "ok 0" only when the wait returned WAIT_OBJECT_0 and the "T" line was written in
        // its turn.
        answers[2] = fd >= 0 && write(fd, "T\n", 2) == 2 ? "ok " + std::to_string(result) : "fail";
        close(fd);
        ReleaseMutex(mutex);
    });
    EXPECT_TRUE(WaitersBecome("Turns", 3));
    queue(second, "B", 3, 4);
    // A single release here has to pass the mutex down the whole queue, each holder handing it on
    // in turn.
    EXPECT_TRUE(ReleaseMutex(mutex));
    for (std::thread& ask : asks)
        ask.join();
    EXPECT_EQ(answers, (std::vector<std::string>{"ok 0", "ok 0", "ok 0", "ok 0"}));
    std::ifstream in(file);
    std::string order, line;
    while (std::getline(in, line))
        order += line;
    EXPECT_EQ(order, "CATB");
    CloseHandle(mutex);
}

// Back-to-back requests of one process let another's wait through at the next release.
TEST_F(NamedMutexTest, ABackToBackHolderDoesNotStarveAnotherProcess)
{
    HANDLE mutex = CreateMutexA(nullptr, FALSE, "Busy");
    ASSERT_NE(mutex, nullptr);
    CProbe probe;
    ASSERT_TRUE(probe.Started());
    Expect(probe, "open-mutex Busy", "ok 0");
    std::string answer;
    std::thread busy([&] { answer = probe.Ask("back-to-back 4000 5", 30000); });
    // Gives the probe time to start taking the mutex over and over before this side begins to
    // compete.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    long longest = 0;
    for (int i = 0; i < 10; ++i) {
        auto start = Clock::now();
        ASSERT_EQ(WaitForSingleObject(mutex, 10000), WAIT_OBJECT_0);
        longest = std::max(longest, ElapsedMs(start));
        ASSERT_TRUE(ReleaseMutex(mutex));
        // The pause between rounds makes each round a fresh request that has to get past the busy
        // probe.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    busy.join();
    // Each wait is one turn of the other (5 ms); the bound is for a loaded machine.
    EXPECT_LT(longest, 1000);
    // The probe's answer only has to start with "ok ".
    EXPECT_EQ(answer.rfind("ok ", 0), 0u) << answer;
}

// A waiter that gives up, or dies, while others wait behind it is stepped over: the lock goes
// to the next one, and it is not abandoned.
TEST_F(NamedMutexTest, AWaiterThatLeavesIsSteppedOver)
{
    for (const bool kill : {false, true}) {
        SCOPED_TRACE(kill ? "waiter killed" : "waiter gives up");
        const std::string file = m_base + (kill ? "/killed" : "/gaveup");
        HANDLE mutex = CreateMutexA(nullptr, TRUE, "Step");
        ASSERT_NE(mutex, nullptr);
        CProbe leaving, next;
        ASSERT_TRUE(leaving.Started());
        ASSERT_TRUE(next.Started());
        Expect(leaving, "open-mutex Step", "ok 0");
        Expect(next, "open-mutex Step", "ok 0");
        std::string left, took;
        // When killed, the leaving probe is in a turn that would write "L" if it ever got the
        // mutex; when giving up, it waits 3000 ms, which runs out while the mutex is still held
        // here.
        std::thread first([&] { left = leaving.Ask(kill ? "turn " + file + " L 0" : "wait 3000", 30000); });
        EXPECT_TRUE(WaitersBecome("Step", 1));
        std::thread second([&] { took = next.Ask("turn " + file + " N 0", 30000); });
        EXPECT_TRUE(WaitersBecome("Step", 2));
        if (kill)
            leaving.Kill();
        first.join();
        if (!kill) {
            EXPECT_EQ(left, "ok 258");
        }
        // Released only after the first waiter is gone, so the mutex must go to the next waiter.
        // That waiter's "ok 0" rather than an abandoned result shows it was not treated as
        // abandoned.
        EXPECT_TRUE(ReleaseMutex(mutex));
        second.join();
        EXPECT_EQ(took, "ok 0");
        std::ifstream in(file);
        std::string order;
        std::getline(in, order);
        // Only "N" may appear: the waiter that left never held the mutex.
        EXPECT_EQ(order, "N");
        CloseHandle(mutex);
    }
}

TEST_F(NamedMutexTest, ExistsOnlyWhileAHolderProcessLives)
{
    const struct
    {
        const char* what;
        bool kill;
    } endings[] = {{"probe exits", false}, {"probe is killed", true}};
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.what);
        SetLastError(0);
        EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, "Running"), nullptr);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
        CProbe probe;
        ASSERT_TRUE(probe.Started());
        Expect(probe, "create-mutex Running 0", "ok 0");
        EXPECT_TRUE(NamedObjectExists("mutex", "Running"));

        // This process opens the mutex and closes it again, so afterwards only the probe's handle
        // keeps the name alive.
        HANDLE opened = OpenMutexA(SYNCHRONIZE, FALSE, "Running");
        ASSERT_NE(opened, nullptr);
        ASSERT_TRUE(CloseHandle(opened));

        if (ending.kill)
            probe.Kill();
        else
            probe.Finish();
        // The name disappears when the probe ends, whether it exits normally or is killed.
        EXPECT_FALSE(NamedObjectExists("mutex", "Running"));
        SetLastError(0);
        EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, "Running"), nullptr);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    }
}

TEST_F(NamedMutexTest, SecondProcessSeesTheFirstOnesHold)
{
    HANDLE mutex = CreateMutexA(nullptr, FALSE, "Mine");
    ASSERT_NE(mutex, nullptr);
    CProbe probe;
    ASSERT_TRUE(probe.Started());
    Expect(probe, "exists mutex Mine", "ok 1");
    Expect(probe, "open-mutex Mine", "ok 0");
    // After the probe closes its handle, this process's handle keeps the mutex, so the probe's
    // create finds it and gets 183 (ERROR_ALREADY_EXISTS), with no initial ownership.
    Expect(probe, "close-mutex", "ok");
    Expect(probe, "create-mutex Mine 1", "ok 183"); // exists: no initial ownership
    // A 0 ms wait succeeds, which shows the probe's create did not take ownership.
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    ASSERT_TRUE(ReleaseMutex(mutex));
    CloseHandle(mutex);
}

// Each process appends a start and an end line per round under the mutex: any line of
// the other process between them would mean both held it at once.
TEST_F(NamedMutexTest, ExcludesAnotherProcess)
{
    const std::string file = m_base + "/log";
    const int rounds = 150;
    HANDLE mutex = CreateMutexA(nullptr, FALSE, "Appender");
    ASSERT_NE(mutex, nullptr);
    CProbe probe;
    ASSERT_TRUE(probe.Started());
    Expect(probe, "create-mutex Appender 0", "ok 183");

    std::string probeAnswer;
    std::thread other(
        [&] { probeAnswer = probe.Ask("append " + file + " P " + std::to_string(rounds), 60000); });
    int fd = open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < rounds; ++i) {
        ASSERT_EQ(WaitForSingleObject(mutex, 10000), WAIT_OBJECT_0);
        std::string start = "T S " + std::to_string(i) + "\n";
        std::string end = "T E " + std::to_string(i) + "\n";
        ASSERT_EQ(write(fd, start.data(), start.size()), ssize_t(start.size()));
        // The pause widens the window between the two writes, so an overlapping holder would be
        // likely to land a line in between.
        usleep(200);
        ASSERT_EQ(write(fd, end.data(), end.size()), ssize_t(end.size()));
        ASSERT_TRUE(ReleaseMutex(mutex));
    }
    close(fd);
    other.join();
    EXPECT_EQ(probeAnswer, "ok");

    std::ifstream in(file);
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(in, line))
        lines.push_back(line);
    // Each side writes two lines per round, so 2 × 2 × 150 = 600 lines.
    ASSERT_EQ(lines.size(), size_t(4 * rounds));
    for (size_t i = 0; i + 1 < lines.size(); i += 2) {
        std::istringstream startLine(lines[i]), endLine(lines[i + 1]);
        std::string startTag, startMark, endTag, endMark;
        // The start values differ, so a line that fails to parse cannot make the rounds match.
        int startRound = -1, endRound = -2;
        startLine >> startTag >> startMark >> startRound;
        endLine >> endTag >> endMark >> endRound;
        ASSERT_EQ(startMark, "S") << "line " << i;
        ASSERT_EQ(endMark, "E") << "line " << i + 1;
        ASSERT_EQ(endTag, startTag) << "line " << i + 1;
        ASSERT_EQ(endRound, startRound) << "line " << i + 1;
    }
    CloseHandle(mutex);
}

TEST_F(NamedMutexTest, MixedWaitWithAnEvent)
{
    CProbe probe;
    ASSERT_TRUE(probe.Started());
    Expect(probe, "create-mutex Mixed 1", "ok 0");
    HANDLE mutex = CreateMutexA(nullptr, FALSE, "Mixed");
    // A manual-reset event created signalled: waits do not reset it, so it stays signalled for
    // every wait below.
    HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    ASSERT_NE(mutex, nullptr);
    ASSERT_NE(event, nullptr);
    HANDLE both[] = {mutex, event};

    // Wait-any returns index 1 (the event) because the probe holds the mutex.
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 1000), WAIT_OBJECT_0 + 1);
    // Wait-all needs the mutex too, so it runs out; no object is taken while the wait is
    // incomplete.
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 60), DWORD(WAIT_TIMEOUT));
    Expect(probe, "release", "ok");
    // After the probe releases, wait-all takes both at once and this thread now owns the mutex.
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 5000), WAIT_OBJECT_0);
    // Owned here now: the probe cannot have it.
    Expect(probe, "wait 30", "ok 258");
    ASSERT_TRUE(ReleaseMutex(mutex));
    Expect(probe, "wait 2000", "ok 0");
    CloseHandle(mutex);
    CloseHandle(event);
}

} // namespace
