/*
 * Tests the message-template formatter, the printf-format checks, the resource-string lookup chain
 * and the exception classes built on them. Template cases run FormatMessageStringV over an insert
 * list and compare texts, with an empty expected text marking a refusal. Refusals must also leave
 * the thread's last error unchanged. CBundleStrings installs a bundle table for one scope and
 * removes it in its destructor, so a test must create it before the calls that depend on it.
 * Exception texts are compared with FormatErrorCodeText and GetSystemMessageText, so they hold in
 * whatever language the system texts use.
 */
#include "exceptions.h"
#include "format.h"
#include "resstring.h"

#include "base/lasterror.h"
#include "base/winerror.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct SFormatCase
{
    const char* messageTemplate;
    std::vector<CMessageArg> args;
    const char* expected; // empty: refused
};

// A bundle table made current for one test, and taken away after it.
class CBundleStrings
{
public:
    // Add keeps the first text of a repeated identifier. The filled table then becomes the
    // module's current bundle.
    explicit CBundleStrings(std::initializer_list<std::pair<UINT, const char*>> strings)
    {
        auto table = std::make_shared<CResourceStringTable>();
        for (const auto& [id, text] : strings)
            table->Add(id, text);
        SetResourceStringTable(table);
    }
    // The destructor clears the bundle unconditionally, so nesting two of these would leave the
    // outer one without its table after the inner one ends.
    ~CBundleStrings() { SetResourceStringTable(nullptr); }
};

} // namespace

TEST(FormatMessage, Templates)
{
    const LONG minusOne = -1;
    const DWORD allOnes = 0xFFFFFFFFu;
    // More cases: "%10" reads insert ten, not insert one followed by '0'. "%0" ends the output, so
    // "a%0b" gives "a". "%n" and "%t" give a newline and a tab. A percent sign before '.', '!' or
    // a space yields that character alone. A trailing lone '%' is kept.
    const SFormatCase cases[] = {
        {"%1!d!.%2!02d! Build %3!d!", {3, 5, 117}, "3.05 Build 117"},
        {"100%% done", {}, "100% done"},
        {"%1 only", {"a", "unused"}, "a only"},
        {"%2%1", {"a", "b"}, "ba"},
        {"%1 %1", {"x"}, "x x"},
        {"%1", {"%2"}, "%2"}, // an insert is not a template
        {"Error: %1 (0x%2!08X!)", {"boom", HRESULT(0x80004005)}, "Error: boom (0x80004005)"},
        {"%1!X!", {minusOne}, "FFFFFFFF"}, // read within the insert's own width
        {"%1!d!", {allOnes}, "-1"},        // %d reads the bits as signed
        {"%1!u!", {minusOne}, "4294967295"},
        {"%1!lu! %2!I64d!", {7u, int64_t(-5)}, "7 -5"},                   // length modifiers are allowed
        {"%1!+05d!|%1!#x!|%1!#u!|%1!+u!", {42, 42u}, "+0042|0x2a|42|42"}, // flags only where defined
        {"%1!x!", {uint64_t(0x1234567890)}, "1234567890"},
        {"%1!5s!|%1!-5s!|", {"ab"}, "   ab|ab   |"},
        {"%1!.2s!", {"h\xC3\xA9llo"}, "h\xC3\xA9"}, // the precision counts characters
        {"%1!.3f! %2!e!", {2.5, 1000.0}, "2.500 1.000000e+03"},
        {"%1 %2 %3", {42, -7, 0.5}, "42 -7 0.5"},
        {"%1!c!%2!c!", {int('A'), 0xE9}, "A\xC3\xA9"},
        {"%10 %1", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "ten"}, "ten 1"},
        {"a%0b", {}, "a"},
        {"line%nnext%ttab", {}, "line\nnext\ttab"},
        {"%.%!% ", {}, ".! "},
        {"50%", {}, "50%"},
        {"", {1}, ""},
    };
    for (const SFormatCase& c : cases) {
        EXPECT_EQ(FormatMessageStringV(c.messageTemplate, c.args.data(), int(c.args.size())), c.expected)
            << c.messageTemplate;
    }
    EXPECT_EQ(FormatMessageString("%1!d!.%2!02d! Build %3!d!", 3, 5, 117), "3.05 Build 117");
}

TEST(FormatMessage, RefusesTemplatesTheInsertsDoNotFit)
{
    const SFormatCase cases[] = {
        {"%2", {"only one"}, ""},   {"%1", {}, ""},          {"%1!d!", {"text"}, ""}, {"%1!s!", {5}, ""},
        {"%1!f!", {5}, ""},         {"%1!d!", {2.5}, ""},    {"%1!d", {5}, ""}, // unterminated
        {"%1!!", {5}, ""},                                                      // empty
        {"%1!n!", {5}, ""},                                  // writes through a pointer in printf
        {"%1!p!", {5}, ""},         {"%1!*d!", {5}, ""},     // a width from the arguments
        {"%1!1$d!", {5}, ""},       {"%1!d%s!", {5}, ""},    // two conversions
        {"%1!%d!", {5}, ""},        {"%1!99999d!", {5}, ""}, // a width beyond the bound
        {"%1!.99999f!", {2.5}, ""},
    };
    for (const SFormatCase& c : cases) {
        // The last error is set before each call, so the check after it proves a refusal leaves it
        // as it was.
        SetLastError(ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(FormatMessageStringV(c.messageTemplate, c.args.data(), int(c.args.size())), "")
            << c.messageTemplate;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND)) << c.messageTemplate;
    }
}

TEST(FormatMessage, OutputIsBounded)
{
    // The insert is three times the bound plus a two-byte UTF-8 character, inserted twice. The
    // result must be cut to at most the bound, but no more than a few bytes short of it.
    std::string big(3 * kMaxFormattedMessage, 'x');
    big += "\xC3\xA9";
    CString text = FormatMessageString("%1%1", big);
    EXPECT_LE(text.GetLength(), kMaxFormattedMessage);
    EXPECT_GT(text.GetLength(), kMaxFormattedMessage - 4);
    // A length of exactly 3 * 1024 shows that three 1024-wide fields are neither refused nor cut.
    CString wide = FormatMessageString("%1!1024d!%1!1024d!%1!1024d!", 1);
    EXPECT_EQ(wide.GetLength(), 3 * 1024);
}

TEST(FormatMessage, SinglePrintfConversion)
{
    struct Case
    {
        const char* format;
        bool accepted;
    };
    const Case cases[] = {
        {"%.2f V", true}, {"%g", true},      {"T=%+08.3e%%", true}, {"%5.1Lf", true},
        {"%f %f", false}, {"%s", false},     {"%d", false},         {"%n", false},
        {"%%f", false},   {"text", false},   {"%*f", false},        {"%.*f", false},
        {"%1$f", false},  {"%2000f", false}, {"%f%", false},        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsSinglePrintfConversion(c.format, "eEfFgGaA"), c.accepted) << c.format;
    size_t start = 0, length = 0;
    // In "V=%6.2f!" the conversion "%6.2f" starts at offset 2 and is 5 characters long.
    ASSERT_TRUE(IsSinglePrintfConversion("V=%6.2f!", "f", &start, &length));
    EXPECT_EQ(start, 2u);
    EXPECT_EQ(length, 5u);
}

TEST(FormatMessage, AtMostOnePrintfConversion)
{
    size_t start = 1, length = 1;
    // With no conversion, "at most one" accepts. Start is reported as the format's length (9 for
    // "50%% done") and length as 0, overwriting the 1s set above.
    ASSERT_TRUE(IsAtMostOnePrintfConversion("50%% done", "d", kMaxOutsideFormatWidth, &start, &length));
    EXPECT_EQ(start, 9u);
    EXPECT_EQ(length, 0u);
    EXPECT_TRUE(IsAtMostOnePrintfConversion("", "d"));
    // The bound admits a width of 64 and refuses 65.
    EXPECT_TRUE(IsAtMostOnePrintfConversion("%64d", "d", kMaxOutsideFormatWidth));
    EXPECT_FALSE(IsAtMostOnePrintfConversion("%65d", "d", kMaxOutsideFormatWidth));
    EXPECT_FALSE(IsAtMostOnePrintfConversion("%d %d", "d"));
    EXPECT_FALSE(IsAtMostOnePrintfConversion("%f", "d"));
    // The single check keeps refusing a format without a conversion.
    EXPECT_FALSE(IsSinglePrintfConversion("text", "d"));
}

// Formats from forms and units: one conversion of the value's kind at most, never printf's
// own reading of the format.
TEST(FormatMessage, OutsideFormatsAreAppliedOnlyWhenSafe)
{
    struct Case
    {
        const char* format;
        CMessageArg value;
        bool accepted;
        const char* text;
    };
    const Case cases[] = {
        {"%d bar", int32_t(-12), true, "-12 bar"},
        {"%u", int32_t(-1), true, "4294967295"},
        {"%04X h", int32_t(0xAB), true, "00AB h"},
        {"%+.2f%%", 2.5, true, "+2.50%"},
        {"%8.3e", 1234.5, true, "1.234e+03"},
        {"[%-4s]", "ab", true, "[ab  ]"},
        {"%.1s", "\xC3\xA9t\xC3\xA9", true, "\xC3\xA9"},
        {"no conversion, 100%%", int32_t(5), true, "no conversion, 100%"},
        {"", 1.0, true, ""},
        {"%ld", int32_t(7), true, "7"},
        {"%64d", int32_t(1), true, "                                                               1"},
        {"%s", int32_t(1), false, ""},
        {"%d", "text", false, ""},
        {"%f", int32_t(1), false, ""},
        {"%n", int32_t(1), false, ""},
        {"%*d", int32_t(1), false, ""},
        {"%.*f", 1.0, false, ""},
        {"%1$d", int32_t(1), false, ""},
        {"%999999999d", int32_t(1), false, ""},
        {"%65d", int32_t(1), false, ""},
        {"%.65f", 1.0, false, ""},
        {"%d and %d", int32_t(1), false, ""},
        {"%d %s", int32_t(1), false, ""},
        {"50%", int32_t(1), false, ""},
        {"%a", 1.0, false, ""},
        {"%S", "x", false, ""},
    };
    for (const Case& c : cases) {
        // The text starts as "before", so each case shows it is overwritten: with the formatted
        // value on success and with the empty text on refusal.
        CString text = "before";
        EXPECT_EQ(FormatOutsideValue(c.format, c.value, text), c.accepted) << c.format;
        EXPECT_EQ(text, c.text) << c.format;
    }
}

TEST(ResourceStrings, MissingStringIsQuestionMarksAndKeepsTheLastError)
{
    // No table in this test holds identifier 64999.
    SetLastError(ERROR_ACCESS_DENIED);
    CString text = "before";
    EXPECT_FALSE(LoadResourceString(64999, text));
    EXPECT_EQ(text, "??");
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_EQ(MakeResourceString(64999), "??");
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    // A missing template formats to nothing, not to "??".
    EXPECT_EQ(FormatResourceString(64999, 1, 2), "");
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
}

TEST(ResourceStrings, BundleThenModuleThenLibrary)
{
    static const SResourceString moduleStrings[] = {{1001, "module %1"}, {1002, "module only"}};
    // The module table is static, so it outlives its registration as the setter requires.
    SetBuiltinResourceStrings(moduleStrings, 2);
    {
        // The bundle overrides 1001 and the library's IDS_QM_LAST_ERROR, while 1002 exists only in
        // the module table.
        CBundleStrings bundle({{1001, "bundle %1"}, {IDS_QM_LAST_ERROR, "[%2!u!] %1"}});
        EXPECT_EQ(FormatResourceString(1001, "x"), "bundle x");
        EXPECT_EQ(MakeResourceString(1002), "module only");
        // With the bundle template "[%2!u!] %1", code 5 formats as "[5] " followed by its system
        // text.
        EXPECT_EQ(FormatErrorCodeText(ERROR_ACCESS_DENIED),
                  "[5] " + GetSystemMessageText(ERROR_ACCESS_DENIED));
    }
    // Once the bundle's scope has ended, 1001 comes from the module table again.
    EXPECT_EQ(FormatResourceString(1001, "x"), "module x");
    SetBuiltinResourceStrings(nullptr, 0);
    EXPECT_EQ(MakeResourceString(1001), "??");
    // The library's own texts remain.
    EXPECT_NE(MakeResourceString(IDS_QM_LAST_ERROR), "??");
}

TEST(ResourceStrings, SystemMessageText)
{
    EXPECT_NE(GetSystemMessageText(ERROR_ACCESS_DENIED), "??");
    EXPECT_EQ(GetSystemMessageText(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)),
              GetSystemMessageText(ERROR_ACCESS_DENIED));
    // 0x2000ABCD has the failure bit clear, so no Win32 code is drawn from it, and the code itself
    // has no system text either.
    EXPECT_EQ(GetSystemMessageText(0x2000ABCDu), "??");
}

TEST(Exceptions, Win32ExceptionSeparators)
{
    struct Case
    {
        const char* context;
        BOOL lineBreak;
        const char* separator;
    };
    const Case cases[] = {
        {"", FALSE, ""},  {nullptr, FALSE, ""}, {"Cannot open x", FALSE, "  "}, {"Cannot open x", TRUE, "\n"},
        {"", TRUE, "\n"},
    };
    // The expected tail is computed once. Each iteration sets the same last error, so every
    // exception should carry this same text.
    const CString errorText = FormatErrorCodeText(ERROR_SHARING_VIOLATION);
    for (const Case& c : cases) {
        SetLastError(ERROR_SHARING_VIOLATION);
        try {
            ThrowWin32Exception(c.context, c.lineBreak);
            FAIL() << "no exception";
        } catch (CException& e) {
            ASSERT_TRUE(e.IsKindOf(RUNTIME_CLASS(CWin32Exception)));
            ASSERT_TRUE(e.IsKindOf(RUNTIME_CLASS(CStringException)));
            auto& win32 = static_cast<CWin32Exception&>(e);
            EXPECT_EQ(win32.GetErrorCode(), DWORD(ERROR_SHARING_VIOLATION));
            // An empty or null context gets no separator unless lineBreak is set. A non-empty
            // context is followed by two spaces, or by a newline when lineBreak is set.
            EXPECT_EQ(e.GetErrorText(), CString(c.context) + c.separator + errorText) << c.context;
        }
        EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    }
}

TEST(Exceptions, Win32ExceptionTakesTheCodeBeforeFormatting)
{
    // A bundle whose error template does not fit its inserts: formatting it traces and
    // refuses, and must neither change the code nor lose it.
    CBundleStrings bundle({{IDS_QM_LAST_ERROR, "%1 %3"}});
    // The template uses %3 with only two inserts, so formatting is refused and yields the empty
    // text. The message is then "ctx" plus the two-space separator, and the code was already
    // taken.
    SetLastError(ERROR_DISK_FULL);
    CWin32Exception e("ctx", FALSE);
    EXPECT_EQ(e.GetErrorCode(), DWORD(ERROR_DISK_FULL));
    EXPECT_EQ(e.GetErrorText(), "ctx  ");
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DISK_FULL));
}

// The forms that take a code: the code given, not the last error, which stays as it was; the
// flag and the code are told apart by type (a code as an ERROR_ constant or a DWORD).
TEST(Exceptions, Win32ExceptionWithAGivenCode)
{
    SetLastError(ERROR_SHARING_VIOLATION);
    const DWORD code = ERROR_PATH_NOT_FOUND;
    const CWin32Exception made[] = {CWin32Exception("ctx", ERROR_ACCESS_DENIED), CWin32Exception("ctx", code),
                                    CWin32Exception("ctx", code, TRUE), CWin32Exception("ctx", TRUE)};
    EXPECT_EQ(made[0].GetErrorCode(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_EQ(made[0].GetErrorText(), "ctx  " + FormatErrorCodeText(ERROR_ACCESS_DENIED));
    EXPECT_EQ(made[1].GetErrorCode(), DWORD(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(made[2].GetErrorText(), "ctx\n" + FormatErrorCodeText(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(made[3].GetErrorCode(), DWORD(ERROR_SHARING_VIOLATION)) << "TRUE is the flag, not code 1";
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    // FormatResourceMessage forwards to FormatResourceString, so a missing identifier gives the
    // empty text here too.
    EXPECT_EQ(FormatResourceMessage(64999, 1), "");
}

TEST(Exceptions, GetErrorMessageCutsAndTerminates)
{
    CStringException e("h\xC3\xA9llo world");
    struct Case
    {
        UINT size;
        const char* expected;
    };
    // Sizes count bytes including the zero. Size 5 holds "h", the two-byte é and "l". Size 3 could
    // hold "h" and only half of é, so the text stops at "h". Size 1 holds only the zero.
    const Case cases[] = {{64, "h\xC3\xA9llo world"}, {5, "h\xC3\xA9l"}, {3, "h"}, {2, "h"}, {1, ""}};
    for (const Case& c : cases) {
        char buffer[80];
        memset(buffer, 'Z', sizeof buffer);
        UINT help = 77;
        EXPECT_TRUE(e.GetErrorMessage(buffer, c.size, &help));
        EXPECT_STREQ(buffer, c.expected) << c.size;
        EXPECT_EQ(help, 77u);           // not touched
        EXPECT_EQ(buffer[c.size], 'Z'); // nothing written past the size
    }
    // A null buffer is accepted and still reports TRUE.
    EXPECT_TRUE(e.GetErrorMessage(nullptr, 10));
}

TEST(Exceptions, StringAndComErrors)
{
    try {
        ThrowStringException("plain text");
    } catch (CException& e) {
        EXPECT_TRUE(e.IsKindOf(RUNTIME_CLASS(CStringException)));
        EXPECT_FALSE(e.IsKindOf(RUNTIME_CLASS(CWin32Exception)));
        EXPECT_EQ(e.GetErrorText(), "plain text");
    }
    try {
        ThrowComError(E_FAIL);
    } catch (CStringException& e) {
        std::string text = e.GetErrorText().Str();
        // Without a string identifier, the text starts with "Error: " and ends with the HRESULT as
        // "(0x80004005)", which is 12 characters.
        EXPECT_EQ(text.rfind("Error: ", 0), 0u) << text;
        ASSERT_GE(text.size(), 12u);
        EXPECT_EQ(text.substr(text.size() - 12), "(0x80004005)");
    }
    CBundleStrings bundle({{2000, "Saving failed:"}});
    try {
        // With identifier 2000, the text is the bundle's string, a space, the system text and the
        // hexadecimal code in parentheses.
        ThrowComError(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), 2000);
    } catch (CStringException& e) {
        EXPECT_EQ(e.GetErrorText(),
                  "Saving failed: " + GetSystemMessageText(ERROR_ACCESS_DENIED) + " (0x80070005)");
    }
}

TEST(Exceptions, ResourceExceptionNamesTheSourceFile)
{
    try {
        // The text must name the file and the line but drop the directory part of the path.
        ThrowQMResourceException("/build/src/viewer/formload.cpp", 321);
    } catch (CException& e) {
        ASSERT_TRUE(e.IsKindOf(RUNTIME_CLASS(CQMResourceException)));
        std::string text = e.GetErrorText().Str();
        EXPECT_NE(text.find("formload.cpp"), std::string::npos) << text;
        EXPECT_NE(text.find("321"), std::string::npos) << text;
        EXPECT_EQ(text.find("/build"), std::string::npos) << text;
        EXPECT_NE(text.find(MakeResourceString(AFX_IDS_RESOURCE_EXCEPTION).Str()), std::string::npos) << text;
        char buffer[16];
        EXPECT_TRUE(e.GetErrorMessage(buffer, sizeof buffer));
        // The 16-byte buffer holds the first 15 characters of the text plus its zero.
        EXPECT_EQ(std::string(buffer), text.substr(0, 15));
    }
}

TEST(Exceptions, ChangeVariantType)
{
    VARIANT value;
    VariantInit(&value);
    V_VT(&value) = VT_I4;
    V_I4(&value) = 70000;
    EXPECT_TRUE(ChangeVariantType(value, VT_R8));
    EXPECT_EQ(V_VT(&value), VT_R8);
    EXPECT_EQ(V_R8(&value), 70000.0);
    // 70000 is outside the VT_I2 range, so the call reports false and the value keeps its VT_R8
    // form.
    EXPECT_FALSE(ChangeVariantType(value, VT_I2)); // overflow
    EXPECT_EQ(V_VT(&value), VT_R8);                // left as it was
    V_VT(&value) = VT_NULL;
    // A VT_NULL value cannot become VT_I4, and that mismatch is also reported as false.
    EXPECT_FALSE(ChangeVariantType(value, VT_I4)); // type mismatch
    V_VT(&value) = VT_I4;
    V_I4(&value) = 1;
    // Another failure is not a plain "does not fit": it throws.
    EXPECT_THROW(ChangeVariantType(value, VARTYPE(0x0FFF)), CStringException);
    VariantClear(&value);
}
