// The edit control as Win32 programs see it: a multiline edit's line breaks are CR LF and count
// two positions everywhere (text, lengths, lines, selections, the limit); the program's own text
// is never cut, only typing is limited (with a beep and a notice to the parent); one very long
// line does not freeze it.
#include "uitest.h"

#include "ui/commctrl.h"
#include "ui/qtwidget.h"

#include "base/trace.h"

#include <QClipboard>
#include <QGuiApplication>
#include <chrono>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>

using namespace uitest;

namespace {

class EditControl : public testing::Test
{
protected:
    void SetUp() override
    {
        s_beeps = 0;
        m_previousBeep = SetMessageBeepHandler([](UINT) { ++s_beeps; });
        m_parent = CreateTestWindow(
            [this](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
                if (message == WM_COMMAND && HIWORD(wParam) == EN_MAXTEXT) {
                    ++maxTextNotices;
                    beepsAtNotices += s_beeps;
                }
                return std::nullopt;
            },
            nullptr, WS_POPUP | WS_VISIBLE, {0, 0, 400, 300});
    }
    void TearDown() override
    {
        DestroyWindow(m_parent);
        SetMessageBeepHandler(m_previousBeep);
    }

    HWND Make(DWORD style, const char* text = "")
    {
        return CreateWindowExA(0, WC_EDITA, text, WS_CHILD | WS_VISIBLE | WS_BORDER | style, 10, 10, 300, 200,
                               m_parent, reinterpret_cast<HMENU>(uintptr_t(7)), nullptr, nullptr);
    }
    static std::string Text(HWND edit)
    {
        std::string text(size_t(GetWindowTextLengthA(edit)) + 1, '\0');
        text.resize(size_t(GetWindowTextA(edit, text.data(), int(text.size()))));
        return text;
    }
    // A character as a message loop hands it on.
    static void Type(HWND edit, const std::string& text)
    {
        for (char c : text) {
            MSG msg{edit, WM_CHAR, WPARAM(static_cast<unsigned char>(c)), 1, GetTickCount(), {}};
            DispatchMessageA(&msg);
        }
    }
    static std::pair<DWORD, DWORD> Selection(HWND edit)
    {
        DWORD start = 0, end = 0;
        SendMessageA(edit, EM_GETSEL, WPARAM(&start), LPARAM(&end));
        return {start, end};
    }

    HWND m_parent = nullptr;
    MessageBeepHandler m_previousBeep = nullptr;
    int maxTextNotices = 0;
    int beepsAtNotices = 0; // the beeps heard by the time of each notice, summed
    static inline int s_beeps = 0;
};

TEST_F(EditControl, MultilineBreaksAreCrLfInEveryPosition)
{
    HWND edit = Make(ES_MULTILINE | ES_WANTRETURN);
    const std::string text = "one\r\ntwo\r\n\r\nfour";
    SetWindowTextA(edit, text.c_str());
    EXPECT_EQ(Text(edit), text);
    EXPECT_EQ(SendMessageA(edit, WM_GETTEXTLENGTH, 0, 0), LRESULT(text.size()));
    EXPECT_EQ(SendMessageA(edit, EM_GETLINECOUNT, 0, 0), 4);

    struct SCase
    {
        UINT message;
        int wParam;
        LRESULT expected;
    };
    // Positions:  o0 n1 e2 \r3 \n4 t5 w6 o7 \r8 \n9 \r10 \n11 f12 o13 u14 r15 (end 16)
    const SCase cases[] = {
        {EM_LINEINDEX, 0, 0},     {EM_LINEINDEX, 1, 5},     {EM_LINEINDEX, 2, 10},    {EM_LINEINDEX, 3, 12},
        {EM_LINEINDEX, 4, -1},    {EM_LINELENGTH, 0, 3},    {EM_LINELENGTH, 4, 3},    {EM_LINELENGTH, 5, 3},
        {EM_LINELENGTH, 10, 0},   {EM_LINELENGTH, 16, 4},   {EM_LINEFROMCHAR, 3, 0},  {EM_LINEFROMCHAR, 5, 1},
        {EM_LINEFROMCHAR, 11, 2}, {EM_LINEFROMCHAR, 12, 3}, {EM_LINEFROMCHAR, 99, 3},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(SendMessageA(edit, c.message, WPARAM(c.wParam), 0), c.expected)
            << "message 0x" << std::hex << c.message << std::dec << " " << c.wParam;

    // Selections are Win32 positions both ways; the caret's line follows them.
    SendMessageA(edit, EM_SETSEL, 6, 13);
    EXPECT_EQ(Selection(edit), (std::pair<DWORD, DWORD>{6, 13}));
    EXPECT_EQ(SendMessageA(edit, EM_LINEINDEX, WPARAM(-1), 0), 12);
    EXPECT_EQ(SendMessageA(edit, EM_LINEFROMCHAR, WPARAM(-1), 0), 1);
    // The unselected characters of the lines the selection touches: "t" and "our".
    EXPECT_EQ(SendMessageA(edit, EM_LINELENGTH, WPARAM(-1), 0), 4);
    SendMessageA(edit, EM_REPLACESEL, TRUE, LPARAM("WO\r\nF"));
    EXPECT_EQ(Text(edit), "one\r\ntWO\r\nFour");
    EXPECT_EQ(Selection(edit), (std::pair<DWORD, DWORD>{11, 11}));

    // EM_GETLINE: the line without its break, as much as the buffer's first WORD says.
    char line[16] = {};
    WORD size = sizeof line;
    std::memcpy(line, &size, sizeof size);
    EXPECT_EQ(SendMessageA(edit, EM_GETLINE, 1, LPARAM(line)), 3);
    EXPECT_EQ(std::string(line, 3), "tWO");
    size = 2;
    std::memcpy(line, &size, sizeof size);
    EXPECT_EQ(SendMessageA(edit, EM_GETLINE, 2, LPARAM(line)), 2);
    EXPECT_EQ(std::string(line, 2), "Fo");
    EXPECT_EQ(SendMessageA(edit, EM_GETLINE, 9, LPARAM(line)), 0);

    // The desktop's clipboard has LF breaks; pasting makes them CR LF again.
    SendMessageA(edit, EM_SETSEL, 0, 8);
    SendMessageA(edit, WM_COPY, 0, 0);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "one\ntWO");
    SendMessageA(edit, EM_SETSEL, 14, 14);
    SendMessageA(edit, WM_PASTE, 0, 0);
    EXPECT_EQ(Text(edit), "one\r\ntWO\r\nFourone\r\ntWO");

    // A program's bare LF or CR is a break as well, given back as CR LF; a no-break space stays.
    SetWindowTextA(edit, "a\nb\rc\xC2\xA0"
                         "d");
    EXPECT_EQ(Text(edit), "a\r\nb\r\nc\xC2\xA0"
                          "d");
    EXPECT_EQ(SendMessageA(edit, EM_LINEINDEX, 2, 0), 6);
}

TEST_F(EditControl, TheLimitCountsABreakAsTwoAndNeverSplitsIt)
{
    HWND edit = Make(ES_MULTILINE | ES_WANTRETURN);
    SendMessageA(edit, EM_LIMITTEXT, 5, 0);
    SetFocus(edit);
    Type(edit, "ab\rcde"); // Enter is a break of two characters: only "c" still fits
    EXPECT_EQ(Text(edit), "ab\r\nc");
    EXPECT_EQ(maxTextNotices, 2);
    EXPECT_EQ(Selection(edit), (std::pair<DWORD, DWORD>{5, 5}));
    // One character of room does not take half a break.
    SendMessageA(edit, EM_SETSEL, 4, 5);
    SendMessageA(edit, EM_REPLACESEL, TRUE, LPARAM("\r\nx"));
    EXPECT_EQ(Text(edit), "ab\r\n");
    EXPECT_EQ(maxTextNotices, 3);
}

// A character typed past the limit is refused with a beep, then the parent is told; what the
// program puts in past it is cut and told, without a sound.
TEST_F(EditControl, TypingPastTheLimitBeepsAndTellsTheParent)
{
    struct SCase
    {
        const char* name;
        DWORD style;
        std::function<void(HWND)> act;
        const char* text;
        int notices;
        int beeps;
    };
    const SCase cases[] = {
        {"typed", ES_AUTOHSCROLL, [](HWND e) { Type(e, "abcdef"); }, "abcd", 2, 2},
        {"upper case", ES_UPPERCASE, [](HWND e) { Type(e, "abcde"); }, "ABCD", 1, 1},
        {"enter", ES_MULTILINE | ES_WANTRETURN, [](HWND e) { Type(e, "abc\r"); }, "abc", 1, 1},
        {"within the limit", ES_AUTOHSCROLL, [](HWND e) { Type(e, "abcd"); }, "abcd", 0, 0},
        {"over a selection", ES_AUTOHSCROLL,
         [](HWND e) {
             Type(e, "abcd");
             SendMessageA(e, EM_SETSEL, 0, 4);
             Type(e, "x");
         },
         "x", 0, 0},
        {"replaced", ES_AUTOHSCROLL, [](HWND e) { SendMessageA(e, EM_REPLACESEL, TRUE, LPARAM("abcdef")); },
         "abcd", 1, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        HWND edit = Make(c.style);
        SendMessageA(edit, EM_SETLIMITTEXT, 4, 0);
        SetFocus(edit);
        maxTextNotices = beepsAtNotices = s_beeps = 0;
        c.act(edit);
        EXPECT_EQ(Text(edit), c.text);
        EXPECT_EQ(maxTextNotices, c.notices);
        EXPECT_EQ(s_beeps, c.beeps);
        // Each refused character sounded before its notice went out.
        EXPECT_EQ(beepsAtNotices, c.beeps * (c.beeps + 1) / 2);
        DestroyWindow(edit);
    }
}

TEST_F(EditControl, ProgramTextIsNeverCutOnlyTyping)
{
    struct SCase
    {
        DWORD style;
        UINT most; // the limit EM_LIMITTEXT 0 sets
    };
    const SCase cases[] = {{ES_AUTOHSCROLL, 0x7FFFFFFE}, {ES_MULTILINE, 0xFFFFFFFF}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.style);
        HWND edit = Make(c.style);
        EXPECT_EQ(SendMessageA(edit, EM_GETLIMITTEXT, 0, 0), 30000);
        const std::string big(100000, 'x');
        SetWindowTextA(edit, big.c_str());
        EXPECT_EQ(SendMessageA(edit, WM_GETTEXTLENGTH, 0, 0), LRESULT(big.size()));
        EXPECT_EQ(Text(edit), big);
        // Past the limit the user types nothing more, and the parent hears of it.
        maxTextNotices = 0;
        SendMessageA(edit, EM_SETSEL, big.size(), big.size());
        Type(edit, "y");
        EXPECT_EQ(SendMessageA(edit, WM_GETTEXTLENGTH, 0, 0), LRESULT(big.size()));
        EXPECT_EQ(maxTextNotices, 1);
        SendMessageA(edit, EM_LIMITTEXT, 0, 0);
        EXPECT_EQ(UINT(SendMessageA(edit, EM_GETLIMITTEXT, 0, 0)), c.most);
        Type(edit, "y");
        EXPECT_EQ(SendMessageA(edit, WM_GETTEXTLENGTH, 0, 0), LRESULT(big.size() + 1));
        DestroyWindow(edit);
    }
}

// One megabyte without a line break, in an edit that wraps its lines: shown, edited and read
// back well within a generous bound (it used to take minutes).
TEST_F(EditControl, OneLongUnbrokenLineStaysUsable)
{
    for (DWORD style : {DWORD(ES_MULTILINE), DWORD(ES_MULTILINE | ES_AUTOHSCROLL | WS_HSCROLL)}) {
        SCOPED_TRACE(style);
        HWND edit = Make(style | WS_VSCROLL);
        SendMessageA(edit, EM_LIMITTEXT, 0, 0);
        QWidget* widget = WidgetFromHandle(edit);
        ASSERT_NE(widget, nullptr);
        auto start = std::chrono::steady_clock::now();
        const std::string line(1 << 20, 'x');
        SetWindowTextA(edit, line.c_str());
        QImage shown = widget->grab().toImage(); // lays the text out and paints it
        SendMessageA(edit, EM_SETSEL, line.size() / 2, line.size() / 2);
        Type(edit, "y");
        SendMessageA(edit, EM_SCROLLCARET, 0, 0);
        shown = widget->grab().toImage();
        EXPECT_EQ(SendMessageA(edit, WM_GETTEXTLENGTH, 0, 0), LRESULT(line.size() + 1));
        EXPECT_EQ(SendMessageA(edit, EM_LINEINDEX, 1, 0), -1);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, 30.0);
        DestroyWindow(edit);
    }
}

} // namespace
