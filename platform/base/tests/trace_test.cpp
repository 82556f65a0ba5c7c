/*
 * Checks trace output through gtest death tests: each case sets QX_TRACE in a child, traces and
 * exits 0, and the parent matches the child's whole stderr. The cases cover which settings enable
 * which categories, that the switch is fixed after the first trace, the debug category for debug
 * strings and the beep, that errno and the last error survive a trace, that lines from concurrent
 * threads stay whole, and Beep's frequency range.
 */
#include "base/lasterror.h"
#include "base/trace.h"
#include "base/winerror.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// The trace switch is read once per process, so each case runs in a fresh process (gtest's
// "threadsafe" death-test style re-executes the program) and sets QX_TRACE there before the
// first trace; the parent compares what the child wrote to stderr.

namespace {

void UseFreshProcess()
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
}

// Runs in the child. The setting must be in place before body's first trace because the switch is
// read once; a null setting leaves QX_TRACE unset. exit(0) ends the child so that
// ExitedWithCode(0) can hold.
void RunWithTrace(const char* setting, void (*body)())
{
    if (setting)
        setenv("QX_TRACE", setting, 1);
    else
        unsetenv("QX_TRACE");
    body();
    std::exit(0);
}

void TraceThreeCategories()
{
    Trace("driver", "value %d of %s", 42, "x");
    // The expected output shows that Trace adds no second newline when the format already ends in
    // one.
    Trace("kernel", "ends with its own newline\n");
    Trace("io", "io line");
}

struct SSwitchCase
{
    const char* setting;
    const char* expected;
};

std::ostream& operator<<(std::ostream& os, const SSwitchCase& c)
{
    return os << "QX_TRACE=" << (c.setting ? c.setting : "(unset)");
}

class TraceSwitchTest : public testing::TestWithParam<SSwitchCase>
{
};

TEST_P(TraceSwitchTest, WritesOnlyEnabledCategoriesToStderr)
{
    UseFreshProcess();
    EXPECT_EXIT(RunWithTrace(GetParam().setting, TraceThreeCategories), testing::ExitedWithCode(0),
                testing::Eq(std::string(GetParam().expected)));
}

// Category names match without regard to case and ignore spaces around commas (" Kernel ,
// driver"). A prefix such as "drive" enables nothing, "all" or "1" enables every category, and
// unset, empty or "0" writes nothing. Lines come out in call order, not in the order of the list.
INSTANTIATE_TEST_SUITE_P(
    Settings, TraceSwitchTest,
    testing::Values(
        SSwitchCase{nullptr, ""}, SSwitchCase{"", ""}, SSwitchCase{"0", ""},
        SSwitchCase{"driver", "[driver] value 42 of x\n"},
        SSwitchCase{" Kernel , driver", "[driver] value 42 of x\n[kernel] ends with its own newline\n"},
        SSwitchCase{"drive,kern", ""},
        SSwitchCase{"all", "[driver] value 42 of x\n[kernel] ends with its own newline\n[io] io line\n"},
        SSwitchCase{"1", "[driver] value 42 of x\n[kernel] ends with its own newline\n[io] io line\n"}));

TEST(Trace, SwitchIsReadOnce)
{
    UseFreshProcess();
    EXPECT_EXIT(RunWithTrace("driver",
                             [] {
                                 Trace("driver", "first");
                                 // Changing the environment after the first trace has no effect:
                                 // "second" still appears and "io" stays hidden.
                                 setenv("QX_TRACE", "io", 1);
                                 Trace("driver", "second");
                                 Trace("io", "hidden");
                             }),
                testing::ExitedWithCode(0), testing::Eq(std::string("[driver] first\n[driver] second\n")));
}

TEST(Trace, DebugOutputAndBeepGoToTheDebugCategory)
{
    UseFreshProcess();
    EXPECT_EXIT(RunWithTrace("debug",
                             [] {
                                 // The text is not a format: a percent sign stays as it is.
                                 OutputDebugStringA("level %s 100%\n");
                                 // The UTF-16 text, including a surrogate pair, comes out as
                                 // UTF-8.
                                 OutputDebugStringW(u"caf\u00e9 \U0001F600");
                                 // A null string writes nothing, as the expected output has no
                                 // line for it.
                                 OutputDebugStringA(nullptr);
                                 // The beep is traced as "[debug] beep" and must return TRUE;
                                 // otherwise the child exits with 3 and the exit-code check fails.
                                 if (MessageBeep(0xFFFFFFFFu) != TRUE)
                                     std::exit(3);
                                 Trace("driver", "not enabled");
                             }),
                testing::ExitedWithCode(0),
                testing::Eq(std::string("[debug] level %s 100%\n"
                                        "[debug] caf\xC3\xA9 \xF0\x9F\x98\x80\n"
                                        "[debug] beep\n")));
}

TEST(Trace, LeavesErrnoAndLastErrorAlone)
{
    UseFreshProcess();
    EXPECT_EXIT(RunWithTrace("all",
                             [] {
                                 // Nonzero values are set before tracing, so a trace that changes
                                 // either one shows up as exit code 4 or 5.
                                 SetLastError(1460);
                                 errno = ENOENT;
                                 Trace("driver", "a");
                                 OutputDebugStringW(u"b");
                                 if (errno != ENOENT)
                                     std::exit(4);
                                 if (GetLastError() != 1460)
                                     std::exit(5);
                             }),
                testing::ExitedWithCode(0), testing::Eq(std::string("[driver] a\n[debug] b\n")));
}

constexpr int kThreads = 4;
constexpr int kLinesPerThread = 100;
// A line is 607 bytes: five for "[mt] ", one thread digit, a space and 600 'x'.
constexpr size_t kPayload = 600;

// Every line whole: "[mt] <thread> " then the payload, nothing from another line inside it.
class CWholeLinesMatcher : public testing::MatcherInterface<const std::string&>
{
public:
    bool MatchAndExplain(const std::string& out, testing::MatchResultListener* listener) const override
    {
        std::istringstream in(out);
        std::string line;
        int lines = 0;
        while (std::getline(in, line)) {
            ++lines;
            // Checks the fixed 7-byte prefix with a thread digit from 0 to 3, and that only 'x'
            // follows it. A byte from another line breaks either the length or the character
            // check.
            if (line.size() != 7 + kPayload || line.compare(0, 5, "[mt] ") != 0 || line[5] < '0' ||
                line[5] >= '0' + kThreads || line[6] != ' ' ||
                line.find_first_not_of('x', 7) != std::string::npos) {
                *listener << "broken line " << lines << ": " << line.substr(0, 80);
                return false;
            }
        }
        // 4 threads of 100 lines each must give exactly 400 lines, so a lost or split line also
        // fails.
        if (lines != kThreads * kLinesPerThread) {
            *listener << lines << " lines";
            return false;
        }
        return true;
    }
    void DescribeTo(std::ostream* os) const override { *os << "whole trace lines only"; }
};

TEST(Trace, LinesOfConcurrentThreadsDoNotMix)
{
    UseFreshProcess();
    EXPECT_EXIT(RunWithTrace("mt",
                             [] {
                                 std::vector<std::thread> threads;
                                 std::string payload(kPayload, 'x');
                                 for (int t = 0; t < kThreads; ++t) {
                                     threads.emplace_back([t, &payload] {
                                         for (int i = 0; i < kLinesPerThread; ++i)
                                             Trace("mt", "%d %s", t, payload.c_str());
                                     });
                                 }
                                 for (std::thread& th : threads)
                                     th.join();
                             }),
                testing::ExitedWithCode(0), testing::MakeMatcher(new CWholeLinesMatcher));
}

} // namespace

TEST(Trace, BeepMakesTheSimpleBeepAndRefusesToneOutOfRange)
{
    // Static so that the lambda, which captures nothing and so converts to a handler pointer, can
    // still record into it.
    static std::vector<UINT> beeps;
    beeps.clear();
    MessageBeepHandler old = SetMessageBeepHandler([](UINT type) { beeps.push_back(type); });
    struct SCase
    {
        DWORD frequency;
        BOOL result;
    };
    for (const SCase& c :
         {SCase{37, TRUE}, SCase{750, TRUE}, SCase{32767, TRUE}, SCase{36, FALSE}, SCase{32768, FALSE}}) {
        SetLastError(0);
        EXPECT_EQ(Beep(c.frequency, 100), c.result) << c.frequency;
        EXPECT_EQ(GetLastError(), c.result ? 0u : DWORD(ERROR_INVALID_PARAMETER)) << c.frequency;
    }
    SetMessageBeepHandler(old);
    EXPECT_EQ(beeps, (std::vector<UINT>{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}));
}
