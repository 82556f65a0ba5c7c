// CRegistry over the registry store: values of every type through the store and back from the
// file, the refused arguments, the operations the store does not keep, and the key handling.
#include "registry.h"

#include "fileutil.h"
#include "language.h"
#include "registry_env.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Most tests use this key; each test has its own store in a fresh scratch folder, so it starts
// absent.
const char kTestKey[] = "Software\\Quillmark\\UtilTest";

std::vector<BYTE> Bytes(const std::string& text)
{
    // No terminating zero is added; cases append '\0' themselves where the type needs it.
    return std::vector<BYTE>(text.begin(), text.end());
}

// The framework's arrays are not copied: one is filled in place.
struct CBytes : CByteArray
{
    CBytes(const std::vector<BYTE>& bytes)
    {
        for (BYTE b : bytes)
            Add(b);
    }
};

std::vector<BYTE> Vector(const CByteArray& array)
{
    // Copies the array back into a vector so it can be compared with ==.
    return std::vector<BYTE>(array.GetData(), array.GetData() + array.GetSize());
}

class RegistryTest : public CScratchDirTest
{
protected:
    // Makes the next read parse the file again, as another process would see it.
    void ReloadStore()
    {
        // The store file lives in the "store" folder that QX_REGISTRY_DIR points at.
        std::string path = m_dir + "/store/user.reg";
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        in.close();
        // The same bytes are written to a new file that is renamed over the old one, replacing it
        // in one step with unchanged content.
        WriteFile(path + ".edit", text.str());
        std::filesystem::rename(path + ".edit", path);
    }
};

} // namespace

// Every type written through CRegistry comes back the same from a new object, after the file
// has been read again.
TEST_F(RegistryTest, EveryTypeRoundTripsThroughTheStore)
{
    struct RawCase
    {
        const char* name;
        DWORD type;
        std::vector<BYTE> data;
    };
    // The cases cover every value type, a quote, a backslash and bytes above 0x7F in text, an
    // empty binary value and the unnamed default value.
    const std::vector<RawCase> raw = {
        {"Text", REG_SZ, Bytes(std::string("caf\xC3\xA9 \"quoted\" back\\slash", 24) + '\0')},
        {"Expand", REG_EXPAND_SZ, Bytes(std::string("%HOME%/forms") + '\0')},
        {"Multi", REG_MULTI_SZ, Bytes(std::string("one\0two\0\0", 9))},
        {"Word", REG_DWORD, {0x78, 0x56, 0x34, 0x12}},
        {"Quad", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 0x80}},
        {"Bytes", REG_BINARY, {0x00, 0xFF, 0x0D, 0x0A, 0x5C}},
        {"Empty", REG_BINARY, {}},
        {"", REG_SZ, Bytes(std::string("default") + '\0')},
    };
    {
        CRegistry reg;
        ASSERT_TRUE(reg.Create(kTestKey));
        for (const RawCase& c : raw) {
            // An empty value still passes a non-null pointer with size 0; a null data pointer is
            // refused as an invalid parameter.
            BYTE none = 0;
            EXPECT_TRUE(
                reg.SetRawValue(c.name, c.type, c.data.empty() ? &none : c.data.data(), DWORD(c.data.size())))
                << c.name;
        }
        CStringArray strings;
        strings.Add("alpha");
        strings.Add("b\xC3\xA9ta");
        EXPECT_TRUE(reg.SetString("TypedText", "value = 1"));
        EXPECT_TRUE(reg.SetDWord("TypedWord", 0xDEADBEEF));
        EXPECT_TRUE(reg.SetBinary("TypedBytes", CBytes({9, 8, 0, 7})));
        EXPECT_TRUE(reg.SetStringArray("TypedMulti", strings));
    }
    // The writing object is gone by now, so all values are in the file before it is replaced and
    // read again.
    ReloadStore();

    CRegistry reg;
    ASSERT_TRUE(reg.Open(kTestKey, KEY_READ));
    for (const RawCase& c : raw) {
        // The buffer is 8 bytes larger and filled with 0xCC, so the returned size must be the
        // value's own; resize cuts the data to it.
        std::vector<BYTE> data(c.data.size() + 8, 0xCC);
        DWORD type = REG_NONE;
        DWORD size = DWORD(data.size());
        ASSERT_TRUE(reg.QueryRawValue(c.name, type, data.data(), size))
            << c.name << " " << reg.GetErrorCode();
        EXPECT_EQ(type, c.type) << c.name;
        data.resize(size);
        EXPECT_EQ(data, c.data) << c.name;
    }
    CString text;
    EXPECT_TRUE(reg.QueryValue("TypedText", text));
    EXPECT_EQ(text, "value = 1");
    DWORD word = 0;
    EXPECT_TRUE(reg.QueryDWord("TypedWord", word));
    EXPECT_EQ(word, 0xDEADBEEFu);
    CByteArray bytes;
    EXPECT_TRUE(reg.QueryBinary("TypedBytes", bytes));
    EXPECT_EQ(Vector(bytes), (std::vector<BYTE>{9, 8, 0, 7}));
    CStringArray strings;
    EXPECT_TRUE(reg.QueryStringArray("TypedMulti", strings));
    ASSERT_EQ(strings.GetSize(), 2);
    EXPECT_EQ(strings[0], "alpha");
    EXPECT_EQ(strings[1], "b\xC3\xA9ta");
    // Names are found whatever their case.
    EXPECT_TRUE(reg.QueryValue("TYPEDTEXT", text));
    EXPECT_EQ(text, "value = 1");
}

// A null name is refused with ERROR_INVALID_PARAMETER before the store is asked: with no key
// open the store would answer ERROR_INVALID_HANDLE instead.
TEST_F(RegistryTest, NullArgumentsAreRefusedWithoutAStoreCall)
{
    CRegistry reg;
    // No key is open, so an error other than ERROR_INVALID_PARAMETER would show that the store was
    // asked.
    ASSERT_EQ(reg.GetKey(), nullptr);
    CString text = "kept";
    DWORD word = 7;
    DWORD type = 0;
    DWORD size = 4;
    BYTE data[4] = {};
    CByteArray bytes;
    CStringArray strings;
    SECURITY_INFORMATION info = 0;
    const std::vector<std::pair<const char*, std::function<BOOL()>>> cases = {
        {"Create", [&] { return reg.Create(nullptr); }},
        {"DeleteKey", [&] { return reg.DeleteKey(nullptr); }},
        {"QueryValue", [&] { return reg.QueryValue(nullptr, text); }},
        {"QueryDWord", [&] { return reg.QueryDWord(nullptr, word); }},
        {"QueryBinary", [&] { return reg.QueryBinary(nullptr, bytes); }},
        {"QueryStringArray", [&] { return reg.QueryStringArray(nullptr, strings); }},
        {"QueryRawValue", [&] { return reg.QueryRawValue(nullptr, type, data, size); }},
        {"GetBinaryValue", [&] { return reg.GetBinaryValue(nullptr, bytes); }},
        {"SetString", [&] { return reg.SetString(nullptr, "x"); }},
        {"SetStringValue text", [&] { return reg.SetStringValue("name", nullptr); }},
        {"SetDWord", [&] { return reg.SetDWord(nullptr, 1); }},
        {"SetBinary", [&] { return reg.SetBinary(nullptr, bytes); }},
        {"SetStringArray", [&] { return reg.SetStringArray(nullptr, strings); }},
        {"SetRawValue name", [&] { return reg.SetRawValue(nullptr, REG_DWORD, data, 4); }},
        {"SetRawValue data", [&] { return reg.SetRawValue("name", REG_DWORD, nullptr, 4); }},
        {"Load", [&] { return reg.Load("Hive", nullptr); }},
        {"Replace", [&] { return reg.Replace("Hive", "new", nullptr); }},
        {"Restore", [&] { return reg.Restore(nullptr, 0); }},
        {"Save", [&] { return reg.Save(nullptr); }},
        {"UnLoad", [&] { return reg.UnLoad(nullptr); }},
        {"GetSecurity", [&] { return reg.GetSecurity(OWNER_SECURITY_INFORMATION, nullptr, size); }},
        {"SetSecurity", [&] { return reg.SetSecurity(info, nullptr); }},
    };
    for (const auto& [name, call] : cases) {
        // Each call must fail and leave ERROR_INVALID_PARAMETER as the error code.
        EXPECT_FALSE(call()) << name;
        EXPECT_EQ(reg.GetErrorCode(), ERROR_INVALID_PARAMETER) << name;
    }
    // The refused QueryDWord leaves its output untouched.
    EXPECT_EQ(word, 7u);
}

// Hives, change notification and security are not kept by the store.
TEST_F(RegistryTest, HiveNotifyAndSecurityAnswerNotSupported)
{
    CRegistry reg;
    ASSERT_TRUE(reg.Create(kTestKey));
    BYTE descriptor[64] = {};
    DWORD size = sizeof descriptor;
    SECURITY_INFORMATION info = DACL_SECURITY_INFORMATION;
    const std::string file = Path("hive");
    const std::vector<std::pair<const char*, std::function<BOOL()>>> cases = {
        {"Load", [&] { return reg.Load("Hive", file.c_str()); }},
        {"UnLoad", [&] { return reg.UnLoad("Hive"); }},
        {"Replace", [&] { return reg.Replace("Hive", file.c_str(), file.c_str()); }},
        {"Save", [&] { return reg.Save(file.c_str()); }},
        {"Restore", [&] { return reg.Restore(file.c_str(), 0); }},
        {"NotifyChange", [&] { return reg.NotifyChange(nullptr, REG_NOTIFY_CHANGE_LAST_SET, FALSE, FALSE); }},
        {"GetSecurity", [&] { return reg.GetSecurity(info, descriptor, size); }},
        {"SetSecurity", [&] { return reg.SetSecurity(info, descriptor); }},
    };
    // Each operation fails with ERROR_NOT_SUPPORTED although a key is open.
    for (const auto& [name, call] : cases) {
        EXPECT_FALSE(call()) << name;
        EXPECT_EQ(reg.GetErrorCode(), ERROR_NOT_SUPPORTED) << name;
    }
    // The refused Save and Replace calls wrote no file at the given path.
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(RegistryTest, ConnectReachesOnlyThisComputer)
{
    char host[256] = {};
    // One byte less than the buffer keeps the last zero, so the name stays terminated even if cut.
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    struct Case
    {
        HKEY root;
        const char* computer;
        LONG error;
        const char* rootName;
    };
    // A foreign name is refused with ERROR_INVALID_HANDLE for HKEY_CURRENT_USER and
    // HKEY_CLASSES_ROOT and with ERROR_NOT_SUPPORTED for HKEY_LOCAL_MACHINE; the machine's own
    // name is accepted.
    const Case cases[] = {
        {HKEY_CURRENT_USER, "elsewhere", ERROR_INVALID_HANDLE, ""},
        {HKEY_CLASSES_ROOT, "elsewhere", ERROR_INVALID_HANDLE, ""},
        {HKEY_CURRENT_USER, nullptr, ERROR_SUCCESS, "HKEY_CURRENT_USER"},
        {HKEY_CLASSES_ROOT, nullptr, ERROR_SUCCESS, "HKEY_CLASSES_ROOT"},
        {HKEY_LOCAL_MACHINE, nullptr, ERROR_SUCCESS, "HKEY_LOCAL_MACHINE"},
        {HKEY_USERS, nullptr, ERROR_SUCCESS, "HKEY_USERS"},
        {HKEY_LOCAL_MACHINE, host, ERROR_SUCCESS, "HKEY_LOCAL_MACHINE"},
        {HKEY_LOCAL_MACHINE, "unit-pc-that-is-not-here", ERROR_NOT_SUPPORTED, ""},
    };
    for (const Case& c : cases) {
        CRegistry reg;
        std::string label = std::string(c.rootName) + " " + (c.computer ? c.computer : "(local)");
        // Connect returns TRUE exactly when the error code is ERROR_SUCCESS.
        EXPECT_EQ(reg.Connect(c.root, c.computer), c.error == ERROR_SUCCESS) << label;
        EXPECT_EQ(reg.GetErrorCode(), c.error) << label;
        EXPECT_EQ(reg.GetRootKeyName(), c.rootName) << label;
        if (c.error == ERROR_SUCCESS) {
            // With no computer given, the name reported is this machine's host name.
            EXPECT_EQ(reg.GetComputerName(), c.computer ? c.computer : host) << label;
            EXPECT_EQ(reg.GetRootKey(), c.root) << label;
            EXPECT_EQ(reg.GetKey(), c.root) << label;
            // Root and current key are one handle: closed once, and everything reset.
            EXPECT_TRUE(reg.Close()) << label;
            EXPECT_EQ(reg.GetKey(), nullptr);
            EXPECT_EQ(reg.GetRootKey(), HKEY_CURRENT_USER);
            EXPECT_EQ(reg.GetRootKeyName(), "");
            EXPECT_EQ(reg.GetComputerName(), "");
        }
    }
}

// The machine's port table is reached through a connected HKEY_LOCAL_MACHINE.
TEST_F(RegistryTest, ConnectedRootOpensItsSubKeys)
{
    CRegistry reg;
    ASSERT_TRUE(reg.Connect(HKEY_LOCAL_MACHINE));
    ASSERT_TRUE(reg.Open("HARDWARE\\DEVICEMAP\\SERIALCOMM", KEY_READ)) << reg.GetErrorCode();
    EXPECT_EQ(reg.GetRootKey(), HKEY_LOCAL_MACHINE);
    EXPECT_EQ(reg.GetSubKeyName(), "HARDWARE\\DEVICEMAP\\SERIALCOMM");
    // The key was opened with KEY_READ, and the write is refused.
    EXPECT_FALSE(reg.SetString("COM99", "/dev/null"));
}

TEST_F(RegistryTest, MissingValuesLeaveEmptyTextAndUntouchedNumbers)
{
    CRegistry reg;
    ASSERT_TRUE(reg.Create(kTestKey));
    CString text = "stale";
    // A missing string value empties the text, while a missing number leaves the DWORD as it was.
    EXPECT_FALSE(reg.GetStringValue("Missing", text));
    EXPECT_EQ(reg.GetErrorCode(), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(text.IsEmpty());
    DWORD word = 42;
    EXPECT_FALSE(reg.QueryDWord("Missing", word));
    EXPECT_EQ(word, 42u);
    EXPECT_FALSE(reg.Open("Software\\NoSuchKey"));
    EXPECT_EQ(reg.GetErrorCode(), ERROR_FILE_NOT_FOUND);
    // A failed Open leaves no key open.
    EXPECT_EQ(reg.GetKey(), nullptr);
}

// String reads hand out at most 2047 bytes and always a terminated text, whatever the store
// holds: data of the full buffer size without a zero must not be read past.
TEST_F(RegistryTest, StringReadsAreAlwaysTerminated)
{
    struct Case
    {
        const char* name;
        DWORD type;
        size_t length;
        bool withZero;
        bool readable;
    };
    // 2047 bytes read back with or without a zero; 2048 text bytes are refused either way, while
    // binary data of the full 2048 without a zero still reads.
    const Case cases[] = {
        {"SzFitsWithZero", REG_SZ, 2047, true, true},
        {"SzFitsWithoutZero", REG_SZ, 2047, false, true},
        {"SzTooLongWithoutZero", REG_SZ, 2048, false, false},
        {"SzTooLongWithZero", REG_SZ, 2048, true, false},
        {"BinaryFullBufferNoZero", REG_BINARY, 2048, false, true},
        {"BinaryShortNoZero", REG_BINARY, 3, false, true},
    };
    CRegistry reg;
    ASSERT_TRUE(reg.Create(kTestKey));
    for (const Case& c : cases) {
        // Each value is filled with 'Q', so the only zero is the one added when the case asks for
        // it.
        std::string data(c.length, 'Q');
        if (c.withZero)
            data += '\0';
        ASSERT_TRUE(
            reg.SetRawValue(c.name, c.type, reinterpret_cast<const BYTE*>(data.data()), DWORD(data.size())))
            << c.name;
        CString text = "stale";
        EXPECT_EQ(reg.QueryValue(c.name, text), c.readable) << c.name;
        if (c.readable) {
            EXPECT_EQ(text.GetLength(), int(c.length)) << c.name;
            // strlen equal to the stored length shows the terminator sits right after the data.
            EXPECT_EQ(std::strlen(text), c.length) << c.name;
        } else {
            EXPECT_EQ(reg.GetErrorCode(), ERROR_MORE_DATA) << c.name;
            // An unreadable value leaves empty text and ERROR_MORE_DATA.
            EXPECT_TRUE(text.IsEmpty()) << c.name;
        }
    }
}

// The viewer keeps its saved password with every byte inverted: the bytes 0x80 to 0xFF of a
// string value come back as written, from the store and from its file read again.
TEST_F(RegistryTest, StringBytesOfAnInvertedPasswordComeBackAsWritten)
{
    std::string every;
    for (int b = 0x80; b <= 0xFF; ++b)
        every += char(b);
    std::string password = "Plant-7 op";
    std::string inverted;
    // Inverting turns each plain character into a byte of 0x80 or more: 'P', 0x50, becomes 0xAF.
    for (char c : password)
        inverted += char(~c);
    {
        CRegistry reg;
        ASSERT_TRUE(reg.Create("Software\\Quillmark\\Dellora"));
        ASSERT_TRUE(reg.SetString("Every", CString(every.c_str())));
        ASSERT_TRUE(reg.SetString("Password", CString(inverted.c_str())));
    }
    // The first pass reads the live store; ReloadStore at its end makes the second pass read the
    // file parsed again.
    for (int pass = 0; pass < 2; ++pass) {
        CRegistry reg;
        ASSERT_TRUE(reg.Open("Software\\Quillmark\\Dellora", KEY_READ));
        CString text;
        ASSERT_TRUE(reg.QueryValue("Every", text));
        EXPECT_EQ(std::string(text.Str()), every);
        ASSERT_TRUE(reg.QueryValue("Password", text));
        std::string back;
        for (char c : std::string(text.Str()))
            back += char(~c);
        EXPECT_EQ(back, password);
        ReloadStore();
    }
}

TEST_F(RegistryTest, StringArraysKeepTheirPiecesUpToTheFirstEmptyOne)
{
    CRegistry reg;
    ASSERT_TRUE(reg.Create(kTestKey));

    // An empty array is a single zero byte.
    CStringArray none;
    ASSERT_TRUE(reg.SetStringArray("None", none));
    BYTE data[8] = {0xCC, 0xCC};
    DWORD type = 0;
    DWORD size = sizeof data;
    ASSERT_TRUE(reg.QueryRawValue("None", type, data, size));
    EXPECT_EQ(type, REG_MULTI_SZ);
    // An empty array stores a single zero byte, so size is 1 of the 8 available.
    ASSERT_EQ(size, 1u);
    EXPECT_EQ(data[0], 0);

    struct Case
    {
        const char* name;
        std::string stored;
        std::vector<std::string> pieces;
    };
    // Reading stops at the first empty piece: "a\0\0b" gives only "a"; a missing final zero still
    // gives both pieces, and a lone zero gives none.
    const Case cases[] = {
        {"Two", std::string("a\0bc\0\0", 6), {"a", "bc"}},
        {"StopsAtEmpty", std::string("a\0\0b\0\0", 6), {"a"}},
        {"NoFinalZero", std::string("a\0bc", 4), {"a", "bc"}},
        {"OnlyZero", std::string("\0", 1), {}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(reg.SetRawValue(c.name, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(c.stored.data()),
                                    DWORD(c.stored.size())));
        CStringArray strings;
        // The "stale" entry shows the array is emptied before it is filled.
        strings.Add("stale");
        ASSERT_TRUE(reg.QueryStringArray(c.name, strings)) << c.name;
        ASSERT_EQ(strings.GetSize(), INT_PTR(c.pieces.size())) << c.name;
        for (size_t i = 0; i < c.pieces.size(); ++i)
            EXPECT_EQ(strings[INT_PTR(i)], c.pieces[i].c_str()) << c.name;
    }
}

// Binary reads take the value's own size: the longest length of the last QueryInfo is 0 right
// after Create and too small once a longer value has been written.
TEST_F(RegistryTest, BinaryReadsAreNotLimitedByTheLastQueryInfo)
{
    CRegistry reg;
    ASSERT_TRUE(reg.Create(kTestKey));
    // Create leaves the longest value length at 0.
    EXPECT_EQ(reg.GetMaxValueLength(), 0u);
    std::vector<BYTE> small(100);
    for (size_t i = 0; i < small.size(); ++i)
        small[i] = BYTE(i);
    ASSERT_TRUE(reg.SetBinary("Blob", CBytes(small)));
    CByteArray read;
    ASSERT_TRUE(reg.QueryBinary("Blob", read)) << reg.GetErrorCode();
    EXPECT_EQ(Vector(read), small);

    // Open queries the key again, so the longest value length becomes 100, still below the 5000
    // bytes written next.
    ASSERT_TRUE(reg.Open(kTestKey, KEY_ALL_ACCESS));
    EXPECT_EQ(reg.GetMaxValueLength(), 100u);
    std::vector<BYTE> large(5000, 0xA5);
    ASSERT_TRUE(reg.SetBinary("Blob", CBytes(large)));
    ASSERT_TRUE(reg.QueryBinary("Blob", read)) << reg.GetErrorCode();
    EXPECT_EQ(Vector(read), large);
}

TEST_F(RegistryTest, DeleteKeyOfAPathOpensItsParent)
{
    {
        CRegistry reg;
        // Creating a nested path makes the missing Level1 as well.
        ASSERT_TRUE(reg.Create("Level1\\Level2"));
        ASSERT_TRUE(reg.Create("Level1\\Other"));
        ASSERT_TRUE(reg.Create("Software"));
    }
    CRegistry reg;
    ASSERT_TRUE(reg.Open("Software", KEY_READ));
    // The path is split at its last "\": Level1 is opened as current key and Level2 deleted below
    // it.
    ASSERT_TRUE(reg.DeleteKey("Level1\\Level2")) << reg.GetErrorCode();
    EXPECT_EQ(reg.GetSubKeyName(), "Level1");
    // Level1 is the current key now: its only sub key left is Other.
    CString name, className;
    ASSERT_TRUE(reg.EnumerateKeys(0, name, className));
    EXPECT_EQ(name, "Other");
    EXPECT_FALSE(reg.EnumerateKeys(1, name, className));
    EXPECT_EQ(reg.GetErrorCode(), ERROR_NO_MORE_ITEMS);

    // A key with sub keys is not deleted; a missing parent keeps the sub key name.
    ASSERT_TRUE(reg.Open("Software", KEY_READ));
    // With the parent missing, the current key and its name stay as they were.
    EXPECT_FALSE(reg.DeleteKey("Missing\\Child"));
    EXPECT_EQ(reg.GetErrorCode(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(reg.GetSubKeyName(), "Software");
    // An empty name opens the root itself.
    ASSERT_TRUE(reg.Open("", KEY_ALL_ACCESS));
    // Level1 still has Other below it and is not deleted.
    EXPECT_FALSE(reg.DeleteKey("Level1"));
    EXPECT_EQ(reg.GetErrorCode(), ERROR_ACCESS_DENIED);
    // A name without "\" goes below the current key.
    ASSERT_TRUE(reg.Open("Level1", KEY_ALL_ACCESS));
    // A name without "\" is deleted below the current key.
    EXPECT_TRUE(reg.DeleteKey("Other"));
    EXPECT_TRUE(reg.Open("", KEY_ALL_ACCESS));
    EXPECT_TRUE(reg.DeleteKey("Level1"));
    EXPECT_FALSE(reg.Open("Level1"));
}

TEST_F(RegistryTest, EnumerationAndCountersDescribeTheKey)
{
    const time_t before = time(nullptr);
    {
        CRegistry reg;
        DWORD disposition = 0;
        ASSERT_TRUE(
            reg.Create(kTestKey, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &disposition));
        // The first Create makes the key, the second finds it, as the disposition shows.
        EXPECT_EQ(disposition, DWORD(REG_CREATED_NEW_KEY));
        ASSERT_TRUE(
            reg.Create(kTestKey, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &disposition));
        EXPECT_EQ(disposition, DWORD(REG_OPENED_EXISTING_KEY));
        ASSERT_TRUE(reg.SetString("Alpha", "12345"));
        ASSERT_TRUE(reg.SetDWord("LongerName", 1));
        ASSERT_TRUE(reg.Create(std::string(kTestKey).append("\\Child").c_str()));
        ASSERT_TRUE(reg.Create(std::string(kTestKey).append("\\SecondChild").c_str()));
    }
    CRegistry reg;
    ASSERT_TRUE(reg.Open(kTestKey));
    EXPECT_EQ(reg.GetSubKeyCount(), 2u);
    // The longest sub key name, "SecondChild", has 11 characters, the longest value name,
    // "LongerName", 10.
    EXPECT_EQ(reg.GetMaxSubKeyLength(), 11u);
    EXPECT_EQ(reg.GetValueCount(), 2u);
    EXPECT_EQ(reg.GetMaxValueNameLength(), 10u);
    // "12345" with its zero is 6 bytes, longer than the 4-byte DWORD.
    EXPECT_EQ(reg.GetMaxValueLength(), 6u);
    // One second of slack on each side allows for clock granularity.
    EXPECT_GE(reg.GetLastWriteTime(), LONGLONG(before) - 1);
    EXPECT_LE(reg.GetLastWriteTime(), LONGLONG(time(nullptr)) + 1);

    std::vector<std::string> keys;
    CString name, className;
    // The loop ends when EnumerateKeys fails, which must be ERROR_NO_MORE_ITEMS.
    for (DWORD i = 0; reg.EnumerateKeys(i, name, className); ++i)
        keys.push_back(name.Str());
    EXPECT_EQ(reg.GetErrorCode(), ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(keys, (std::vector<std::string>{"Child", "SecondChild"}));

    std::map<std::string, DWORD> values;
    DWORD type = 0;
    BYTE data[16];
    for (DWORD i = 0;; ++i) {
        // The size is reset each round, since each call overwrites it with the value's size.
        DWORD size = sizeof data;
        if (!reg.EnumerateValues(i, name, type, data, size))
            break;
        values[name.Str()] = type;
    }
    // A map compares the values without depending on the order of enumeration.
    EXPECT_EQ(values, (std::map<std::string, DWORD>{{"Alpha", REG_SZ}, {"LongerName", REG_DWORD}}));

    ASSERT_TRUE(reg.Open(kTestKey, KEY_ALL_ACCESS));
    EXPECT_TRUE(reg.DeleteValue("Alpha"));
    // The value is already gone, so the second delete fails with ERROR_FILE_NOT_FOUND.
    EXPECT_FALSE(reg.DeleteValue("Alpha"));
    EXPECT_EQ(reg.GetErrorCode(), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(reg.Flush());
}

// Typed access goes through the two raw operations, so a subclass can keep the values anywhere.
TEST_F(RegistryTest, TypedAccessGoesThroughTheRawOperations)
{
    // Only the two raw operations are overridden; the typed calls below reach the map through them
    // alone.
    class CMemoryRegistry : public CRegistry
    {
    public:
        BOOL QueryRawValue(LPCTSTR name, DWORD& type, LPBYTE data, DWORD& size) override
        {
            auto it = m_values.find(name);
            if (it == m_values.end())
                return Result(ERROR_FILE_NOT_FOUND);
            type = it->second.first;
            const std::vector<BYTE>& bytes = it->second.second;
            // A null data pointer is a size query; a short buffer gets the needed size with
            // ERROR_MORE_DATA.
            if (data != nullptr && size < bytes.size()) {
                size = DWORD(bytes.size());
                return Result(ERROR_MORE_DATA);
            }
            if (data != nullptr)
                std::memcpy(data, bytes.data(), bytes.size());
            size = DWORD(bytes.size());
            return Result(ERROR_SUCCESS);
        }
        BOOL SetRawValue(LPCTSTR name, DWORD type, const BYTE* data, DWORD size) override
        {
            m_values[name] = {type, std::vector<BYTE>(data, data + size)};
            return Result(ERROR_SUCCESS);
        }
        std::map<std::string, std::pair<DWORD, std::vector<BYTE>>> m_values;
    };

    CMemoryRegistry reg; // no key open: the store is never asked
    CStringArray strings;
    strings.Add("x");
    EXPECT_TRUE(reg.SetString("S", "text"));
    EXPECT_TRUE(reg.SetDWord("D", 5));
    EXPECT_TRUE(reg.SetBinary("B", CBytes({1, 2, 3})));
    EXPECT_TRUE(reg.SetStringArray("M", strings));
    EXPECT_EQ(reg.m_values["S"].first, REG_SZ);
    // A string is stored with its terminating zero, 5 bytes for "text".
    EXPECT_EQ(reg.m_values["S"].second, Bytes(std::string("text", 5)));
    // A one-piece array is stored as the piece, its zero, and the final zero.
    EXPECT_EQ(reg.m_values["M"].second, Bytes(std::string("x\0\0", 3)));

    CString text;
    DWORD word = 0;
    CByteArray bytes;
    CStringArray read;
    EXPECT_TRUE(reg.QueryValue("S", text));
    EXPECT_EQ(text, "text");
    EXPECT_TRUE(reg.QueryDWord("D", word));
    EXPECT_EQ(word, 5u);
    EXPECT_TRUE(reg.QueryBinary("B", bytes));
    EXPECT_EQ(Vector(bytes), (std::vector<BYTE>{1, 2, 3}));
    EXPECT_TRUE(reg.QueryStringArray("M", read));
    ASSERT_EQ(read.GetSize(), 1);
    EXPECT_EQ(read[0], "x");
}

TEST_F(RegistryTest, ApplicationKeyFollowsTheModuleProfile)
{
    SetLanguageProfile("Quillmark", "Viewer");
    EXPECT_EQ(BuildSoftwareKey(nullptr), "Software\\Quillmark\\Viewer");
    // A null or empty sub key both give the application key itself.
    EXPECT_EQ(BuildSoftwareKey(""), "Software\\Quillmark\\Viewer");
    EXPECT_EQ(BuildSoftwareKey("Communication"), "Software\\Quillmark\\Viewer\\Communication");
    {
        CRegistry reg;
        // CreateAppKey makes and opens the key built as BuildSoftwareKey would.
        ASSERT_TRUE(reg.CreateAppKey("Communication"));
        EXPECT_EQ(reg.GetSubKeyName(), "Software\\Quillmark\\Viewer\\Communication");
        ASSERT_TRUE(reg.SetDWord("Port", 502));
    }
    CRegistry reg;
    ASSERT_TRUE(reg.Open("Software\\Quillmark\\Viewer\\Communication"));
    DWORD port = 0;
    EXPECT_TRUE(reg.QueryDWord("Port", port));
    EXPECT_EQ(port, 502u);

    // By default the application name is the module's title.
    SetLanguageProfile(nullptr, nullptr);
    // With the profile reset, the module's title takes the place of the application name.
    EXPECT_EQ(BuildSoftwareKey("X"), "Software\\Quillmark\\" + GetModuleTitle() + "\\X");
}
