// qxform session over list boxes and combo boxes, acting as the operator through their windows:
// items chosen by a click on them or from a dropped list, text typed into an editable combo,
// the items a list variable gives (empty lines kept), a chosen item handed out once, the
// Change script a list may keep quiet, a combo's key by Value, and its script methods.
#include "../../../viewer/objects/tests/listrecords.h"
#include "../../../viewer/objects/tests/radiorecords.h"
#include "sessionrunner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A bound list with a Change script: its items from listId, its choice into valueId.
std::pair<std::string, Bytes> BoundList(const char* name, const RECT& rect, DWORD listId, DWORD valueId,
                                        DWORD removeSelection, DWORD doLbnChange = 1)
{
    // Each new SListFields has its items and selection cleared, so the list record carries none of
    // its own and every item the tests see comes from the list variable listId once the form
    // starts.
    SListFields list;
    list.items.clear();
    list.selected.clear();
    // The bound fields tie the list to its variables. With removeSelection 1, a recorded choice is
    // taken out of listId's text; with doLbnChange 0, choosing runs no NAME_Change script. In
    // AQuietListRunsNoScriptButRecords, Quiet (0, 0) keeps var 24 unwritten and prints no run
    // line.
    SListRtFields bound;
    bound.listId = listId;
    bound.valueId = valueId;
    bound.removeSelection = removeSelection;
    bound.doLbnChange = doLbnChange;
    // One builder takes the shared header, then the list fields, then the bound fields, in that
    // order, and ListRtShare hands back the finished record under the CListBoxRt class name.
    CRecordBuilder b;
    RadioCtrlShare(b, rect, name, 0, 0x10000, "1", "Beep");
    ListShare(b, list);
    return {"CListBoxRt", ListRtShare(b, bound)};
}

// A bound combo of Off (0), On (1) and Auto (2) with a Change script, of a kind (3: a drop-down
// list, 2: a drop-down with an edit field).
std::pair<std::string, Bytes> BoundCombo(const char* name, const RECT& rect, DWORD valueId, DWORD type = 3)
{
    // Mode and Typed are type 3 and type 2 as the comment above says. Simple is type 1, and the
    // tests walk its open list with the arrow keys. Type 3 has no edit field, so "type Mode abc"
    // fails in BadLines.
    SComboFields combo;
    combo.type = type;
    // Only the value variable is bound; the three items and their keys 0 to 2 come with the combo
    // fields themselves.
    SComboRtFields bound;
    bound.valueId = valueId;
    CRecordBuilder b;
    RadioCtrlShare(b, rect, name, 0, 0x10000, "1", "Beep");
    ComboShare(b, combo);
    return {"CComboRt", ComboRtShare(b, bound)};
}

// The variable ids pair up as Pick 20/21, Gaps 22/23, Quiet 24/25, Mode 30, Typed 31 and Simple
// 32. The session's var lines must use these numbers to reach each object.
Bytes ListForm()
{
    return FormBodyOf(
        kWhitePageColour, 400, 300,
        {BoundList("Pick", {10, 10, 120, 110}, 20, 21, 1), BoundList("Gaps", {130, 10, 240, 110}, 22, 23, 1),
         BoundList("Quiet", {250, 10, 360, 110}, 24, 25, 0, 0), BoundCombo("Mode", {10, 150, 150, 175}, 30),
         BoundCombo("Typed", {200, 150, 340, 175}, 31, 2), BoundCombo("Simple", {10, 200, 150, 290}, 32, 1)});
}

// Lines writes the form afresh before every run, expects the session to end with 0, and returns
// what it printed.
class ListSession : public SessionFixture
{
protected:
    std::vector<std::string> Lines(const std::string& session)
    {
        Write("form", ListForm());
        EXPECT_EQ(Run(session), 0) << m_err;
        return m_out;
    }
};

// B is chosen from A, B and C. Recording writes B to var 21, rewrites var 20 as "A\r\nC\r\n", and
// then prints store 0x1 and store 0x2, the masks given to var 20 and var 21.
TEST_F(ListSession, AChosenItemIsHandedOutOnce)
{
    // The first record comes before any choice, so it prints "record 1" and nothing else.
    const std::vector<std::string> out = Lines("var 20 string mask 1 A\\r\\nB\\r\\nC\\r\\n\n"
                                               "var 21 string mask 2 \n"
                                               "start\n"
                                               "record\n" // nothing chosen: nothing written
                                               "select Pick B\n"
                                               "get Pick Selection\n"
                                               "record\n"
                                               "call Pick GetCount\n"
                                               "call Pick GetText 0\n"
                                               "call Pick GetText 1\n"
                                               "get Pick Selection\n");
    EXPECT_EQ(out, (std::vector<std::string>{
                       "record 1", "run Pick_Change", "Pick.Selection = 1", "write 21 B",
                       "write 20 A\\r\\nC\\r\\n", "store 0x1", "store 0x2", "record 1", "Pick.GetCount = 2",
                       "Pick.GetText = A", "Pick.GetText = C",
                       "Pick.Selection = -1", // B is no item now
                   }));
}

// "A\r\n\r\nB" splits into three items: A, an empty one, and B. Removing A on record leaves
// "\r\nB", so the empty item survives as item 0 and GetCount falls from 3 to 2.
TEST_F(ListSession, EmptyLinesAreItemsAndStayWhenAnotherGoes)
{
    const std::vector<std::string> out = Lines("var 22 string mask 1 A\\r\\n\\r\\nB\n"
                                               "var 23 string mask 1 \n"
                                               "start\n"
                                               "call Gaps GetCount\n"
                                               "call Gaps GetText 1\n"
                                               "call Gaps GetText 2\n"
                                               "select Gaps A\n"
                                               "record\n"
                                               "call Gaps GetCount\n"
                                               "call Gaps GetText 1\n");
    EXPECT_EQ(out, (std::vector<std::string>{
                       "Gaps.GetCount = 3",
                       "Gaps.GetText = ",
                       "Gaps.GetText = B",
                       "run Gaps_Change",
                       "write 23 A",
                       "write 22 \\r\\nB",
                       "store 0x1",
                       "record 1",
                       "Gaps.GetCount = 2",
                       "Gaps.GetText = B",
                   }));
}

// var 24 has no mask and Quiet does not remove its selection, so only var 25 is written, with
// store 0x4 from its mask 4, and var 24 reads back unchanged.
TEST_F(ListSession, AQuietListRunsNoScriptButRecords)
{
    const std::vector<std::string> out = Lines("var 24 string Low\\r\\nHigh\n"
                                               "var 25 string mask 4 Low\n"
                                               "start\n"
                                               "select Quiet High\n"
                                               "record\n"
                                               "var 24\n");
    EXPECT_EQ(out,
              (std::vector<std::string>{"write 25 High", "store 0x4", "record 1", "var 24 Low\\r\\nHigh"}));
}

// var 30 starts at 2, so the combo shows Auto. A record before any change writes nothing. Putting
// Value 7, which no item has, still runs Mode_Change, empties the text and sets Selection to -1.
// The last record then leaves var 30 at 1.
TEST_F(ListSession, AComboShowsItsKeysItemAndRecordsTheChosenOne)
{
    const std::vector<std::string> out = Lines("var 30 long mask 1 2\n"
                                               "start\n"
                                               "text Mode\n"
                                               "record\n"
                                               "select Mode On\n"
                                               "text Mode\n"
                                               "record\n"
                                               "put Mode Value 7\n" // no item has 7
                                               "text Mode\n"
                                               "get Mode Selection\n"
                                               "record\n"
                                               "var 30\n");
    EXPECT_EQ(out, (std::vector<std::string>{
                       "text Mode Auto",
                       "record 1",
                       "run Mode_Change",
                       "text Mode On",
                       "write 30 1",
                       "store 0x1",
                       "record 1",
                       "run Mode_Change",
                       "text Mode ",
                       "Mode.Selection = -1",
                       "record 1", // no selection, no write
                       "var 30 1",
                   }));
}

// Typing "Hi" runs Typed_Change once per character but leaves var 31 at 1. Only a choice from the
// dropped list, Auto with key 2, is written on record.
TEST_F(ListSession, TypingIntoAnEditableComboRecordsNothing)
{
    const std::vector<std::string> out = Lines("var 31 long mask 1 1\n"
                                               "start\n"
                                               "text Typed\n"
                                               "type Typed Hi\n"
                                               "text Typed\n"
                                               "call Typed GetText -1\n"
                                               "record\n"
                                               "var 31\n"
                                               "select Typed Auto\n" // from its dropped list
                                               "text Typed\n"
                                               "record\n");
    EXPECT_EQ(out, (std::vector<std::string>{
                       "text Typed On",
                       "run Typed_Change",
                       "run Typed_Change", // a change a character
                       "text Typed Hi",
                       "Typed.GetText = Hi",
                       "record 1",
                       "var 31 1",
                       "run Typed_Change",
                       "text Typed Auto",
                       "write 31 2",
                       "store 0x1",
                       "record 1",
                   }));
}

// var 32 starts at 0 (Off). Reaching Auto takes two arrow steps and coming back to Off takes two
// more, so Simple_Change runs four times and the record finds the value unchanged.
TEST_F(ListSession, ASimpleCombosOpenListIsWalkedWithTheArrows)
{
    const std::vector<std::string> out = Lines("var 32 long mask 1 0\n"
                                               "start\n"
                                               "select Simple Auto\n"
                                               "text Simple\n"
                                               "select Simple Off\n"
                                               "record\n");
    EXPECT_EQ(out, (std::vector<std::string>{
                       "run Simple_Change", "run Simple_Change", // a change a step: On, then Auto
                       "text Simple Auto", "run Simple_Change", "run Simple_Change", // Off is two steps up
                       "record 1", // back where it was pulled
                   }));
}

// After DeleteItem 0 removes Off, On sits at index 0 with key 1 and Auto at index 1 with key 2.
// EditItem's number picks the item by key, so "Automatic 2" renames Auto and "Onward 1" renames
// On. Value stays 2.
TEST_F(ListSession, EditItemAfterDeleteItemRenamesTheItemOfItsKey)
{
    const std::vector<std::string> out = Lines("var 30 long 2\n"
                                               "start\n"
                                               "call Mode DeleteItem 0\n"
                                               "call Mode DeleteItem 2\n" // the selected one stays
                                               "call Mode EditItem Automatic 2\n"
                                               "call Mode EditItem Onward 1\n"
                                               "call Mode GetNumItems\n"
                                               "call Mode GetText 0\n"
                                               "call Mode GetText 1\n"
                                               "text Mode\n"
                                               "get Mode Value\n");
    EXPECT_EQ(out, (std::vector<std::string>{
                       "Mode.GetNumItems = 2",
                       "Mode.GetText = Onward",
                       "Mode.GetText = Automatic",
                       "text Mode Automatic",
                       "Mode.Value = 2",
                   }));
}

// Each pass rewrites the form and passes the zoom as --zoom. Quiet gets ten items so that J lies
// below the list's fold. The printed lines must match at 50 % and at 200 % alike.
TEST_F(ListSession, ItemsAreChosenAtEveryZoom)
{
    for (const char* zoom : {"50", "200"}) {
        Write("form", ListForm());
        ASSERT_EQ(Run("var 24 string A\\r\\nB\\r\\nC\\r\\nD\\r\\nE\\r\\nF\\r\\nG\\r\\nH\\r\\nI\\r\\nJ\n"
                      "var 25 string mask 1 A\n"
                      "var 30 long mask 2 2\n"
                      "start\n"
                      "select Quiet J\n" // below the list's fold: scrolled to first
                      "select Mode Off\n"
                      "record\n",
                      {"--zoom", zoom}),
                  0)
            << m_err;
        // Quiet's choice writes var 25 without a Change run because its doLbnChange is 0. store
        // 0x1 and store 0x2 are the masks of var 25 and var 30.
        EXPECT_EQ(m_out, (std::vector<std::string>{"run Mode_Change", "write 30 0", "write 25 J", "store 0x1",
                                                   "store 0x2", "record 1"}))
            << zoom;
    }
}

// Each case's line follows two var lines and start, so its error is reported as session:4. The run
// must return 2. Pick holds only A and B here, so D is missing.
TEST_F(ListSession, BadLines)
{
    struct Case
    {
        const char* line;
        const char* error;
    };
    const Case cases[] = {
        {"select Pick D", "Pick has no item D"},
        {"select Pick b", "Pick has no item b"}, // the text as it stands
        {"select Mode Of", "Mode has no item Of"},
        {"select Pick", "usage: select OBJ TEXT"},
        {"type Mode abc", "Mode has no edit field"},
        {"spin Pick up", "Pick is no spinner"},
    };
    for (const Case& c : cases) {
        Write("form", ListForm());
        // The base fixture's Run is called directly, so the form has to be written again for every
        // case.
        EXPECT_EQ(Run(std::string("var 20 string A\\r\\nB\nvar 30 long 0\nstart\n") + c.line + "\n"), 2)
            << c.line;
        EXPECT_NE(m_err.find(std::string("session:4: ") + c.error), std::string::npos)
            << c.line << ": " << m_err;
    }
}

} // namespace
