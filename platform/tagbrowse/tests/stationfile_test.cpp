// The station-file reader of the stand-in tag browser: what it reads, and the line it names for
// each kind of bad entry.
#include "stationfile.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace tagbrowse;

namespace {

// Feeds station-file text to ParseStationFile and checks either the CStationData it fills or the
// start of the error message it returns. The tests cover a well-formed file with every kind of
// entry, tag lookup by name for logged entries, one bad entry per refusal, the limits on nesting,
// line length, entry count and file size, and the refusal of paths that are not regular files by
// ReadStationFile. Each parse gets a fresh CStationData and error string, apart from the limit
// checks, which reuse one pair.
TEST(StationFileReader, ReadsEntriesWithTheirOptionsTextsAndNesting)
{
    // The text mixes a comment line, a CRLF ending, a blank line, a trailing comment, hex and
    // negative numbers, quoted texts with escapes, two nested groups and two logged entries, one
    // with its optional fields and one without.
    const std::string text =
        "\xEF\xBB\xBF# comment\n"
        "station \"S 1\" slave=0x0A second=3 id=-5 text1=\"a \\\"q\\\" \\\\ \\xE9\" text2=w\r\n"
        "\n"
        "tag T1 address=-1 type=0   # trailing comment\n"
        "group G\n"
        "  group H\n"
        "    tag t1 address=0xFFFF type=5 description=\"d\" terminal=2 textlength=247\n"
        "  end\n"
        "end\n"
        "logged flags=0xFFFFFFFF source=T1\n"
        "logged flags=1 source=T1 table=9 status=-2 text=\"\"\n";
    CStationData data;
    std::string error;
    // ASSERT stops the test here, so a failed parse never reaches the indexing below, and the
    // parser's message is printed.
    ASSERT_TRUE(ParseStationFile(text, data, error)) << error;

    EXPECT_EQ(data.station.name, "S 1");
    // The value 0x0A is read as hex and gives 10.
    EXPECT_EQ(data.station.slave, 10);
    EXPECT_EQ(data.station.second, 3);
    EXPECT_EQ(data.station.id, -5);
    // The escaped quotes and the doubled backslash each become a single character, and \xE9 comes
    // out as two bytes.
    EXPECT_EQ(data.station.text1, "a \"q\" \\ \xC3\xA9"); // \xE9 is the Windows-1252 e acute
    EXPECT_EQ(data.station.text2, "w");

    // There are three groups although the file declares two: index 0 holds the entries written
    // outside any group, G (index 1) has parent 0 and H (index 2) has parent 1.
    ASSERT_EQ(data.groups.size(), 3u);
    EXPECT_EQ(data.groups[1].name, "G");
    EXPECT_EQ(data.groups[1].parent, 0);
    EXPECT_EQ(data.groups[2].parent, 1);
    // Members keep file order, with tag T1 before group G. The logged entries are not members.
    ASSERT_EQ(data.groups[0].members.size(), 2u);
    EXPECT_FALSE(data.groups[0].members[0].isGroup);
    EXPECT_TRUE(data.groups[0].members[1].isGroup);

    ASSERT_EQ(data.tags.size(), 2u);
    // -1 is the lowest address accepted, because -2 is refused with "address out of range".
    EXPECT_EQ(data.tags[0].address, -1);
    // Options that are not given stay unset, which differs from being given with a zero or empty
    // value.
    EXPECT_FALSE(data.tags[0].description);
    EXPECT_FALSE(data.tags[0].terminal);
    EXPECT_EQ(data.tags[1].address, 0xFFFF);
    // The group of t1 is the index of H, the innermost group that was open when t1 was read.
    EXPECT_EQ(data.tags[1].group, 2);
    EXPECT_EQ(data.tags[1].terminal, 2);
    EXPECT_EQ(data.tags[1].textLength, 247);

    ASSERT_EQ(data.logged.size(), 2u);
    // The flags take the full 32 bits. 0x100000000 is refused in the cases below.
    EXPECT_EQ(data.logged[0].flags, 0xFFFFFFFFu);
    // Without table= and status= the defaults are -1 and 0. Without text= the text is unset, while
    // text="" on the next entry is set but empty.
    EXPECT_EQ(data.logged[0].table, -1);
    EXPECT_EQ(data.logged[0].status, 0);
    EXPECT_FALSE(data.logged[0].text);
    EXPECT_EQ(data.logged[1].table, 9);
    EXPECT_EQ(data.logged[1].status, -2);
    EXPECT_EQ(data.logged[1].text, "");
}

// Flow inside group A and FLOW at the top level both match source=flow with case ignored. The
// first one in file order wins, so sourceTag is its index, 0.
TEST(StationFileReader, SourceTagIsFoundByNameWithCaseIgnoredFirstInFileOrder)
{
    CStationData data;
    std::string error;
    ASSERT_TRUE(
        ParseStationFile("station S\ngroup A\ntag Flow address=1 type=2\nend\ntag FLOW address=2 type=2\n"
                         "logged flags=0x1000 source=flow table=1\n",
                         data, error))
        << error;
    ASSERT_EQ(data.logged.size(), 1u);
    EXPECT_EQ(data.logged[0].sourceTag, 0);
}

TEST(StationFileReader, RefusesABadEntryNamingItsLine)
{
    // 256 bytes is one past the 255-byte limit named in the expected message.
    const std::string longName(256, 'n');
    struct Case
    {
        const char* what;
        std::string text;
        const char* error; // the start of the message
    };
    const Case cases[] = {
        {"empty file", "", "line 1: no 'station' entry"},
        {"comments only", "# x\n\n", "line 3: no 'station' entry"},
        {"entry before the station", "# x\ntag A address=1 type=0\n",
         "line 2: the first entry is not 'station'"},
        {"second station", "station A\nstation B\n", "line 2: a second 'station'"},
        {"unknown keyword", "station A\nfoo\n", "line 2: unknown keyword 'foo'"},
        {"unknown option", "station A\ntag T address=1 type=0 colour=2\n",
         "line 2: tag: unknown option 'colour'"},
        {"option twice", "station A slave=1 slave=2\n", "line 1: station: 'slave' given twice"},
        {"missing address", "station A\ntag T type=0\n", "line 2: tag: address= missing"},
        {"missing name", "station A\ngroup\n", "line 2: group: name missing"},
        {"slave out of range", "station A slave=256\n", "line 1: station slave out of range"},
        {"address below -1", "station A\ntag T address=-2 type=0\n", "line 2: tag address out of range"},
        {"address above 16 bits", "station A\ntag T address=0x10000 type=0\n",
         "line 2: tag address out of range"},
        {"huge number", "station A id=0x1000000000000\n", "line 1: station id out of range"},
        {"not a number", "station A\ntag T address=1x type=0\n", "line 2: tag address is not a number"},
        {"quoted number", "station A slave=\"1\"\n", "line 1: station slave is not a number"},
        {"no closing quote", "station \"A\n", "line 1: no closing quote"},
        {"unknown escape", "station \"A\\n\"\n", "line 1: unknown escape \\n"},
        {"short \\x", "station \"A\\x4\"\n", "line 1: \\x needs two hex digits"},
        {"NUL by \\x", "station \"A\\x00\"\n", "line 1: \\x00 in a text"},
        {"quote inside a word", "station A\"B\"\n", "line 1: a quote inside 'A'"},
        {"text too long", "station A\ntag " + longName + " address=1 type=0\n",
         "line 2: tag name longer than 255 bytes"},
        {"empty name", "station \"\"\n", "line 1: station name is empty"},
        {"end without group", "station A\nend\n", "line 2: 'end' without a group"},
        {"group without end", "station A\ngroup G\ntag T address=1 type=0\n",
         "line 2: group 'G' has no 'end'"},
        {"two sibling groups of one name", "station A\ngroup G\nend\ngroup g\nend\n",
         "line 4: a second group 'g' in one group"},
        {"logged without its tag", "station A\ntag T address=1 type=0\nlogged flags=1 source=U\n",
         "line 3: logged: no tag 'U'"},
        {"logged without flags", "station A\ntag T address=1 type=0\nlogged source=T\n",
         "line 3: logged: flags= missing"},
        {"flags above 32 bits", "station A\ntag T address=1 type=0\nlogged flags=0x100000000 source=T\n",
         "line 3: logged flags out of range"},
        {"control character", "station A\x01\n", "line 1: a control character"},
        {"not UTF-8", "station A\xFF\n", "line 1: not UTF-8 text"},
        {"value missing", "station A slave=\n", "line 1: no value after 'slave='"},
    };
    // Each case starts from empty data, so nothing left over from the case before can change the
    // result.
    for (const Case& c : cases) {
        CStationData data;
        std::string error;
        EXPECT_FALSE(ParseStationFile(c.text, data, error)) << c.what;
        // rfind(prefix, 0) returns 0 only when the message begins with the prefix, so any detail
        // after it is allowed.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.what << ": " << error;
    }
}

TEST(StationFileReader, BoundsLinesNestingAndEntries)
{
    CStationData data;
    std::string error;

    // Exactly kMaxGroupDepth nested groups, closed again, must be accepted.
    std::string nested = "station A\n";
    for (size_t i = 0; i < kMaxGroupDepth; ++i)
        nested += "group G\n";
    for (size_t i = 0; i < kMaxGroupDepth; ++i)
        nested += "end\n";
    EXPECT_TRUE(ParseStationFile(nested, data, error)) << error;
    nested.insert(nested.find("end"), "group G\n");
    EXPECT_FALSE(ParseStationFile(nested, data, error));
    EXPECT_EQ(error, "line " + std::to_string(kMaxGroupDepth + 2) + ": groups nested deeper than " +
                         std::to_string(kMaxGroupDepth));

    // "# " plus kMaxLineBytes characters is two bytes over the limit, so a comment line is
    // measured too.
    EXPECT_FALSE(ParseStationFile("station A\n# " + std::string(kMaxLineBytes, 'x') + "\n", data, error));
    EXPECT_EQ(error.rfind("line 2: line longer than", 0), 0u) << error;

    std::string many = "station A\n";
    for (size_t i = 0; i <= kMaxEntries; ++i)
        many += "tag T address=1 type=0\n";
    EXPECT_FALSE(ParseStationFile(many, data, error));
    EXPECT_EQ(error, "line " + std::to_string(kMaxEntries + 2) + ": more than " +
                         std::to_string(kMaxEntries) + " entries");

    // One byte over the size limit is refused as a whole, even though the text has no lines at
    // all.
    EXPECT_FALSE(ParseStationFile(std::string(kMaxStationFileBytes + 1, '#'), data, error));
    EXPECT_NE(error.find("larger than"), std::string::npos) << error;
}

TEST(StationFileReader, ReadsAFileAndRefusesWhatIsNoStationFile)
{
    CStationData data;
    std::string error;
    EXPECT_FALSE(ReadStationFile("/nonexistent/station.quorix", data, error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
    // Only a regular file is read: a directory, a device or a pipe without a writer is refused at
    // once rather than read for ever or waited on.
    const std::string fifo = testing::TempDir() + "/station-fifo.quorix";
    // mkfifo fails if the path already exists, so any pipe left by an earlier run is removed
    // first.
    unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A directory, a character device and a pipe with no writer each give the same message, with
    // the path quoted.
    for (const std::string& path : {std::string("/"), std::string("/dev/zero"), fifo}) {
        EXPECT_FALSE(ReadStationFile(path, data, error)) << path;
        EXPECT_EQ(error, "'" + path + "' is not a regular file");
    }
    unlink(fifo.c_str());
}

} // namespace
