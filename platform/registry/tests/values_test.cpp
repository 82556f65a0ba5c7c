// Values: every type written, read back and read again from the file; sizes, buffers too
// small, strings that lack their terminator, names compared without case.
#include "regtest.h"

#include <cstring>

namespace {

// An empty fixture: every setup and helper comes from CRegistryTest.
class ValuesTest : public CRegistryTest
{
};

// name is also the value name, with "" being the default value. written and read differ only where
// the store adds a missing terminator.
struct CTypeCase
{
    const char* name;
    DWORD type;
    std::vector<BYTE> written;
    std::vector<BYTE> read; // what a reader gets back
};

// Appends the single NUL that a properly terminated REG_SZ or REG_EXPAND_SZ ends with.
std::vector<BYTE> WithNul(std::string_view text)
{
    std::vector<BYTE> bytes = Bytes(text);
    bytes.push_back(0);
    return bytes;
}

const std::vector<CTypeCase>& TypeCases()
{
    // This is built once and kept static, so the returned reference stays valid. "No NUL" comes
    // back with one NUL added, and "Multi unterminated" comes back with two. Every other case,
    // including a two-byte DWORD and an unknown type number, is stored byte for byte.
    static const std::vector<CTypeCase> cases = {
        {"", REG_SZ, WithNul("the default value"), WithNul("the default value")},
        {"Text", REG_SZ, WithNul("plain"), WithNul("plain")},
        {"Empty", REG_SZ, WithNul(""), WithNul("")},
        {"Quotes \"and\" \\back\\", REG_SZ, WithNul("C:\\dir\\ \"q\" \\"), WithNul("C:\\dir\\ \"q\" \\")},
        {"Unicode", REG_SZ, WithNul("d\xC3\xA9j\xC3\xA0 \xE2\x82\xAC \xF0\x9F\x98\x80"),
         WithNul("d\xC3\xA9j\xC3\xA0 \xE2\x82\xAC \xF0\x9F\x98\x80")},
        {"Two lines", REG_SZ, WithNul("one\r\ntwo"), WithNul("one\r\ntwo")},
        {"Inner NUL", REG_SZ, Bytes(std::string_view("a\0b\0", 4)), Bytes(std::string_view("a\0b\0", 4))},
        {"No NUL", REG_SZ, Bytes("abc"), WithNul("abc")},
        {"Expand", REG_EXPAND_SZ, WithNul("%HOME%\\x"), WithNul("%HOME%\\x")},
        {"Multi", REG_MULTI_SZ, Bytes(std::string_view("one\0two\0\0", 9)),
         Bytes(std::string_view("one\0two\0\0", 9))},
        {"Multi empty", REG_MULTI_SZ, {0}, {0}},
        {"Multi unterminated", REG_MULTI_SZ, Bytes("one"), Bytes(std::string_view("one\0\0", 5))},
        {"Dword", REG_DWORD, {0x0a, 0, 0, 0}, {0x0a, 0, 0, 0}},
        {"Dword max", REG_DWORD, {0xff, 0xff, 0xff, 0xff}, {0xff, 0xff, 0xff, 0xff}},
        {"Dword short", REG_DWORD, {1, 2}, {1, 2}},
        {"Big endian", REG_DWORD_BIG_ENDIAN, {0, 0, 1, 2}, {0, 0, 1, 2}},
        {"Qword", REG_QWORD, {8, 7, 6, 5, 4, 3, 2, 1}, {8, 7, 6, 5, 4, 3, 2, 1}},
        {"Binary", REG_BINARY, {0, 1, 0x7f, 0x80, 0xff}, {0, 1, 0x7f, 0x80, 0xff}},
        {"Binary empty", REG_BINARY, {}, {}},
        {"None", REG_NONE, {9, 9}, {9, 9}},
        {"Link", REG_LINK, {0x5c, 0, 0x41, 0}, {0x5c, 0, 0x41, 0}},
        {"Odd type", 0x12345678, {1, 2, 3}, {1, 2, 3}},
    };
    return cases;
}

// Reads every case back through Data and checks the result code, the type and the exact bytes. It
// is called before and after a reload, so both the in-process store and the file are checked.
void ExpectAllTypes(HKEY key)
{
    for (const CTypeCase& c : TypeCases()) {
        SCOPED_TRACE(c.name);
        DWORD type = 0;
        LONG result = 0;
        std::vector<BYTE> data = CRegistryTest::Data(key, c.name, &type, &result);
        EXPECT_EQ(result, ERROR_SUCCESS);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(data, c.read);
    }
}

TEST_F(ValuesTest, EveryTypeComesBackInTheProcessAndFromTheFile)
{
    HKEY key = Create(HKEY_CURRENT_USER, "Software\\Quorix\\Types");
    // At 70000 bytes the value is larger than 65535. The pattern i*7, truncated to a byte, makes a
    // shifted or truncated copy show up in the comparison.
    std::vector<BYTE> large(70000);
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = BYTE(i * 7);
    for (const CTypeCase& c : TypeCases()) {
        ASSERT_EQ(RegSetValueExA(key, c.name, 0, c.type, c.written.data(), DWORD(c.written.size())),
                  ERROR_SUCCESS)
            << c.name;
    }
    ASSERT_EQ(RegSetValueExA(key, "Large", 0, REG_BINARY, large.data(), DWORD(large.size())), ERROR_SUCCESS);
    ExpectAllTypes(key);
    // Reload reads the user file again, so the second check sees only what the file kept.
    Reload(UserFile());
    ExpectAllTypes(key);
    EXPECT_EQ(Data(key, "Large"), large);
    RegCloseKey(key);
}

// The file is the export format a user can read, edit and import elsewhere.
TEST_F(ValuesTest, TheFileHoldsTheExportForm)
{
    HKEY key = Create(HKEY_CURRENT_USER, "Software\\Quorix\\Form");
    const BYTE qword[] = {8, 7, 6, 5, 4, 3, 2, 1};
    const BYTE binary[] = {1, 2, 0xff};
    // A null name writes the default value, which the file shows as "@".
    SetString(key, nullptr, "d");
    SetString(key, "Name", "C:\\dir \"x\"");
    SetDword(key, "Count", 10);
    RegSetValueExA(key, "Big", 0, REG_QWORD, qword, sizeof qword);
    SetString(key, "Path", "%A%", REG_EXPAND_SZ);
    // Five bytes are written: "a", NUL, "b", NUL and the literal's own NUL, which ends the list.
    RegSetValueExA(key, "List", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>("a\0b\0"), 5);
    RegSetValueExA(key, "Bin", 0, REG_BINARY, binary, sizeof binary);
    RegCloseKey(key);
    // Each parent key gets a header even though it holds no values. In the file, backslashes and
    // quotes in REG_SZ text are escaped and a DWORD is written as eight hex digits. Expand and
    // multi strings appear as UTF-16 code units in little-endian order: "%A%" becomes
    // 25,00,41,00,25,00, followed by 00,00 for the NUL.
    const char* expected = "Windows Registry Editor Version 5.00\n"
                           "\n"
                           "[HKEY_CURRENT_USER\\Software]\n"
                           "\n"
                           "[HKEY_CURRENT_USER\\Software\\Quorix]\n"
                           "\n"
                           "[HKEY_CURRENT_USER\\Software\\Quorix\\Form]\n"
                           "@=\"d\"\n"
                           "\"Name\"=\"C:\\\\dir \\\"x\\\"\"\n"
                           "\"Count\"=dword:0000000a\n"
                           "\"Big\"=hex(b):08,07,06,05,04,03,02,01\n"
                           "\"Path\"=hex(2):25,00,41,00,25,00,00,00\n"
                           "\"List\"=hex(7):61,00,00,00,62,00,00,00,00,00\n"
                           "\"Bin\"=hex:01,02,ff\n";
    EXPECT_EQ(ReadText(UserFile()), expected);
}

// withBuffer false passes a null data pointer to ask for the size only. room is the size passed
// in, sizeAfter the size expected back, and copied says whether the text must land in the buffer.
struct CSizeCase
{
    const char* label;
    bool withBuffer;
    DWORD room;
    LONG result;
    DWORD sizeAfter;
    bool copied;
};

TEST_F(ValuesTest, SizeQueriesAndBuffersTooSmall)
{
    HKEY key = Create(HKEY_CURRENT_USER, "Software\\Sizes");
    ASSERT_EQ(SetString(key, "Greeting", "hello world"), ERROR_SUCCESS); // 12 bytes with the NUL
    // In every case the size comes back as 12, the bytes the value needs, even when the call
    // fails.
    const CSizeCase cases[] = {
        {"size only", false, 0, ERROR_SUCCESS, 12, false},
        {"one byte short", true, 11, ERROR_MORE_DATA, 12, false},
        {"empty buffer", true, 0, ERROR_MORE_DATA, 12, false},
        {"exact", true, 12, ERROR_SUCCESS, 12, true},
        {"roomy", true, 100, ERROR_SUCCESS, 12, true},
    };
    for (const CSizeCase& c : cases) {
        SCOPED_TRACE(c.label);
        // The 0xAA fill shows whether the call wrote anything into the buffer.
        std::vector<BYTE> buffer(100, 0xAA);
        DWORD size = c.room;
        DWORD type = 0;
        // The value is asked for by a name in other case than the one it was written with.
        EXPECT_EQ(
            RegQueryValueExA(key, "GREETING", nullptr, &type, c.withBuffer ? buffer.data() : nullptr, &size),
            c.result);
        EXPECT_EQ(size, c.sizeAfter);
        EXPECT_EQ(type, REG_SZ);
        if (c.copied) {
            EXPECT_EQ(std::memcmp(buffer.data(), "hello world", 12), 0);
        } else {
            EXPECT_EQ(buffer[0], 0xAA) << "a buffer too small is left as it was";
        }
    }
    BYTE buffer[4];
    // A buffer with no size pointer is refused, and so is a non-null reserved pointer on the next
    // call.
    EXPECT_EQ(RegQueryValueExA(key, "Greeting", nullptr, nullptr, buffer, nullptr), ERROR_INVALID_PARAMETER);
    DWORD reserved = 0, size = sizeof buffer;
    EXPECT_EQ(RegQueryValueExA(key, "Greeting", &reserved, nullptr, buffer, &size), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegQueryValueExA(key, "Missing", nullptr, nullptr, buffer, &size), ERROR_FILE_NOT_FOUND);
    // A null name asks for the default value, which does not exist in this key.
    EXPECT_EQ(RegQueryValueExA(key, nullptr, nullptr, nullptr, buffer, &size), ERROR_FILE_NOT_FOUND)
        << "no default value was written";
    RegCloseKey(key);
}

// A string written without its NUL (a caller's slip, or a hand-edited file) must reach a
// reader terminated: a reader sized by the stored bytes gets ERROR_MORE_DATA, never an
// unterminated buffer.
TEST_F(ValuesTest, AStringWithoutItsTerminatorComesBackTerminated)
{
    HKEY key = Create(HKEY_CURRENT_USER, "Software\\Strings");
    // 2048 bytes are written with no terminator, so the stored bytes end without a NUL.
    std::string text(2048, 'x');
    ASSERT_EQ(RegSetValueExA(key, "Long", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()), 2048),
              ERROR_SUCCESS);
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "in the process" : "from the file");
        std::vector<char> buffer(2049, '#');
        // A buffer sized to the stored bytes fails with ERROR_MORE_DATA. The size reported is
        // 2049, which is 2048 plus the NUL a reader must get. The buffer is left untouched.
        DWORD size = 2048;
        EXPECT_EQ(
            RegQueryValueExA(key, "Long", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer.data()), &size),
            ERROR_MORE_DATA);
        EXPECT_EQ(size, 2049u);
        EXPECT_EQ(buffer[0], '#');
        size = 2049;
        EXPECT_EQ(
            RegQueryValueExA(key, "Long", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer.data()), &size),
            ERROR_SUCCESS);
        EXPECT_EQ(size, 2049u);
        EXPECT_EQ(buffer[2048], '\0');
        EXPECT_EQ(std::string(buffer.data()), text);
        // After pass 0, the reload makes pass 1 read the same value as loaded from the file.
        Reload(UserFile());
    }
    RegCloseKey(key);
}

TEST_F(ValuesTest, NamesCompareWithoutCaseAndKeepTheirFirstCase)
{
    HKEY key = Create(HKEY_CURRENT_USER, "Software\\MixedCase\\K\xC3\x89Y");
    ASSERT_EQ(SetString(key, "PortName", "first"), ERROR_SUCCESS);
    // The write in other case replaces the first value's data but keeps its first spelling,
    // "PortName".
    ASSERT_EQ(SetString(key, "PORTNAME", "second"), ERROR_SUCCESS);
    ASSERT_EQ(SetString(key, "\xC3\x89t\xC3\xA9", "accents"), ERROR_SUCCESS);
    RegCloseKey(key);
    // Each lookup below runs on the data loaded from the file.
    Reload(UserFile());
    const struct
    {
        const char* path;
        const char* value;
        const char* expected;
    } lookups[] = {
        {"software\\mixedcase\\k\xC3\xA9y", "portname", "second"},
        {"SOFTWARE\\MIXEDCASE\\K\xC3\x89Y", "PortName", "second"},
        {"Software\\MixedCase\\K\xC3\xA9Y", "\xC3\xA9T\xC3\x89", "accents"},
    };
    // The lookups spell the key path and the value names in other letter case, non-ASCII letters
    // included, and each still finds its value.
    for (const auto& l : lookups) {
        SCOPED_TRACE(l.path);
        HKEY opened = nullptr;
        ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, l.path, 0, KEY_READ, &opened), ERROR_SUCCESS);
        // Text returns the stored bytes, so the expected text includes the terminating NUL.
        EXPECT_EQ(Text(opened, l.value), std::string(l.expected) + '\0');
        RegCloseKey(opened);
    }
    // Enumeration gives the case each name was first written with.
    HKEY parent = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\MIXEDCASE", 0, KEY_READ, &parent), ERROR_SUCCESS);
    char name[64];
    DWORD size = sizeof name;
    // MixedCase holds only the one subkey, so index 0 is that key.
    ASSERT_EQ(RegEnumKeyExA(parent, 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_STREQ(name, "K\xC3\x89Y");
    RegCloseKey(parent);
    HKEY child = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "software\\mixedcase\\k\xC3\xA9y", 0, KEY_READ, &child),
              ERROR_SUCCESS);
    size = sizeof name;
    ASSERT_EQ(RegEnumValueA(child, 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_STREQ(name, "PortName");
    RegCloseKey(child);
}

TEST_F(ValuesTest, BadArgumentsAreRefusedAndStoreNothing)
{
    HKEY key = Create(HKEY_CURRENT_USER, "Software\\Refused");
    const BYTE data[4] = {1, 2, 3, 4};
    // This name is one character past the longest name allowed.
    std::string longName(QX_REG_MAX_VALUE_NAME + 1, 'n');
    const struct
    {
        const char* label;
        const char* name;
        const BYTE* data;
        DWORD size;
    } cases[] = {
        {"no data but a size", "a", nullptr, 4},   {"too large", "a", data, QX_REG_MAX_DATA + 1},
        {"line break in a name", "a\nb", data, 4}, {"name too long", longName.c_str(), data, 4},
        {"name not UTF-8", "bad\xC3", data, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(RegSetValueExA(key, c.name, 0, REG_BINARY, c.data, c.size), ERROR_INVALID_PARAMETER);
    }
    // Starting at 99 shows that the call really wrote the count. A count of 0 means none of the
    // refused writes stored anything.
    DWORD values = 99;
    ASSERT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(values, 0u);
    RegCloseKey(key);
}

// A string's bytes come back as written, text or not: a password kept bit-inverted is a string
// of bytes 0x80 to 0xFF. In the file (and the W forms) each byte outside valid UTF-8 is the
// code unit 0xDC00 + byte of a hex(1) value.
TEST_F(ValuesTest, StringBytesThatAreNotTextComeBackAsWritten)
{
    HKEY key = Create(HKEY_CURRENT_USER, "Software\\Bytes");
    // This builds the 128 bytes 0x80 to 0xFF, none of which begins a valid UTF-8 sequence on its
    // own.
    std::string high;
    for (int b = 0x80; b <= 0xFF; ++b)
        high += char(b);
    std::string inverted;
    // Each byte is inverted: 'a' (0x61) becomes 0x9E, which the file writes as code unit 0xDC9E,
    // in the order 9e,dc.
    for (char c : std::string("abcd"))
        inverted += char(~c);
    const struct
    {
        const char* name;
        DWORD type;
        std::string bytes; // the terminating NUL included
        const char* line;  // in the file, when given
    } cases[] = {
        {"High", REG_SZ, high + '\0', nullptr},
        {"Password", REG_SZ, inverted + '\0', "\"Password\"=hex(1):9e,dc,9d,dc,9c,dc,9b,dc,00,00\n"},
        {"Latin1", REG_SZ, std::string("caf\xE9", 4) + '\0',
         "\"Latin1\"=hex(1):63,00,61,00,66,00,e9,dc,00,00\n"},
        // The UTF-8 form of a surrogate is no text either: its three bytes stand alone.
        {"Surrogate", REG_SZ, std::string("\xED\xB3\xA9", 3) + '\0',
         "\"Surrogate\"=hex(1):ed,dc,b3,dc,a9,dc,00,00\n"},
        {"Mixed", REG_EXPAND_SZ, std::string("\xE2\x82\xAC\xFF%A%", 7) + '\0', nullptr},
        {"List", REG_MULTI_SZ, std::string("\x80\0ok\0\0", 6), nullptr},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(RegSetValueExA(key, c.name, 0, c.type, reinterpret_cast<const BYTE*>(c.bytes.data()),
                                 DWORD(c.bytes.size())),
                  ERROR_SUCCESS)
            << c.name;
    }
    // Pass 0 reads in the process and pass 1 reads after a reload. The file lines are checked in
    // both passes.
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            DWORD type = 0;
            EXPECT_EQ(Data(key, c.name, &type), Bytes(c.bytes));
            EXPECT_EQ(type, c.type);
            if (c.line) {
                EXPECT_NE(ReadText(UserFile()).find(c.line), std::string::npos);
            }
        }
        Reload(UserFile()); // and again as a new process reads the file
    }

    // The W forms: the same code units as the file.
    char16_t wide[8] = {};
    DWORD size = sizeof wide;
    ASSERT_EQ(RegQueryValueExW(key, u"Latin1", nullptr, nullptr, reinterpret_cast<BYTE*>(wide), &size),
              ERROR_SUCCESS);
    // size/2 gives the number of code units. The byte 0xE9 comes back as 0xDCE9, and the count
    // includes the terminating NUL.
    EXPECT_EQ(std::u16string(wide, size / 2), std::u16string(u"caf\xDCE9\0", 5));
    const char16_t escaped[] = u"x\xDC80";
    ASSERT_EQ(
        RegSetValueExW(key, u"FromW", 0, REG_SZ, reinterpret_cast<const BYTE*>(escaped), sizeof escaped),
        ERROR_SUCCESS);
    // Going the other way, the code unit 0xDC80 written through the W form is stored as the single
    // byte 0x80.
    EXPECT_EQ(Data(key, "FromW"), Bytes(std::string_view("x\x80\0", 3)));
    // A lone surrogate that stands for no byte is refused, not replaced.
    const char16_t lone[] = u"x\xD800";
    EXPECT_EQ(RegSetValueExW(key, u"Lone", 0, REG_SZ, reinterpret_cast<const BYTE*>(lone), sizeof lone),
              ERROR_INVALID_PARAMETER);
    RegCloseKey(key);
}

TEST_F(ValuesTest, AHandleOpenedForReadingDoesNotWrite)
{
    // The key is created and closed at once, only so that it exists for the read-only open below.
    RegCloseKey(Create(HKEY_CURRENT_USER, "Software\\ReadOnly"));
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\ReadOnly", 0, KEY_READ, &key), ERROR_SUCCESS);
    // Through a handle opened with KEY_READ, every change to values, subkeys or the tree is
    // refused.
    EXPECT_EQ(SetDword(key, "x", 1), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValueA(key, "x"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteTreeA(key, nullptr), ERROR_ACCESS_DENIED);
    HKEY sub = nullptr;
    EXPECT_EQ(RegCreateKeyExA(key, "Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
              ERROR_ACCESS_DENIED);
    RegCloseKey(key);
}

TEST_F(ValuesTest, WideFormsConvertNamesAndStrings)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\W\u00e9", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    const char16_t text[] = u"\u20ac5";
    ASSERT_EQ(RegSetValueExW(key, u"Price", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text),
              ERROR_SUCCESS);
    // The narrow form reads the same string as UTF-8, followed by its NUL.
    EXPECT_EQ(Text(key, "price"), std::string("\xE2\x82\xAC"
                                              "5") +
                                      '\0');
    DWORD size = 0;
    // The size query reports UTF-16 bytes: three code units, counting the NUL, make 6, which is
    // sizeof text.
    ASSERT_EQ(RegQueryValueExW(key, u"PRICE", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, sizeof text);
    char16_t back[3] = {};
    // A room of 4 bytes, less than the 6 needed, gives ERROR_MORE_DATA.
    size = 4;
    EXPECT_EQ(RegQueryValueExW(key, u"PRICE", nullptr, nullptr, reinterpret_cast<BYTE*>(back), &size),
              ERROR_MORE_DATA);
    size = sizeof back;
    ASSERT_EQ(RegQueryValueExW(key, u"PRICE", nullptr, nullptr, reinterpret_cast<BYTE*>(back), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(back), u"\u20ac5");
    EXPECT_EQ(RegDeleteValueW(key, u"price"), ERROR_SUCCESS);
    RegCloseKey(key);
    // The key is deleted through a path whose letters are all in other case.
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"SOFTWARE\\W\u00c9"), ERROR_SUCCESS);
}

} // namespace
