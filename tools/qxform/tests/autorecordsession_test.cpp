// qxform session --engine over input objects on the run view under AutoRecord 1, the operator
// acting through their windows: what he types into an edit is written once, when he ends it with
// Enter or leaves the edit (its Change script runs at each key), a range box comes only then, a
// dragged thumb is written once when let go (its echo follows at once), a value the variable
// refuses fails the record with nothing stored and the form still modified, and each input
// object of the table writes once for one operator action.
#include "../../../viewer/objects/tests/editrecords.h"
#include "../../../viewer/objects/tests/inputrecords.h"
#include "../../../viewer/objects/tests/listrecords.h"
#include "../../../viewer/objects/tests/radiorecords.h"
#include "sessionrunner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

SEditFields EntryBoundTo(DWORD valueId)
{
    SEditFields f;
    f.valueId = valueId;
    f.text = "";
    f.accelerator = 0;
    return f;
}

// An edit with a Change script that counts the changes it hears of.
std::pair<std::string, Bytes> CountingEdit(const char* kind, const char* name, const RECT& rect,
                                           DWORD valueId, LONG minimum = 0, LONG maximum = 0)
{
    CRecordBuilder b;
    RadioCtrlShare(b, rect, name, 0, 0x10000, "1", "Counter = Counter + 1");
    EditShare(b, 2, EntryBoundTo(valueId));
    if (std::string(kind) == "CEditLongOb") {
        const std::string low = std::to_string(minimum), high = std::to_string(maximum);
        LongShare(b, 1, minimum, maximum, low.c_str(), high.c_str());
    }
    return {kind, b};
}

// Amount: a long edit in 0..100 bound to 20; Batch: one in 100..200 bound to 21; Pump: a plain
// edit bound to the BOOL 22; Level: a slider over 0..10 bound to 23, echoing into 24; Other: a
// plain edit bound to nothing, where the focus may go.
Bytes EntryForm()
{
    SSliderRtFields level;
    level.valueId = 23;
    level.displayId = 24;
    return FormBodyOf(kWhitePageColour, 400, 300,
                      {CountingEdit("CEditLongOb", "Amount", {10, 10, 150, 35}, 20, 0, 100),
                       CountingEdit("CEditLongOb", "Batch", {10, 40, 150, 65}, 21, 100, 200),
                       CountingEdit("CEditCtrlOb", "Pump", {10, 70, 150, 95}, 22),
                       {"CSliderRt", SliderRecord({10, 110, 210, 150}, "Level", level)},
                       {"CEditCtrlOb", EditRecordOf({10, 160, 150, 185}, "Other", 2, EntryBoundTo(0))}});
}

class AutoRecordSession : public EngineSessionFixture
{
protected:
    std::vector<std::string> Lines(const std::string& session, const Bytes& form)
    {
        Write("form", form);
        EXPECT_EQ(Run(session, {"--engine"}), 0) << m_err;
        return m_out;
    }
};

TEST_F(AutoRecordSession, TypedTextIsWrittenOnceWhenTheOperatorEndsIt)
{
    const std::vector<std::string> out = Lines("var 20 long mask 1 0\n"
                                               "var 21 long mask 2 150\n"
                                               "autorecord 1\n"
                                               "start\n"
                                               "type Amount 75\n"
                                               "modified\n"
                                               "var 20\n"
                                               "key Amount Enter\n"
                                               "modified\n"
                                               "type Batch 180\n" // a range box at "1" would be a fault
                                               "type Other x\n"   // the focus leaves Batch
                                               "var 21\n"
                                               "key Other Enter\n", // no write for an unbound edit
                                               EntryForm());
    EXPECT_EQ(out, (std::vector<std::string>{
                       "started",
                       // The text all selected, 7 typed over it, then 5: two changes, no write yet.
                       "run Amount_Change",
                       "run Amount_Change",
                       "modified 1",
                       "var 20 0",
                       "write 20 75",
                       "store 0x1",
                       "modified 0",
                       "run Batch_Change",
                       "run Batch_Change",
                       "run Batch_Change",
                       "write 21 180",
                       "store 0x2",
                       "var 21 180",
                   }));
}

TEST_F(AutoRecordSession, ARangeBoxComesWhenTheEntryEndsAndTheOperatorIsSentBack)
{
    const std::vector<std::string> out = Lines("var 21 long mask 2 150\n"
                                               "autorecord 1\n"
                                               "start\n"
                                               "type Batch 99\n"
                                               "key Batch Enter\n"
                                               "focus\n"
                                               "modified\n"
                                               "var 21\n"
                                               "type Batch 120\n"
                                               "key Batch Tab\n",
                                               EntryForm());
    const std::string range = "message Please enter an integer between 100 and 200.";
    EXPECT_EQ(
        out, (std::vector<std::string>{"started", "run Batch_Change", "run Batch_Change", "beep", range,
                                       "focus Batch", "modified 1", "var 21 150", "run Batch_Change",
                                       "run Batch_Change", "run Batch_Change", "write 21 120", "store 0x2"}));
}

TEST_F(AutoRecordSession, ADraggedThumbEchoesAtOnceAndIsWrittenOnceWhenLetGo)
{
    const std::vector<std::string> out = Lines("var 21 long mask 2 150\n" // Batch in its range
                                               "var 23 double mask 4 2.5\n"
                                               "var 24 double 0\n"
                                               "autorecord 1\n"
                                               "start\n"
                                               "drag Level 70\n"
                                               "var 23\n"
                                               "var 24\n"
                                               "modified\n",
                                               EntryForm());
    ASSERT_GE(out.size(), 3u);
    EXPECT_EQ(out[0], "write 24 2.5"); // the binding shows the value
    EXPECT_EQ(out[1], "started");
    // The thumb passes positions on its way: each echoed at once, none written before release.
    std::vector<std::string> writes;
    for (size_t i = 2; i < out.size(); ++i) {
        if (out[i].rfind("write 23 ", 0) == 0 || out[i].rfind("store", 0) == 0)
            writes.push_back(out[i]);
        else
            EXPECT_TRUE(out[i].rfind("write 24 ", 0) == 0 || out[i].rfind("var ", 0) == 0 ||
                        out[i].rfind("modified", 0) == 0)
                << out[i];
    }
    EXPECT_EQ(writes, (std::vector<std::string>{"write 23 7.0", "store 0x4"}));
    EXPECT_EQ(std::vector<std::string>(out.end() - 3, out.end()),
              (std::vector<std::string>{"var 23 7.0", "var 24 7.0", "modified 0"}));
}

TEST_F(AutoRecordSession, ABoolEditGivenTwoIsRefusedAndNothingIsStored)
{
    const std::vector<std::string> out = Lines("var 20 long mask 1 5\n"
                                               "var 21 long mask 2 150\n"
                                               "var 22 bool mask 2 0\n"
                                               "autorecord 1\n"
                                               "start\n"
                                               "type Amount 6\n"
                                               "type Pump 2\n" // Amount's entry ends: written
                                               "key Pump Enter\n"
                                               "focus\n"
                                               "modified\n"
                                               "var 22\n"
                                               "text Pump\n"
                                               "record\n"
                                               "type Pump 1\n"
                                               "key Pump Enter\n"
                                               "modified\n",
                                               EntryForm());
    const std::string range = "message Please enter an integer between 0 and 1.";
    EXPECT_EQ(out, (std::vector<std::string>{"started", "run Amount_Change", "write 20 6", "store 0x1",
                                             "run Pump_Change", "beep", range, "focus Pump", "modified 1",
                                             "var 22 0", "text Pump 2", "beep", range, "record 0",
                                             "run Pump_Change", "write 22 1", "store 0x2", "modified 0"}));
}

// A combo's item whose value its BOOL cannot hold (Auto, 2) passes every check before the write:
// the variable refuses it there, and the record fails all the same.
TEST_F(AutoRecordSession, AComboItemItsVariableRefusesFailsTheRecord)
{
    SComboFields combo;
    SComboRtFields mode;
    mode.valueId = 30;
    mode.key = 0;
    mode.selected = "Off";
    const Bytes form = FormBodyOf(kWhitePageColour, 300, 200,
                                  {{"CComboRt", ComboRtRecord(combo, mode, {10, 10, 150, 35}, "Mode")}});
    const std::vector<std::string> out = Lines("var 30 bool mask 1 0\n"
                                               "autorecord 1\n"
                                               "start\n"
                                               "select Mode Auto\n"
                                               "modified\n"
                                               "var 30\n"
                                               "select Mode On\n"
                                               "modified\n",
                                               form);
    EXPECT_EQ(out,
              (std::vector<std::string>{
                  "started", "beep",
                  "message This value cannot be taken: nothing was written. Correct it and enter it again.",
                  "modified 1", "var 30 0", "write 30 1", "store 0x1", "modified 0"}));
}

// Every input object of a form, each bound, under AutoRecord 1 on the run view: one operator
// action writes its value once (the spinner by the Part writes at the next record only).
TEST_F(AutoRecordSession, EachInputObjectWritesOnceForOneAction)
{
    SSpinnerRtFields spin;
    spin.valueId = 11;
    SSliderRtFields slide;
    slide.valueId = 12;
    slide.displayId = 0;
    SListFields list;
    list.items.clear();
    list.selected.clear();
    SListRtFields pick;
    pick.listId = 20;
    pick.valueId = 21;
    SComboFields combo;
    SComboRtFields mode;
    mode.valueId = 30;
    const RadioChoices three = {{"Off", 0}, {"Low", 5}, {"High", 9}};
    SRadioButtonFields buttons;
    buttons.style = kRadioSystemDrawn;
    const Bytes form = FormBodyOf(
        kWhitePageColour, 500, 400,
        {{"CEditCtrlOb", EditRecordOf({10, 10, 150, 35}, "Plain", 2, EntryBoundTo(10))},
         {"CSpinnerRt", SpinnerRecord({160, 10, 190, 70}, "Spin", spin)},
         {"CSliderRt", SliderRecord({200, 10, 400, 50}, "Slide", slide)},
         {"CListBoxRt", ListRtRecord(list, pick, {10, 80, 150, 180}, "Pick")},
         {"CComboRt", ComboRtRecord(combo, mode, {160, 80, 300, 105}, "Mode")},
         {"CRadioRt", RadioRtRecord(RadioObRecord({310, 80, 410, 170}, three, buttons, 0, "Radio"), 0, 40)},
         {"CCheckRt",
          CheckRtRecord(CheckObRecord({10, 200, 110, 224}, "Pump", kCheckSystemDrawn, buttons, 0, "Check"), 0,
                        50)}});
    struct SCase
    {
        const char* object;
        const char* actions;
        std::vector<std::string> lines;
    };
    const SCase cases[] = {
        {"edit", "type Plain 75\nkey Plain Enter\n", {"write 10 75", "store 0x1"}},
        {"spinner", "spin Spin up\nrecord\n", {"write 11 43", "store 0x1", "record 1"}},
        {"slider", "drag Slide 70\n", {"write 12 7.0", "store 0x1"}},
        {"list", "select Pick Bravo\n", {"write 21 Bravo", "store 0x1"}},
        {"combo", "select Mode On\n", {"write 30 1", "store 0x1"}},
        {"radio", "click Radio 50 75\n", {"write 40 9", "store 0x1"}},
        {"check", "click Check\n", {"write 50 1", "store 0x1"}},
    };
    std::string session = "var 10 long mask 1 0\n"
                          "var 11 long mask 1 42\n"
                          "var 12 double mask 1 2.5\n"
                          "var 20 string mask 1 Alpha\\r\\nBravo\\r\\n\n"
                          "var 21 string mask 1 \n"
                          "var 30 long mask 1 2\n"
                          "var 40 long mask 1 0\n"
                          "var 50 bool mask 1 0\n"
                          "autorecord 1\n"
                          "start\n";
    std::vector<std::string> expected{"started"};
    for (const SCase& c : cases) {
        session += c.actions;
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    }
    session += "modified\n";
    expected.push_back("modified 0");
    Write("form", form);
    ASSERT_EQ(Run(session, {"--engine"}), 0) << m_err;
    EXPECT_EQ(m_out, expected);
}

} // namespace
