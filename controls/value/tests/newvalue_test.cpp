// The new-value dialogs: their checks as tables, then each dialog from the module's bundle
// answered through the modal hook as an operator would.
#include "value/newvaluedlg.h"
#include "value/terminalvalue.h"

#include "framework/basectrl.h"
#include "framework/writtenvalue.h"

#include "bundleresources.h"
#include "language.h"

#include "ui/modal.h"
#include "ui/winuser.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// NewNumberFromValue stores an accepted value as VT_UI4 for an unsigned tag and VT_I4 for a signed
// one, and leaves the result VT_EMPTY on refusal. The type's own range also bounds the value: 5e9
// lies inside limits 0..1e10 but past 4294967295, so it is refused.
TEST(NewValueChecks, TheNumberIsAWholeNumberWithinItsLimits)
{
    struct SCase
    {
        double value;
        double minimum;
        double maximum;
        bool isSigned;
        ENewNumber accepted;
        VARTYPE type;
        double stored;
    };
    const SCase cases[] = {
        {255, 0, 255, false, ENewNumber::Ok, VT_UI4, 255},
        // A fraction is no number of a whole-number tag, within a tenth of a limit or not.
        {255.05, 0, 255, false, ENewNumber::NotWhole, VT_EMPTY, 0},
        {12.5, 0, 100, true, ENewNumber::NotWhole, VT_EMPTY, 0},
        {256, 0, 255, false, ENewNumber::OutOfRange, VT_EMPTY, 0},
        {-10, -10, 300, true, ENewNumber::Ok, VT_I4, -10},
        {-11, -10, 300, true, ENewNumber::OutOfRange, VT_EMPTY, 0},
        {4294967295.0, 0, 4294967295.0, false, ENewNumber::Ok, VT_UI4, 4294967295.0},
        {-0.0, 0, 10, false, ENewNumber::Ok, VT_UI4, 0},
        // Limits wider than the target type: what it cannot hold is refused, never wrapped.
        {5e9, 0, 1e10, false, ENewNumber::OutOfRange, VT_EMPTY, 0},
        {-3e9, -1e10, 0, true, ENewNumber::OutOfRange, VT_EMPTY, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.value);
        // VariantInit makes the result VT_EMPTY, so a refused case can be checked as never having
        // been written.
        VARIANT result;
        VariantInit(&result);
        EXPECT_EQ(NewNumberFromValue(c.value, c.minimum, c.maximum, c.isSigned, result), c.accepted);
        // ASSERT, so that a wrong type stops the case before the union member is read as the wrong
        // field.
        ASSERT_EQ(result.vt, c.type);
        if (c.type == VT_I4) {
            EXPECT_EQ(result.lVal, LONG(c.stored));
        }
        if (c.type == VT_UI4) {
            EXPECT_EQ(result.ulVal, ULONG(c.stored));
        }
    }
}

// An EngineerFormat terminal takes its value as a text of its decimals: a value they hold is
// written so, one they do not is refused with what would have been written.
TEST(NewValueChecks, ATerminalsValueIsWrittenOnlyWhenItsDecimalsHoldIt)
{
    // TerminalValueText returns whether the given decimals hold the typed value exactly, and it
    // fills the text in every case. Traced: "7.25" with 1 decimal gives "7.2" and false; "-0.00"
    // gives "0.0" without a sign; 40 decimals are cut to 15 digits and -2 to none. Text that does
    // not parse gives false and an empty text.
    const struct
    {
        const char* typed;
        LONG decimals;
        bool holds;
        const char* text;
    } cases[] = {
        {"7.5", 1, true, "7.5"},
        {"7.5", 0, false, "8"},
        {"7.25", 1, false, "7.2"},
        {"7.5", 3, true, "7.500"},
        {"-3", 0, true, "-3"},
        {"0", 0, true, "0"},
        {"-0.00", 1, true, "0.0"},
        {"0.001", 2, false, "0.00"},
        {"0.75e1", 1, true, "7.5"},
        // Read digit for digit: a fraction a float's step would hide is still one.
        {"16777217.4", 0, false, "16777217"},
        {"16777217", 0, true, "16777217"},
        {"123456789.123456789", 9, true, "123456789.123456789"},
        {"1e-400", 15, false, "0.000000000000000"},
        // The unit's decimals are bounded before they shape the text.
        {"1.5", 40, true, "1.500000000000000"},
        {"1.5", -2, false, "2"},
        {"abc", 2, false, ""},
    };
    // The text is checked on refusals too, because the refusal shows what would have been written.
    for (const auto& c : cases) {
        CString text;
        EXPECT_EQ(TerminalValueText(c.typed, c.decimals, text), c.holds) << c.typed << " " << c.decimals;
        EXPECT_EQ(std::string(text.GetString()), c.text) << c.typed << " " << c.decimals;
    }
}

// NumberSpinRange clamps the limits into int for the spin control: 0..4294967295 becomes
// 0..INT_MAX and ±1e12 becomes INT_MIN..INT_MAX.
TEST(NewValueChecks, TheSpinRangeHoldsWhatASpinCanWhileTheLimitsStay)
{
    const struct
    {
        double minimum, maximum;
        int lower, upper;
    } cases[] = {
        {0, 255, 0, 255},
        {-10, 300, -10, 300},
        {0, 4294967295.0, 0, INT_MAX},
        {-2147483648.0, 2147483647.0, INT_MIN, INT_MAX},
        {-1e12, 1e12, INT_MIN, INT_MAX},
    };
    for (const auto& c : cases) {
        // Started at 1 so that the test sees both outputs being written.
        int lower = 1;
        int upper = 1;
        NumberSpinRange(c.minimum, c.maximum, lower, upper);
        EXPECT_EQ(lower, c.lower) << c.minimum;
        EXPECT_EQ(upper, c.upper) << c.maximum;
    }
    // The clamped spin range does not narrow the value check: 4000000000, past INT_MAX, is still
    // accepted and stored exactly.
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(NewNumberFromValue(4000000000.0, 0, 4294967295.0, false, result), ENewNumber::Ok);
    EXPECT_EQ(result.ulVal, 4000000000u);
}

// NumberDialogLimits starts from the type's own limits and intersects them with the range only
// when checkRange is set. For type 9, -128..127 meets -200..100 to give -128..100. With the check
// off, 10..20 leaves 0..255 for type 1.
TEST(NewValueChecks, TheNumberDialogOffersTheTypesLimitsNarrowedByTheRange)
{
    const struct
    {
        int type;
        bool checkRange;
        LONG rangeMin, rangeMax;
        double minimum, maximum;
        bool isSigned;
    } cases[] = {
        {1, true, -10, 300, 0, 255, false},
        {1, true, 10, 20, 10, 20, false},
        {1, false, 10, 20, 0, 255, false},
        {2, false, 0, 0, -32768, 32767, true},
        {9, true, -200, 100, -128, 100, true},
        {10, false, 0, 0, 0, 4294967295.0, false},
        {11, false, 0, 0, -2147483648.0, 2147483647.0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " " << c.rangeMin << ".." << c.rangeMax);
        double minimum = 1;
        double maximum = 1;
        // The outputs start at values the cases never expect, so a call that left them unwritten
        // would fail.
        bool isSigned = !c.isSigned;
        NumberDialogLimits(c.type, c.checkRange, c.rangeMin, c.rangeMax, minimum, maximum, isSigned);
        EXPECT_EQ(minimum, c.minimum);
        EXPECT_EQ(maximum, c.maximum);
        EXPECT_EQ(isSigned, c.isSigned);
    }
}

// SplitTimeMinutes divides by 60: 125 gives 2 hours and 5 minutes.
TEST(NewValueChecks, TheTimeOfDaySplitsAndChecksHoursAndMinutesAlways)
{
    int hours = -1;
    int minutes = -1;
    SplitTimeMinutes(125, hours, minutes);
    EXPECT_EQ(hours, 2);
    EXPECT_EQ(minutes, 5);

    // Hours 0..23 and minutes 0..59 are checked even with the range check off. 24:60 reports
    // BadMinutes, so minutes are checked first. The range applies to the total: 1:00 is 60, below
    // 61, while 2:00 is 120 and meets the inclusive top. A refusal leaves the total at 0.
    const struct
    {
        int hours, minutes;
        bool checkRange;
        LONG minimum, maximum;
        ENewTimeCheck expected;
        LONG total;
    } cases[] = {
        {2, 5, false, 0, 0, ENewTimeCheck::Ok, 125},
        {24, 0, false, 0, 0, ENewTimeCheck::BadHours, 0},
        {0, 60, false, 0, 0, ENewTimeCheck::BadMinutes, 0},
        {24, 60, true, 0, 100000, ENewTimeCheck::BadMinutes, 0},
        {-1, 0, false, 0, 0, ENewTimeCheck::BadHours, 0},
        {23, 59, true, 0, 1439, ENewTimeCheck::Ok, 1439},
        {1, 0, true, 61, 120, ENewTimeCheck::OutOfRange, 0},
        {2, 0, true, 61, 120, ENewTimeCheck::Ok, 120},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hours << ":" << c.minutes);
        LONG total = 0;
        EXPECT_EQ(CheckNewTime(c.hours, c.minutes, c.checkRange, c.minimum, c.maximum, total), c.expected);
        EXPECT_EQ(total, c.total);
    }
}

TEST(NewValueChecks, AnEntryOpensOnATextThatReadsBackAsTheValue)
{
    float tiny = 0;
    float nextToOne = 0;
    // The bit patterns are copied in with memcpy so the floats hold exact values that no short
    // decimal literal gives.
    const uint32_t tinyBits = 0x34000000;
    const uint32_t nextToOneBits = 0x3F800001;
    std::memcpy(&tiny, &tinyBits, sizeof tiny);
    std::memcpy(&nextToOne, &nextToOneBits, sizeof nextToOne);
    const struct
    {
        double value;
        int type;
        const char* text;
    } cases[] = {
        {tiny, kAddressFloat, "1.1920929e-07"},
        {nextToOne, kAddressFloat, "1.0000001"},
        {double(123456.79f), kAddressFloat, "123456.79"},
        {double(98765.4321f), kAddressFloat, "98765.43"},
        {16777216.0, kAddressFloat, "16777216"},
        {3e9, kAddressFloat, "3000000000"},
        {3.4e38, kAddressFloat, "3.4e+38"},
        {-0.0, kAddressFloat, "0"},
        {4294967295.0, kAddressDWord, "4294967295"},
        {3e9, kAddressDWord, "3000000000"},
        {16777217.0, kAddressLong, "16777217"},
        {0.1, kAddressWord, "0.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const CString text = NewValueEntryText(c.value, c.type);
        EXPECT_STREQ(text.GetString(), c.text);
        double back = 0;
        CString why;
        // Compared as float, because the entry promises to read back as the float, not as its
        // double widening.
        if (c.type == kAddressFloat) {
            ASSERT_EQ(ReadTypedNumber(text.GetString(), kAddressFloat, back, why), S_OK) << why.GetString();
            EXPECT_EQ(float(back), float(c.value));
        }
    }
}

TEST(NewValueChecks, TextsFloatsAndChoices)
{
    // A limit of 0 means no limit, so even 5000 characters fit.
    EXPECT_TRUE(NewTextFits(CString(std::string(5000, 'x').c_str()), 0));
    EXPECT_TRUE(NewTextFits("ABCD", 4));
    EXPECT_FALSE(NewTextFits("ABCDE", 4));
    // Characters, not the bytes they are kept in.
    EXPECT_TRUE(NewTextFits("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 4));
    // UTF-8 é takes two bytes, so four of them fit a limit of 4 and five do not.
    EXPECT_FALSE(NewTextFits("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 4));

    // With the check off, any value is in range. With it on, the ends compare in double, so
    // 16777220 is past 16777219 even though a float cannot hold 16777219.
    EXPECT_TRUE(NewValueInRange(1e30, false, 0, 1));
    EXPECT_TRUE(NewValueInRange(0.5, true, 0, 1));
    EXPECT_FALSE(NewValueInRange(1.5, true, 0, 1));
    // A range end no float holds is still the end: 16777220 is past 16777219.
    EXPECT_FALSE(NewValueInRange(16777220.0, true, 0, 16777219));
    EXPECT_TRUE(NewValueInRange(16777218.0, true, 0, 16777219));

    // Three texts of width 9; the last fills its width with no zero byte, and the byte after the
    // block must not be read into it.
    char block[28] = {};
    // Each text takes 9 bytes; the first two end with a zero byte, the third fills all 9 and is
    // followed by 'Z'.
    std::memcpy(block, "Stopped", 8);
    std::memcpy(block + 9, "Running", 8);
    std::memcpy(block + 18, "Faulty123", 9);
    block[27] = 'Z';
    // ReadChoiceTexts reads at most the width of bytes per text, so the third text ends before the
    // 'Z'.
    const std::vector<CString> texts = ReadChoiceTexts(block, 3, 9);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_STREQ(texts[0].GetString(), "Stopped");
    EXPECT_STREQ(texts[1].GetString(), "Running");
    EXPECT_STREQ(texts[2].GetString(), "Faulty123");
    // A negative count, a zero width, a null block or more than kMaxNewValChoices texts each give
    // an empty list.
    EXPECT_TRUE(ReadChoiceTexts(block, -1, 9).empty());
    EXPECT_TRUE(ReadChoiceTexts(block, 3, 0).empty());
    EXPECT_TRUE(ReadChoiceTexts(nullptr, 3, 9).empty());
    EXPECT_TRUE(ReadChoiceTexts(block, kMaxNewValChoices + 1, 9).empty());

    // ChoiceAtOpening keeps a choice inside the count and gives -1 (no selection) for one past the
    // end or below 0.
    EXPECT_EQ(ChoiceAtOpening(1, 3), 1);
    EXPECT_EQ(ChoiceAtOpening(3, 3), -1);
    EXPECT_EQ(ChoiceAtOpening(-1, 3), -1);
}

// ---- The dialogs, answered through the modal hook.

std::string ItemText(HWND dialog, int id)
{
    // Zeroed, so a failed read gives an empty string; GetDlgItemTextA cuts longer texts to 255
    // characters.
    char text[256] = {};
    ::GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

// One operator: sees the dialog (its caption and fields), types, presses OK, and answers the
// message boxes a refused OK shows. A dialog still open after OK is cancelled.
struct SOperator
{
    // look runs first on the open dialog, before any typing, so it sees the texts the dialog
    // opened with.
    SOperator(std::function<void(HWND)> looking = {}, std::vector<std::pair<int, std::string>> typing = {})
        : look(std::move(looking)), typed(std::move(typing))
    {
    }
    std::function<void(HWND)> look;
    std::vector<std::pair<int, std::string>> typed;
    // -2 leaves the list as it opened; -1 sends CB_SETCURSEL with -1, which clears the selection.
    int select = -2;
    // Texts of the message boxes shown during the run, each answered with IDOK.
    std::vector<std::string> boxes;
    bool okAccepted = false;
};

// The hook answers every modal loop of the run, so DoModal returns without a real operator.
INT_PTR RunWith(CDialog& dialog, SOperator& op)
{
    ModalLoopHook previous = SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        // A message box shown by a refused OK runs inside the SendMessageA of the OK below, so its
        // text is recorded before okAccepted is set.
        if (loop.kind == EModalKind::MessageBox) {
            op.boxes.push_back(loop.text);
            return IDOK;
        }
        if (op.look)
            op.look(loop.window);
        for (const auto& [id, text] : op.typed)
            ::SetDlgItemTextA(loop.window, id, text.c_str());
        if (op.select != -2)
            ::SendDlgItemMessageA(loop.window, IDC_NEWVAL_LIST, CB_SETCURSEL, WPARAM(op.select), 0);
        ::SendMessageA(loop.window, WM_COMMAND, IDOK, 0);
        // If OK ended the dialog, kModalContinue lets the loop finish with the dialog's own result
        // (IDOK). A dialog still open after OK is cancelled, so the run always ends.
        op.okAccepted = ::IsDialogEnded(loop.window);
        return op.okAccepted ? kModalContinue : IDCANCEL;
    });
    const INT_PTR result = dialog.DoModal();
    // The previous hook is put back so later tests and fixtures keep their own answers.
    SetModalLoopHook(previous);
    return result;
}

class NewValueDialogTest : public ::testing::Test
{
protected:
    // Runs once for the suite: the English bundle (1033) gives the captions and message texts the
    // tests compare word for word.
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(LoadLanguageDll(1033));
        ReloadModuleResources();
    }
};

// The constructor takes the parent, the caption, the value to show and write, the minimum and
// maximum, and whether the tag is signed.
TEST_F(NewValueDialogTest, TheNumberDialogShowsTheValueAndRefusesBeyondItsLimits)
{
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_UI1;
    value.bVal = 17;
    std::string caption;
    std::string shown;
    SOperator refused{[&](HWND window) {
                          char text[128] = {};
                          ::GetWindowTextA(window, text, sizeof text);
                          caption = text;
                          shown = ItemText(window, IDC_NEWVAL_EDIT);
                      },
                      {{IDC_NEWVAL_EDIT, "255.2"}}};
    // The minimum of -10 with an unsigned tag still leaves 255 the top.
    CDialogNewValNumber dialog(nullptr, "Speed", &value, -10, 255, false);
    EXPECT_EQ(RunWith(dialog, refused), IDCANCEL);
    EXPECT_EQ(caption, "Speed");
    EXPECT_EQ(shown, "17");
    ASSERT_EQ(refused.boxes.size(), 1u);
    EXPECT_EQ(refused.boxes[0],
              "The value is not written: 255.2 is not a whole number, and the tag holds whole numbers only.");
    // The refused run returns IDCANCEL through RunWith, and the caller's VT_UI1 value is
    // untouched.
    EXPECT_EQ(value.vt, VT_UI1); // a refused OK leaves the caller's value
    EXPECT_EQ(value.bVal, 17);

    SOperator accepted{nullptr, {{IDC_NEWVAL_EDIT, "255"}}};
    CDialogNewValNumber again(nullptr, "", &value, -10, 255, false);
    EXPECT_EQ(RunWith(again, accepted), IDOK);
    EXPECT_TRUE(accepted.boxes.empty());
    // Accepted, the value is written as VT_UI4 whatever type it opened with.
    EXPECT_EQ(value.vt, VT_UI4);
    EXPECT_EQ(value.ulVal, 255u);

    // The spin of a DWord's range is not turned upside down.
    int upper = 0;
    // UDM_GETRANGE32 reads the spin's range; a DWord top clamped to INT_MAX must not come out as
    // -1.
    SOperator spin{[&](HWND window) {
        int lower = 0;
        ::SendDlgItemMessageA(window, IDC_NEWVAL_SPIN, UDM_GETRANGE32, WPARAM(&lower), LPARAM(&upper));
    }};
    CDialogNewValNumber wide(nullptr, "", &value, 0, 4294967295.0, false);
    RunWith(wide, spin);
    EXPECT_EQ(upper, INT_MAX);
}

// The spin steps the entry within the type's own limits and stops at them: a DWord past an int's
// range is no 0 or 1 (the spin's own position is an int), and the other types are as they were.
TEST_F(NewValueDialogTest, TheNumberSpinStepsWithinTheTypesOwnLimits)
{
    // A key in the entry steps its number by one within the type's limits and stops at them.
    // Outside them it is first brought back: "300" with limits 0..255 goes to 255 and then down to
    // 254. The shown text is also what OK writes.
    const struct
    {
        const char* what;
        double minimum, maximum;
        bool isSigned;
        const char* entry;
        WPARAM key;
        const char* shown; // after the key, and what OK writes
    } cases[] = {
        {"DWord at its top, up", 0, 4294967295.0, false, "4294967295", VK_UP, "4294967295"},
        {"DWord at its top, down", 0, 4294967295.0, false, "4294967295", VK_DOWN, "4294967294"},
        {"DWord past an int, up", 0, 4294967295.0, false, "3000000000", VK_UP, "3000000001"},
        {"DWord past an int, down", 0, 4294967295.0, false, "3000000000", VK_DOWN, "2999999999"},
        {"DWord at 0, down", 0, 4294967295.0, false, "0", VK_DOWN, "0"},
        {"DWord at 0, up", 0, 4294967295.0, false, "0", VK_UP, "1"},
        {"Long at its top, up", -2147483648.0, 2147483647.0, true, "2147483647", VK_UP, "2147483647"},
        {"Long at its bottom, down", -2147483648.0, 2147483647.0, true, "-2147483648", VK_DOWN, "-2147483648"},
        {"Word at its top, up", 0, 65535, false, "65535", VK_UP, "65535"},
        {"Int at its bottom, down", -32768, 32767, true, "-32768", VK_DOWN, "-32768"},
        {"Byte past its top, down", 0, 255, false, "300", VK_DOWN, "254"},
        {"SignedByte at its top, up", -128, 127, true, "127", VK_UP, "127"},
    };
    // Each run must close with IDOK and no box, and the written value must equal the shown text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string shown;
        SOperator spin{[&](HWND window) {
            const HWND edit = ::GetDlgItem(window, IDC_NEWVAL_EDIT);
            ::SetWindowTextA(edit, c.entry);
            ::SendMessageA(edit, WM_KEYDOWN, c.key, 0);
            shown = ItemText(window, IDC_NEWVAL_EDIT);
        }};
        VARIANT value;
        VariantInit(&value);
        CDialogNewValNumber dialog(nullptr, "", &value, c.minimum, c.maximum, c.isSigned);
        EXPECT_EQ(RunWith(dialog, spin), IDOK);
        EXPECT_EQ(shown, c.shown);
        EXPECT_TRUE(spin.boxes.empty());
        // Read from lVal or ulVal by the stored type, since signed and unsigned tags store
        // differently.
        const double written = value.vt == VT_I4 ? double(value.lVal) : double(value.ulVal);
        EXPECT_EQ(written, std::stod(c.shown));
    }
    // An entry that is no whole number (or none) stays as typed: OK then refuses it, where the
    // spin's own position made it 1.
    for (const char* entry : {"100.5", ""}) {
        SCOPED_TRACE(entry);
        std::string shown;
        // Up on "100.5" or on an empty entry leaves the text as typed.
        SOperator spin{[&](HWND window) {
            const HWND edit = ::GetDlgItem(window, IDC_NEWVAL_EDIT);
            ::SetWindowTextA(edit, entry);
            ::SendMessageA(edit, WM_KEYDOWN, VK_UP, 0);
            shown = ItemText(window, IDC_NEWVAL_EDIT);
        }};
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_I4;
        value.lVal = 100;
        CDialogNewValNumber dialog(nullptr, "", &value, 0, 65535, false);
        // OK then refuses that text with one box, so the run is cancelled and the caller's 100
        // stays.
        EXPECT_EQ(RunWith(dialog, spin), IDCANCEL);
        EXPECT_EQ(shown, entry);
        EXPECT_EQ(spin.boxes.size(), 1u);
        EXPECT_EQ(value.vt, VT_I4);
        EXPECT_EQ(value.lVal, 100);
    }
    CString next;
    // NumberSpinStep returns false for a text that is not a whole number, which is why the entry
    // is left alone.
    EXPECT_FALSE(NumberSpinStep("7.5", 1, 0, 255, next));
    EXPECT_FALSE(NumberSpinStep("abc", 1, 0, 255, next));
}

// CDialogNewValFloat takes the parent, caption, opening value, result pointer, whether to check
// the range, the range ends, and the tag's address type.
TEST_F(NewValueDialogTest, TheFloatDialogChecksItsRangeOnlyWhenAsked)
{
    double result = -1;
    SOperator outside{nullptr, {{IDC_NEWVAL_EDIT, "1.5"}}};
    CDialogNewValFloat checked(nullptr, "Set point", 0.25, &result, TRUE, 0, 1, kAddressFloat);
    EXPECT_EQ(RunWith(checked, outside), IDCANCEL);
    EXPECT_EQ(outside.boxes.size(), 1u);
    // A refusal leaves the result as it was: -1 here, then 1.5 after the text that does not parse.
    EXPECT_EQ(result, -1);

    SOperator free{nullptr, {{IDC_NEWVAL_EDIT, "1.5"}}};
    CDialogNewValFloat unchecked(nullptr, "Set point", 0.25, &result, FALSE, 0, 1, kAddressFloat);
    EXPECT_EQ(RunWith(unchecked, free), IDOK);
    EXPECT_EQ(result, 1.5);

    // "x1" is refused even with the range check off, because it does not read as a number.
    SOperator garbage{nullptr, {{IDC_NEWVAL_EDIT, "x1"}}};
    CDialogNewValFloat third(nullptr, "", 0.25, &result, FALSE, 0, 1, kAddressFloat);
    EXPECT_EQ(RunWith(third, garbage), IDCANCEL);
    EXPECT_EQ(garbage.boxes.size(), 1u);
    EXPECT_EQ(result, 1.5);
}

// The range ends are 0,0 with the check off, so only the type's own reading decides. 4294967296 is
// one past a DWord and refused. "100.4" is no whole Word. An unchanged opening text gives back
// exactly the opened value.
TEST_F(NewValueDialogTest, TheFloatDialogReadsTheEntryInTheTagsType)
{
    // The value it opens on is its OK's value; a whole-number type's entry is read whole and
    // exactly, never as a float.
    const struct
    {
        int type;
        double opened;
        const char* typed; // nullptr: OK on the text it opened on
        bool accepted;
        double result;
    } cases[] = {
        {kAddressFloat, double(123456.79f), nullptr, true, double(123456.79f)},
        {kAddressFloat, 1.1920928955078125e-07, nullptr, true, 1.1920928955078125e-07},
        {kAddressLong, 1000, "16777217", true, 16777217},
        {kAddressDWord, 1000, "4294967295", true, 4294967295.0},
        {kAddressDWord, 1000, "4294967296", false, -1},
        {kAddressWord, 100, "100.4", false, -1},
        {kAddressWord, 100, nullptr, true, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << (c.typed ? c.typed : "unchanged"));
        double result = -1;
        // An empty typing list leaves the entry as the dialog opened it.
        SOperator op{nullptr, c.typed ? std::vector<std::pair<int, std::string>>{{IDC_NEWVAL_EDIT, c.typed}}
                                      : std::vector<std::pair<int, std::string>>{}};
        CDialogNewValFloat dialog(nullptr, "Set point", c.opened, &result, FALSE, 0, 0, c.type);
        EXPECT_EQ(RunWith(dialog, op), c.accepted ? IDOK : IDCANCEL);
        EXPECT_EQ(op.boxes.size(), c.accepted ? 0u : 1u);
        EXPECT_EQ(result, c.result);
    }
}

TEST_F(NewValueDialogTest, TheTextDialogHoldsItsLengthAndZeroMeansNone)
{
    CString text = "old";
    std::string shown;
    // look runs before typing, so shown is the opening text "old", not "ABCDE".
    SOperator tooLong{[&](HWND window) { shown = ItemText(window, IDC_NEWVAL_EDIT); },
                      {{IDC_NEWVAL_EDIT, "ABCDE"}}};
    // A limit of 4 refuses five characters; the text stays "old".
    CDialogNewValText limited(nullptr, "Name", &text, 4);
    EXPECT_EQ(RunWith(limited, tooLong), IDCANCEL);
    EXPECT_EQ(shown, "old");
    EXPECT_EQ(tooLong.boxes.size(), 1u);
    EXPECT_STREQ(text.GetString(), "old");

    const std::string longText(300, 'q');
    SOperator unlimited{nullptr, {{IDC_NEWVAL_EDIT, longText}}};
    // A limit of 0 takes 300 characters whole.
    CDialogNewValText free(nullptr, "Name", &text, 0);
    EXPECT_EQ(RunWith(free, unlimited), IDOK);
    EXPECT_EQ(std::string(text.GetString()), longText);
}

TEST_F(NewValueDialogTest, TheTimeDialogOpensOnlyOnMinutesItShows)
{
    // of builds a double and converts it in place with VariantChangeType, so each case holds the
    // tag type under test.
    const auto of = [](VARTYPE vt, double number) {
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_R8;
        value.dblVal = number;
        VariantChangeType(&value, &value, 0, vt);
        return value;
    };
    // NewTimeOfValue accepts only whole minutes 0..1439 in an integer type. Any other value leaves
    // minutes at -1 and gives a message that quotes the value: 90.7 as a float and 3000000000 as
    // an unsigned both fail. The expected message is built from the same words for every refusal.
    const struct
    {
        VARIANT value;
        bool shown;
        LONG minutes;
        const char* words;
    } cases[] = {
        {of(VT_I4, 90), true, 90, ""},
        {of(VT_I4, 1439), true, 1439, ""},
        // Past 23:59: the dialog's hours stop at 23.
        {of(VT_I4, 1440), false, -1, "1440"},
        {of(VT_I4, 2000), false, -1, "2000"},
        {of(VT_UI4, 2147483647.0), false, -1, "2147483647"},
        {of(VT_UI4, 3000000000.0), false, -1, "3000000000"},
        {of(VT_R4, 5e9), false, -1, "5000000000"},
        {of(VT_R4, 90.7), false, -1, "90.7"},
        {of(VT_I4, -5), false, -1, "-5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value.vt << " " << c.minutes);
        LONG minutes = -1;
        CString why;
        EXPECT_EQ(NewTimeOfValue(c.value, minutes, why), c.shown);
        EXPECT_EQ(minutes, c.minutes);
        const std::string expected = c.shown ? std::string()
                                             : std::string("The value cannot be changed as a time: ") + c.words +
                                                   " is not a time of day in whole minutes, from 0 (00:00) to 1439 (23:59).";
        EXPECT_EQ(std::string(why.GetString()), expected);
    }
}

TEST_F(NewValueDialogTest, TheTimeDialogOpensSplitAndReturnsTheMinutes)
{
    LONG result = -1;
    std::string hours;
    std::string minutes;
    SOperator unchanged{[&](HWND window) {
        hours = ItemText(window, IDC_NEWVAL_HOURS);
        minutes = ItemText(window, IDC_NEWVAL_MINUTES);
    }};
    // CDialogNewValTime takes the caption, the minutes to show, the result pointer, whether to
    // check the range, and its ends; 125 opens as "2" and "5".
    CDialogNewValTime dialog("Start", 125, &result, FALSE, 0, 0);
    EXPECT_EQ(RunWith(dialog, unchanged), IDOK);
    EXPECT_EQ(hours, "2");
    EXPECT_EQ(minutes, "5");
    EXPECT_EQ(result, 125);

    // 24:00 and 1:60 are each refused with one box, even with the range 0..100000 wide enough for
    // their totals.
    for (const auto& [h, m] : {std::pair<const char*, const char*>{"24", "0"}, {"1", "60"}}) {
        SOperator wrong{nullptr, {{IDC_NEWVAL_HOURS, h}, {IDC_NEWVAL_MINUTES, m}}};
        CDialogNewValTime refused("Start", 125, &result, TRUE, 0, 100000);
        EXPECT_EQ(RunWith(refused, wrong), IDCANCEL) << h << ":" << m;
        EXPECT_EQ(wrong.boxes.size(), 1u);
        // The result keeps 125 from the first run, since a refusal writes nothing.
        EXPECT_EQ(result, 125);
    }
}

TEST_F(NewValueDialogTest, TheChoiceListOpensOnTheCurrentChoiceAndNeedsOne)
{
    // Three texts of width 9, the last padded with zero bytes.
    char block[27] = {};
    std::memcpy(block, "Stopped", 8);
    std::memcpy(block + 9, "Running", 8);
    std::memcpy(block + 18, "Faulty", 7);

    LONG choice = 1;
    std::string selected;
    int count = 0;
    SOperator keep{[&](HWND window) {
        count = int(::SendDlgItemMessageA(window, IDC_NEWVAL_LIST, CB_GETCOUNT, 0, 0));
        selected = ItemText(window, IDC_NEWVAL_LIST);
    }};
    // The current choice 1 opens selected, so the list shows "Running".
    CDialogNewValChoice dialog(nullptr, "Mode", &choice, 3, 9, block);
    EXPECT_EQ(RunWith(dialog, keep), IDOK);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(selected, "Running");
    EXPECT_EQ(choice, 1);

    // The list is set to index 2 before OK, and that index is written back.
    SOperator pick{};
    pick.select = 2;
    CDialogNewValChoice second(nullptr, "Mode", &choice, 3, 9, block);
    EXPECT_EQ(RunWith(second, pick), IDOK);
    EXPECT_EQ(choice, 2);

    // Nothing chosen: OK writes nothing and the dialog stays.
    SOperator none{};
    // With no selection, OK does not end the dialog, so RunWith cancels it and the choice keeps 2.
    none.select = -1;
    // This constructor takes the texts as a list instead of a block with count and width.
    CDialogNewValChoice third(nullptr, "Mode", &choice, std::vector<CString>{"A", "B"});
    EXPECT_EQ(RunWith(third, none), IDCANCEL);
    EXPECT_FALSE(none.okAccepted);
    EXPECT_EQ(choice, 2);
}

} // namespace
