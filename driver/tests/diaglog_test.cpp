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
#include <regex>
#include <string>

#include <sys/stat.h>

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

// The name lives in the shared section, where the other processes read it.
TEST_F(DiagnosticLog, NameIsKeptInTheSharedSection)
{
    EXPECT_TRUE(SharedDataIsShared());
    EXPECT_STREQ(SharedData()->logFileName, m_log.c_str());
}

} // namespace
