// The diagnostic log in this process: line format, level filtering, long messages, the last
// error, the log file name and the file's mode. Each test logs into a file of its own.
#include "coresupport.h"
#include "diaglog.h"
#include "pellin.h"
#include "shareddata.h"

#include "base/lasterror.h"
#include "base/textconv.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <fcntl.h>
#include <functional>
#include <regex>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace coretest;

namespace {

class DiagnosticLog : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_dir.Path().empty());
        m_log = m_dir / "log.txt";
        ASSERT_TRUE(PellinSetDiagnosticFilenameA(m_log.c_str()));
    }

    std::string Log() const { return ReadWholeFile(m_log); }

    CTempDir m_dir;
    std::string m_log;
};

bool IsValidUtf8(const std::string& text)
{
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size())
            return false;
        for (size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        }
        i += length;
    }
    return true;
}

TEST_F(DiagnosticLog, LineIsTheCtimeTextThenTheMessage)
{
    WriteDiagnosticLog(0, "value %d of %s", 42, "tag");
    std::regex line(std::string("^") + CtimePattern() + " : value 42 of tag\n$");
    EXPECT_TRUE(std::regex_match(Log(), line)) << Log();
}

TEST_F(DiagnosticLog, PercentSignsInArgumentsAreNotFormatsAgain)
{
    WriteDiagnosticLog(0, "%s", "100%s %n %x");
    EXPECT_NE(Log().find(" : 100%s %n %x\n"), std::string::npos) << Log();
}

// A line is written when its level is not above the current one; level 0 always passes. The
// level only rises, so this walks it up from wherever this process has it.
TEST_F(DiagnosticLog, LevelDecidesWhichLinesAreWritten)
{
    for (int level = DiagnosticLevel(); level <= 2; ++level) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        if (level > DiagnosticLevel()) {
            ASSERT_TRUE(PellinSetDiagnosticMode(level));
        }
        ASSERT_EQ(DiagnosticLevel(), level);
        for (int lineLevel = 0; lineLevel <= 2; ++lineLevel) {
            std::string marker = "marker " + std::to_string(level) + "/" + std::to_string(lineLevel);
            EXPECT_EQ(WriteDiagnosticLog(lineLevel, "%s", marker.c_str()), level);
            bool written = Log().find(" : " + marker + "\n") != std::string::npos;
            EXPECT_EQ(written, lineLevel <= level) << marker;
        }
    }
}

// A message longer than the line buffer is cut, never overflows, and never ends in half a
// character; both parities of a two-byte character against the cut are tried.
TEST_F(DiagnosticLog, LongMessageIsCutOnACharacterBoundary)
{
    for (const char* prefix : {"", "a"}) {
        SCOPED_TRACE(testing::Message() << "prefix '" << prefix << "'");
        std::string message = prefix;
        for (int i = 0; i < 5000; ++i)
            message += "\xC3\xA9"; // é
        std::ofstream(m_log, std::ios::trunc).close();
        WriteDiagnosticLog(0, "%s", message.c_str());
        std::string log = Log();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back(), '\n');
        EXPECT_EQ(log.find('\n'), log.size() - 1) << "one line only";
        EXPECT_LT(log.size(), message.size());
        EXPECT_TRUE(IsValidUtf8(log));
        EXPECT_NE(log.find(" : " + message.substr(0, 1000)), std::string::npos);
    }
}

// Logging never changes the thread's last error (nor errno), whether the line is written,
// filtered out or lost because the file cannot be opened.
TEST_F(DiagnosticLog, LoggingKeepsTheLastError)
{
    struct Case
    {
        const char* what;
        std::string logName;
        int level;
    };
    const Case cases[] = {
        {"written", m_log, 0},
        {"file cannot be opened", m_dir / "missing/dir/log.txt", 0},
        {"filtered out", m_log, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(PellinSetDiagnosticFilenameA(c.logName.c_str()));
        SetLastError(0x1234ABCD);
        errno = EDOM;
        WriteDiagnosticLog(c.level, "line of case %s", c.what);
        EXPECT_EQ(GetLastError(), 0x1234ABCDu);
        EXPECT_EQ(errno, EDOM);
    }
    EXPECT_FALSE(FileExists(m_dir / "missing"));
    EXPECT_EQ(Log().find("filtered out"), std::string::npos);
}

// The driver asks for a private file, whatever the umask lets through.
TEST_F(DiagnosticLog, NewLogFileIsPrivate)
{
    mode_t saved = umask(0);
    WriteDiagnosticLog(0, "first line");
    umask(saved);
    EXPECT_EQ(ModeOf(m_log), 0600u);
}

// Names of fewer than 260 bytes are taken; an empty, missing or longer one is refused with
// the argument code and the name in force stays.
TEST_F(DiagnosticLog, NameLengthsAndRefusals)
{
    const std::string dir = m_dir.Path();
    ASSERT_LT(dir.size(), 200u);
    auto nameOfLength = [&](size_t length) { return dir + "/" + std::string(length - dir.size() - 1, 'n'); };

    struct Case
    {
        const char* what;
        std::string name;
        bool accepted;
    };
    const Case cases[] = {
        {"259 bytes", nameOfLength(259), true},
        {"260 bytes", nameOfLength(260), false},
        {"far too long", dir + "/" + std::string(2000, 'x'), false},
        {"short", dir + "/s", true},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(PellinSetDiagnosticFilenameA(m_log.c_str()));
        SetLastError(0);
        EXPECT_EQ(PellinSetDiagnosticFilenameA(c.name.c_str()), c.accepted ? TRUE : FALSE);
        if (!c.accepted) {
            EXPECT_EQ(GetLastError(), PELLIN_ERR_INVALID_ARGUMENT);
        }
        std::string marker = std::string("after ") + c.what;
        WriteDiagnosticLog(0, "%s", marker.c_str());
        const std::string& target = c.accepted ? c.name : m_log;
        EXPECT_NE(ReadWholeFile(target).find(marker), std::string::npos) << "line not in " << target;

        // The wide and plain forms follow the same rules.
        ASSERT_TRUE(PellinSetDiagnosticFilenameA(m_log.c_str()));
        SetLastError(0);
        EXPECT_EQ(PellinSetDiagnosticFilenameW(Utf8ToUtf16(c.name).c_str()), c.accepted ? TRUE : FALSE);
        if (!c.accepted) {
            EXPECT_EQ(GetLastError(), PELLIN_ERR_INVALID_ARGUMENT);
        }
        ASSERT_TRUE(PellinSetDiagnosticFilenameA(m_log.c_str()));
        EXPECT_EQ(PellinSetDiagnosticFilename(c.name.c_str()), c.accepted ? TRUE : FALSE);
    }

    SetLastError(0);
    EXPECT_FALSE(PellinSetDiagnosticFilenameA(nullptr));
    EXPECT_EQ(GetLastError(), PELLIN_ERR_INVALID_ARGUMENT);
    SetLastError(0);
    EXPECT_FALSE(PellinSetDiagnosticFilenameW(nullptr));
    EXPECT_EQ(GetLastError(), PELLIN_ERR_INVALID_ARGUMENT);

    // Fewer than 260 UTF-16 units, but more than 259 bytes once in UTF-8: it does not fit.
    std::u16string wide = Utf8ToUtf16(dir + "/");
    while (wide.size() < 200)
        wide += u'\u00E9';
    SetLastError(0);
    EXPECT_FALSE(PellinSetDiagnosticFilenameW(wide.c_str()));
    EXPECT_EQ(GetLastError(), PELLIN_ERR_INVALID_ARGUMENT);
}

// The driver's descriptor of the log file: the entry of /proc/self/fd that leads to path, -1
// when none does.
int LogDescriptorOf(const std::string& path)
{
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved))
        return -1;
    for (int fd = 0; fd < 1024; ++fd) {
        char target[PATH_MAX];
        std::string link = "/proc/self/fd/" + std::to_string(fd);
        ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, size_t(n)) == resolved)
            return fd;
    }
    return -1;
}

// The log keeps its file open between lines, but a log that is deleted, moved or replaced
// while the driver runs gets a new file at its name, and the file that went gets no more
// lines; nor does a file that the host opened on the descriptor's number after closing it.
// (The name is looked at again at most every millisecond, so each case waits longer first.)
TEST_F(DiagnosticLog, LogThatWentGetsANewFileAtItsName)
{
    struct Case
    {
        const char* what;
        // Done between the lines; returns the file that must get no more lines ("" for none).
        std::function<std::string(const std::string& log, const std::string& dir)> act;
        bool earlierLinesStay; // the file at the name still holds the lines before
        bool waits = true;     // the next line comes after the name's look-up is due again
    };
    int hostsFile = -1; // the host's file on the driver's old number
    auto reuseDescriptor = [&hostsFile](const std::string& log, const std::string& dir) {
        int fd = LogDescriptorOf(log);
        EXPECT_GE(fd, 0) << "the log is not kept open";
        std::string reused = dir + "/reused.txt";
        int other = open(reused.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        EXPECT_GE(other, 0);
        if (fd >= 0 && other >= 0) {
            EXPECT_EQ(dup2(other, fd), fd); // closes the driver's descriptor, reuses its number
            close(other);
            hostsFile = fd;
        }
        return reused;
    };
    const Case cases[] = {
        {"deleted",
         [](const std::string& log, const std::string&) {
             EXPECT_EQ(unlink(log.c_str()), 0);
             return std::string();
         },
         false},
        {"moved",
         [](const std::string& log, const std::string& dir) {
             std::string moved = dir + "/moved.txt";
             EXPECT_EQ(rename(log.c_str(), moved.c_str()), 0);
             return moved;
         },
         false},
        {"another file moved over it",
         [](const std::string& log, const std::string& dir) {
             std::string other = dir + "/other.txt";
             int fd = open(other.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
             EXPECT_EQ(write(fd, "other\n", 6), 6);
             close(fd);
             std::string kept = dir + "/kept.txt";
             EXPECT_EQ(link(log.c_str(), kept.c_str()), 0); // the old file, kept to look into
             EXPECT_EQ(rename(other.c_str(), log.c_str()), 0);
             return kept;
         },
         false},
        {"its directory moved and made again",
         [](const std::string&, const std::string& dir) {
             std::string logs = dir + "/logs";
             EXPECT_EQ(rename(logs.c_str(), (dir + "/logs.old").c_str()), 0);
             EXPECT_EQ(mkdir(logs.c_str(), 0700), 0);
             return dir + "/logs.old/log.txt";
         },
         false},
        {"cleared",
         [](const std::string& log, const std::string&) {
             std::ofstream(log, std::ios::trunc).close();
             return std::string();
         },
         false},
        {"descriptor closed by the host and its number reused", reuseDescriptor, true},
        {"descriptor reused right after a line", reuseDescriptor, true, false},
        {"nothing done", [](const std::string&, const std::string&) { return std::string(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTempDir dir;
        ASSERT_FALSE(dir.Path().empty());
        ASSERT_EQ(mkdir((dir / "logs").c_str(), 0700), 0);
        const std::string log = dir / "logs/log.txt";
        ASSERT_TRUE(PellinSetDiagnosticFilenameA(log.c_str()));
        WriteDiagnosticLog(0, "line before");
        ASSERT_NE(ReadWholeFile(log).find(" : line before\n"), std::string::npos);

        std::string gone = c.act(log, dir.Path());
        std::string goneBefore = gone.empty() ? "" : ReadWholeFile(gone);
        if (c.waits)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        WriteDiagnosticLog(0, "line after");
        WriteDiagnosticLog(0, "line after, again");

        std::string now = ReadWholeFile(log);
        EXPECT_NE(now.find(" : line after\n"), std::string::npos) << now;
        EXPECT_NE(now.find(" : line after, again\n"), std::string::npos) << now;
        EXPECT_EQ(now.find(" : line before\n") != std::string::npos, c.earlierLinesStay) << now;
        EXPECT_EQ(ModeOf(log), 0600u);
        if (!gone.empty()) {
            EXPECT_EQ(ReadWholeFile(gone), goneBefore) << "lines went into " << gone;
        }
        if (hostsFile >= 0) {
            // The host's file is still open: the driver let go of a number that is not its own.
            EXPECT_NE(fcntl(hostsFile, F_GETFD), -1);
            close(hostsFile);
            hostsFile = -1;
        }
    }
}

// The name lives in the shared section, where the other processes read it.
TEST_F(DiagnosticLog, NameIsKeptInTheSharedSection)
{
    EXPECT_TRUE(SharedDataIsShared());
    EXPECT_STREQ(SharedData()->logFileName, m_log.c_str());
}

} // namespace
