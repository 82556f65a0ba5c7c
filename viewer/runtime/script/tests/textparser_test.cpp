// The text parser of procedure headings and end lines, and the event-code store.
#include "archive/archive.h"
#include "archive/exceptions.h"
#include "hhtextparser.h"
#include "scriptstrings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Text(const CString& s)
{
    // Copies exactly GetLength characters, so a CString compares as a std::string in EXPECT_EQ and
    // failure messages show its text.
    return std::string(static_cast<const char*>(s), size_t(s.GetLength()));
}

// One ParseHeading case: whether the line is a heading and, when it is, the object, event and kind
// expected.
struct SHeading
{
    const char* line;
    bool heading;
    const char* object;
    const char* event;
    bool isFunction;
};

TEST(TextParserTest, Headings)
{
    // The object is the part before the first underscore and the event is the next part, so
    // Form_Load_Done gives Form and Load. A heading without an underscore has no object, and
    // Private before Sub is not recognised.
    const SHeading cases[] = {
        {"Sub Button1_Click()\r\n", true, "Button1", "Click", false},
        {"Sub Form_Load_Done()\r\n", true, "Form", "Load", false},
        {"Sub Refresh()\r\n", true, "", "Refresh", false},
        {" \tFUNCTION  Tank_Level(x)\r\n", true, "Tank", "Level", true},
        {"function Pump1_Enable\r\n", true, "Pump1", "Enable", true},
        {"Sub Vanne_Ouverte()\r\n", true, "Vanne", "Ouverte", false},
        {"Subroutine X\r\n", false, "", "", false},
        {"Sub 1abc\r\n", false, "", "", false},
        {"Sub\r\n", false, "", "", false},
        {"Private Sub A_B()\r\n", false, "", "", false},
        {"x = 1\r\n", false, "", "", false},
    };
    CHHVBScriptTextParser parser;
    for (const SHeading& c : cases) {
        // Starting from "unchanged" shows that a heading without an object empties object rather
        // than leaving it alone.
        CString object("unchanged"), event("unchanged");
        BOOL isFunction = FALSE;
        const BOOL heading = parser.ParseHeading(c.line, object, event, isFunction);
        EXPECT_EQ(bool(heading), c.heading) << c.line;
        if (heading && c.heading) {
            EXPECT_STREQ(object, c.object) << c.line;
            EXPECT_STREQ(event, c.event) << c.line;
            EXPECT_EQ(bool(isFunction), c.isFunction) << c.line;
        }
    }
}

TEST(TextParserTest, EndLines)
{
    struct SEnd
    {
        const char* line;
        bool isFunction;
        bool end;
    };
    // End lines allow any case, several blanks or a tab, a trailing comment and no line break, but
    // not a longer word, a missing blank, or the other kind's end.
    const SEnd cases[] = {
        {"End Sub\r\n", false, true},       {"end   sub\r\n", false, true},      {"  END\tSUB\r\n", false, true},
        {"End Sub ' done\r\n", false, true}, {"End Sub", false, true},           {"end subroutine\r\n", false, false},
        {"End Sub2\r\n", false, false},     {"EndSub\r\n", false, false},        {"End Function\r\n", false, false},
        {"End Function\r\n", true, true},   {"End Sub\r\n", true, false},
    };
    for (const SEnd& c : cases)
        EXPECT_EQ(bool(CHHVBScriptTextParser::IsEndLine(c.line, c.isFunction)), c.end) << c.line << c.isFunction;
}

TEST(TextParserTest, ReadLineEndsAtOneLineBreak)
{
    // The text mixes CR LF, a lone LF, and CR CR; the second CR starts an empty line, because
    // ReadLine moves past only one CR.
    const char* text = "a\r\nb\nc\r\rd";
    std::vector<std::string> lines;
    while (*text)
        lines.push_back(static_cast<const char*>(CHHVBScriptTextParser::ReadLine(text)));
    // Each line comes back ending in CR LF whatever its own break was, and the unterminated last
    // line gets one too.
    EXPECT_EQ(lines, (std::vector<std::string>{"a\r\n", "b\r\n", "c\r\n", "\r\n", "d\r\n"}));
}

TEST(TextParserTest, ChunksOfAText)
{
    // A declaration, a complete Sub, two blank lines, and a Function whose end line is missing.
    const char* text = "Dim Counter\r\n"
                       "Sub Button1_Click()\r\n"
                       "  Counter = Counter + 1\r\n"
                       "End Sub\r\n"
                       "\r\n"
                       "\n"
                       "Function Refresh()\r\n"
                       "  Refresh = 1\r\n";
    struct SChunk
    {
        std::string object, event, header, body, end;
    };
    std::vector<SChunk> chunks;
    CHHVBScriptTextParser parser;
    CString object, event, header, body, end;
    const char* position = text;
    // NextChunk gives null once position is at the end of the text, which ends the loop.
    while ((position = parser.NextChunk(position, object, event, header, body, end)) != nullptr)
        chunks.push_back({Text(object), Text(event), Text(header), Text(body), Text(end)});
    // Three chunks, not more: the two blank lines form none of their own.
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].body, "Dim Counter\r\n");
    EXPECT_EQ(chunks[0].header, "");
    EXPECT_EQ(chunks[1].object, "Button1");
    EXPECT_EQ(chunks[1].event, "Click");
    EXPECT_EQ(chunks[1].header, "Sub Button1_Click()\r\n");
    EXPECT_EQ(chunks[1].body, "  Counter = Counter + 1\r\n");
    EXPECT_EQ(chunks[1].end, "End Sub\r\n") << "the empty lines after the end go with it";
    EXPECT_EQ(chunks[2].object, "");
    EXPECT_EQ(chunks[2].event, "Refresh");
    EXPECT_EQ(chunks[2].end, "End Function\r\n") << "a procedure cut short is closed";
}

class EventCodeStoreTest : public ::testing::Test
{
protected:
    // The two declaration lines lie before and after all procedures, and the objects are given out
    // of sorted order.
    void SetUp() override
    {
        CHHVBScriptTextParser parser;
        store.LoadFromText(parser, "Dim A\r\n"
                                   "Sub pump_Stop()\r\n"
                                   "x\r\n"
                                   "End Sub\r\n"
                                   "Sub Valve_Open()\r\n"
                                   "y\r\n"
                                   "End Sub\r\n"
                                   "Sub Pump_Start()\r\n"
                                   "z\r\n"
                                   "End Sub\r\n"
                                   "Sub Refresh()\r\n"
                                   "End Sub\r\n"
                                   "Dim B\r\n");
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const HHOBJECTCODEINFO& e : store.Objects()) {
            for (const HHEVENTCODEINFO& p : e.procedures)
                names.push_back(Text(e.objectName) + "." + Text(p.eventName));
        }
        return names;
    }

    CHHEventCodeStore store;
};

TEST_F(EventCodeStoreTest, KeepsProceduresSortedByObjectAndEvent)
{
    // The general object's names come from ScriptHostString, so the test holds whichever text the
    // bundle provides.
    const std::string general = Text(ScriptHostString(IDS_HHENGINE_GENERAL_OBJECT));
    const std::string declarations = Text(ScriptHostString(IDS_HHENGINE_DECLARATIONS));
    // Objects compare without case: "pump" and "Pump" are one object, named as first met.
    EXPECT_EQ(Names(), (std::vector<std::string>{general + "." + declarations, general + ".Refresh", "pump.Start",
                                                 "pump.Stop", "Valve.Open"}));
    const HHOBJECTCODEINFO& generalEntry = store.Objects()[0];
    // Text outside procedures from both places joins into one declarations body that has no
    // heading.
    EXPECT_STREQ(generalEntry.procedures[0].body, "Dim A\r\nDim B\r\n");
    EXPECT_TRUE(generalEntry.procedures[0].header.IsEmpty());
    const HHOBJECTCODEINFO& pump = store.Objects()[1];
    EXPECT_STREQ(pump.procedures[0].end, "End Sub\r\n\r\n") << "the store adds a line break to an end";
    // bodyTotal is 6: the bodies z\r\n and x\r\n of the two pump procedures, three characters
    // each.
    EXPECT_EQ(pump.bodyTotal, 6u);
    EXPECT_EQ(pump.textTotal, DWORD(std::string("Sub Pump_Start()\r\nEnd Sub\r\n\r\n").size() +
                                    std::string("Sub pump_Stop()\r\nEnd Sub\r\n\r\n").size()));
}

TEST_F(EventCodeStoreTest, AnExistingProcedureIsKept)
{
    // Object and event match without case, so this finds pump Stop and leaves its body x
    // untouched.
    EXPECT_FALSE(store.SetProcedure("PUMP", "stop", "Sub Other()\r\n", "w\r\n", "End Sub"));
    EXPECT_STREQ(store.Objects()[1].procedures[1].body, "x\r\n");
    // A new event, Run, is inserted into pump, which gives it three procedures.
    EXPECT_TRUE(store.SetProcedure("Pump", "Run", "Sub Pump_Run()\r\n", "", "End Sub"));
    EXPECT_EQ(store.Objects()[1].procedures.size(), 3u);
}

TEST_F(EventCodeStoreTest, FindOrAddGivesTheTextBeforeTheProcedure)
{
    HHOBJECTCODEINFO* entry = nullptr;
    HHEVENTCODEINFO* procedure = nullptr;
    DWORD beforeEntry = 0, beforeProcedure = 0;
    // beforeEntry indexes the store text and beforeProcedure indexes the entry's own text, as the
    // two substr checks show.
    EXPECT_TRUE(store.FindOrAdd("Pump", "Stop", FALSE, FALSE, &entry, &procedure, &beforeEntry, &beforeProcedure));
    const std::string text = Text(store.GetText());
    const std::string entryText = Text(entry->GetText());
    EXPECT_EQ(text.substr(beforeEntry, entryText.size()), entryText);
    EXPECT_EQ(entryText.substr(beforeProcedure, size_t(procedure->headerLength)), Text(procedure->header));
    // Case counts only when asked for; without create nothing is added.
    EXPECT_FALSE(store.FindOrAdd("Pump", "Stop", FALSE, TRUE, &entry, &procedure));
    EXPECT_EQ(procedure, nullptr);
    EXPECT_FALSE(store.FindOrAdd("Nothing", "Here", FALSE, FALSE, &entry, &procedure));
    EXPECT_EQ(entry, nullptr);
    EXPECT_EQ(store.Objects().size(), 3u);
}

TEST(EventCodeStoreFormTest, StoredFormByteForByte)
{
    CHHEventCodeStore store;
    store.SetProcedure("B", "E", "H", "b", "");
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        store.Serialize(ar);
    }
    // Count, object name, count, then event, header, body and end as length-prefixed texts.
    const BYTE expected[] = {1, 0, 0, 0, 1, 'B', 1, 0, 0, 0, 1, 'E', 1, 'H', 1, 'b', 0};
    ASSERT_EQ(file.GetLength(), sizeof expected);
    file.SeekToBegin();
    BYTE bytes[sizeof expected];
    file.Read(bytes, sizeof bytes);
    EXPECT_EQ(0, memcmp(bytes, expected, sizeof expected));

    file.SeekToBegin();
    CHHEventCodeStore loaded;
    {
        CArchive ar(&file, CArchive::load);
        loaded.Serialize(ar);
    }
    ASSERT_EQ(loaded.Objects().size(), 1u);
    // Lengths are not stored; a bodyTotal of 1 shows they are counted again from the texts on
    // load.
    EXPECT_EQ(loaded.Objects()[0].bodyTotal, 1u);
    EXPECT_STREQ(loaded.GetText(), "Hb");
}

TEST(EventCodeStoreFormTest, ACutStoreLoadsNothing)
{
    // Two objects announced, one and a half present.
    const BYTE bytes[] = {2, 0, 0, 0, 1, 'A', 0, 0, 0, 0, 1, 'B', 5, 0};
    CMemFile file(const_cast<BYTE*>(bytes), sizeof bytes);
    CHHEventCodeStore store;
    store.SetProcedure("Kept", "E", "", "x", "");
    CArchive ar(&file, CArchive::load);
    // The exception passes out of Serialize, and Kept is still the only object, so a failed load
    // leaves the store as it was.
    EXPECT_THROW(store.Serialize(ar), CArchiveException);
    ASSERT_EQ(store.Objects().size(), 1u);
    EXPECT_STREQ(store.Objects()[0].objectName, "Kept");
}

} // namespace
