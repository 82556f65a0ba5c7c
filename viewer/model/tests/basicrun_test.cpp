// Property values and event scripts: their record in every version, binding, evaluation by
// kind, running, and the checks on what a stored script may put into a procedure heading.
#include "recordbuilder.h"
#include "teststrings.h"

#include "model/basicrun.h"
#include "model/standin/standin.h"

#include "com/bstr.h"

#include <clocale>
#include <cmath>

namespace {

// A slot holding a script.
struct CScript : CBasicRun
{
    // Built with its text already set, so a test can bind and run it without further setup.
    explicit CScript(const char* text) { SetScriptText(text); }
};

struct RecordCase
{
    const char* name;
    Bytes bytes;
    LONG kind;
    const char* text;
    // 1 when the record carries a caption and a declaration. The "version 2, declared" case shows
    // both strings are read only then.
    LONG declared;
    const char* caption;
    const char* declaration;
};

TEST(BasicRunRecord, EveryVersionLoads)
{
    // Every case but the legacy one starts with a version tag. From version 1 a word follows the
    // declared flag, and from version 2 the record ends with the 0xA5A5A5A5 marker. The legacy
    // record has only a kind and a text.
    const RecordCase cases[] = {
        {"legacy: kind and text only", CRecordBuilder().Dword(0).String("12.7"), 0, "12.7", 0, "", ""},
        {"version 0", CRecordBuilder().Tag(0).Dword(DWORD(-1)).String("x = 1").Int(0), -1, "x = 1", 0, "",
         ""},
        {"version 1 with its filler", CRecordBuilder().Tag(1).Dword(DWORD(-1)).String("a").Int(0).Word(0), -1,
         "a", 0, "", ""},
        {"version 2", CRecordBuilder().Tag(2).Dword(0x1234).String("-").Int(0).Word(0).Dword(0xA5A5A5A5),
         0x1234, "-", 0, "", ""},
        {"version 2, declared",
         CRecordBuilder()
             .Tag(2)
             .Dword(DWORD(-1))
             .String("s")
             .Int(1)
             .String("Change")
             .String("(ByVal v As Long)")
             .Word(0)
             .Dword(0xA5A5A5A5),
         -1, "s", 1, "Change", "(ByVal v As Long)"},
        // A newer writer's fields before the marker are skipped, whatever they hold.
        {"version 3 with more before the marker",
         CRecordBuilder()
             .Tag(3)
             .Dword(DWORD(-1))
             .String("t")
             .Int(0)
             .Word(0)
             .Byte(0xA5)
             .Byte(0xA5)
             .Byte(0xA5)
             .Byte(7)
             .Dword(0xA5A5A5A5),
         -1, "t", 0, "", ""},
        {"a wide text", CRecordBuilder().Tag(2).Dword(0).String("").Int(0).Word(0).Dword(0xA5A5A5A5), 0, "",
         0, "", ""},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        CBasicRun run;
        // Stale values are planted so that a loader leaving fields untouched fails. Each version
        // must set the declared flag, caption and declaration, even when its bytes do not hold
        // them.
        run.m_declared = 7;
        run.m_caption = "stale";
        LoadRecord(c.bytes, run);
        EXPECT_EQ(run.m_kind, c.kind);
        EXPECT_EQ(run.m_text, c.text);
        EXPECT_EQ(run.m_declared, c.declared);
        EXPECT_EQ(run.m_caption, c.caption);
        EXPECT_EQ(run.m_declaration, c.declaration);
        ExpectCutsEndInEndOfFile(c.bytes, RecordLoader(run));
        ExpectStoredFormIsStable(run);
    }
}

TEST(BasicRunRecord, VersionTwoStoresAsTheTableSays)
{
    // SetScriptText makes the slot a script, which stores its kind as 0xFFFFFFFF.
    CBasicRun run;
    run.SetScriptText("Beep");
    run.m_declared = 1;
    run.m_caption = "Click";
    run.m_declaration = "()";
    // Storing writes version 2 in this order: kind, text, declared flag, the two strings (present
    // because declared is 1), a zero word and the end marker.
    const Bytes expected = CRecordBuilder()
                               .Tag(2)
                               .Dword(0xFFFFFFFF)
                               .String("Beep")
                               .Int(1)
                               .String("Click")
                               .String("()")
                               .Word(0)
                               .Dword(0xA5A5A5A5);
    EXPECT_EQ(Hex(StoreRecord(run)), Hex(expected));
}

TEST(BasicRunRecord, MissingEndMarkerReadsToTheEndAndFails)
{
    CBasicRun run;
    // The fourth marker byte is zero, so 0xA5A5A5A5 never appears. The reader searches on and
    // meets the end of the data.
    const Bytes bytes =
        CRecordBuilder().Tag(2).Dword(0).String("1").Int(0).Word(0).Raw({0xA5, 0xA5, 0xA5, 0x00, 0xA5, 0xA5});
    EXPECT_EQ(LoadCause(bytes, RecordLoader(run)), CArchiveException::endOfFile);
    // This text is stored as UTF-16, and the slot is expected to hold the same characters as UTF-8
    // bytes.
    const Bytes wide =
        CRecordBuilder().Tag(2).Dword(0).WideString(u"\u00e9t\u00e9").Int(0).Word(0).Dword(0xA5A5A5A5);
    LoadRecord(wide, run);
    EXPECT_EQ(run.m_text, "\xC3\xA9t\xC3\xA9");
}

TEST(BasicRunValues, ConstantsParseWhenSetLoadedOrBound)
{
    // For a constant, the double is parsed from the leading number and the long from the leading
    // integer digits. For example, "-3.5e2" gives -350.0 but -3, "  42x" gives 42 after the
    // blanks, "abc" gives 0, and eleven nines clamp the long to 2147483647.
    const struct
    {
        const char* text;
        double value;
        LONG number;
    } cases[] = {
        {"12.7", 12.7, 12},
        {"-3.5e2", -350.0, -3},
        {"abc", 0.0, 0},
        {"  42x", 42.0, 42},
        {"99999999999", 99999999999.0, 2147483647},
    };
    for (const auto& c : cases) {
        CBasicRun run;
        run.SetText(BASICRUN_CONSTANT, c.text);
        EXPECT_EQ(run.GetDouble(nullptr), c.value) << c.text;
        EXPECT_EQ(run.GetLong(nullptr), c.number) << c.text;
        // The text of a constant comes back as stored; the format passed is not applied to it.
        EXPECT_EQ(run.GetText("%d", nullptr), c.text);
    }
    CBasicRun none;
    none.SetText(BASICRUN_CONSTANT, nullptr);
    // A null text stores the constant "0.0" rather than an empty one.
    EXPECT_EQ(none.m_text, "0.0");
    CBasicRun loaded;
    // A legacy record of kind 0 loads as a constant, and its number is ready at once: "7.5" gives
    // 7.
    LoadRecord(CRecordBuilder().Dword(0).String("7.5"), loaded);
    EXPECT_EQ(loaded.GetLong(nullptr), 7);
}

TEST(BasicRunValues, ConstantsReadAPointWhateverTheLocale)
{
    const char* saved = setlocale(LC_NUMERIC, nullptr);
    const std::string restore = saved ? saved : "C";
    // Two spellings are tried because locale names differ between systems. Without either, the
    // test is skipped.
    if (setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr && setlocale(LC_NUMERIC, "de_DE.utf8") == nullptr) {
        GTEST_SKIP() << "no locale with a decimal comma on this machine";
    }
    CBasicRun run;
    run.SetText(BASICRUN_CONSTANT, "12.7");
    const double value = run.GetDouble(nullptr);
    // The locale is restored before the expectation, so a failure does not leave later tests in
    // the comma locale. With a parser that followed the locale, "12.7" would read as 12.
    setlocale(LC_NUMERIC, restore.c_str());
    EXPECT_EQ(value, 12.7);
}

class BasicRunBinding : public ::testing::Test
{
protected:
    BasicRunBinding()
    {
        UseTestStrings();
        owner.m_name = "Button1";
        owner.SetOwner(&view);
    }

    // Builds a variant of the given type from a number, or from the text for VT_BSTR. Other types
    // carry no value. The BSTR is allocated here, so whoever holds the variant must clear it.
    static VARIANT Result(VARTYPE type, double number, const char16_t* text = nullptr)
    {
        VARIANT v;
        VariantInit(&v);
        v.vt = type;
        switch (type) {
        case VT_I2:
            v.iVal = SHORT(number);
            break;
        case VT_BOOL:
            v.boolVal = number != 0 ? VARIANT_TRUE : VARIANT_FALSE;
            break;
        case VT_I4:
            v.lVal = LONG(number);
            break;
        case VT_R4:
            v.fltVal = float(number);
            break;
        case VT_R8:
            v.dblVal = number;
            break;
        case VT_BSTR:
            v.bstrVal = SysAllocString(text);
            break;
        default:
            break;
        }
        return v;
    }

    CCallLog log;
    CStandInRuntime runtime{log};
    CStandInServer server{log};
    CStandInView view{log, &server};
    CHyperBaseOb owner;
};

TEST_F(BasicRunBinding, ScriptResultsByType)
{
    const struct
    {
        const char* name;
        VARIANT result;
        LONG number;
        double value;
        const char* text;
    } cases[] = {
        {"Integer", Result(VT_I2, -7), -7, -7.0, "-7"},
        {"Long", Result(VT_I4, 70000), 70000, 70000.0, "70000"},
        {"Boolean true", Result(VT_BOOL, 1), -1, -1.0, "-1"},
        {"Double rounds half up", Result(VT_R8, 2.5), 3, 2.5, "2.5"},
        {"negative half rounds up too", Result(VT_R8, -2.5), -2, -2.5, "-2.5"},
        {"Single", Result(VT_R4, 1.25), 1, 1.25, "1.25"},
        {"Double beyond a long", Result(VT_R8, 1e12), 2147483647, 1e12, "1e+12"},
        {"String of a number", Result(VT_BSTR, 0, u"123"), 123, 123.0, "123"},
        {"Empty", Result(VT_EMPTY, 0), 0, 0.0, ""},
        {"Null", Result(VT_NULL, 0), 0, 0.0, ""},
    };
    CScript run("Retn = Level");
    // The procedure name joins the owner's name and the event's caption: Button1 and Enable give
    // Button1_Enable.
    run.Bind(&owner, IDS_SCRIPT_ENABLE, 0);
    ASSERT_EQ(run.m_procedureName, "Button1_Enable");
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        runtime.SetResult("Button1_Enable", c.result);
        VariantClear(&c.result);
        EXPECT_EQ(run.GetLong(nullptr), c.number);
        EXPECT_EQ(run.GetDouble(nullptr), c.value);
        EXPECT_EQ(run.GetText("%5.1f", nullptr), c.text);
    }
    EXPECT_FALSE(log.Matching("FormatDoubleValue %5.1f").empty()) << "the format goes to the runtime";
}

TEST_F(BasicRunBinding, LongTextResultsAreCutTo240Bytes)
{
    // 239 one-byte letters and two two-byte characters make 243 UTF-8 bytes. A cut at 240 would
    // split the first of the pair, so the whole character goes, leaving 239 bytes of letters.
    std::u16string text(239, u'a');
    text += u"\u00e9\u00e9";
    VARIANT v = Result(VT_BSTR, 0, text.c_str());
    CScript run("Retn = s");
    run.Bind(&owner, IDS_SCRIPT_ENABLE, 0);
    runtime.SetResult(run.m_procedureName, v);
    VariantClear(&v);
    EXPECT_EQ(run.GetText("", nullptr), CString(std::string(239, 'a')));
}

TEST_F(BasicRunBinding, ScriptErrorsAndMissingContextsSurfaceAsTheRunViewExpects)
{
    // A script failure is expected to throw CNotSupportedException from both Run and a value read.
    // RunScript catches it, returns FALSE and closes the form once. The server's lock depth
    // returning to 0 shows any lock taken is released on that path.
    CScript run("x = 1");
    run.Bind(&owner, IDS_SCRIPT_CLICK, 0);
    runtime.SetFailure("Button1_Click");
    EXPECT_THROW(run.Run(nullptr), CNotSupportedException);
    EXPECT_THROW(run.GetLong(nullptr), CNotSupportedException);
    EXPECT_EQ(view.RunScript(&run, nullptr), FALSE) << "the view catches it and ends the form";
    EXPECT_EQ(log.Matching("CloseForm").size(), 1u);
    EXPECT_EQ(server.m_lockDepth, 0);

    // Without a script context the value is empty and nothing is invoked.
    view.m_hasScriptContext = FALSE;
    log.Clear();
    VARIANT v = run.Evaluate(nullptr);
    EXPECT_EQ(v.vt, VT_EMPTY);
    EXPECT_TRUE(log.Matching("VbsInvoke").empty());
}

TEST_F(BasicRunBinding, CommentOnlyScriptsAreEmpty)
{
    // Blanks, tabs, line ends and comment lines alone count as empty. Binding then names no
    // procedure, Run reports success, and Evaluate gives an empty value without invoking anything.
    // One statement after a comment is enough to make the script non-empty.
    CScript run("  ' nothing here\r\n\t' nor here\r\n");
    EXPECT_TRUE(run.IsEmpty());
    run.Bind(&owner, IDS_SCRIPT_CLICK, 0);
    EXPECT_TRUE(run.m_procedureName.IsEmpty());
    EXPECT_TRUE(run.Run(nullptr));
    VARIANT v = run.Evaluate(nullptr);
    EXPECT_EQ(v.vt, VT_EMPTY);
    EXPECT_TRUE(log.Matching("VbsInvoke").empty());
    EXPECT_FALSE(CScript("' comment\r\nBeep").IsEmpty());
}

TEST_F(BasicRunBinding, RunPassesTheArgumentsAndRunsCommands)
{
    CScript click("Beep");
    click.Bind(&owner, IDS_SCRIPT_MOUSEDOWN, 0);
    EXPECT_EQ(click.m_procedureName, "Button1_MouseDown");
    DISPPARAMS* args = view.MakeMouseEventArgs(nullptr, 10, 20, 1, 0);
    EXPECT_TRUE(click.Run(args));
    FreeEventArgs(args);
    // The 4 in the log matches the four mouse arguments built above: button, shift, x and y.
    EXPECT_EQ(log.Matching("VbsInvoke"), (std::vector<std::string>{"VbsInvoke Button1_MouseDown 4"}));

    CBasicRun print;
    // 0xFFFE0000 in the high bits marks a command kind, with the command's id in the low bits.
    // Running it asks the server to run command 26657 for Button1 rather than invoking a script.
    print.SetText(LONG(0xFFFE0000u | 26657), nullptr);
    EXPECT_FALSE(print.IsEmpty());
    print.Bind(&owner, IDS_SCRIPT_CLICK, 0);
    EXPECT_EQ(print.m_variable, nullptr) << "a command names no variable";
    EXPECT_TRUE(print.Run(nullptr));
    EXPECT_EQ(log.Matching("RunCommand"), (std::vector<std::string>{"RunCommand 26657 Button1"}));

    CBasicRun noCommand;
    // A command kind with id 0 counts as empty. Running it sends nothing, so the log still holds
    // only the earlier command.
    noCommand.SetText(LONG(0xFFFE0000u), nullptr);
    EXPECT_TRUE(noCommand.IsEmpty());
    noCommand.Bind(&owner, IDS_SCRIPT_CLICK, 0);
    noCommand.Run(nullptr);
    EXPECT_EQ(log.Matching("RunCommand").size(), 1u);
}

TEST_F(BasicRunBinding, VariableSlotsReadTheirVariableAndNegateOnMinus)
{
    server.Add(12, VARTYPE_LONG)->SetLong(-2147483647 - 1);
    server.Add(13, VARTYPE_DWORD)->SetDword(0xFFFFFFFE);
    server.Add(14, VARTYPE_BOOL)->SetBool(TRUE);
    server.Add(15, VARTYPE_DOUBLE)->SetDouble(2.75);
    server.Add(0x8005, VARTYPE_LONG)->SetLong(9);
    // The relative case below needs this base of 0x8000.
    view.GetFrameOb()->SetVariableBase(0x8000);
    const struct
    {
        LONG kind;
        const char* text;
        LONG number;
        double value;
    } cases[] = {
        {12, "$", -2147483647 - 1, -2147483648.0},
        {12, "-", -2147483647 - 1, 2147483648.0}, // negated without overflow
        {13, "$", -2, 4294967294.0},
        {13, "-$", 2, -4294967294.0},
        {14, "$", 1, 1.0},
        {15, "$", 0, 2.75}, // no integer getter for a double
        {15, "-", 0, -2.75},
        {0xFF05, "$", 9, 9.0}, // relative to the frame's base
        {99, "$", 0, 0.0},     // no such variable
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        CBasicRun run;
        run.SetText(c.kind, c.text);
        run.Bind(&owner, IDS_SCRIPT_VISIBLE, 0);
        EXPECT_EQ(run.GetLong(nullptr), c.number);
        EXPECT_EQ(run.GetDouble(nullptr), c.value);
    }
    CBasicRun formatted;
    // With a format, a variable's text comes from the variable itself rather than from the slot's
    // own conversion.
    formatted.SetText(15, "$");
    formatted.Bind(&owner, IDS_SCRIPT_VISIBLE, 0);
    EXPECT_EQ(formatted.GetText("%.1f", nullptr), "2.75");
    EXPECT_FALSE(log.Matching("GetText 15 %.1f").empty()) << "the variable formats itself";
    // Reset drops both the bound variable and the owner, so the slot must be bound again before it
    // is used.
    formatted.Reset();
    EXPECT_EQ(formatted.m_variable, nullptr);
    EXPECT_EQ(formatted.m_owner, nullptr);
}

TEST_F(BasicRunBinding, CaptionsAndDeclarations)
{
    CScript plain("x");
    const struct
    {
        UINT id;
        const char* caption;
    } captions[] = {{IDS_SCRIPT_CLICK, "Click"},
                    {0, ""},
                    {UINT(-1), ""},
                    {UINT(-2), ""},
                    {IDS_CONTROL_EVENT_FIRST, "??"}};
    for (const auto& c : captions)
        EXPECT_EQ(plain.GetCaption(c.id), c.caption) << c.id;

    CScript event("x");
    event.m_declared = 1;
    event.m_caption = "Change";
    event.m_declaration = "(ByVal Index As Long, ByVal Value As Variant, Cancel)";
    // With a declared caption, a control event id prefixes "Ctl_" to it. ByVal and the As types
    // are removed from the declaration, leaving only the argument names.
    EXPECT_EQ(event.GetCaption(IDS_CONTROL_EVENT_FIRST + 3), "Ctl_Change");
    EXPECT_EQ(event.GetCaption(IDS_SCRIPT_CLICK), "Click") << "outside the event ids the string";
    EXPECT_EQ(event.GetDeclaration(IDS_CONTROL_EVENT_FIRST + 3), "(Index, Value, Cancel)");
    // The procedure name is built from the same caption: Button1 joined to Ctl_Change.
    event.Bind(&owner, IDS_CONTROL_EVENT_FIRST + 3, 0);
    EXPECT_EQ(event.m_procedureName, "Button1_Ctl_Change");

    // "*" takes the declaration from the string after the caption's.
    event.m_declaration = "*";
    EXPECT_EQ(event.GetDeclaration(IDS_SCRIPT_MOUSEDOWN), "(Button, Shift, X, Y)");
    EXPECT_EQ(event.GetDeclaration(IDS_SCRIPT_CLICK), "") << "string 27258 is missing";
    event.m_declaration = "";
    EXPECT_EQ(event.GetDeclaration(IDS_SCRIPT_CLICK), "");
}

// A stored heading runs only when the caption is a name that does not start with a digit and the
// declaration is empty or one closed list of arguments. Anything else makes IsEmpty true, so Run
// invokes nothing.
TEST_F(BasicRunBinding, StoredHeadingsThatAreNotANameAndAnArgumentListNeverRun)
{
    const struct
    {
        const char* name;
        const char* caption;
        const char* declaration;
        BOOL safe;
    } cases[] = {
        {"plain", "Click", "(ByVal X As Single, ByRef Y)", TRUE},
        {"array argument", "Click", "(Values())", TRUE},
        {"no arguments", "Click", "", TRUE},
        {"empty parentheses", "Click", "( )", TRUE},
        {"code after the list", "Click", "(X)\r\nMsgBox 1\r\nSub Y(", FALSE},
        {"statement in the list", "Click", "(X): Beep: Dim Z(", FALSE},
        {"comment in the list", "Click", "(X) ' hidden", FALSE},
        {"unclosed list", "Click", "(X", FALSE},
        {"no parentheses", "Click", "X, Y", FALSE},
        {"keyword without a name", "Click", "(ByVal)", FALSE},
        {"caption with a blank", "Do It", "(X)", FALSE},
        {"caption that breaks the line", "Click()\r\nBeep\r\nSub Z", "", FALSE},
        {"caption starting with a digit", "1Click", "", FALSE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CScript event("Beep");
        event.m_declared = 1;
        event.m_caption = c.caption;
        event.m_declaration = c.declaration;
        EXPECT_EQ(event.IsEmpty(), !c.safe);
        log.Clear();
        // The first control event id makes Bind use the stored caption and declaration.
        event.Bind(&owner, IDS_CONTROL_EVENT_FIRST, 0);
        event.Run(nullptr);
        EXPECT_EQ(log.Matching("VbsInvoke").size(), c.safe ? 1u : 0u);
        if (!c.safe) {
            const CString heading =
                event.GetCaption(IDS_CONTROL_EVENT_FIRST) + event.GetDeclaration(IDS_CONTROL_EVENT_FIRST);
            // Even a rejected heading must hold no line break or colon, so it can never add a
            // statement to a script.
            EXPECT_EQ(heading.Find('\n'), -1);
            EXPECT_EQ(heading.Find(':'), -1);
        }
    }
}

TEST_F(BasicRunBinding, LongStoredDeclarationsAreReadInOnePass)
{
    // A declaration of a megabyte from a file: every keyword goes, in time proportional to its
    // length (a search from the start after each removal would not finish).
    std::string declaration;
    // 150000 repeats of "ByVal " make 900000 bytes ahead of the list.
    for (int i = 0; i < 150000; ++i)
        declaration += "ByVal ";
    CScript event("Beep");
    event.m_declared = 1;
    event.m_caption = "Click";
    event.m_declaration = CString(declaration + "(X As Single)");
    EXPECT_FALSE(event.IsEmpty());
    // Every keyword and the As type are removed, leaving "(X)".
    EXPECT_EQ(event.GetDeclaration(IDS_CONTROL_EVENT_FIRST), "(X)");
    // Text after the list still makes the heading unsafe, however long the part before it is.
    event.m_declaration = CString(declaration + "(X) Beep");
    EXPECT_TRUE(event.IsEmpty());
}

TEST_F(BasicRunBinding, DisplayTextByKind)
{
    // Commands and variables are shown by the names the server registers for them.
    server.m_commandNames[26669] = "Replay";
    server.m_variableNames[12] = "Level";
    const struct
    {
        LONG kind;
        const char* text;
        const char* shown;
    } cases[] = {
        {BASICRUN_SCRIPT, "Beep", "Beep"},
        {BASICRUN_SCRIPT, "", "<none>"},
        {BASICRUN_CONSTANT, "1", "1"},
        {LONG(0xFFFE0000u | 26669), "", "Replay"},
        {LONG(0xFFFE0000u | 26657), "", "Print"}, // no registered name: the string of the id
        {LONG(0xFFFE0000u | 30500), "", "<none>"},
        {12, "$", "Level"},
        {13, "$", "<none>"},
        {BASICRUN_NONE, "", "<none>"},
    };
    for (const auto& c : cases) {
        CBasicRun run;
        run.SetText(c.kind, c.text);
        EXPECT_EQ(run.GetDisplayText(&view), c.shown) << c.kind;
    }
}

TEST(BasicRunCopies, CopyAndCompareCoverThePersistedFields)
{
    CBasicRun a;
    a.SetScriptText("x");
    a.m_declared = 1;
    a.m_caption = "Change";
    a.m_declaration = "(v)";
    CBasicRun b;
    // Copying carries the declared flag, caption and declaration. Changing only the declaration
    // afterwards is enough to make the two differ.
    b.CopyFrom(a);
    EXPECT_TRUE(b.IsEqual(a));
    EXPECT_FALSE(b.IsDifferent(a));
    b.m_declaration = "(w)";
    EXPECT_TRUE(b.IsDifferent(a));

    CBasicArray array;
    array.Add(new CBasicRun);
    array.Add(new CBasicRun);
    // RemoveAll leaves the array empty; the slot added after it is freed along with the array.
    array.RemoveAll();
    EXPECT_EQ(array.GetSize(), 0);
    array.Add(new CBasicRun); // deleted with the array
}

} // namespace
