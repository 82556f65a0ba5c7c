// The unit description: what good texts set up, and bad texts refused by line with nothing
// loaded.
#include "familytest.h"
#include "kernel/testing/tempdir.h"
#include "testbytes.h"
#include "unitfile.h"
#include "unitsim.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

using namespace unitsim;

namespace {

// A file of text in dir, its path answered.
std::string WriteFile(const qxtesting::CTempDir& dir, const std::string& name, const std::string& text)
{
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete on disk before its path is returned and read.
    std::ofstream(dir / name, std::ios::binary) << text;
    return dir / name;
}

} // namespace

// Covers each keyword once; every later check reads the single model built here, so adding a line
// to the text can shift what the checks below expect.
TEST(UnitFile, EveryKindOfEntry)
{
    // CR LF and LF line ends are mixed on purpose, and a full-line comment and a trailing comment
    // both go through, as the station of 7 shows.
    CUnitModel m =
        UnitFrom("# a comment line\r\n"
                 "station 7   # the station\r\n"
                 "\n"
                 "word 0x0010 1234 0xABCD -1\n"
                 "long 0x0020 305419896 -2\n"
                 "bit 5 1 0 1\n"
                 "string 0x200 \"D\xC3\xBCse \\\"A\\\"\"\n"
                 "string 0x201 \"\\x2E\\x2E\\x2e\"\n"
                 "oscstring 0x300 \"Hi!\"\n"
                 "memory 2 0 01 02 03\n"
                 "memory 2 4 0A0B\n"
                 "list 0x40 first=1 page=2 Off \"Man\" Auto\n"
                 "param analog 0x50 type=float text2=\"Flow\" text4=m3/h decimals=2 low=0 high=100 "
                 "value=12.345\n"
                 "param twostate 5 type=bool true=Run false=\"Stop\" value=true\n"
                 "param analog 0x60 type=i16 value=-2\n"
                 "param analog 0x61 type=text value=\"ab\"\n"
                 "ref 7 word 0x10\n"
                 "ref 8 bit 5\n");
    EXPECT_EQ(m.station, 7);
    // One word line fills consecutive addresses: 1234, 0xABCD and -1 land at 0x10, 0x11 and 0x12.
    EXPECT_EQ(m.words[0x10], 1234);
    EXPECT_EQ(m.words[0x11], 0xABCD);
    // A negative word is stored in two's complement, so -1 becomes 0xFFFF.
    EXPECT_EQ(m.words[0x12], 0xFFFF);
    // A long takes two words with the high half first: 305419896 is 0x12345678, giving 0x1234 at
    // 0x20 and 0x5678 at 0x21.
    EXPECT_EQ(m.words[0x20], 0x1234);
    EXPECT_EQ(m.words[0x21], 0x5678);
    // The second value of the long line, -2, goes to the next pair (0x22 and 0x23) and reads back
    // as 0xFFFFFFFE.
    EXPECT_EQ(m.Long(0x22), 0xFFFFFFFE);
    // Bits 5, 6 and 7 take 1, 0 and 1; bits 4 and 8 stay 0, which shows the line writes only as
    // many bits as it has values.
    EXPECT_EQ((std::vector<uint8_t>{m.bits.begin() + 4, m.bits.begin() + 9}),
              (std::vector<uint8_t>{0, 1, 0, 1, 0}));
    // Text in the unit's code page: u with diaeresis is 0x81 in code page 850.
    EXPECT_EQ(m.strings.at(0x200), "D\x81se \"A\"");
    // A \x escape gives the byte as is, and lower-case hex digits work too.
    EXPECT_EQ(m.strings.at(0x201), "...");
    // Oscstring packs two characters to a word with the first in the high byte: "Hi" fills 0x300,
    // and "!" with a zero pad byte fills 0x301.
    EXPECT_EQ(m.words[0x300], 0x4869);
    EXPECT_EQ(m.words[0x301], 0x2100);
    // Beyond filling words, an oscstring also records its start address.
    EXPECT_EQ(m.oscStrings.count(0x300), 1u);
    // Two memory lines for area 2 merge, and the gap at offset 3 between the first run (0 to 2)
    // and the second (4 and 5) reads as 00; "0A0B" written without a space still gives two bytes.
    EXPECT_EQ(m.areas.at(2), Hex("01 02 03 00 0A 0B"));
    const CChoiceList& list = m.lists.at(0x40);
    EXPECT_EQ(list.first, 1);
    // Without width=, the width comes from the longest item, "Auto" with 4 characters, and shorter
    // items are padded with spaces to that width.
    EXPECT_EQ(list.width, 4);
    EXPECT_EQ(list.perPage, 2u);
    // A quoted item and a bare item end up the same, both padded.
    EXPECT_EQ(list.items, (std::vector<std::string>{"Off ", "Man ", "Auto"}));

    // Presentations are keyed by a flag and the address; analog lines use true and twostate lines
    // use false, so the same number can carry both.
    const CPresentation& flow = m.presentations.at({true, 0x50});
    // type=float is stored as type 5 and type=bool as 8; the error cases below also accept these
    // types as plain numbers.
    EXPECT_EQ(flow.type, 5);
    EXPECT_EQ(flow.text2, "Flow");
    EXPECT_EQ(flow.text4, "m3/h");
    EXPECT_FALSE(flow.states);
    EXPECT_EQ(flow.decimals, 2);
    ASSERT_TRUE(flow.limits);
    // Limits and value are stored as little-endian IEEE single floats: 100 is 0x42C80000, written
    // as 00 00 C8 42.
    EXPECT_EQ(flow.limits->first, Hex("00 00 00 00"));
    EXPECT_EQ(flow.limits->second, Hex("00 00 C8 42"));
    EXPECT_EQ(flow.value, Hex("1F 85 45 41"));
    const CPresentation& run = m.presentations.at({false, 5});
    EXPECT_EQ(run.type, 8);
    EXPECT_EQ(run.states, (std::pair<std::string, std::string>{"Run", "Stop"}));
    EXPECT_EQ(run.value, Hex("01"));
    // Any option a line leaves out stays empty rather than defaulting to an empty text.
    EXPECT_FALSE(run.text2);
    EXPECT_FALSE(run.limits);
    // An i16 value is two little-endian bytes: -2 gives FE FF.
    EXPECT_EQ(m.presentations.at({true, 0x60}).value, Hex("FE FF"));
    // A text value keeps its closing NUL, so "ab" takes three bytes.
    EXPECT_EQ(m.presentations.at({true, 0x61}).value, Hex("61 62 00"));
    EXPECT_EQ(m.references.at(7).kind, VariableKind::Word);
    EXPECT_EQ(m.references.at(7).address, 0x10);
    EXPECT_EQ(m.references.at(8).kind, VariableKind::Bit);
}

// Each case builds a fresh model from its text alone, so the cases do not affect one another.
TEST(UnitFile, CodePagesAndDefaults)
{
    const struct
    {
        const char* name;
        std::string text;
        // Each case returns a bool rather than asserting, so SCOPED_TRACE names the case that
        // fails.
        std::function<bool(const CUnitModel&)> check;
    } cases[] = {
        {"code page 1252", "codepage 1252\nstring 1 \"\xC3\xBC\"",
         [](auto& m) { return m.strings.at(1) == "\xFC"; }},
        {"code page 437", "codepage 437\nstring 1 \"\xC3\xA9\"",
         [](auto& m) { return m.strings.at(1) == "\x82"; }},
        {"a byte by number is not converted", "string 1 \"\\xFC\"",
         [](auto& m) { return m.strings.at(1) == "\xFC"; }},
        {"no station line", "word 1 1", [](auto& m) { return !m.station; }},
        {"empty text", "", [](auto& m) { return m.strings.empty() && m.words[0] == 0; }},
        {"list width from the longest item, as many a page as fit", "list 1 ab abcde",
         [](auto& m) { return m.lists.at(1).width == 5 && m.lists.at(1).perPage == 50; }},
        {"longest string", "string 1 \"" + std::string(63, 'x') + "\"",
         [](auto& m) { return m.strings.at(1).size() == 63; }},
        {"last word and last long", "word 0xFFFF 7\nlong 0xFFFD 1",
         [](auto& m) { return m.words[0xFFFF] == 7 && m.words[0xFFFE] == 1; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.check(UnitFrom(c.text)));
    }
}

// Each message is checked by its start only, so a message may gain detail at its end without
// breaking these cases.
TEST(UnitFile, BadTextsAreRefusedByLine)
{
    // 64 characters is one more than the 63-byte maximum that the longest-string case above
    // accepts.
    std::string tooLongString = "string 5 \"" + std::string(64, 'x') + "\"";
    std::string manyPages = "list 0x40 page=1";
    // With page=1, each of the 129 items needs a page of its own, one more than the 128 allowed.
    for (int i = 0; i < 129; ++i)
        manyPages += " i";
    const struct
    {
        std::string text;
        const char* error; // the whole message starts with this
    } cases[] = {
        {"wordd 1 2", "line 1: unknown keyword 'wordd'"},
        {"word 1 1\n\nstation 0", "line 3: station: 0 is out of range (1 to 255)"},
        {"station 256", "line 1: station: 256 is out of range"},
        {"station", "line 1: station: a station number expected"},
        {"station 1 2", "line 1: station: unexpected '2'"},
        {"word 0x10", "line 1: word: no value"},
        {"word 0x10 70000", "line 1: word value: 70000 is out of range"},
        {"word 0x10 -32769", "line 1: word value: -32769 is out of range"},
        {"word 0xFFFF 1 2", "line 1: word: the values run past address 0xFFFF"},
        {"word 0x10000 1", "line 1: word address: 0x10000 is out of range"},
        {"long 0xFFFF 1", "line 1: long: the values run past address 0xFFFF"},
        {"long 0 4294967296", "line 1: long value: 4294967296 is out of range"},
        {"bit 3 2", "line 1: bit value: 2 is out of range (0 to 1)"},
        {"word 0x1G 1", "line 1: word address: not a number: '0x1G'"},
        {"word 1 \"1\"", "line 1: word value: not a number: '1'"},
        {"word 1 99999999999999999999", "line 1: word value: not a number"},
        {"string 5 \"abc", "line 1: no closing quote"},
        {tooLongString, "line 1: string: the text takes 64 bytes, at most 63 fit"},
        {"string 5 \"a\\x00b\"", "line 1: string: a text cannot hold a NUL"},
        {"string 5 \"a\" extra", "line 1: string: unexpected 'extra'"},
        {"string 5 a\nstring 5 b", "line 2: string: address 5 has a string already"},
        {"string 5 \"\xE2\x82\xAC\"",
         "line 1: '\xE2\x82\xAC' is not valid UTF-8 or not all in code page 850"},
        {"string 5 \"\xFF\"", "line 1: '\xFF' is not valid UTF-8"},
        {"string 5 \"\\q\"", "line 1: unknown escape \\q"},
        {"string 5 \"\\x4\"", "line 1: \\x needs two hex digits"},
        {"string 5 \"a\"b", "line 1: no space after a quoted text"},
        {"oscstring 0xFFF0 \"" + std::string(40, 'x') + "\"",
         "line 1: oscstring: the text runs past address 0xFFFF"},
        {"codepage 65001", "line 1: codepage: 65001 is not one of 850, 437, 1252"},
        {"memory 252 0 00", "line 1: memory area: 252 is out of range (-4 to 251)"},
        {"memory -5 0 00", "line 1: memory area: -5 is out of range (-4 to 251)"},
        {"memory -2 0 00", "line 1: memory area: -2 is the flash file directory"},
        {"memory 1 0 0G", "line 1: memory: '0G' is not hex bytes"},
        {"memory 1 0 123", "line 1: memory: '123' is not hex bytes"},
        {"memory 1 0", "line 1: memory: no bytes"},
        {"memory 1 0xFFFF 00 00", "line 1: memory: the bytes run past offset 0xFFFF"},
        {"list 0x40", "line 1: list: no items"},
        {"list 0x40 width=2 abc", "line 1: list: an item is longer than the width 2"},
        {"list 0x40 page=0 a", "line 1: list page: 0 is out of range"},
        {"list 0x40 width=100 page=3 a", "line 1: list page: 3 is out of range (1 to 2)"},
        {"list 0x40 colour=red a", "line 1: list: unknown option 'colour'"},
        {"list 0x40 first=1 first=2 a", "line 1: list: 'first' given twice"},
        {manyPages, "line 1: list: more than 128 pages"},
        {"list 1 a\nlist 1 b", "line 2: list: address 1 has a list already"},
        {"param analog 0x50", "line 1: param: type= is missing"},
        {"param dial 0x50 type=5", "line 1: param: analog or twostate expected, not 'dial'"},
        {"param analog 0x50 type=5 low=0", "line 1: param: low= and high= go together"},
        {"param twostate 1 type=bool true=a", "line 1: param: true= and false= go together"},
        {"param analog 0x50 type=5 value=abc", "line 1: param value: not a number: 'abc'"},
        {"param analog 0x50 type=i16 value=40000", "line 1: param value: 40000 is out of range"},
        {"param twostate 1 type=0 value=2", "line 1: param value: 2 is out of range (0 to 1)"},
        {"param analog 0x50 type=99 value=1", "line 1: param value: type 99 carries no value"},
        {"param analog 0x50 type=5 text2=\"" + std::string(250, 'x') + "\"",
         "line 1: param: the parameters take more than one reply (255 bytes)"},
        {"param analog 0x50 type=5 stray", "line 1: param: unexpected 'stray'"},
        {"param analog 0x50 type=5 text2=\"a\\x00\"", "line 1: param: a text cannot hold a NUL"},
        {"param analog 1 type=5\nparam analog 1 type=6",
         "line 2: param: the variable has parameters already"},
        {"ref 1 dword 5", "line 1: ref: bit or word expected, not 'dword'"},
        {"ref 1 word 5\nref 1 bit 6", "line 2: ref: reference 1 is defined already"},
        {"\"quoted\" 1", "line 1: a line starts with a keyword"},
        {"word 0x10 =5", "line 1: '=' without a name before it"},
        {"word 0x10 a\"b", "line 1: a quote inside 'a'"},
        {"list 1 first= a", "line 1: no value after 'first='"},
        {"word 1 2 type=3", "line 1: word: unexpected 'type='"},
    };
    for (const auto& c : cases) {
        // The trace is cut at 60 characters because some texts are hundreds of characters long.
        SCOPED_TRACE(c.text.substr(0, 60));
        RefusedText(c.text, c.error);
    }
}

// A load either takes the whole text or nothing; a good load replaces the memory outright instead
// of merging into it.
TEST(UnitFile, TheUnitKeepsItsMemoryWhenATextIsRefused)
{
    CUnitSim sim;
    std::string error;
    // The second line gives address 2 a value that a refused load must keep and a later good load
    // must wipe.
    ASSERT_TRUE(sim.LoadUnitText("word 1 11\nstring 2 \"old\"", &error)) << error;
    // The first lines are good; the third is not: nothing of it is taken.
    EXPECT_FALSE(sim.LoadUnitText("word 1 22\nstring 2 \"new\"\nword 3 x", &error));
    // The line number counts within the text just given, not across earlier loads.
    EXPECT_EQ(error, "line 3: word value: not a number: 'x'");
    EXPECT_EQ(sim.Word(1), 11);
    EXPECT_EQ(sim.String(2), "old");
    ASSERT_TRUE(sim.LoadUnitText("word 1 22", &error)) << error;
    EXPECT_EQ(sim.Word(1), 22);
    // The last text never mentions address 2, yet its string is gone, because a load starts from
    // an empty memory.
    EXPECT_EQ(sim.String(2), "");
}

TEST(UnitFile, Files)
{
    qxtesting::CTempDir dir;
    // An empty path would mean the temporary directory could not be made, and every check below
    // would then be meaningless.
    ASSERT_FALSE(dir.Path().empty());
    CUnitSim sim;
    std::string error;
    EXPECT_TRUE(sim.LoadUnitFile(WriteFile(dir, "good.unit", "word 4 44\n"), &error)) << error;
    EXPECT_EQ(sim.Word(4), 44);

    std::string bad = WriteFile(dir, "bad.unit", "word 4 55\nbit 1 7\n");
    EXPECT_FALSE(sim.LoadUnitFile(bad, &error));
    // For a file, the path is put in front of the line-numbered message, and the refused file
    // leaves the earlier word of 44 in place.
    EXPECT_EQ(error, bad + ": line 2: bit value: 7 is out of range (0 to 1)");
    EXPECT_EQ(sim.Word(4), 44);

    std::string missing = dir.Path() + "/missing.unit";
    EXPECT_FALSE(sim.LoadUnitFile(missing, &error));
    // When a file cannot be read, the message ends with the system's text for the error.
    EXPECT_EQ(error, "cannot read " + missing + ": No such file or directory");
    // A folder opens as a stream: it is told as what it is, not as a file too large.
    EXPECT_FALSE(sim.LoadUnitFile(dir.Path(), &error));
    EXPECT_EQ(error, "cannot read " + dir.Path() + ": Is a directory");
}

TEST(UnitFile, DemoUnitLoads)
{
    CUnitSim sim;
    std::string error;
    // The values checked here depend on the contents of demo.unit, so editing that file must keep
    // them or update this test.
    ASSERT_TRUE(sim.LoadUnitFile(UNITSIM_UNITS_DIR "/demo.unit", &error)) << error;
    EXPECT_EQ(sim.Word(0x0010), 1234);
    EXPECT_EQ(sim.Word(0x0020), 0x1234);
    EXPECT_EQ(sim.Word(0x0021), 0x5678);
    EXPECT_TRUE(sim.Bit(0));
    EXPECT_EQ(sim.String(0x0200), "Pump station north");
}

// Start loads options.unitText before anything else runs, and its errors carry the prefix "unit:
// ".
TEST(UnitFile, StartTakesTheTextAndItsStation)
{
    CUnitSim sim;
    CUnitSimOptions options;
    options.unitText = "word 1 7\nbit 1 2";
    EXPECT_FALSE(sim.Start(options));
    EXPECT_EQ(sim.Error(), "unit: line 2: bit value: 2 is out of range (0 to 1)");
    // A refused text leaves the sim stopped, not half started.
    EXPECT_FALSE(sim.IsRunning());

    options.station = 0;
    options.unitText.clear();
    // Station 0 is refused even with no text at all.
    EXPECT_FALSE(sim.Start(options));

    // The text's station wins over the options'; without one, the options' counts.
    options.station = 3;
    options.unitText = "station 9\nword 1 7";
    ASSERT_TRUE(sim.Start(options)) << sim.Error();
    EXPECT_EQ(sim.Station(), 9);
    EXPECT_EQ(sim.Word(1), 7);
    std::string error;
    ASSERT_TRUE(sim.LoadUnitText("word 1 8", &error));
    // Loading text without a station line while running falls back to the station in the options,
    // not to the 9 from the earlier text.
    EXPECT_EQ(sim.Station(), 3);
    sim.Stop();
}
