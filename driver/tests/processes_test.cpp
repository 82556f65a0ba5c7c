// What the processes of one user share through the driver: the section (log name and
// credentials), the log file, and the marker that tells other programs the driver is in use.
// Other processes are the probe (libpellin.so loaded) and the peek (no driver).
#include "coresupport.h"
#include "pellin.h"
#include "shareddata.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

using namespace coretest;

namespace {

const std::string kProbe = PELLIN_TEST_PROBE;
const std::string kPeek = PELLIN_TEST_PEEK;
const char* kModeLine = "---   Pellin Diagnostic Mode = 'Show Debug Messages' ---";
const char* kSessionLine = "---------------- New Pellin Session -------------------------";

std::string OwnRuntimeDirectory()
{
    const char* dir = getenv("QX_RUNTIME_DIR");
    return dir ? dir : "";
}

// Runs a probe to its end and returns its output.
std::vector<std::string> RunProbe(const std::vector<std::string>& args,
                                  const CHelperProcess::Options& options)
{
    CHelperProcess probe(kProbe, args, options);
    EXPECT_TRUE(probe.Started());
    probe.CloseInput();
    std::vector<std::string> lines = probe.ReadAll();
    EXPECT_EQ(probe.Finish(), 0);
    EXPECT_FALSE(lines.empty());
    if (!lines.empty()) {
        EXPECT_EQ(lines.back(), "done");
    }
    return lines;
}

bool MarkerVisible(const std::string& runtimeDir)
{
    CHelperProcess peek(kPeek, {}, {runtimeDir, {}});
    std::vector<std::string> lines = peek.ReadAll();
    EXPECT_EQ(peek.Finish(), 0);
    return KeyValues(lines)["running"] == "1";
}

// This process writes the log name and the logon fields through the driver's structure; a
// second process reads them at their documented offsets and keeps the name.
TEST(SharedSection, SecondProcessSeesTheNameAndCredentialsOfTheFirst)
{
    CTempDir dir;
    std::string log = dir / "shared.log";
    ASSERT_TRUE(SharedDataIsShared());
    ASSERT_TRUE(PellinSetDiagnosticFilenameA(log.c_str()));
    PellinSharedData* shared = SharedData();
    strcpy(shared->password, "pw-12345678901234567"); // the 20 characters of the secured logon
    shared->accessCode = 0xBEEF;
    strcpy(shared->secondLogon, "second-8");
    shared->securedLogon = 1;

    std::vector<std::string> lines = RunProbe({"dump", "mode", "1"}, {OwnRuntimeDirectory(), {}});
    auto values = KeyValues(lines);
    EXPECT_EQ(values["logname"], log);
    EXPECT_EQ(values["password"], "pw-12345678901234567");
    EXPECT_EQ(values["access"], std::to_string(0xBEEF));
    EXPECT_EQ(values["second"], "second-8");
    EXPECT_EQ(values["secured"], "1");
    EXPECT_EQ(values["reservedzero"], "1");
    // The probe's line went to the name this process set: loading did not reset it.
    EXPECT_NE(ReadWholeFile(log).find(kModeLine), std::string::npos);

    memset(shared->password, 0, sizeof shared->password);
    memset(shared->secondLogon, 0, sizeof shared->secondLogon);
    shared->accessCode = 0;
    shared->securedLogon = 0;
}

// Once every process that held the section has gone, however it went, the next one finds a
// clean section: the default log name and no credentials; nothing is left in the file either.
TEST(SharedSection, NextSessionStartsCleanAfterTheLastProcess)
{
    struct Case
    {
        const char* what;
        bool killed;
        bool defaultLogExists;
    };
    const Case cases[] = {
        {"holder exits, no default log", false, false},
        {"holder is killed, no default log", true, false},
        {"holder exits, default log exists", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTempDir dir;
        std::string runtimeDir = dir / "runtime";
        std::string work = dir / "work";
        ASSERT_EQ(mkdir(work.c_str(), 0700), 0);
        std::string defaultLog = work + "/PellinErr.txt";

        std::string sectionFile;
        {
            CHelperProcess holder(
                kProbe,
                {"name", dir / "first.log", "creds", "secret12", "0x1234", "second12", "1", "paths", "hold"},
                {runtimeDir, work});
            ASSERT_TRUE(holder.Started());
            std::string line;
            while (holder.ReadLine(line) && line != "holding") {
                if (line.rfind("section=", 0) == 0)
                    sectionFile = line.substr(8);
            }
            ASSERT_EQ(line, "holding");
            ASSERT_FALSE(sectionFile.empty());

            // A second process meanwhile sees what the first one left there.
            auto seen = KeyValues(RunProbe({"dump"}, {runtimeDir, work}));
            EXPECT_EQ(seen["logname"], dir / "first.log");
            EXPECT_EQ(seen["password"], "secret12");
            EXPECT_EQ(seen["access"], std::to_string(0x1234));

            if (c.killed)
                holder.Kill();
            else
                EXPECT_EQ(holder.Finish(), 0);
        }

        if (!c.killed) {
            // The last one out wipes the bytes; a killed holder leaves them for the next first
            // process to drop before anyone reads them.
            std::string bytes = ReadWholeFile(sectionFile);
            EXPECT_EQ(bytes.find_first_not_of('\0'), std::string::npos) << "credentials left behind";
        }

        if (c.defaultLogExists) {
            std::ofstream(defaultLog) << "old line\n";
        }
        auto fresh = KeyValues(RunProbe({"dump"}, {runtimeDir, work}));
        EXPECT_EQ(fresh["logname"], defaultLog);
        EXPECT_EQ(fresh["password"], "");
        EXPECT_EQ(fresh["access"], "0");
        EXPECT_EQ(fresh["second"], "");
        EXPECT_EQ(fresh["secured"], "0");
        // The session line marks a new session in a log that exists; none is created.
        if (c.defaultLogExists) {
            std::vector<std::string> logLines = SplitLines(ReadWholeFile(defaultLog));
            ASSERT_EQ(logLines.size(), 2u);
            EXPECT_EQ(logLines[0], "old line");
            EXPECT_TRUE(
                std::regex_match(logLines[1], std::regex(std::string(CtimePattern()) + " : " + kSessionLine)))
                << logLines[1];
        } else {
            EXPECT_FALSE(FileExists(defaultLog));
        }
    }
}

// The runtime directory, the section's file and the log are the user's alone, whatever the
// umask lets through.
TEST(SharedSection, FilesArePrivateToTheUser)
{
    CTempDir dir;
    std::string runtimeDir = dir / "runtime";
    std::string log = dir / "private.log";
    mode_t saved = umask(0);
    CHelperProcess probe(kProbe, {"name", log, "mode", "1", "paths", "hold"}, {runtimeDir, {}});
    umask(saved);
    ASSERT_TRUE(probe.Started());
    std::string sectionFile;
    std::string line;
    while (probe.ReadLine(line) && line != "holding") {
        if (line.rfind("section=", 0) == 0)
            sectionFile = line.substr(8);
    }
    ASSERT_EQ(line, "holding");
    EXPECT_EQ(ModeOf(runtimeDir), 0700u);
    ASSERT_FALSE(sectionFile.empty());
    EXPECT_EQ(ModeOf(sectionFile), 0600u);
    EXPECT_EQ(ModeOf(log), 0600u);
    EXPECT_EQ(probe.Finish(), 0);
}

// Diagnostic mode rules, each sequence in a fresh process (the level only rises): 0 to 2 and
// never lower; anything else fails with the argument code and leaves the level. Every success
// above 0 writes the mode line, and only those.
TEST(DiagnosticMode, LevelOnlyRisesWithinItsRange)
{
    struct Step
    {
        int level;
        bool ok;
    };
    const std::vector<std::vector<Step>> sequences = {
        {{0, true}, {1, true}, {2, true}, {2, true}, {1, false}, {0, false}},
        {{3, false}, {-1, false}, {2, true}, {3, false}},
        {{1, true}, {0, false}, {1, true}, {2, true}, {1, false}},
        {{0, true}, {0, true}, {-5, false}, {1000, false}},
    };
    for (size_t s = 0; s < sequences.size(); ++s) {
        SCOPED_TRACE(testing::Message() << "sequence " << s);
        CTempDir dir;
        std::string log = dir / "mode.log";
        std::vector<std::string> args{"name", log};
        std::vector<std::string> expected{"name ok"};
        size_t modeLines = 0;
        for (const Step& step : sequences[s]) {
            args.push_back("mode");
            args.push_back(std::to_string(step.level));
            expected.push_back("mode " + std::to_string(step.level) + (step.ok ? " ok" : " fail 10000102"));
            modeLines += step.ok && step.level > 0;
        }
        expected.push_back("done");
        EXPECT_EQ(RunProbe(args, {dir / "runtime", {}}), expected);
        EXPECT_EQ(SplitLines(ReadWholeFile(log)).size(), modeLines);
    }
}

// Two processes logging into one file at the same time: every line whole, none lost.
TEST(DiagnosticLogFile, TwoProcessesAppendWithoutTornOrLostLines)
{
    const int kLinesEach = 1000;
    CTempDir dir;
    std::string runtimeDir = dir / "runtime";
    std::string log = dir / "busy.log";
    std::vector<std::string> args{"name", log, "gate", "modeloop", std::to_string(kLinesEach)};
    CHelperProcess first(kProbe, args, {runtimeDir, {}});
    CHelperProcess second(kProbe, args, {runtimeDir, {}});
    ASSERT_TRUE(first.WaitForLine("gated"));
    ASSERT_TRUE(second.WaitForLine("gated"));
    first.Send("go");
    second.Send("go");
    EXPECT_TRUE(first.WaitForLine("modeloop ok", 60000));
    EXPECT_TRUE(second.WaitForLine("modeloop ok", 60000));
    EXPECT_EQ(first.Finish(), 0);
    EXPECT_EQ(second.Finish(), 0);

    const std::string text = ReadWholeFile(log);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    const std::regex modeLine(std::string(CtimePattern()) + " : " + kModeLine);
    const std::regex sessionLine(std::string(CtimePattern()) + " : " + kSessionLine);
    size_t modeLines = 0;
    size_t broken = 0;
    for (const std::string& line : SplitLines(text)) {
        if (std::regex_match(line, modeLine))
            ++modeLines;
        else if (!std::regex_match(line, sessionLine) && ++broken <= 5) {
            ADD_FAILURE() << "torn line: " << line;
        }
    }
    EXPECT_EQ(broken, 0u);
    EXPECT_EQ(modeLines, size_t(2 * kLinesEach));
}

// Another program sees the marker while some process has the driver loaded, and only then,
// also after a holder was killed.
TEST(RunningMarker, VisibleExactlyWhileAProcessHasTheDriverLoaded)
{
    CTempDir dir;
    std::string runtimeDir = dir / "runtime";
    EXPECT_FALSE(MarkerVisible(runtimeDir));
    {
        CHelperProcess first(kProbe, {"hold"}, {runtimeDir, {}});
        ASSERT_TRUE(first.WaitForLine("holding"));
        EXPECT_TRUE(MarkerVisible(runtimeDir));
        {
            CHelperProcess second(kProbe, {"hold"}, {runtimeDir, {}});
            ASSERT_TRUE(second.WaitForLine("holding"));
            EXPECT_EQ(first.Finish(), 0);
            EXPECT_TRUE(MarkerVisible(runtimeDir)) << "the second process still has the driver";
            second.Kill();
        }
        EXPECT_FALSE(MarkerVisible(runtimeDir)) << "a killed process no longer has the driver";
    }
    {
        CHelperProcess third(kProbe, {"hold"}, {runtimeDir, {}});
        ASSERT_TRUE(third.WaitForLine("holding"));
        EXPECT_TRUE(MarkerVisible(runtimeDir));
        EXPECT_EQ(third.Finish(), 0);
    }
    EXPECT_FALSE(MarkerVisible(runtimeDir));
}

} // namespace
