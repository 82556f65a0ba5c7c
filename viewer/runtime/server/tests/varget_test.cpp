// The variable family: text forms, parsing, copies, ages, recorded doubles and automation.
#include "testserver.h"

#include "server/valueformat.h"

#include "com/bstr.h"
#include "com/variant.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Fixture giving each test a CTestServer, whose clock stays 0 unless a test moves it, and the
// installed resource strings.
class VariableTest : public ::testing::Test
{
protected:
    void SetUp() override { InstallServerStrings(); }

    CTestServer m_server;
};

std::string Text(IVarGet& variable, const char* format)
{
    // The text is preloaded with a marker, so a GetText that writes nothing shows as
    // "(unchanged)".
    CString text = "(unchanged)";
    variable.GetText(text, format);
    return text.GetString();
}

// Permission or record callback whose answer of 1 grants the request.
int AlwaysAllowed(IHyperServer*)
{
    return 1;
}

// Callback whose answer of 0 refuses the request.
int AlwaysZero(IHyperServer*)
{
    return 0;
}

// ---- Text forms

struct FormatCase
{
    const char* what;
    // Builds the case's variable and registers it on the server it is given, so each variable is
    // created inside that case's own server.
    std::function<IVarGet*(CHyperServer&)> make;
    const char* format;
    std::string expected;
};

TEST_F(VariableTest, FormatValueOfEveryClassAndFormat)
{
    // Each factory returns a closure, so construction waits until the loop supplies a fresh
    // server.
    const auto longOf = [](LONG value) {
        return [value](CHyperServer& server) {
            auto* variable = AddTo<CVarLong>(server, 10);
            variable->SetLong(value);
            return static_cast<IVarGet*>(variable);
        };
    };
    const auto doubleOf = [](double value, double scale) {
        return [value, scale](CHyperServer& server) {
            auto* variable = AddTo<CVarDouble>(server, 11);
            variable->SetGUIScale(scale);
            variable->SetDouble(value);
            return static_cast<IVarGet*>(variable);
        };
    };
    const auto stringOf = [](const char* value) {
        return [value](CHyperServer& server) {
            auto* variable = AddTo<CVarString>(server, 12);
            variable->SetString(value);
            return static_cast<IVarGet*>(variable);
        };
    };
    const auto boolOf = [](BOOL value) {
        return [value](CHyperServer& server) {
            auto* variable = AddTo<CVarBool>(server, 13);
            variable->SetBool(value);
            return static_cast<IVarGet*>(variable);
        };
    };
    const auto dwordOf = [](DWORD value) {
        return [value](CHyperServer& server) {
            auto* variable = AddTo<CVarDword>(server, 14);
            variable->SetDword(value);
            return static_cast<IVarGet*>(variable);
        };
    };
    // Created by type and registered but never set, so its text is the "---" string from the
    // fixture.
    const auto unset = [](int type) {
        return [type](CHyperServer& server) {
            IVarGet* variable = server.CreateVariable(type);
            server.AddVariable(variable, 15, 0, LONGLONG(-1), nullptr);
            return variable;
        };
    };
    // Takes an already built read-only object and registers it under id 16.
    const auto readOnly = [](CVarGet* variable) {
        return [variable](CHyperServer& server) {
            server.AddVariable(variable, 16, 0, LONGLONG(-1), nullptr);
            return static_cast<IVarGet*>(variable);
        };
    };
    // With a 20-digit width the result is 240 characters: these 235 blanks plus "   42". The
    // overlong precision case gives "0.5" and 239 blanks, 242 in all.
    const std::string wide(235, ' ');
    // Cases to trace: "$" shows a nonzero value as "On" and zero as "Off", padded to any width.
    // ".3" zero-pads a long ("007"). A format with a conversion letter or '%' directive is
    // refused, and the plain text is used. "8.2" on 12.5 gives "   12.5 ", a blank in place of the
    // trailing zero, while "8.02" keeps "12.50". GUI scale 100 shows 0.5 as 50.0. A string
    // precision of .2 counts multi-byte characters as one each. Never-set values pad "---" to the
    // width.
    const FormatCase cases[] = {
        {"long plain", longOf(42), "", "42"},
        {"long width", longOf(42), "5", "   42"},
        {"long left", longOf(42), "-5", "42   "},
        {"long zeros", longOf(-42), "05", "-0042"},
        {"long sign", longOf(42), "+", "+42"},
        {"long precision", longOf(7), ".3", "007"},
        {"long state on", longOf(-3), "$", "On"},
        {"long state off", longOf(0), "4$", " Off"},
        {"long state left", longOf(9), "-4$", "On  "},
        {"long refused conversion", longOf(42), "s", "42"},
        {"long refused directive", longOf(42), "%n%s%s", "42"},
        {"long refused state", longOf(1), "%s$", "On"},
        {"long overlong width", longOf(42), "99999999999999999999", wide + "   42"},
        {"dword high", dwordOf(0xFFFFFFFFu), "", "4294967295"},
        {"dword width", dwordOf(7), "3", "  7"},
        {"dword state", dwordOf(2), "$", "On"},
        {"bool true", boolOf(TRUE), "", "1"},
        {"bool width", boolOf(FALSE), "3", "  0"},
        {"bool state", boolOf(TRUE), "3$", " On"},
        {"double plain", doubleOf(12.5, 1), "", "12.5"},
        {"double whole", doubleOf(3, 1), "", "3.0"},
        {"double trimmed to blanks", doubleOf(12.5, 1), "8.2", "   12.5 "},
        {"double small fraction kept", doubleOf(12.5, 1), "8.02", "   12.50"},
        {"double gui scale", doubleOf(0.5, 100), "6.1", "  50.0"},
        {"double refused", doubleOf(12.5, 1), "8.2f", "12.5"},
        {"double refused state", doubleOf(1, 1), "$", "1.0"},
        {"double overlong precision", doubleOf(0.5, 1), ".9999", "0.5" + std::string(239, ' ')},
        {"string plain", stringOf("abc"), "", "abc"},
        {"string width", stringOf("abc"), "5", "  abc"},
        {"string left", stringOf("abc"), "-5", "abc  "},
        {"string precision", stringOf("abcdef"), ".2", "ab"},
        {"string precision keeps characters whole", stringOf("\xC3\xA9t\xC3\xA9"), ".2", "\xC3\xA9t"},
        {"string refused", stringOf("abc"), "s%n", "abc"},
        {"never set long", unset(VARTYPE_LONG), "8", "     ---"},
        {"never set long left", unset(VARTYPE_LONG), "-8.2", "---     "},
        {"never set double", unset(VARTYPE_DOUBLE), "6.1", "   ---"},
        {"never set string", unset(VARTYPE_STRING), "", "---"},
        {"never set bool state", unset(VARTYPE_BOOL), "5$", "  ---"},
        {"never set refused", unset(VARTYPE_LONG), "4%n", " ---"},
        {"read-only long", readOnly(new CGetLong), "3", "  0"},
        {"read-only bool state", readOnly(new CGetBool), "$", "Off"},
        {"read-only double", readOnly(new CGetDouble), "", "0.0"},
        {"read-only string", readOnly(new CGetString), "4", "    "},
        {"read-only base", readOnly(new CVarGet), "5", "(unchanged)"},
    };
    // Every case builds its variable on a new server, so the repeated ids do not meet.
    for (const FormatCase& c : cases) {
        CTestServer server;
        IVarGet* variable = c.make(server);
        EXPECT_EQ(Text(*variable, c.format), c.expected) << c.what;
    }
}

TEST_F(VariableTest, BinaryIsHexadecimalWhateverTheFormat)
{
    auto* variable = AddTo<CVarBinary>(m_server, 20);
    const BYTE bytes[] = {0xAB, 0x01, 0x00};
    // Attach takes three bytes, including a trailing zero byte that must still appear as "00".
    variable->Attach(bytes, 3);
    // Even "%s" and "$" change nothing; each byte is written as two uppercase hex digits.
    for (const char* format : {"", "8", "%s", "$"})
        EXPECT_EQ(Text(*variable, format), "AB0100") << format;
}

TEST_F(VariableTest, FreeFormatRulesSkipTheNeverSetStep)
{
    CString text;
    // The free functions have no never-set step and format the raw value with the same rules as
    // the variables.
    FormatLongValue(5, "3", text);
    EXPECT_STREQ(text, "  5");
    FormatLongValue(5, "$", text);
    EXPECT_STREQ(text, "On");
    FormatDoubleValue(2.25, "", text);
    EXPECT_STREQ(text, "2.25");
    // "6.3" formats 2.250 and then puts a blank in place of the trailing zero, so the width stays
    // 6.
    FormatDoubleValue(2.25, "6.3", text);
    EXPECT_STREQ(text, " 2.25 ");
    FormatDoubleValue(2.25, "%n", text);
    EXPECT_STREQ(text, "2.25");
}

TEST_F(VariableTest, ParseValueFormatTakesOnlyFlagsWidthAndPrecision)
{
    struct Case
    {
        const char* format;
        BOOL accepted;
        int width;
        int precision;
    } const cases[] = {
        {"", TRUE, -1, -1},
        {"-+ #0", TRUE, -1, -1},
        {"08.3", TRUE, 8, 3},
        {".", TRUE, -1, 0},
        {"12.", TRUE, 12, 0},
        {"1234567890123", TRUE, kFormatFieldLimit, -1},
        {".1234567890123", TRUE, -1, kFormatFieldLimit},
        {"*", FALSE, 0, 0},
        {"5.2.1", FALSE, 0, 0},
        {"5l", FALSE, 0, 0},
        {"5$", FALSE, 0, 0},
        {"%d", FALSE, 0, 0},
        {"1-", FALSE, 0, 0},
    };
    for (const Case& c : cases) {
        SValueFormat spec;
        EXPECT_EQ(ParseValueFormat(c.format, spec), c.accepted) << c.format;
        // The fields are only checked for accepted formats; a refusal leaves them unspecified.
        if (c.accepted) {
            EXPECT_EQ(spec.width, c.width) << c.format;
            EXPECT_EQ(spec.precision, c.precision) << c.format;
        }
    }
}

// ---- Parsing and copies

TEST_F(VariableTest, SetFromTextPerClass)
{
    struct Case
    {
        int type;
        const char* text;
        BOOL answer;
        const char* shown; // the text form afterwards ("---": still never set)
    } const cases[] = {
        {VARTYPE_BOOL, "1", TRUE, "1"},
        {VARTYPE_BOOL, "0", TRUE, "0"},
        {VARTYPE_BOOL, " 1", TRUE, "1"},
        {VARTYPE_BOOL, "2", FALSE, "---"},
        {VARTYPE_BOOL, "-1", FALSE, "---"},
        {VARTYPE_BOOL, "yes", FALSE, "---"},
        {VARTYPE_BOOL, "", FALSE, "---"},
        {VARTYPE_LONG, "123abc", TRUE, "123"},
        {VARTYPE_LONG, "-5", TRUE, "-5"},
        {VARTYPE_LONG, "99999999999", TRUE, "2147483647"},
        {VARTYPE_LONG, "x", TRUE, "0"},
        {VARTYPE_DWORD, "4000000000", TRUE, "4000000000"},
        {VARTYPE_DWORD, "-1", TRUE, "4294967295"},
        {VARTYPE_DOUBLE, "2.5e1", TRUE, "25.0"},
        {VARTYPE_DOUBLE, "abc", TRUE, "0.0"},
        {VARTYPE_STRING, "a\tb", TRUE, "a\tb"},
        {VARTYPE_STRING, "", TRUE, ""},
    };
    for (const Case& c : cases) {
        CTestServer server;
        // This one-argument CreateVariable returns a new, unregistered variable, which AddVariable
        // then hands to the server.
        IVarGet* variable = server.CreateVariable(c.type);
        server.AddVariable(variable, 30, 0, LONGLONG(-1), nullptr);
        EXPECT_EQ(variable->SetText(c.text), c.answer) << c.type << " " << c.text;
        EXPECT_EQ(Text(*variable, ""), c.shown) << c.type << " " << c.text;
    }
}

TEST_F(VariableTest, SetFromTextOfABooleanKeepsItsValueWhenRefused)
{
    auto* variable = AddTo<CVarBool>(m_server, 1);
    variable->SetBool(TRUE);
    // A refused text leaves the earlier TRUE in place.
    EXPECT_FALSE(variable->SetFromText("2"));
    EXPECT_TRUE(variable->GetBool(FALSE));
}

TEST_F(VariableTest, ADoubleTakesTextThroughItsGuiScale)
{
    auto* variable = AddTo<CVarDouble>(m_server, 1);
    // With scale 100, the text "25" is divided into the stored 0.25, and the GUI value reads 25
    // again.
    variable->SetGUIScale(100);
    EXPECT_TRUE(variable->SetFromText("25"));
    EXPECT_DOUBLE_EQ(variable->GetDouble(FALSE), 0.25);
    EXPECT_DOUBLE_EQ(variable->GetValueByGUI(), 25);
    // A scale of 0 is ignored, and the earlier 100 stays.
    variable->SetGUIScale(0);
    EXPECT_DOUBLE_EQ(variable->GetGUIScale(), 100);
}

TEST_F(VariableTest, BinaryTextNeedsTwoDigitsPerByteAndDoesNotTouch)
{
    auto* variable = AddTo<CVarBinary>(m_server, 1);
    // Allocate fixes the length at two bytes, so only exactly four hex digits, in either case, are
    // accepted.
    variable->Allocate(2);
    EXPECT_TRUE(variable->SetFromText("aB0f"));
    EXPECT_EQ(Text(*variable, ""), "AB0F");
    // Setting from text leaves the change age at -1.
    EXPECT_EQ(variable->GetChangeAge(), -1);
    EXPECT_FALSE(variable->SetFromText("AB0"));
    EXPECT_FALSE(variable->SetFromText("AB0F00"));
    EXPECT_EQ(Text(*variable, ""), "AB0F");
    // A pair that is not hex still counts as a byte and reads as 00.
    EXPECT_TRUE(variable->SetFromText("zz01"));
    EXPECT_EQ(Text(*variable, ""), "0001");
}

TEST_F(VariableTest, CopyFromGoesThroughTheTypedGetAndSet)
{
    struct Case
    {
        const char* what;
        int sourceType;
        const char* sourceText;
        int targetType;
        const char* expected;
    } const cases[] = {
        {"double to long cuts", VARTYPE_DOUBLE, "2.7", VARTYPE_LONG, "2"},
        {"long to double", VARTYPE_LONG, "-3", VARTYPE_DOUBLE, "-3.0"},
        {"long to string", VARTYPE_LONG, "42", VARTYPE_STRING, "42"},
        {"long to bool", VARTYPE_LONG, "5", VARTYPE_BOOL, "1"},
        {"string to long", VARTYPE_STRING, "17 apples", VARTYPE_LONG, "17"},
        {"dword to long keeps bits", VARTYPE_DWORD, "4294967295", VARTYPE_LONG, "-1"},
        {"huge double to long", VARTYPE_DOUBLE, "1e300", VARTYPE_LONG, "2147483647"},
    };
    for (const Case& c : cases) {
        CTestServer server;
        IVarGet* source = server.CreateVariable(c.sourceType);
        server.AddVariable(source, 1, 0, LONGLONG(-1), nullptr);
        source->SetText(c.sourceText);
        auto* target = static_cast<CVarSet*>(server.CreateVariable(c.targetType));
        server.AddVariable(target, 2, 0, LONGLONG(-1), nullptr);
        target->CopyFrom(*dynamic_cast<CVarGet*>(source));
        EXPECT_EQ(Text(*target, ""), c.expected) << c.what;
        // The copy counts as a set, made at server time 0, so the age is 0.
        EXPECT_EQ(target->GetChangeAge(), 0) << c.what;
    }
}

TEST_F(VariableTest, BinaryCopiesOnlyBetweenEqualLengths)
{
    auto* a = AddTo<CVarBinary>(m_server, 1);
    auto* b = AddTo<CVarBinary>(m_server, 2);
    auto* c = AddTo<CVarBinary>(m_server, 3);
    const BYTE bytes[] = {1, 2};
    a->Attach(bytes, 2);
    b->Allocate(2);
    // c has three bytes and a has two, so c's copy is ignored: it keeps its zeros and its age of
    // -1.
    c->Allocate(3);
    b->CopyFrom(*a);
    c->CopyFrom(*a);
    EXPECT_EQ(Text(*b, ""), "0102");
    EXPECT_EQ(Text(*c, ""), "000000");
    EXPECT_EQ(b->GetChangeAge(), 0);
    EXPECT_EQ(c->GetChangeAge(), -1);
}

// ---- Ages

TEST_F(VariableTest, AgesAtServerTimesMinusOneAndZero)
{
    struct Case
    {
        const char* what;
        LONGLONG setAt; // -2: never set
        LONGLONG now;
        LONGLONG validity;
        BOOL setWithin;
        LONGLONG age;
    } const cases[] = {
        // The base server's time -1 makes a set look like none.
        {"time -1, set", -1, -1, -1, FALSE, -1},
        {"time -1, never set", -2, -1, 5, FALSE, -1},
        // The viewer's time 0: set once is always fresh.
        {"time 0, set, unlimited", 0, 0, -1, TRUE, 0},
        {"time 0, set, period 0", 0, 0, 0, TRUE, 0},
        {"time 0, never set", -2, 0, -1, FALSE, -1},
        // A moving clock.
        {"within the period", 10, 15, 5, TRUE, 5},
        {"past the period", 10, 16, 5, FALSE, 6},
        {"unlimited", 10, 1000, -1, TRUE, 990},
    };
    for (const Case& c : cases) {
        CTestServer server;
        auto* variable = AddTo<CVarLong>(server, 1, 0, c.validity);
        if (c.setAt != -2) {
            // The clock is moved to the set time first, so the set is stamped with it.
            server.m_now = c.setAt;
            variable->SetLong(1);
        }
        server.m_now = c.now;
        EXPECT_EQ(variable->IsSetWithin(TRUE), c.setWithin) << c.what;
        EXPECT_TRUE(variable->IsSetWithin(FALSE)) << c.what;
        EXPECT_EQ(variable->TimeSinceTouch(), c.age) << c.what;
        EXPECT_EQ(variable->GetChangeAge(), c.age) << c.what;
    }
}

TEST_F(VariableTest, TheBaseServerKeepsEveryValueUnset)
{
    CHyperServer server;
    auto* variable = AddTo<CVarDouble>(server, 1);
    variable->SetDouble(2);
    // The base server's time of -1 means a set value still reads as never set, so the text is
    // padded "---".
    EXPECT_EQ(server.Now(), -1);
    EXPECT_EQ(variable->GetChangeAge(), -1);
    EXPECT_EQ(Text(*variable, "4"), " ---");
}

TEST_F(VariableTest, PermissionGoesThroughTheServer)
{
    auto* allowed = AddTo<CVarLong>(m_server, 1, 0, -1, AlwaysAllowed);
    auto* refused = AddTo<CVarLong>(m_server, 2, 0, -1, AlwaysZero);
    auto* none = AddTo<CVarLong>(m_server, 3);
    EXPECT_TRUE(allowed->CanUseGUI());
    EXPECT_FALSE(refused->CanUseGUI());
    // Without a callback, GUI use is refused, not allowed.
    EXPECT_FALSE(none->CanUseGUI());
    EXPECT_TRUE(none->HasNoPermissionCallback());
    EXPECT_FALSE(allowed->HasNoPermissionCallback());
    // A read-only CGetLong on no server has no GUI use, cannot be set and has no age.
    CGetLong readOnly;
    EXPECT_FALSE(readOnly.CanUseGUI());
    EXPECT_FALSE(readOnly.CanSet());
    EXPECT_EQ(readOnly.GetChangeAge(), -1);
}

// ---- Recorded doubles

TEST_F(VariableTest, DoubleArrayKeepsLessThanItsLimit)
{
    struct Case
    {
        const char* what;
        int limit;
        HYPERSERVERCALLBACK record;
        int sets;
        std::vector<double> samples;
    } const cases[] = {
        {"limit 3", 3, AlwaysAllowed, 4, {3, 4}}, {"default limit", 100, AlwaysAllowed, 120, {}},
        {"no callback", 3, nullptr, 4, {}},       {"callback answers 0", 3, AlwaysZero, 4, {}},
        {"limit 1", 1, AlwaysAllowed, 3, {}},     {"limit 0", 0, AlwaysAllowed, 3, {}},
        {"limit -5", -5, AlwaysAllowed, 3, {}},
    };
    for (const Case& c : cases) {
        CTestServer server;
        auto* array = AddTo<CVarDoubleArray>(server, 1);
        // The arguments are the limit, the id of a reset bool (0 here) and the record callback.
        array->Configure(c.limit, 0, c.record);
        for (int i = 1; i <= c.sets; ++i) {
            // Set i happens at time 10 * i, so in the default case the oldest of the 99 kept
            // samples is 22 at time 220.
            server.m_now = i * 10;
            array->SetDouble(i);
        }
        std::vector<double> samples;
        for (const auto& sample : array->GetSamples())
            samples.push_back(sample.value);
        if (std::string(c.what) == "default limit") {
            ASSERT_EQ(samples.size(), 99u);
            EXPECT_EQ(samples.front(), 22);
            EXPECT_EQ(array->GetSamples().front().time, 220);
        } else {
            EXPECT_EQ(samples, c.samples) << c.what;
        }
        // The current value is still the last one set, whatever was recorded.
        EXPECT_DOUBLE_EQ(array->GetDouble(FALSE), c.sets) << c.what;
    }
}

TEST_F(VariableTest, DoubleArrayResetsWhileItsBooleanIsTrue)
{
    auto* reset = AddTo<CVarBool>(m_server, 2);
    auto* array = AddTo<CVarDoubleArray>(m_server, 1);
    // Reset id 2 names the bool above. While it is TRUE, each set clears the samples before
    // recording, so only 3 is left.
    array->Configure(10, 2, AlwaysAllowed);
    array->SetDouble(1);
    array->SetDouble(2);
    reset->SetBool(TRUE);
    array->SetDouble(3);
    ASSERT_EQ(array->GetSamples().size(), 1u);
    EXPECT_EQ(array->GetSamples()[0].value, 3);
    reset->SetBool(FALSE);
    array->SetDouble(4);
    EXPECT_EQ(array->GetSamples().size(), 2u);
    // A reset id naming a variable of another type resets nothing.
    AddTo<CVarLong>(m_server, 3)->SetLong(1);
    // Id 3 holds a long set to 1, which does not reset anything, so the third sample is kept.
    array->Configure(10, 3, AlwaysAllowed);
    array->SetDouble(5);
    EXPECT_EQ(array->GetSamples().size(), 3u);
    array->Clear();
    EXPECT_TRUE(array->GetSamples().empty());
}

TEST_F(VariableTest, DoubleArrayLimitIsBounded)
{
    auto* array = AddTo<CVarDoubleArray>(m_server, 1);
    // A huge limit is capped at kMaxSampleLimit.
    array->Configure(0x7FFFFFFF, 0, AlwaysAllowed);
    EXPECT_EQ(array->GetSampleLimit(), CVarDoubleArray::kMaxSampleLimit);
}

TEST_F(VariableTest, DoubleArrayReplayRestoresTheValue)
{
    auto* array = AddTo<CVarDoubleArray>(m_server, 1);
    array->Configure(10, 0, AlwaysAllowed);
    for (double v : {1.0, 2.0, 3.0})
        array->SetDouble(v);
    // With limit 10 all four values (1, 2, 3, 7) are recorded, and 7 is the live value.
    array->SetDouble(7);
    size_t position = array->BeginReplay();
    EXPECT_TRUE(array->NextSample(position, TRUE));
    EXPECT_EQ(array->GetDouble(FALSE), 1);
    // FALSE moves past sample 2 without applying it, so the value stays 1. The next TRUE applies
    // 3, then 7, and after that there is nothing left.
    EXPECT_TRUE(array->NextSample(position, FALSE));
    EXPECT_EQ(array->GetDouble(FALSE), 1);
    EXPECT_TRUE(array->NextSample(position, TRUE));
    EXPECT_EQ(array->GetDouble(FALSE), 3);
    EXPECT_TRUE(array->NextSample(position, TRUE));
    EXPECT_FALSE(array->NextSample(position, TRUE));
    array->EndReplay();
    // EndReplay puts back 7, the value from before replay began.
    EXPECT_EQ(array->GetDouble(FALSE), 7);
}

// ---- Automation

VARIANT Get(IDispatch* object, const char* name)
{
    VARIANT result;
    VariantInit(&result);
    // The name is read as either a property or a method with no arguments, and S_OK is expected. A
    // BSTR result must be cleared by the caller.
    EXPECT_EQ(InvokeByName(object, name, DISPATCH_PROPERTYGET | DISPATCH_METHOD, {}, &result), S_OK) << name;
    return result;
}

HRESULT Put(IDispatch* object, const char* name, VARIANT value)
{
    // Puts one argument by name and hands back the HRESULT, so callers can check refusals.
    return InvokeByName(object, name, DISPATCH_PROPERTYPUT, std::span<VARIANT>(&value, 1), nullptr);
}

VARIANT Long(LONG value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    V_I4(&v) = value;
    return v;
}

VARIANT Double(double value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R8;
    V_R8(&v) = value;
    return v;
}

TEST_F(VariableTest, ScriptsReachValuesThroughAutomation)
{
    auto* level = AddTo<CVarDouble>(m_server, 7);
    level->SetGUIScale(10);
    IDispatch* dispatch = level->GetIDispatch(FALSE);
    ASSERT_NE(dispatch, nullptr);
    // With scale 10, a Value of 1.5 reads 15 through ValueByGUI.
    EXPECT_EQ(Put(dispatch, "Value", Double(1.5)), S_OK);
    EXPECT_EQ(level->GetDouble(FALSE), 1.5);
    VARIANT byGui = Get(dispatch, "ValueByGUI");
    EXPECT_EQ(byGui.vt, VT_R8);
    EXPECT_DOUBLE_EQ(V_R8(&byGui), 15);
    // The lowercase name still works, and the VT_I4 40 is taken through the scale as 4.0.
    EXPECT_EQ(Put(dispatch, "valuebygui", Long(40)), S_OK);
    EXPECT_DOUBLE_EQ(level->GetDouble(FALSE), 4);
    VARIANT id = Get(dispatch, "GetVarID");
    EXPECT_EQ(id.vt, VT_I4);
    EXPECT_EQ(V_I4(&id), 7);
    VARIANT age = Get(dispatch, "TimeSinceTouch");
    // The last set happened at server time 0, now also 0, so the age is 0.
    EXPECT_EQ(V_I4(&age), 0);
    VARIANT within = Get(dispatch, "IsSetWithin");
    EXPECT_EQ(within.vt, VT_BOOL);
    EXPECT_EQ(V_BOOL(&within), VARIANT_TRUE);
    VARIANT canSet = Get(dispatch, "CanSet");
    EXPECT_EQ(V_BOOL(&canSet), VARIANT_TRUE);

    auto* flag = AddTo<CVarBool>(m_server, 8);
    VARIANT on;
    VariantInit(&on);
    on.vt = VT_BOOL;
    V_BOOL(&on) = VARIANT_TRUE;
    EXPECT_EQ(Put(flag->GetIDispatch(FALSE), "Value", on), S_OK);
    EXPECT_TRUE(flag->GetBool(FALSE));
    VARIANT flagValue = Get(flag->GetIDispatch(FALSE), "Value");
    EXPECT_EQ(flagValue.vt, VT_BOOL);
    EXPECT_EQ(V_BOOL(&flagValue), VARIANT_TRUE);

    auto* counter = AddTo<CVarDword>(m_server, 9);
    // A VT_I4 -1 stores the same bits as 0xFFFFFFFF, and the value reads back as VT_I4 -1.
    EXPECT_EQ(Put(counter->GetIDispatch(FALSE), "Value", Long(-1)), S_OK);
    EXPECT_EQ(counter->GetDword(FALSE), 0xFFFFFFFFu);
    VARIANT counterValue = Get(counter->GetIDispatch(FALSE), "Value");
    EXPECT_EQ(counterValue.vt, VT_I4);
    EXPECT_EQ(V_I4(&counterValue), -1);

    auto* name = AddTo<CVarString>(m_server, 10);
    VARIANT text;
    VariantInit(&text);
    text.vt = VT_BSTR;
    V_BSTR(&text) = BstrFromUtf8("Pump \xC3\xA9");
    EXPECT_EQ(Put(name->GetIDispatch(FALSE), "Value", text), S_OK);
    // The text survives clearing the VARIANT passed in, so the variable kept its own UTF-8 copy.
    VariantClear(&text);
    EXPECT_EQ(Text(*name, ""), "Pump \xC3\xA9");
    VARIANT back = Get(name->GetIDispatch(FALSE), "Value");
    EXPECT_EQ(back.vt, VT_BSTR);
    EXPECT_EQ(Utf8FromBstr(V_BSTR(&back)), "Pump \xC3\xA9");
    VariantClear(&back);
}

TEST_F(VariableTest, ReadOnlyValuesIgnoreSetsAndHaveNoAge)
{
    auto* readOnly = new CGetLong;
    m_server.AddVariable(readOnly, 3, 0, LONGLONG(-1), nullptr);
    IDispatch* dispatch = readOnly->GetIDispatch(FALSE);
    // Putting Value answers S_OK, but the read-only value stays 0.
    EXPECT_EQ(Put(dispatch, "Value", Long(5)), S_OK);
    VARIANT value = Get(dispatch, "Value");
    EXPECT_EQ(V_I4(&value), 0);
    VARIANT canSet = Get(dispatch, "CanSet");
    EXPECT_EQ(V_BOOL(&canSet), VARIANT_FALSE);
    VARIANT result;
    VariantInit(&result);
    // A read-only value has no TimeSinceTouch or ValueByGUI, so both calls fail.
    EXPECT_NE(InvokeByName(dispatch, "TimeSinceTouch", DISPATCH_METHOD, {}, &result), S_OK);
    EXPECT_NE(InvokeByName(dispatch, "ValueByGUI", DISPATCH_PROPERTYGET, {}, &result), S_OK);
}

} // namespace
