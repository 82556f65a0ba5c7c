// Data exchange of numbers: the one decimal form the program reads everywhere, whatever the
// process's locale; integers within the variable's range, finite reals only; a refused text
// tells the user through a message box and leaves the variable as it was.
#include "uitest.h"

#include "ui/commctrl.h"
#include "ui/dialog.h"
#include "ui/modal.h"

#include <cfloat>
#include <clocale>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace uitest;

namespace {

// Id of the one edit field: CreateWindowExA passes it as the child's HMENU, and Read and Write
// name it in DDX_Text so the exchange finds that field inside m_parent.
constexpr int kField = 41;

// Each test gets a visible popup holding one edit child, and a modal-loop hook that records every
// message box's text in m_boxes instead of waiting on a user.
class DataExchange : public testing::Test
{
protected:
    void SetUp() override
    {
        // Saved as a copy because setlocale's returned pointer may be overwritten by the next
        // call, and tests switch to a comma-decimal locale that TearDown must undo.
        m_locale = std::setlocale(LC_ALL, nullptr);
        m_parent = CreateTestWindow(nullptr, nullptr, WS_POPUP | WS_VISIBLE, {0, 0, 300, 100});
        m_field = CreateWindowExA(0, WC_EDITA, "", WS_CHILD | WS_VISIBLE | WS_BORDER, 5, 5, 200, 20, m_parent,
                                  reinterpret_cast<HMENU>(uintptr_t(kField)), nullptr, nullptr);
        // Answering IDOK at once lets a refused exchange finish its box and throw without blocking
        // the test.
        SetModalLoopHook([this](const SModalLoop& loop) -> INT_PTR {
            m_boxes.push_back(loop.text);
            return IDOK;
        });
    }
    void TearDown() override
    {
        // Cleared first so no later test inherits a hook that captures this fixture by pointer.
        SetModalLoopHook(nullptr);
        DestroyWindow(m_parent);
        std::setlocale(LC_ALL, m_locale.c_str());
    }

    // Reads the field into the value; false when the exchange failed.
    template <class T> bool Read(const char* text, T& value)
    {
        SetWindowTextA(m_field, text);
        // TRUE reads the control into the variable; a refused text shows its box and throws
        // CUserException, which Read turns into false.
        CDataExchange dx(CWnd::FromHandle(m_parent), TRUE);
        try {
            DDX_Text(&dx, kField, value);
            return true;
        } catch (CUserException&) {
            return false;
        }
    }
    template <class T> std::string Write(T value)
    {
        // FALSE writes the variable into the field; the field's text is then returned.
        CDataExchange dx(CWnd::FromHandle(m_parent), FALSE);
        DDX_Text(&dx, kField, value);
        char text[64] = {};
        GetWindowTextA(m_field, text, sizeof text);
        return text;
    }

    HWND m_parent = nullptr;
    HWND m_field = nullptr;
    std::vector<std::string> m_boxes;
    std::string m_locale;
};

struct SRealCase
{
    const char* text;
    bool accepted;
    double value;
};

// Only plain decimal text is accepted: NaN and infinities, hex forms, a comma as decimal or
// thousands mark, a trailing unit and 1e400, which overflows a double, are all refused.
const SRealCase kRealCases[] = {
    {"0.1", true, 0.1},  {" -12.5 ", true, -12.5}, {"1e-3", true, 1e-3}, {"+7", true, 7},
    {"", false, 0},      {"nan", false, 0},        {"-inf", false, 0},   {"infinity", false, 0},
    {"0x10", false, 0},  {"0x1p4", false, 0},      {"0,1", false, 0},    {"1.5kg", false, 0},
    {"1e400", false, 0}, {"1,000.5", false, 0},
};

TEST_F(DataExchange, RealsReadInOneFormUnderEveryLocale)
{
    // "C" is always tried; the comma locale joins only if one of the two names exists, recorded
    // under the name setlocale reports.
    std::vector<std::string> locales{"C"};
    // Where the machine has a locale whose decimal mark is a comma, the same again under it.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") || std::setlocale(LC_ALL, "de_DE.utf8"))
        locales.push_back(std::setlocale(LC_ALL, nullptr));
    for (const std::string& locale : locales) {
        std::setlocale(LC_ALL, locale.c_str());
        for (const SRealCase& c : kRealCases) {
            m_boxes.clear();
            // 42 is a sentinel: a refused text must leave it unchanged.
            double value = 42;
            EXPECT_EQ(Read(c.text, value), c.accepted) << locale << ": '" << c.text << "'";
            EXPECT_EQ(value, c.accepted ? c.value : 42) << locale << ": '" << c.text << "'";
            EXPECT_EQ(m_boxes, c.accepted ? std::vector<std::string>{}
                                          : std::vector<std::string>{"Please enter a number."})
                << locale << ": '" << c.text << "'";
        }
        // Writes use the point in every locale and the shortest text that reads back, so 0.1f
        // shows as "0.1", not its widened double digits.
        EXPECT_EQ(Write(0.1), "0.1") << locale;
        EXPECT_EQ(Write(-2.5e-7), "-2.5e-07") << locale;
        EXPECT_EQ(Write(0.1f), "0.1") << locale;
        EXPECT_EQ(Write(1234.5f), "1234.5") << locale;
    }
}

TEST_F(DataExchange, AFloatTakesOnlyWhatItHolds)
{
    float value = 1;
    // 3.4e38 lies just below FLT_MAX (about 3.4028e38); 1e39 lies above it and is refused rather
    // than stored as infinity.
    EXPECT_TRUE(Read("3.4e38", value));
    EXPECT_FLOAT_EQ(value, 3.4e38f);
    value = 1;
    EXPECT_FALSE(Read("1e39", value));
    EXPECT_FALSE(Read("-1e39", value));
    EXPECT_FALSE(Read("nan", value));
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(Read("-0.25", value));
    EXPECT_EQ(value, -0.25f);
}

TEST_F(DataExchange, IntegersWithinTheirVariablesRange)
{
    struct SCase
    {
        const char* text;
        bool asInt, asUnsigned, asShort, asByte;
    };
    // Whether each type takes the text: "+256" fits all but BYTE (0 to 255), "2147483648" only
    // UINT, "-1" neither UINT nor BYTE, and "12.0", "1e3", hex, empty and "7 8" none.
    const SCase cases[] = {
        {"0", true, true, true, true},
        {" 255 ", true, true, true, true},
        {"+256", true, true, true, false},
        {"-1", true, false, true, false},
        {"32767", true, true, true, false},
        {"-32769", true, false, false, false},
        {"2147483647", true, true, false, false},
        {"2147483648", false, true, false, false},
        {"4294967295", false, true, false, false},
        {"4294967296", false, false, false, false},
        {"-2147483648", true, false, false, false},
        {"12.0", false, false, false, false},
        {"1e3", false, false, false, false},
        {"0x1F", false, false, false, false},
        {"", false, false, false, false},
        {"7 8", false, false, false, false},
    };
    for (const SCase& c : cases) {
        int asInt = -5;
        UINT asUnsigned = 5;
        short asShort = -5;
        BYTE asByte = 5;
        EXPECT_EQ(Read(c.text, asInt), c.asInt) << c.text;
        EXPECT_EQ(Read(c.text, asUnsigned), c.asUnsigned) << c.text;
        EXPECT_EQ(Read(c.text, asShort), c.asShort) << c.text;
        EXPECT_EQ(Read(c.text, asByte), c.asByte) << c.text;
        if (c.asInt) {
            // Compared through stoll so texts with a sign or spaces, such as "+256" or " 255 ",
            // match their value.
            EXPECT_EQ(std::to_string(asInt), std::to_string(std::stoll(c.text)));
        } else {
            EXPECT_EQ(asInt, -5) << c.text;
        }
        if (!c.asByte) {
            EXPECT_EQ(asByte, 5) << c.text;
        }
    }
    m_boxes.clear();
    int value = 0;
    UINT positive = 0;
    BYTE small = 0;
    // Each refusal brings the message of its type: int's general one, UINT's positive one, BYTE's
    // range.
    Read("x", value);
    Read("-1", positive);
    Read("300", small);
    EXPECT_EQ(m_boxes,
              (std::vector<std::string>{"Please enter an integer.", "Please enter a positive integer.",
                                        "Please enter an integer between 0 and 255."}));
    // Written as -2147483647 - 1 so the argument stays an int; the literal 2147483648 does not fit
    // an int.
    EXPECT_EQ(Write(-2147483647 - 1), "-2147483648");
    EXPECT_EQ(Write(4294967295u), "4294967295");
}

TEST_F(DataExchange, RangeMessagesWriteNumbersInTheOneForm)
{
    // Under a comma locale the range message must still print 0.5 and 2.25 with points; 3.0 lies
    // above 2.25, so the check throws.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    CDataExchange dx(CWnd::FromHandle(m_parent), TRUE);
    EXPECT_THROW(DDV_MinMaxDouble(&dx, 3.0, 0.5, 2.25), CUserException);
    EXPECT_EQ(m_boxes, (std::vector<std::string>{"Please enter a number between 0.5 and 2.25."}));
}

} // namespace
