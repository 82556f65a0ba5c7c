// qxform session over a form with every bound input class, whose values are ones a control
// cannot show as they stand (beyond the spinner's range, between the slider's steps, with
// trailing blanks, a double's display text, a prefix of an item, a key no item has): records
// over untouched controls write none of them back, however often the form binds again.
#include "../../../viewer/objects/tests/editrecords.h"
#include "../../../viewer/objects/tests/inputrecords.h"
#include "../../../viewer/objects/tests/listrecords.h"
#include "sessionrunner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds edit fields bound to the given variable and empties the edit's own text, so any text the
// tests read back can only have come from the variable.
SEditFields BoundTo(DWORD valueId)
{
    SEditFields f;
    f.valueId = valueId;
    f.text = "";
    return f;
}

// Holds eleven bound input controls whose variable ids (10 to 31) are the ones the var lines of
// both tests below set and read.
Bytes EveryInputForm()
{
    SSpinnerRtFields wide;
    wide.valueId = 10;
    // Wide's range reaches 100000 either way, so its 70000 is inside the range and one spin up
    // gives 70001 in the second test.
    wide.minimum = {0, "-100000"};
    wide.maximum = {0, "100000"};
    // Narrow's variable gets -5, below this range, and must still read -5 after the records.
    SSpinnerRtFields narrow; // 0..100
    narrow.valueId = 11;
    // The slider's variable gets 2.53, between two of its steps; the slider reads 2.5 while the
    // variable keeps 2.53.
    SSliderRtFields slider; // 0..10
    slider.valueId = 12;
    slider.displayId = 0;
    // The list's own items and selection are cleared, so its items come only from the string
    // variable listId 20 names ("Alpha" and "Bravo"); the value B in variable 21 is then no item.
    SListFields list;
    list.items.clear();
    list.selected.clear();
    SListRtFields listBinding;
    listBinding.listId = 20;
    listBinding.valueId = 21;
    listBinding.removeSelection = 1;
    SComboFields combo;
    SComboRtFields chosen;
    chosen.valueId = 30;
    // Unchosen has no selection and carries key 0xCDCDCDCD; its variable's 7 matches no item, so
    // its text reads empty and the 7 stays in the variable.
    SComboRtFields unchosen;
    unchosen.valueId = 31;
    unchosen.key = 0xCDCDCDCD;
    unchosen.selected.clear();
    // The multi-line edit's variable gets "one", a line break and "two" with trailing blanks.
    SEditFields multi = BoundTo(17);
    return FormBodyOf(
        kWhitePageColour, 500, 400,
        {{"CSpinnerRt", SpinnerRecord({10, 10, 40, 70}, "Wide", wide)},
         {"CSpinnerRt", SpinnerRecord({50, 10, 80, 70}, "Narrow", narrow)},
         {"CSliderRt", SliderRecord({90, 10, 290, 50}, "Slide", slider)},
         {"CEditCtrlOb", EditRecordOf({10, 80, 150, 105}, "Plain", 2, BoundTo(13))},
         {"CEditLongOb", LongEditRecordOf({10, 110, 150, 135}, "Count", BoundTo(14), -1000, 1000)},
         {"CEditDblOb", DoubleEditRecordOf({10, 140, 150, 165}, "Level", BoundTo(15))},
         {"CEditDblOb", DoubleEditRecordOf({160, 140, 300, 165}, "Fine", BoundTo(16))},
         {"CMLEditOb", MultiLineEditRecordOf({160, 80, 480, 135}, "Note", multi)},
         {"CListBoxRt", ListRtRecord(list, listBinding, {10, 180, 150, 280}, "Pick")},
         {"CComboRt", ComboRtRecord(combo, chosen, {160, 180, 300, 205}, "Chosen")},
         {"CComboRt", ComboRtRecord(combo, unchosen, {310, 180, 450, 205}, "Unchosen")}});
}

using RecordSession = SessionFixture;

// Each control shows its variable as best it can; then three records, the first two with a
// guievent between them, each print only "record 1", and the var lines read back the values
// exactly as they were set.
TEST_F(RecordSession, UntouchedControlsWriteNothing)
{
    Write("form", EveryInputForm());
    ASSERT_EQ(Run("var 10 long mask 1 70000\n"
                  "var 11 long mask 1 -5\n"
                  "var 12 double mask 1 2.53\n"
                  "var 13 string mask 1 ab  \n"
                  "var 14 long mask 1 -12\n"
                  "var 15 double mask 1 3\n"
                  "var 16 double mask 1 2.5\n"
                  "var 17 string mask 1 one\\r\\ntwo  \n"
                  "var 20 string mask 1 Alpha\\r\\nBravo\\r\\n\n"
                  "var 21 string mask 1 B\n"
                  "var 30 long mask 1 2\n"
                  "var 31 long mask 1 7\n"
                  "start\n"
                  "text Plain\n"
                  "text Level\n"
                  "text Fine\n"
                  "text Chosen\n"
                  "text Unchosen\n"
                  "get Pick Selection\n"
                  "get Slide Value\n"
                  "record\n"
                  "guievent\n"
                  "record\n"
                  "record\n"
                  "var 10\n"
                  "var 11\n"
                  "var 12\n"
                  "var 13\n"
                  "var 15\n"
                  "var 21\n"
                  "var 31\n"),
              0)
        << m_err;
    // Level shows the double 3 as "3.0" and Plain drops the trailing blanks, yet var 15 and var 13
    // below still hold 3 and "ab  ".
    EXPECT_EQ(m_out, (std::vector<std::string>{
                         "text Plain ab",
                         "text Level 3.0",
                         "text Fine 2.5",
                         "text Chosen Auto",
                         "text Unchosen ",
                         "Pick.Selection = -1", // B is no item, though a prefix of one
                         "Slide.Value = 2.5",   // the nearest step
                         "record 1",
                         "record 1",
                         "record 1",
                         "var 10 70000",
                         "var 11 -5",
                         "var 12 2.53",
                         "var 13 ab  ",
                         "var 15 3",
                         "var 21 B",
                         "var 31 7",
                     }));
}

// Narrow's variable has mask 2 here, so the single "store 0x1" shows that only Wide's variable,
// mask 1, was written.
TEST_F(RecordSession, OnlyTheTouchedControlWrites)
{
    Write("form", EveryInputForm());
    // The second record follows Plain being typed with the same text its variable holds.
    ASSERT_EQ(Run("var 10 long mask 1 70000\n"
                  "var 11 long mask 2 -5\n"
                  "var 12 double mask 1 2.53\n"
                  "var 13 string mask 1 ab  \n"
                  "start\n"
                  "spin Wide up\n"
                  "record\n"
                  "type Plain ab  \n" // the same text typed: the user's all the same
                  "record\n"),
              0)
        << m_err;
    // Wide's write is not repeated in the second record, and typing Plain with its own text brings
    // no write line for variable 13.
    EXPECT_EQ(m_out, (std::vector<std::string>{"write 10 70001", "store 0x1", "record 1", "record 1"}));
}

} // namespace
