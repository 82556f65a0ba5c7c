// CString: the common API and its edge cases.
#include "archive/cstring.h"
#include "archive/exceptions.h"

#include <gtest/gtest.h>

namespace {

TEST(CStringSlices, MidLeftRightClampTheirArguments)
{
    // Indices run from 0 to 5, and the length is 6.
    const CString text("abcdef");
    const struct
    {
        int first;
        int count;
        const char* mid;
    } mids[] = {
        {0, 3, "abc"}, {2, 2, "cd"}, {4, 100, "ef"}, {-3, 2, "ab"},
        {6, 1, ""},    {7, 1, ""},   {2, -1, ""},    {1, 0x7FFFFFFF, "bcdef"},
    };
    // Mid moves a negative first index to 0 without shortening the count ({-3, 2} gives "ab"). A
    // first index at or past the length, or a negative count, gives an empty string, and a count
    // past the end stops there even at 0x7FFFFFFF, where 1 + count would overflow an int.
    for (const auto& c : mids) {
        SCOPED_TRACE(testing::Message() << c.first << "," << c.count);
        EXPECT_EQ(text.Mid(c.first, c.count), c.mid);
    }
    EXPECT_EQ(text.Mid(3), "def");
    // With a start index only, a negative start is moved to 0 and the whole string is returned.
    EXPECT_EQ(text.Mid(-1), "abcdef");
    const struct
    {
        int count;
        const char* left;
        const char* right;
    } ends[] = {{0, "", ""}, {2, "ab", "ef"}, {6, "abcdef", "abcdef"}, {9, "abcdef", "abcdef"}, {-1, "", ""}};
    // Left and Right hold the count to 0 through the length: 9 gives the whole string and -1 an
    // empty one.
    for (const auto& c : ends) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(text.Left(c.count), c.left);
        EXPECT_EQ(text.Right(c.count), c.right);
    }
}

TEST(CStringSearch, FindReverseFindFindOneOf)
{
    // Characters sit at a0 ,1 b2 ;3 c4 ,5 d6.
    const CString text("a,b;c,d");
    const struct
    {
        const char* sub;
        int start;
        int expected;
    } finds[] = {
        {",", 0, 1},  {",", 2, 5},   {",", 6, -1}, {"c,d", 0, 4}, {"", 3, 3},
        {"x", 0, -1}, {",", -1, -1}, {",", 8, -1}, {"d", 7, -1},
    };
    // The start is the first index searched; an empty substring is found at the start itself,
    // while a negative start or one at or past the length gives -1 rather than being moved into
    // range as Mid's is.
    for (const auto& c : finds) {
        SCOPED_TRACE(testing::Message() << c.sub << "@" << c.start);
        EXPECT_EQ(text.Find(c.sub, c.start), c.expected);
    }
    EXPECT_EQ(text.Find(';'), 3);
    // The terminator is not part of the searched text.
    EXPECT_EQ(text.Find('\0'), -1);
    EXPECT_EQ(text.ReverseFind(','), 5);
    EXPECT_EQ(text.ReverseFind('x'), -1);
    // FindOneOf returns the earliest index holding any listed character: ';' at 3 comes before 'd'
    // at 6, and an empty set finds nothing.
    EXPECT_EQ(text.FindOneOf(";d"), 3);
    EXPECT_EQ(text.FindOneOf(""), -1);
    // SpanIncluding returns the leading run of characters from the set and stops at ';';
    // SpanExcluding returns the leading run of characters outside it, so an empty set gives the
    // whole string.
    EXPECT_EQ(text.SpanIncluding("a,b"), "a,b");
    EXPECT_EQ(text.SpanExcluding(";"), "a,b");
    EXPECT_EQ(text.SpanExcluding(""), "a,b;c,d");
}

TEST(CStringEdit, ReplaceRemoveInsertDelete)
{
    const struct
    {
        const char* text;
        const char* from;
        const char* to;
        int count;
        const char* result;
    } replaces[] = {
        {"aaa", "a", "bb", 3, "bbbbbb"}, {"abab", "ab", "", 2, ""},   {"abc", "", "x", 0, "abc"},
        {"aaaa", "aa", "a", 2, "aa"},    {"xyz", "q", "r", 0, "xyz"},
    };
    // Replace returns the number of matches and scans left to right without overlap and without
    // rescanning inserted text: in "aaaa", "aa" matches at 0 and 2, giving "aa". An empty search
    // string replaces nothing.
    for (const auto& c : replaces) {
        SCOPED_TRACE(c.text);
        CString s(c.text);
        EXPECT_EQ(s.Replace(c.from, c.to), c.count);
        EXPECT_EQ(s, c.result);
    }
    CString s("a-b-c");
    EXPECT_EQ(s.Replace('-', '+'), 2);
    EXPECT_EQ(s.Remove('+'), 2);
    EXPECT_EQ(s, "abc");

    const struct
    {
        int index;
        const char* insert;
        const char* result;
    } inserts[] = {
        {0, "x", "xabc"}, {1, "xy", "axybc"}, {3, "x", "abcx"}, {99, "x", "abcx"}, {-5, "x", "xabc"}};
    // Insert moves the index into 0 through the length (99 appends, -5 prepends) and returns the
    // new length.
    for (const auto& c : inserts) {
        SCOPED_TRACE(c.index);
        CString t("abc");
        EXPECT_EQ(t.Insert(c.index, c.insert), static_cast<int>(strlen(c.result)));
        EXPECT_EQ(t, c.result);
    }
    const struct
    {
        int index;
        int count;
        const char* result;
    } deletes[] = {{0, 1, "bcd"},  {1, 2, "ad"},   {2, 99, "ab"},
                   {4, 1, "abcd"}, {-1, 1, "bcd"}, {1, -1, "abcd"}};
    // Delete moves a negative index to 0, deletes nothing at the length or for a negative count,
    // stops at the end for a large count, and returns the new length.
    for (const auto& c : deletes) {
        SCOPED_TRACE(testing::Message() << c.index << "," << c.count);
        CString t("abcd");
        EXPECT_EQ(t.Delete(c.index, c.count), static_cast<int>(strlen(c.result)));
        EXPECT_EQ(t, c.result);
    }
}

TEST(CStringCase, AsciiAndLatin1Letters)
{
    const struct
    {
        const char* text;
        const char* upper;
        const char* lower;
    } cases[] = {
        {"abc XYZ 09", "ABC XYZ 09", "abc xyz 09"},
        // à é ÿ ß ÷ ×: ÿ and ß have no one-character upper case here; ÷ and × are not letters.
        {"\xC3\xA0\xC3\xA9\xC3\xBF\xC3\x9F\xC3\xB7\xC3\x97",
         "\xC3\x80\xC3\x89\xC3\xBF\xC3\x9F\xC3\xB7\xC3\x97",
         "\xC3\xA0\xC3\xA9\xC3\xBF\xC3\x9F\xC3\xB7\xC3\x97"},
        {"\xE2\x82\xAC", "\xE2\x82\xAC", "\xE2\x82\xAC"}, // other characters are left alone
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CString up(c.text);
        CString low(c.text);
        EXPECT_EQ(up.MakeUpper(), c.upper);
        EXPECT_EQ(low.MakeLower(), c.lower);
    }
    // CompareNoCase folds the same Latin-1 letters that MakeUpper and MakeLower change, so É and é
    // compare equal.
    EXPECT_EQ(CString("\xC3\x89T\xC3\x89").CompareNoCase("\xC3\xA9t\xC3\xA9"), 0);
    EXPECT_LT(CString("apple").CompareNoCase("BANANA"), 0);
    // Compare is case-sensitive: 'b' (0x62) is greater than 'B' (0x42).
    EXPECT_GT(CString("b").Compare("B"), 0);
}

TEST(CStringCompare, BytesCompareUnsigned)
{
    EXPECT_TRUE(CString("a") < CString("b"));
    EXPECT_TRUE(CString("B") < "a");
    // é's first byte 0xC3 is greater than 'z' (0x7A) only when bytes compare as unsigned.
    EXPECT_TRUE("z" < CString("\xC3\xA9")); // é after every ASCII letter
    EXPECT_TRUE(CString("ab") > "a");
    EXPECT_TRUE(CString("x") == "x");
    EXPECT_TRUE("x" != CString("y"));
    // A null argument compares below any non-empty string, and constructing from a null pointer
    // gives an empty string.
    EXPECT_EQ(CString("abc").Compare(nullptr), 1);
    EXPECT_EQ(CString(static_cast<const char*>(nullptr)), "");
}

TEST(CStringTrim, WhitespaceAndTargets)
{
    const struct
    {
        const char* text;
        const char* both;
        const char* left;
        const char* right;
    } cases[] = {
        {"  a b \t\r\n", "a b", "a b \t\r\n", "  a b"},
        {"", "", "", ""},
        {" \t ", "", "", ""},
        {"x", "x", "x", "x"},
    };
    // By default the trims remove spaces, tabs, CR and LF, so a string of whitespace alone becomes
    // empty with any of them.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CString(c.text).Trim(), c.both);
        EXPECT_EQ(CString(c.text).TrimLeft(), c.left);
        EXPECT_EQ(CString(c.text).TrimRight(), c.right);
    }
    // A character or a set trims those characters from both ends, and an empty set removes
    // nothing.
    EXPECT_EQ(CString("xxaxx").Trim('x'), "a");
    EXPECT_EQ(CString("[(a)]").Trim("[]()"), "a");
    EXPECT_EQ(CString("abc").Trim(""), "abc");
}

TEST(CStringTokenize, SkipsEmptyTokensAndEnds)
{
    const struct
    {
        const char* text;
        const char* delimiters;
        std::vector<std::string> tokens;
    } cases[] = {
        {"a,b,,c,", ",", {"a", "b", "c"}},
        {",,", ",", {}},
        {"", ",", {}},
        {"one two;three", " ;", {"one", "two", "three"}},
        {"whole", "", {"whole"}}, // no delimiters: one token, then the end
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CString text(c.text);
        std::vector<std::string> got;
        int pos = 0;
        // pos is the index to resume from; after the last token Tokenize sets it to -1 and the
        // token returned is not used. Ten rounds bound the loop, so a pos that never reaches -1
        // fails the test instead of hanging.
        for (int guard = 0; guard < 10; ++guard) {
            CString token = text.Tokenize(c.delimiters, pos);
            if (pos < 0)
                break;
            got.push_back(token.Str());
        }
        EXPECT_EQ(got, c.tokens);
        EXPECT_EQ(pos, -1);
    }
    int negative = -1;
    // A negative position on entry throws instead of returning at once.
    EXPECT_THROW(CString("a").Tokenize(",", negative), CInvalidArgException);
}

TEST(CStringFormat, PrintfRulesWithoutALimit)
{
    CString s;
    // %05.1f pads 3.1 with zeros to width 5 ("003.1"), and 255 in %x is "ff".
    s.Format("%d-%s-%05.1f-%x", -12, "ab", 3.14159, 255u);
    EXPECT_EQ(s, "-12-ab-003.1-ff");
    s.AppendFormat("|%c%%", 'z');
    EXPECT_EQ(s, "-12-ab-003.1-ff|z%");
    std::string longText(10000, 'L');
    // Output is not cut off at a fixed size: 10000 characters plus the two brackets give 10002.
    s.Format("<%s>", longText.c_str());
    EXPECT_EQ(s.GetLength(), 10002);
    EXPECT_EQ(s.Right(2), "L>");
    s.Format("%s", "");
    EXPECT_TRUE(s.IsEmpty());
}

TEST(CStringBuffer, GetBufferAndReleaseBuffer)
{
    CString s("keep");
    // GetBuffer(32) returns a writable buffer holding the current text with room for 32 characters
    // and the terminator, hence the size 33 given to snprintf.
    char* buffer = s.GetBuffer(32);
    EXPECT_STREQ(buffer, "keep");
    std::snprintf(buffer, 33, "written %d", 42);
    // Without an argument, ReleaseBuffer takes the length from the terminator.
    s.ReleaseBuffer();
    EXPECT_EQ(s, "written 42");

    // The length becomes 3, so "written 42" is cut to "wri"; after 'x' is written,
    // ReleaseBuffer(2) keeps "xr".
    buffer = s.GetBufferSetLength(3);
    buffer[0] = 'x';
    s.ReleaseBuffer(2);
    EXPECT_EQ(s, "xr");

    buffer = s.GetBuffer(4);
    s.ReleaseBuffer(1000); // past the buffer: held to its size
    EXPECT_EQ(s.GetLength(), 4);
    EXPECT_THROW(s.GetBuffer(-1), CInvalidArgException);
}

TEST(CStringIndex, OutOfRangeThrowsAndChangesNothing)
{
    CString s("ab");
    EXPECT_EQ(s[0], 'a');
    // GetAt accepts indices 0 through the length, while SetAt accepts only 0 through length - 1.
    EXPECT_EQ(s.GetAt(2), '\0'); // the terminator may be read
    EXPECT_THROW(s.GetAt(3), CInvalidArgException);
    EXPECT_THROW(s.GetAt(-1), CInvalidArgException);
    EXPECT_THROW(s.SetAt(2, 'x'), CInvalidArgException);
    s.SetAt(1, 'z');
    EXPECT_EQ(s, "az");
    // Unlike CString(nullptr), a null pointer with a length throws, as does a negative length.
    EXPECT_THROW(CString(nullptr, 3), CInvalidArgException);
    EXPECT_THROW(CString("abc", -1), CInvalidArgException);
}

TEST(CStringBuild, ConstructorsAndConcatenation)
{
    // The character constructor repeats the character count times; the pointer constructor with a
    // length copies that many characters.
    EXPECT_EQ(CString('x', 3), "xxx");
    EXPECT_EQ(CString('x', 0), "");
    EXPECT_EQ(CString("abcdef", 3), "abc");
    CString s = CString("a") + "b" + 'c' + CString("d");
    EXPECT_EQ(s, "abcd");
    // Concatenation works with a const char* or a char on either side of a CString.
    EXPECT_EQ("<" + s + '>', "<abcd>");
    EXPECT_EQ('>' + s, ">abcd");
    s += 'e';
    s += "f";
    s += CString("g");
    EXPECT_EQ(s, "abcdefg");
    EXPECT_EQ(s.GetLength(), 7);
    s.Empty();
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(CString("cba").MakeReverse(), "abc");
}

TEST(CStringConvert, WideAndCodePages)
{
    CString text("A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"); // A é € 😀
    // UTF-8 becomes UTF-16: the emoji takes two code units, so four characters have length 5.
    CStringW wide = ToWide(text);
    EXPECT_TRUE(wide.Str() == u"A\u00E9\u20AC\U0001F600");
    EXPECT_EQ(wide.GetLength(), 5);
    EXPECT_EQ(FromWide(wide), text);
    EXPECT_EQ(CString(u"\u00E9"), "\xC3\xA9");
    // In code page 1252, é and € become single bytes, and the emoji, which has no byte there,
    // becomes '?'.
    EXPECT_EQ(ToCodePage(text, 1252), "A\xE9\x80?");
    EXPECT_EQ(FromCodePage("\x80\xE9", 1252), "\xE2\x82\xAC\xC3\xA9");
    // Index 6 lies beyond the five code units, so GetAt throws.
    EXPECT_THROW(wide.GetAt(6), CInvalidArgException);
}

} // namespace
