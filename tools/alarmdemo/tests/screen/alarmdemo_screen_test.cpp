// The alarm list on a real window surface: alarmdemo shown in a window of an X server of the
// test's own (Xvfb, Qt's xcb platform) against the simulated unit, the list's pixels read back
// from the server rather than from the program's own backing store. The list draws its empty
// text after its own painting; when the unit's first alarm comes, the row shows whole and the
// text leaves the screen, whichever of Qt's paint of the row and the list's paint came first.
// Skipped only where Xvfb is not installed (scripts/setup.sh installs it).
#include "unitsim.h"

#include "../../../common/tests/registeredstore.h"

#include "kernel/testing/pipedchild.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr char kScreenStore[] = "qx-alarmdemo-screen-registry";

// A unit whose ring holds one empty entry (no row): the alert the test appends moves the ring's
// newest number, so the list reads the ring again at its next poll.
const char* const kEmptyRingUnit = "device family=0 name=STATION1 version=5402\n"
                                   "alarmring newest=0 stored=1\n";

// Which of Qt's paint and the list's own comes first varies from run to run: each run starts the
// program and the unit anew.
constexpr int kRuns = 4;

// `name` as the shell finds it on PATH; empty when it is not there.
std::string FindProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

void EndChild(qxtesting::CPipedChild& child)
{
    if (child.input >= 0)
        close(child.input);
    if (child.output >= 0)
        close(child.output);
    if (child.pid > 0) {
        kill(child.pid, SIGTERM);
        waitpid(child.pid, nullptr, 0);
    }
    child = {};
}

// An X server on a display nobody uses: Xvfb chooses it and writes its number (-displayfd) once
// it takes clients. Ended with the object.
class CXServer
{
public:
    ~CXServer()
    {
        if (m_connection)
            XCloseDisplay(m_connection);
        EndChild(m_child);
    }

    bool Start(const std::string& program, std::string& error)
    {
        // Its warnings about the machine's socket folder are not the test's.
        m_child = qxtesting::SpawnPipedChild("/bin/sh",
                                             {"-c", "exec \"$0\" \"$@\" 2>/dev/null", program, "-displayfd",
                                              "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
                                             {});
        std::string pending, number;
        if (m_child.pid <= 0 || !qxtesting::ReadPipeLine(m_child.output, pending, number, 15000) ||
            number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
            error = "Xvfb gave no display";
            return false;
        }
        m_name = ":" + number;
        m_connection = XOpenDisplay(m_name.c_str());
        if (!m_connection)
            error = "no connection to the X server on " + m_name;
        return m_connection != nullptr;
    }
    const std::string& Name() const { return m_name; }
    Display* Connection() const { return m_connection; }

private:
    qxtesting::CPipedChild m_child;
    std::string m_name;
    Display* m_connection = nullptr;
};

// Where the list is on the screen, as alarmdemo's place tells it.
struct SPlace
{
    int x = 0, y = 0, width = 0, height = 0;
    int header = 0; // the header's height: the rows start there
    int row = 0;    // a row's height, 0 while the list has none
};

// The grey levels of the list's client area as the X server shows it (the root window's pixels:
// what is on the screen).
struct SShown
{
    int width = 0, height = 0;
    std::vector<unsigned> grey;
    bool Dark(int x, int y) const { return grey[size_t(y) * size_t(width) + size_t(x)] < 128; }
};

unsigned Channel(unsigned long pixel, unsigned long mask)
{
    if (!mask)
        return 0;
    const int shift = __builtin_ctzl(mask);
    return unsigned(((pixel & mask) >> shift) * 255 / (mask >> shift));
}

bool ReadShown(Display* connection, const SPlace& place, SShown& shown)
{
    XImage* image = XGetImage(connection, DefaultRootWindow(connection), place.x, place.y,
                              unsigned(place.width), unsigned(place.height), AllPlanes, ZPixmap);
    if (!image)
        return false;
    shown.width = place.width;
    shown.height = place.height;
    shown.grey.assign(size_t(place.width) * size_t(place.height), 0);
    for (int y = 0; y < place.height; ++y)
        for (int x = 0; x < place.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            shown.grey[size_t(y) * size_t(place.width) + size_t(x)] =
                (Channel(pixel, image->red_mask) + Channel(pixel, image->green_mask) +
                 Channel(pixel, image->blue_mask)) /
                3;
        }
    XDestroyImage(image);
    return true;
}

// The dark pixels of a part of the list (text, the state images) and their bounds.
struct SInk
{
    int count = 0;
    int left = INT_MAX, right = -1, top = INT_MAX, bottom = -1;
};

SInk DarkInk(const SShown& shown, int left, int top, int right, int bottom)
{
    SInk ink;
    for (int y = std::max(0, top); y < std::min(shown.height, bottom); ++y)
        for (int x = std::max(0, left); x < std::min(shown.width, right); ++x)
            if (shown.Dark(x, y)) {
                ++ink.count;
                ink.left = std::min(ink.left, x);
                ink.right = std::max(ink.right, x);
                ink.top = std::min(ink.top, y);
                ink.bottom = std::max(ink.bottom, y);
            }
    return ink;
}

std::string Describe(const char* what, const SInk& ink)
{
    return std::string(what) + ": " + std::to_string(ink.count) + " dark pixels, x " +
           std::to_string(ink.left) + "-" + std::to_string(ink.right) + ", y " + std::to_string(ink.top) +
           "-" + std::to_string(ink.bottom);
}

// alarmdemo as a user runs it in a window, its lines read as they come.
class CDemo
{
public:
    CDemo(const std::vector<std::string>& args, const std::map<std::string, std::string>& env)
        : m_child(qxtesting::SpawnPipedChild(ALARMDEMO_PROGRAM, args, env))
    {
    }
    ~CDemo() { EndChild(m_child); }

    // The first line from now that begins with `prefix`; empty when none came in time.
    std::string Await(const std::string& prefix, int timeoutMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        std::string line;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 ||
                !qxtesting::ReadPipeLine(m_child.output, m_pending, line, int(left.count())))
                return {};
            m_lines += line + "\n";
            if (line.rfind(prefix, 0) == 0)
                return line;
        }
    }
    bool Place(SPlace& place)
    {
        Send("place\n");
        const std::string line = Await("place ", 10000);
        std::istringstream fields(line.empty() ? std::string() : line.substr(6));
        return bool(fields >> place.x >> place.y >> place.width >> place.height >> place.header >>
                    place.row) &&
               place.width > 0 && place.height > place.header;
    }
    // Quits and waits for the end: the exit status, -1 when it did not exit by itself.
    int Finish()
    {
        Send("quit\n");
        close(m_child.input);
        m_child.input = -1;
        std::string line;
        while (qxtesting::ReadPipeLine(m_child.output, m_pending, line, 20000))
            m_lines += line + "\n";
        // A program that hangs on quit is ended: the test waits a bounded time.
        const pid_t pid = m_child.pid;
        m_child.pid = -1;
        int status = 0;
        pid_t ended = 0;
        for (int i = 0; i < 100 && (ended = waitpid(pid, &status, WNOHANG)) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (ended != pid) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    const std::string& Lines() const { return m_lines; }

private:
    void Send(const std::string& text)
    {
        if (write(m_child.input, text.data(), text.size()) != ssize_t(text.size())) {
            ADD_FAILURE() << "the command was not written: " << text;
        }
    }

    qxtesting::CPipedChild m_child;
    std::string m_pending;
    std::string m_lines;
};

// Reads the list from the screen until `shows` holds for it or the time is out.
bool ScreenShows(Display* connection, const SPlace& place, const std::function<bool(const SShown&)>& shows,
                 int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    SShown shown;
    for (;;) {
        if (ReadShown(connection, place, shown) && shows(shown))
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

class AlarmDemoScreen : public tooltest::TRegisteredStoreTest<kScreenStore>
{
};

TEST_F(AlarmDemoScreen, TheFirstAlarmsRowShowsWholeAndTheEmptyTextLeavesTheScreen)
{
    const std::string xvfb = FindProgram("Xvfb");
    if (xvfb.empty()) {
        GTEST_SKIP() << "no Xvfb on this machine (scripts/setup.sh installs it)";
    }
    ASSERT_TRUE(s_registered);
    CXServer server;
    std::string error;
    ASSERT_TRUE(server.Start(xvfb, error)) << error;

    // Qt's xcb platform asks the desktop bus for its settings, and the bus library keeps a block
    // to the end of the program: not the demo's leak, so the leak check of a sanitized build
    // leaves it out.
    const std::string suppressions = s_store->Path() + "/leaks.supp";
    std::ofstream(suppressions) << "leak:libdbus-1.so\n";

    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        unitsim::CUnitSim sim;
        unitsim::CUnitSimOptions options;
        options.unitText = kEmptyRingUnit;
        ASSERT_TRUE(sim.Start(options)) << sim.Error();
        CDemo demo({"--socket", "127.0.0.1:" + std::to_string(sim.ModbusTcpPort()), "--show"},
                   {{"QX_REGISTRY_DIR", s_store->Path()},
                    {"QT_QPA_PLATFORM", "xcb"},
                    {"DISPLAY", server.Name()},
                    {"LSAN_OPTIONS", "suppressions=" + suppressions},
                    {"TZ", "CET-1"}});
        ASSERT_FALSE(demo.Await("status 0", 30000).empty()) << demo.Lines();
        SPlace place;
        ASSERT_TRUE(demo.Place(place)) << demo.Lines();

        // No alarm yet: the list's text is on the screen, centred below the header.
        std::string seen;
        EXPECT_TRUE(ScreenShows(
            server.Connection(), place,
            [&](const SShown& shown) {
                const SInk text = DarkInk(shown, 0, place.header, place.width, place.header + 40);
                seen = Describe("below the header", text);
                return text.count > 20 && std::abs((text.left + text.right) / 2 - place.width / 2) <= 6;
            },
            5000))
            << seen;

        ASSERT_TRUE(sim.AppendAlarms(1, &error)) << error;
        ASSERT_FALSE(demo.Await("event OnNewAlarm", 15000).empty()) << demo.Lines();
        ASSERT_TRUE(demo.Place(place)) << demo.Lines();
        ASSERT_GT(place.row, 0);

        // The row shows whole: its time and state image reach its lower half, where the empty
        // text's background began; below it the list is blank, the text gone.
        const int top = place.header;
        const int bottom = place.header + place.row;
        EXPECT_TRUE(ScreenShows(
            server.Connection(), place,
            [&](const SShown& shown) {
                const SInk row = DarkInk(shown, 0, top, place.width / 4, bottom);
                const SInk below = DarkInk(shown, 0, bottom, place.width, place.height);
                seen = Describe("the row's left quarter", row) + "; " + Describe("below the row", below);
                return row.count > 0 && row.bottom >= top + place.row * 3 / 5 && below.count == 0;
            },
            5000))
            << seen;
        EXPECT_EQ(demo.Finish(), 0) << demo.Lines();
    }
}

} // namespace
