// qxformat run as a program, with the user's settings pinned in a registry store of its own
// and the zone in TZ.
#include "registry/registry.h"
#include "textutil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Each test gets a temporary folder whose "store" subfolder becomes the registry store through
// QX_REGISTRY_DIR, and the program run by popen inherits that variable.
class QxFormatTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/qxformat-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        // The variable must be set before RegCreateKeyExA, so the key and its settings land in
        // this test's store and not elsewhere.
        setenv("QX_REGISTRY_DIR", (m_dir + "/store").c_str(), 1);
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, QX_INTERNATIONAL_KEY, 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // Pins a day-first date, a 12-hour clock with AM and PM, and a comma as the decimal sign;
        // the expected times in PrintsOneResultALine show all three.
        const std::pair<const char*, const char*> settings[] = {{"LocaleName", "en-US"},
                                                                {"sShortDate", "dd/MM/yyyy"},
                                                                {"sTimeFormat", "h:mm:ss tt"},
                                                                {"sDecimal", ","},
                                                                {"iDigits", "3"},
                                                                {"s1159", "AM"},
                                                                {"s2359", "PM"}};
        // The data length counts the terminating zero, as REG_SZ data includes it.
        for (const auto& [name, value] : settings)
            RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                           DWORD(strlen(value) + 1));
        RegCloseKey(key);
    }
    void TearDown() override
    {
        // Unsetting the variable keeps a later test from using a store that is about to be
        // removed; removal errors are ignored.
        unsetenv("QX_REGISTRY_DIR");
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

    struct Result
    {
        // -1 when popen fails or the program did not end with an exit status.
        int status;
        std::string out;
    };

    // Runs the program with TZ set, in the locale the variables given name (none else of the
    // test's own); standard output only, standard error to a file.
    Result Run(const std::string& zone, const std::string& arguments, const std::string& locale = "LC_ALL=C")
    {
        // env -u clears every locale variable, so only those in locale (by default LC_ALL=C) reach
        // the program; standard error goes to the err file, leaving out with standard output
        // alone.
        const std::string command =
            "env -u LC_ALL -u LC_TIME -u LC_NUMERIC -u LC_MONETARY -u LC_MESSAGES -u LANG " + locale +
            " TZ='" + zone + "' " + QXFORMAT_PROGRAM + " " + arguments + " 2>" + m_dir + "/err";
        FILE* pipe = popen(command.c_str(), "r");
        Result result{-1, {}};
        if (pipe == nullptr)
            return result;
        char buffer[256];
        size_t read = 0;
        while ((read = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
            result.out.append(buffer, read);
        // pclose returns the wait status, which WIFEXITED and WEXITSTATUS decode into the exit
        // code.
        const int status = pclose(pipe);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return result;
    }

    std::string m_dir;
};

TEST_F(QxFormatTest, PrintsOneResultALine)
{
    struct Case
    {
        const char* zone;
        const char* arguments;
        const char* out;
    } const cases[] = {
        {"UTC0", "time 1772705707 45 --ms", "05/03/2026 10:15:07,045 AM\n"},
        {"CET-1", "time 1772705707 45", "05/03/2026 11:15:07 AM\n"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "time 1792888200 0", "25/10/2026 2:30:00 AM\n"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "time 1792891800 0", "25/10/2026 2:30:00 AM\n"},
        {"UTC0", "oledate 0.5 --ms", "30/12/1899 12:00:00,000 PM\n"},
        {"UTC0", "oledate -1.25", "29/12/1899 6:00:00 AM\n"},
        // A value's sign is the operator's (the C locale's "."), the store's "," only a time's.
        {"UTC0", "value 3 0", "3\n"},
        {"UTC0", "value 3 0 --r4", "3.000\n"},
        {"UTC0", "value 3 0 --hint", "3.000\n"},
        {"UTC0", "value 2.5 -9", "2.500\n"},
        {"UTC0", "value 0.1 255", "0.100000000000000\n"},
    };
    for (const Case& c : cases) {
        const Result result = Run(c.zone, c.arguments);
        EXPECT_EQ(result.status, 0) << c.arguments;
        EXPECT_EQ(result.out, c.out) << c.arguments;
    }
}

TEST_F(QxFormatTest, BadArgumentsEndWithStatusTwo)
{
    // Covers no command, an unknown one, too few arguments, text where a number goes, MS of 1000,
    // an option time does not know, and numbers too large for their type or for the calendar; each
    // must give status 2 and print nothing.
    for (const char* arguments :
         {"", "week 1 2", "time 1", "time x 0", "time 0 1000", "time 0 0 --hint", "time 99999999999999999 0",
          "oledate 1e9", "oledate nan", "value 1", "value 1 2.5", "value abc 2", "value 1 99999999999"}) {
        const Result result = Run("UTC0", arguments);
        EXPECT_EQ(result.status, 2) << arguments;
        EXPECT_EQ(result.out, "") << arguments;
    }
}

// Adds sList to the same key, so it must run after SetUp has pointed the store at the test's
// folder.
void PinListSeparator(const char* separator)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, QX_INTERNATIONAL_KEY, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, "sList", 0, REG_SZ, reinterpret_cast<const BYTE*>(separator),
                   DWORD(strlen(separator) + 1));
    RegCloseKey(key);
}

// A list file: one row a line, cells split by tabs, the headings first.
std::string WriteList(const std::string& dir, const std::string& name, const std::string& text)
{
    const std::string path = dir + "/" + name;
    FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    return path;
}

std::string ReadBytes(const std::string& path)
{
    std::string bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    // "(missing)" stands for a file that cannot be opened, letting a test check that no output
    // file was made.
    if (!file)
        return "(missing)";
    char buffer[256];
    size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, read);
    std::fclose(file);
    return bytes;
}

TEST_F(QxFormatTest, ExportsAListByItsExtension)
{
    const std::string empty = WriteList(m_dir, "empty.tsv", "Time\tTag\tText\n");
    // The heading ends in CR LF and the rows in LF alone; the expected output shows every line
    // ending in CR LF, " high " trimmed to "high", a cell starting with "=" quoted with an
    // apostrophe, and the inner quotes of say "hi" doubled.
    const std::string alarms = WriteList(
        m_dir, "alarms.tsv", "Time\tTag\tText\r\n10:15:07\tPUMP;1\t high \n10:15:08\t=A1\tsay \"hi\"\n");
    struct Case
    {
        const std::string* in;
        const char* out;
        const char* bytes;
    } const cases[] = {
        {&empty, "empty.txt", "Time\tTag\tText\r\n"},
        {&empty, "empty.csv", "Time,Tag,Text\r\n"},
        {&alarms, "alarms.txt",
         "Time\tTag\tText\r\n10:15:07\tPUMP;1\thigh\r\n10:15:08\t\"'=A1\"\t\"say \"\"hi\"\"\"\r\n"},
        {&alarms, "alarms.CSV",
         "Time,Tag,Text\r\n10:15:07,PUMP;1,high\r\n10:15:08,\"'=A1\",\"say \"\"hi\"\"\"\r\n"},
    };
    PinListSeparator(",");
    for (const Case& c : cases) {
        const Result result = Run("UTC0", "export " + *c.in + " " + m_dir + "/" + c.out);
        EXPECT_EQ(result.status, 0) << c.out;
        EXPECT_EQ(ReadBytes(m_dir + "/" + c.out), c.bytes) << c.out;
    }
}

TEST_F(QxFormatTest, PutsAListOnTheClipboardAndPrintsBothForms)
{
    const std::string list = WriteList(m_dir, "list.tsv", "Time\tText\n10:15\ttwo\\lines;\x01\n");
    // With ";" pinned the CSV form splits on ";", so the cell holding "lines;" is quoted; the text
    // form ends lines with CR LF, the CSV form with LF alone.
    PinListSeparator(";");
    const Result result = Run("UTC0", "clipboard " + list);
    EXPECT_EQ(result.status, 0);
    // Both forms are printed escaped, so the backslash doubles, byte 1 shows as \x01 and the
    // quotes gain a backslash.
    EXPECT_EQ(result.out, "text Time\\tText\\r\\n10:15\\ttwo\\\\lines;\\x01\n"
                          "csv Time;Text\\n10:15;\\\"two\\\\lines;\\x01\\\"\n");
}

TEST_F(QxFormatTest, BadListsEndWithStatusTwo)
{
    // 300 tabs make 301 cells, past the limit of 256.
    const std::string wide = WriteList(m_dir, "wide.tsv", std::string(300, '\t') + "\n");
    for (const std::string& arguments :
         {std::string("export"), "export " + m_dir + "/missing.tsv " + m_dir + "/x.txt",
          "export " + wide + " " + m_dir + "/x.txt", std::string("clipboard"),
          "clipboard " + m_dir + "/missing.tsv", "export " + wide + " " + m_dir + "/x.txt --hint"}) {
        const Result result = Run("UTC0", arguments);
        EXPECT_EQ(result.status, 2) << arguments;
        EXPECT_EQ(result.out, "") << arguments;
    }
    // No refused command may leave x.txt behind.
    EXPECT_EQ(ReadBytes(m_dir + "/x.txt"), "(missing)");
}

// An OUT that cannot be written is told as a write that failed, not as a bad argument.
TEST_F(QxFormatTest, AnExportItCannotWriteEndsWithStatusOneAndSaysSo)
{
    const std::string list = WriteList(m_dir, "list.tsv", "a\tb\n");
    const std::string out = m_dir + "/no/such/folder/x.txt";
    // The missing folder makes the export fail after its arguments were accepted, which must give
    // status 1.
    const Result result = Run("UTC0", "export " + list + " " + out);
    EXPECT_EQ(result.status, 1);
    const std::string err = ReadBytes(m_dir + "/err");
    EXPECT_NE(err.find("qxformat: the export was not written: " + out + " was not found.\n"), std::string::npos)
        << err;
    // Neither the message for a bad time nor the usage may appear, since those belong to the other
    // failures that end with status 2.
    EXPECT_EQ(err.find("no such time"), std::string::npos) << err;
    EXPECT_EQ(err.find("usage"), std::string::npos) << err;
}

// With nothing pinned in the store, a date is written as the locale of times (LC_ALL, else
// LC_TIME, else LANG) writes it and its milliseconds' sign is the locale of numbers', whether
// or not the system has them (fr_FR and en_GB are missing where setup generated only de_DE).
TEST_F(QxFormatTest, DatesFollowTheLocaleOfTimesAndTheSignThatOfNumbers)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, QX_INTERNATIONAL_KEY, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    // iDigits and sList are left in place; with the date, time and decimal settings gone, the
    // locale variables passed to each case decide the output.
    for (const char* name : {"LocaleName", "sShortDate", "sTimeFormat", "sDecimal", "s1159", "s2359"})
        RegDeleteValueA(key, name);
    RegCloseKey(key);
    struct Case
    {
        const char* locale;
        const char* arguments;
        const char* out;
    } const cases[] = {
        {"LC_TIME=de_DE.UTF-8 LANG=en_GB.UTF-8", "time 1797359400 0", "15.12.2026 18:30:00\n"},
        {"LC_TIME=fr_FR.UTF-8 LANG=de_DE.UTF-8", "time 1797359400 0 --ms", "15/12/2026 18:30:00,000\n"},
        {"LC_TIME=de_DE.UTF-8 LC_NUMERIC=fr_FR.UTF-8", "oledate 46371.5 --ms", "15.12.2026 12:00:00,000\n"},
        {"LC_NUMERIC=fr_FR.UTF-8", "time 1797359400 0 --ms", "12/15/26 18:30:00,000\n"},
        {"LC_ALL=fr_FR.UTF-8 LC_TIME=de_DE.UTF-8", "time 1797359400 0", "15/12/2026 18:30:00\n"},
    };
    for (const Case& c : cases) {
        const Result result = Run("UTC0", c.arguments, c.locale);
        // The error file is printed alongside, since a locale missing on the system shows up only
        // there.
        EXPECT_EQ(result.status, 0) << c.locale << " " << ReadBytes(m_dir + "/err");
        EXPECT_EQ(result.out, c.out) << c.locale << " " << c.arguments;
    }
}

} // namespace
