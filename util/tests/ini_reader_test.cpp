// The INI reader on well-formed, long and malformed lines, through an attached file and its own.
#include "inifile.h"
#include "registry_env.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// One line as the reader reported it: its trimmed text and whether the reader flagged it as a
// header, so cases can compare whole lines.
struct SLine
{
    std::string text;
    bool section;
    std::string name; // the section name after the line
};

// Reads every line of the bytes through an attached memory file.
std::vector<SLine> ReadLines(const std::string& bytes, std::vector<bool>* cuts = nullptr)
{
    // The zero byte lies past the length given to the memory file, so the reader sees exactly the
    // input bytes; it also keeps data.data() pointing at storage when the input is empty.
    std::vector<BYTE> data(bytes.begin(), bytes.end());
    data.push_back(0);
    CMemFile file(data.data(), UINT(bytes.size()));
    CIniFile ini(&file);
    std::vector<SLine> lines;
    CString line;
    // The cases show ParseSection returning false at the end of input, and bytes after the last
    // line end never come back as a line.
    while (ini.ParseSection(line)) {
        // The section name is read after each line, so a header line already reports its own name
        // and later lines carry it until the next header.
        lines.push_back({line.Str(), ini.IsSectionLine() != FALSE, ini.GetSectionName().Str()});
        // When cuts is given it stays parallel to the returned lines, one flag per line.
        if (cuts)
            cuts->push_back(ini.WasLineCut() != FALSE);
    }
    return lines;
}

// EXPECT_EQ compares vectors of SLine through this and prints a failing one through the operator
// below.
bool operator==(const SLine& a, const SLine& b)
{
    return a.text == b.text && a.section == b.section && a.name == b.name;
}

std::ostream& operator<<(std::ostream& out, const SLine& line)
{
    return out << "{\"" << line.text << "\", " << line.section << ", \"" << line.name << "\"}";
}

// Adds nothing; it brings the scratch folder helpers WriteFile and Path used by the test that
// opens its own file.
class IniFileTest : public CScratchDirTest
{
};

} // namespace

TEST(IniReader, LinesAndSectionHeaders)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        std::vector<SLine> lines;
    };
    // Traced: "a\r\r\n" ends at the CR LF pair, keeps the lone CR before it and then trims it as a
    // blank, leaving "a"; LF CR ends a line as well. An unclosed header still names its section
    // from the trimmed text after the bracket.
    const Case cases[] = {
        {"header, key and comment",
         "[ Header ]\r\nkey=value\r\n; comment\r\n",
         {{"[ Header ]", true, "Header"}, {"key=value", false, "Header"}, {"; comment", false, "Header"}}},
        {"LF CR ends a line too", "a\n\rb\n\r", {{"a", false, ""}, {"b", false, ""}}},
        {"a single CR or LF stays in the line",
         "a\rb\r\nx\ny\r\n",
         {{"a\rb", false, ""}, {"x\ny", false, ""}}},
        {"text after the last line end is no line", "[A]\r\n[B]", {{"[A]", true, "A"}}},
        {"blanks trimmed", "  \t padded value \t\r\n", {{"padded value", false, ""}}},
        {"empty lines", "\r\n\r\n", {{"", false, ""}, {"", false, ""}}},
        {"CR before the pair stays and is trimmed", "a\r\r\n", {{"a", false, ""}}},
        {"empty header", "[Old]\r\n[]\r\n", {{"[Old]", true, "Old"}, {"[]", true, ""}}},
        {"blank header", "[ \t]\r\n", {{"[ \t]", true, ""}}},
        {"unclosed header", "[Unclosed  \r\n", {{"[Unclosed", true, "Unclosed"}}},
        {"text after the header", "[Name ] trailing\r\n", {{"[Name ] trailing", true, "Name"}}},
        {"bracket later in the line", "key=[x]\r\n", {{"key=[x]", false, ""}}},
        {"empty file", "", {}},
        {"no line end at all", "just text", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadLines(c.bytes), c.lines) << c.what;
}

TEST(IniReader, FindSectionIgnoresCaseAndLeavesTheFileAfterTheHeader)
{
    const std::string bytes = "key=1\r\n[other]\r\n[header]\r\nname=Form\r\n";
    std::vector<BYTE> data(bytes.begin(), bytes.end());
    // Unlike ReadLines, no zero byte follows the data here.
    CMemFile file(data.data(), UINT(data.size()));
    CIniFile ini(&file);
    EXPECT_TRUE(ini.FindSection("HEADER"));
    // The name comes back in the file's own spelling, not in the spelling that was asked for.
    EXPECT_EQ(ini.GetSectionName(), "header");
    // The attached file was read byte by byte: it stands right after the header's line end.
    EXPECT_EQ(file.GetPosition(), bytes.find("name="));
    CString line;
    EXPECT_TRUE(ini.ParseSection(line));
    EXPECT_EQ(line, "name=Form");
    EXPECT_FALSE(ini.IsSectionLine());
    EXPECT_FALSE(ini.FindSection("missing"));
}

// Lines of any length: kept up to the limit on a character boundary, the rest skipped, and the
// next line read as it stands.
TEST(IniReader, LongLinesAreCutAndTheNextLineFollows)
{
    struct Case
    {
        const char* what;
        std::string line;
        std::string kept;
        bool cut;
    };
    // A line exactly kMaxIniLine bytes long is the longest one kept whole.
    const std::string limit(kMaxIniLine, 'x');
    // In the header case the kept text is the bracket plus kMaxIniLine - 1 bytes, kMaxIniLine in
    // all, with no closing bracket.
    const Case cases[] = {
        {"exactly the limit", limit, limit, false},
        {"one over the limit", limit + "y", limit, true},
        {"far over the limit", std::string(100000, 'z'), std::string(kMaxIniLine, 'z'), true},
        {"header past the limit", "[" + std::string(3000, 'S') + "]", "[" + std::string(kMaxIniLine - 1, 'S'),
         true},
    };
    for (const Case& c : cases) {
        std::vector<bool> cuts;
        // The header after each long line shows that the surplus was skipped rather than returned
        // as a further line, and that the cut flag is reset.
        std::vector<SLine> lines = ReadLines(c.line + "\r\n[Next]\r\n", &cuts);
        ASSERT_EQ(lines.size(), 2u) << c.what;
        EXPECT_EQ(lines[0].text, c.kept) << c.what;
        EXPECT_EQ(cuts[0], c.cut) << c.what;
        EXPECT_EQ(lines[1], (SLine{"[Next]", true, "Next"})) << c.what;
        EXPECT_FALSE(cuts[1]);
    }

    // 700 two-byte characters: the cut at 1023 bytes would split one; 511 whole ones stay.
    std::string accents;
    for (int i = 0; i < 700; ++i)
        accents += "\xC3\xA9";
    // 700 characters make 1400 bytes, so 378 bytes beyond the 1022 kept must be skipped before
    // "next" is read whole.
    std::vector<SLine> lines = ReadLines(accents + "\r\nnext\r\n");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, accents.substr(0, 1022));
    EXPECT_EQ(lines[1].text, "next");
}

// Bytes of any kind: every line comes back within the limit, and the reader ends.
TEST(IniReader, MalformedBytesNeverOverrun)
{
    // A fixed seed makes every run read the same bytes, so a failure repeats.
    std::mt19937 random(20240611);
    for (int round = 0; round < 20; ++round) {
        std::string bytes(size_t(random() % 20000), '\0');
        for (char& b : bytes) {
            // Four picks in sixteen force a line end or bracket so lines and headers are frequent;
            // the rest are any byte, zero included.
            unsigned pick = random() % 16;
            b = pick == 0   ? '\r'
                : pick == 1 ? '\n'
                : pick == 2 ? '['
                : pick == 3 ? ']'
                            : char(random() & 0xFF);
        }
        // Even rounds put up to 4999 copies of one random byte in front, which usually makes a
        // line longer than the limit.
        if (round % 2 == 0)
            bytes.replace(0, 0, std::string(size_t(random() % 5000), char(random() & 0xFF)));
        std::vector<SLine> lines = ReadLines(bytes);
        for (const SLine& line : lines) {
            EXPECT_LE(line.text.size(), size_t(kMaxIniLine));
            if (line.section) {
                // The test expects a section name no longer than the header text it came from.
                EXPECT_LE(line.name.size(), line.text.size());
            }
        }
    }
}

// The reader opens a file by path here instead of an attached one; after the last line of the
// found section, ParseSection returns false at the end of the file.
TEST_F(IniFileTest, ReadsThroughItsOwnFile)
{
    WriteFile(Path("form.hdr"), "; form header\r\n[Form]\r\nVersion=4\r\n[Pages]\r\nCount=2\r\n");
    CIniFile ini;
    ASSERT_TRUE(ini.Open(Path("form.hdr").c_str(), CFile::modeRead));
    EXPECT_TRUE(ini.FindSection("pages"));
    CString line;
    EXPECT_TRUE(ini.ParseSection(line));
    EXPECT_EQ(line, "Count=2");
    EXPECT_FALSE(ini.ParseSection(line));
    ini.Close();
}
