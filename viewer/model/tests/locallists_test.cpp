// Local lists (their records and their binding to the data server) and choice lists.
#include "recordbuilder.h"

#include "model/locallists.h"
#include "model/standin/standin.h"

namespace {

// One entry as the record writes it: id and type as DWORDs, the name and value strings, and the
// keep flag as a BYTE.
struct Local
{
    LONG id;
    LONG type;
    const char* name;
    const char* value;
    BYTE keep;
};

Bytes LocalsRecord(std::initializer_list<Local> locals)
{
    CRecordBuilder b;
    // The record opens with a WORD count, then the entries in order.
    b.Word(WORD(locals.size()));
    for (const Local& l : locals)
        b.Dword(DWORD(l.id)).Dword(DWORD(l.type)).String(l.name).String(l.value).Byte(l.keep);
    return b;
}

TEST(LocalListRecord, LoadsAndStoresTheSameBytes)
{
    const Bytes fixture = LocalsRecord({{0, 8, "Count", "5", 1}, {1, 16, "Label", "abc", 0}});
    CLocalFmt list;
    list.Add(list.NewElement()); // loading replaces what was there
    LoadRecord(fixture, list);
    // Exactly two entries: the one added before loading is gone.
    ASSERT_EQ(list.GetSize(), 2);
    EXPECT_EQ(list.GetEntry(0)->m_type, 8);
    EXPECT_EQ(list.GetEntry(0)->m_name, "Count");
    EXPECT_EQ(list.GetEntry(0)->m_keep, 1);
    EXPECT_EQ(list.GetEntry(1)->m_id, 1);
    EXPECT_EQ(list.GetEntry(1)->m_value, "abc");
    EXPECT_EQ(Hex(StoreRecord(list)), Hex(fixture));
    ExpectCutsEndInEndOfFile(fixture, RecordLoader(list));

    CLocalFmt copy;
    copy.CopyFrom(list);
    EXPECT_TRUE(copy.IsEqual(list));
    copy.GetEntry(1)->m_value = "ABC";
    EXPECT_FALSE(copy.IsEqual(list)) << "values compare with case";
}

TEST(LocalListRecord, CountPastTheDataIsRefusedBeforeAnythingIsMade)
{
    CLocalFmt list;
    // The count claims 0xFFFF entries but only four bytes follow, so the load must fail with end
    // of file.
    EXPECT_EQ(LoadCause(CRecordBuilder().Word(0xFFFF).Dword(0), RecordLoader(list)),
              CArchiveException::endOfFile);
}

TEST(ChoiceListRecord, LoadsStoresAndCompares)
{
    // A choice entry is its text string followed by a DWORD value.
    const Bytes fixture = CRecordBuilder().Word(2).String("Yes").Dword(1).String("No").Dword(0);
    CChoiceFmt list;
    LoadRecord(fixture, list);
    ASSERT_EQ(list.GetSize(), 2);
    EXPECT_EQ(list.GetEntry(0)->m_text, "Yes");
    EXPECT_EQ(list.GetEntry(0)->m_value, 1);
    EXPECT_EQ(Hex(StoreRecord(list)), Hex(fixture));
    ExpectCutsEndInEndOfFile(fixture, RecordLoader(list));

    CChoiceOb yes;
    yes.m_text = "Yes";
    yes.m_value = 1;
    EXPECT_TRUE(yes.IsEqual(*list.GetEntry(0)));
    yes.m_text = "yes";
    // Text compares with case: "yes" does not match "Yes".
    EXPECT_FALSE(yes.IsEqual(*list.GetEntry(0)));
}

class LocalListBinding : public ::testing::Test
{
protected:
    void Fill(CLocalFmt& list, std::initializer_list<Local> locals)
    {
        LoadRecord(LocalsRecord(locals), list);
    }

    // Subtracts the two entries the temp id array holds with no block lent, so a fresh server
    // reports 0 and each lent block adds one.
    size_t TempBlocks() { return size_t(server.GetTempIDArray().GetSize()) - 2; }

    CCallLog log;
    // The log is declared first and the server before the view, because members are built in
    // declaration order and the server takes the log while the view takes both.
    CStandInServer server{log};
    CStandInView view{log, &server};
    CLocalFmt list;
};

TEST_F(LocalListBinding, BindMakesOneVariablePerEntryAtTheBlockBase)
{
    // The entries are out of id order: each variable's id is the base plus the entry id, so Label
    // (id 1) is 0x8002 = 32770, Count 0x8001 and Level 0x8003, while AddVariable follows list
    // order.
    Fill(list, {{1, 16, "Label", "abc", 0}, {0, 8, "Count", "5", 1}, {2, 2, "Level", "12.5", 0}});
    ASSERT_TRUE(list.Bind(&view, FALSE));
    EXPECT_TRUE(list.IsBound());
    EXPECT_EQ(list.GetBase(), 0x8001);
    EXPECT_EQ(view.GetFrameOb()->GetVariableBase(), 0x8001u);
    EXPECT_EQ(log.Matching("AddVariable"),
              (std::vector<std::string>{"AddVariable 32770", "AddVariable 32769", "AddVariable 32771"}));
    CStandInVariable* label = server.Get(0x8002);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->m_type, 16);
    EXPECT_EQ(label->m_string, "abc");
    EXPECT_EQ(label->m_storeMask, 0x80000000u);
    EXPECT_EQ(label->m_value1, -1);
    EXPECT_EQ(label->m_value2, -1);
    ASSERT_NE(label->m_access, nullptr);
    EXPECT_TRUE(label->m_access(&server));
    // Each value string is converted by its entry's type: type 8 turns "5" into a long, type 2
    // turns "12.5" into a double.
    EXPECT_EQ(server.Get(0x8001)->GetLong(), 5);
    EXPECT_EQ(server.Get(0x8003)->GetDouble(), 12.5);
    // Relative ids of the form's objects now find the entries.
    EXPECT_EQ(server.FindVariable(0xFF01, view.GetFrameOb()->GetVariableBase()), label);

    // A second bind without the reset flag keeps the first binding.
    log.Clear();
    EXPECT_TRUE(list.Bind(&view, FALSE));
    EXPECT_TRUE(log.Lines().empty());
    // Still one block lent: the second bind neither made variables nor claimed another block.
    EXPECT_EQ(TempBlocks(), 1u);

    // Unbind gives the block back and removes the variables; a new bind gets the same block.
    EXPECT_TRUE(list.Unbind());
    EXPECT_FALSE(list.IsBound());
    EXPECT_EQ(server.GetVariableCount(), 0u);
    EXPECT_EQ(TempBlocks(), 0u);
    EXPECT_TRUE(list.Unbind()) << "unbinding twice is harmless";
    ASSERT_TRUE(list.Bind(&view, FALSE));
    // The block given back is the first free one again, so the base is 0x8001 once more.
    EXPECT_EQ(list.GetBase(), 0x8001);
    list.Unbind();
}

TEST_F(LocalListBinding, TwoFramesGetDisjointBlocks)
{
    CStandInView second{log, &server};
    CLocalFmt other;
    Fill(list, {{0, 8, "a", "1", 0}, {1, 8, "b", "2", 0}});
    Fill(other, {{0, 8, "a", "3", 0}});
    ASSERT_TRUE(list.Bind(&view, FALSE));
    ASSERT_TRUE(other.Bind(&second, FALSE));
    EXPECT_EQ(view.GetFrameOb()->GetVariableBase(), 0x8001u);
    // The first block covers 0x8001 and 0x8002 for two entries, so the second frame's block starts
    // right after it.
    EXPECT_EQ(second.GetFrameOb()->GetVariableBase(), 0x8003u);
    EXPECT_EQ(server.Get(0x8003)->GetLong(), 3);
    // The second frame's entry 0 sits at 0x8003 with value 3, and the first list's entry 1 keeps
    // its value 2 at 0x8002.
    EXPECT_EQ(server.Get(0x8002)->GetLong(), 2);
    other.Unbind();
    list.Unbind();
}

TEST_F(LocalListBinding, NothingToBindLeavesTheFrameAsItWas)
{
    // A base set beforehand must stay as it is after binds that bind nothing.
    view.GetFrameOb()->SetVariableBase(0x1234);
    EXPECT_TRUE(list.Bind(&view, FALSE)) << "an empty list";
    Fill(list, {{0, 8, "a", "1", 0}});
    CStandInView serverless{log, nullptr};
    // With no data server there is nothing to bind to, yet the call still reports success.
    EXPECT_TRUE(list.Bind(&serverless, FALSE)) << "a view without a data server";
    EXPECT_FALSE(list.IsBound());
    EXPECT_EQ(view.GetFrameOb()->GetVariableBase(), 0x1234u);
    EXPECT_EQ(TempBlocks(), 0u);
}

TEST_F(LocalListBinding, EntryIdsOutsideTheBlockAreRefusedBeforeAnythingIsMade)
{
    const struct
    {
        const char* name;
        std::initializer_list<Local> locals;
    } cases[] = {
        {"an id listed twice", {{0, 8, "a", "1", 0}, {0, 8, "b", "2", 0}}},
        {"an id past the count", {{0, 8, "a", "1", 0}, {2, 8, "b", "2", 0}}},
        {"a negative id", {{-1, 8, "a", "1", 0}}},
        // 0x7F00 + base would land among the form's relative and fixed ids.
        {"a large id", {{0x7F00, 8, "a", "1", 0}}},
    };
    // Ids must be distinct and lie within zero and the entry count minus one: in the second case,
    // id 2 with two entries is refused.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CLocalFmt bad;
        Fill(bad, c.locals);
        log.Clear();
        EXPECT_FALSE(bad.Bind(&view, FALSE));
        EXPECT_FALSE(bad.IsBound());
        EXPECT_TRUE(log.Lines().empty());
        EXPECT_EQ(TempBlocks(), 0u);
        // The frame's base stays at its initial 0 when the ids are refused.
        EXPECT_EQ(view.GetFrameOb()->GetVariableBase(), 0u);
    }
}

TEST_F(LocalListBinding, NoFreeBlockFailsWithoutMakingVariables)
{
    int other = 0;
    // Another owner takes 0x7FFD ids starting at 0x8001, leaving no free block for two more
    // entries.
    ASSERT_EQ(AllocateTempIds(server.GetTempIDArray(), &other, 0x7FFD), 0x8001);
    Fill(list, {{0, 8, "a", "1", 0}, {1, 8, "b", "2", 0}});
    EXPECT_FALSE(list.Bind(&view, FALSE));
    EXPECT_FALSE(list.IsBound());
    EXPECT_EQ(server.GetVariableCount(), 0u) << "nothing may land on id 0 + entry id";
    EXPECT_EQ(view.GetFrameOb()->GetVariableBase(), 0u);
}

TEST_F(LocalListBinding, UnknownTypeStopsTheBindAndUnbindCleansUp)
{
    // Type 3 is not one the bind knows, so it stops at the second entry after making the first.
    Fill(list, {{0, 8, "a", "1", 0}, {1, 3, "b", "2", 0}, {2, 8, "c", "3", 0}});
    EXPECT_FALSE(list.Bind(&view, FALSE));
    // The failed bind still counts as bound, so Unbind must be called to give back the block and
    // the variable already made.
    EXPECT_TRUE(list.IsBound());
    EXPECT_NE(server.Get(0x8001), nullptr) << "entries before it stay";
    EXPECT_EQ(server.Get(0x8003), nullptr) << "entries after it are not made";
    EXPECT_TRUE(list.Unbind());
    EXPECT_EQ(server.GetVariableCount(), 0u);
    EXPECT_EQ(TempBlocks(), 0u);
}

TEST_F(LocalListBinding, ResetForgetsAnEarlierBinding)
{
    Fill(list, {{0, 8, "a", "1", 0}});
    ASSERT_TRUE(list.Bind(&view, FALSE));
    // The reset flag forgets the first binding without giving its block back, so 0x8001 stays lent
    // and the new block starts at 0x8002.
    ASSERT_TRUE(list.Bind(&view, TRUE));
    EXPECT_EQ(list.GetBase(), 0x8002) << "a new block after the one still lent";
    list.Unbind();
    // Unbind gives back only the newer block; this returns the one the list still holds from the
    // forgotten binding.
    FreeTempIds(server.GetTempIDArray(), &list);
}

TEST_F(LocalListBinding, CaptureCopiesBackKeptValuesThatChangedInThisUpdate)
{
    Fill(list, {{0, 8, "kept", "1", 1}, {1, 8, "dropped", "2", 0}, {2, 16, "untouched", "x", 1}});
    ASSERT_TRUE(list.Bind(&view, FALSE));
    for (UINT id = 0x8001; id <= 0x8003; ++id)
        server.Get(id)->m_changeAge = -1; // as if never changed
    EXPECT_FALSE(list.CaptureChangedValues());

    server.Get(0x8001)->SetLong(42);
    server.Get(0x8002)->SetLong(43);
    server.Get(0x8003)->SetString("y");
    server.Get(0x8003)->m_changeAge = 1; // changed in an earlier update
    log.Clear();
    // Only entry 0 is captured: entry 1 changed but has keep 0, and entry 2 has keep 1 but its
    // change age points to an earlier update.
    EXPECT_TRUE(list.CaptureChangedValues());
    EXPECT_EQ(list.GetEntry(0)->m_value, "42");
    EXPECT_EQ(list.GetEntry(1)->m_value, "2");
    EXPECT_EQ(list.GetEntry(2)->m_value, "x");
    // A capture that copies something back logs one PrepareObjectDC with argument 1.
    EXPECT_EQ(log.Matching("PrepareObjectDC"), (std::vector<std::string>{"PrepareObjectDC 1"}));
    list.Unbind();
    EXPECT_FALSE(list.CaptureChangedValues()) << "nothing while unbound";
}

} // namespace
