// Keys: creating, opening, enumerating, counting, deleting; handles and their errors.
#include "regtest.h"

#include <functional>

namespace {

// Adds nothing to CRegistryTest; the tests use its helpers Create, SetDword, SetString, Reload and
// UserFile.
class KeysTest : public CRegistryTest
{
};

std::vector<std::string> SubKeys(HKEY key)
{
    std::vector<std::string> names;
    // Stops on the first error or after index 100, so a missing end marker cannot loop forever.
    for (DWORD i = 0;; ++i) {
        char name[300];
        // Reset on each pass because the call writes the name length back.
        DWORD size = sizeof name;
        LONG r = RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
        if (r == ERROR_NO_MORE_ITEMS)
            break;
        EXPECT_EQ(r, ERROR_SUCCESS);
        if (r != ERROR_SUCCESS || i > 100)
            break;
        // The length returned excludes the terminator.
        EXPECT_EQ(size, std::string(name).size());
        names.emplace_back(name);
    }
    return names;
}

// The same walk for value names, without the length check.
std::vector<std::string> ValueNames(HKEY key)
{
    std::vector<std::string> names;
    for (DWORD i = 0;; ++i) {
        char name[300];
        DWORD size = sizeof name;
        LONG r = RegEnumValueA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
        if (r == ERROR_NO_MORE_ITEMS)
            break;
        EXPECT_EQ(r, ERROR_SUCCESS);
        if (r != ERROR_SUCCESS || i > 100)
            break;
        names.emplace_back(name);
    }
    return names;
}

TEST_F(KeysTest, CreateTellsNewFromExistingAndMakesTheParents)
{
    HKEY key = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\A\\B\\C", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, &disposition),
              ERROR_SUCCESS);
    // Every missing level on the path is made, and the call reports a new key.
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    RegCloseKey(key);
    // Another case and a trailing separator still reach the same key, which the disposition
    // reports as existing.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "software\\a\\b\\c\\", 0, nullptr, 0, KEY_READ, nullptr,
                              &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    RegCloseKey(key);
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\A\\B", 0, KEY_READ, &key), ERROR_SUCCESS);
    HKEY relative = nullptr;
    // A path relative to an opened key, not only to a predefined root.
    EXPECT_EQ(RegOpenKeyExA(key, "C", 0, KEY_READ, &relative), ERROR_SUCCESS);
    RegCloseKey(relative);
    RegCloseKey(key);
}

TEST_F(KeysTest, BadPathsAreRefused)
{
    // One character longer than QX_REG_MAX_KEY_NAME allows for a path component.
    std::string longPart(QX_REG_MAX_KEY_NAME + 1, 'k');
    const struct
    {
        const char* path;
        LONG create;
        LONG open;
    } cases[] = {
        {"\\Software\\Lead", ERROR_BAD_PATHNAME, ERROR_BAD_PATHNAME},
        {"Software\\\\Empty", ERROR_BAD_PATHNAME, ERROR_BAD_PATHNAME},
        {longPart.c_str(), ERROR_INVALID_PARAMETER, ERROR_FILE_NOT_FOUND},
        {"Software\\line\nbreak", ERROR_INVALID_PARAMETER, ERROR_FILE_NOT_FOUND},
        {"Software\\not\xC3utf8", ERROR_INVALID_PARAMETER, ERROR_FILE_NOT_FOUND},
    };
    // A leading separator and an empty component are malformed for both calls. A long part, a line
    // break or a byte that is not UTF-8 is refused by create, while open just finds nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // A nonzero start shows that a failed create clears the result to null.
        HKEY key = reinterpret_cast<HKEY>(1);
        EXPECT_EQ(
            RegCreateKeyExA(HKEY_CURRENT_USER, c.path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            c.create);
        EXPECT_EQ(key, nullptr);
        EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, c.path, 0, KEY_READ, &key), c.open);
    }
    // A null result pointer is refused even though the key does not exist.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Nowhere", 0, KEY_READ, nullptr),
              ERROR_INVALID_PARAMETER);
    HKEY key = nullptr;
    EXPECT_EQ(
        RegCreateKeyExA(HKEY_CURRENT_USER, nullptr, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
        ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Nowhere", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

TEST_F(KeysTest, EnumerationOrderAndItsEnd)
{
    HKEY key = Create(HKEY_CURRENT_USER, "Software\\Enum");
    for (const char* name : {"beta", "Alpha", "gamma", "ALPHA2"})
        RegCloseKey(Create(key, name));
    // Sub keys come in the order of their names without case; values in the order written.
    EXPECT_EQ(SubKeys(key), (std::vector<std::string>{"Alpha", "ALPHA2", "beta", "gamma"}));
    // The empty name is the key's default value.
    for (const char* name : {"z", "a", "M", ""})
        SetDword(key, name, 1);
    // "A" matches "a" without case, so the value is updated in place and stays "a", with no fifth
    // value added.
    SetDword(key, "A", 2); // rewriting keeps the place and the case
    EXPECT_EQ(ValueNames(key), (std::vector<std::string>{"z", "a", "M", ""}));

    char name[8];
    DWORD size = sizeof name;
    // Index 4 equals the count of 4, which marks the end.
    EXPECT_EQ(RegEnumKeyExA(key, 4, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    size = sizeof name;
    EXPECT_EQ(RegEnumValueA(key, 4, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    // Too small, so the call reports ERROR_MORE_DATA.
    size = 5; // "ALPHA2" needs 7 with its NUL
    EXPECT_EQ(RegEnumKeyExA(key, 1, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    // RegEnumKeyA takes the buffer size by value; 7 fits "ALPHA2" and its NUL.
    EXPECT_EQ(RegEnumKeyA(key, 1, name, 7), ERROR_SUCCESS);
    EXPECT_STREQ(name, "ALPHA2");
    size = 1;
    // Room only for a NUL, while "z" needs 2.
    EXPECT_EQ(RegEnumValueA(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);

    // The data of an enumerated value follows the rules of a query.
    DWORD type = 0, value = 0, dataSize = 2;
    size = sizeof name;
    EXPECT_EQ(RegEnumValueA(key, 1, name, &size, nullptr, &type, reinterpret_cast<BYTE*>(&value), &dataSize),
              ERROR_MORE_DATA);
    EXPECT_EQ(dataSize, 4u);
    size = sizeof name;
    EXPECT_EQ(RegEnumValueA(key, 1, name, &size, nullptr, &type, reinterpret_cast<BYTE*>(&value), &dataSize),
              ERROR_SUCCESS);
    EXPECT_STREQ(name, "a");
    // The name length again excludes the NUL.
    EXPECT_EQ(size, 1u);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(value, 2u);
    RegCloseKey(key);
}

TEST_F(KeysTest, QueryInfoCountsAndTimes)
{
    HKEY key = Create(HKEY_CURRENT_USER, "Software\\Info");
    RegCloseKey(Create(key, "Short"));
    RegCloseKey(Create(key, "Much longer name"));
    SetString(key, "Name", "twelve bytes");     // 13 with its NUL
    SetString(key, "A longer value name", "x"); // 19 characters
    // Sixteen bytes with no terminator.
    RegSetValueExA(key, "Unterminated", 0, REG_SZ, reinterpret_cast<const BYTE*>("0123456789abcdef"), 16);
    // maxClass and security start nonzero to show the call sets them to 0.
    DWORD subKeys = 0, maxSubKey = 0, maxClass = 7, values = 0, maxName = 0, maxData = 0, security = 7;
    FILETIME first = {};
    char className[8] = "junk";
    DWORD classSize = sizeof className;
    ASSERT_EQ(RegQueryInfoKeyA(key, className, &classSize, nullptr, &subKeys, &maxSubKey, &maxClass, &values,
                               &maxName, &maxData, &security, &first),
              ERROR_SUCCESS);
    EXPECT_STREQ(className, "");
    EXPECT_EQ(classSize, 0u);
    EXPECT_EQ(subKeys, 2u);
    // "Much longer name" is 16 characters.
    EXPECT_EQ(maxSubKey, 16u);
    EXPECT_EQ(maxClass, 0u);
    // "Name", "A longer value name" and "Unterminated".
    EXPECT_EQ(values, 3u);
    EXPECT_EQ(maxName, 19u);
    EXPECT_EQ(maxData, 17u) << "the terminator a reader gets counts";
    EXPECT_EQ(security, 0u);
    // FILETIME counts from 1601: any time after 2020 is above this.
    ULONGLONG t1 = (ULONGLONG(first.dwHighDateTime) << 32) | first.dwLowDateTime;
    EXPECT_GT(t1, 132223104000000000ull);

    // Leaves time for the later write to carry a later time than the first query.
    usleep(20000);
    SetDword(key, "Later", 1);
    FILETIME second = {};
    ASSERT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, &second),
              ERROR_SUCCESS);
    ULONGLONG t2 = (ULONGLONG(second.dwHighDateTime) << 32) | second.dwLowDateTime;
    EXPECT_GT(t2, t1);
    RegCloseKey(key);
}

TEST_F(KeysTest, DeletingAKeyWithSubKeysNeedsTheTreeDelete)
{
    HKEY key = Create(HKEY_CURRENT_USER, "Software\\Del\\Parent\\Child");
    SetDword(key, "v", 1);
    RegCloseKey(key);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Del\\Parent"), ERROR_ACCESS_DENIED);
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Del\\Parent\\Child", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Del\\Parent\\Child"), ERROR_SUCCESS);
    // A second delete of the same key finds nothing.
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Del\\Parent\\Child"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Del\\Parent"), ERROR_SUCCESS);

    RegCloseKey(Create(HKEY_CURRENT_USER, "Software\\Tree\\A\\B\\C"));
    RegCloseKey(Create(HKEY_CURRENT_USER, "Software\\Tree\\D"));
    // Removes A together with B and C.
    EXPECT_EQ(RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Tree\\A"), ERROR_SUCCESS);
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Tree\\A\\B", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
    // Once gone, A cannot be tree-deleted again.
    EXPECT_EQ(RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Tree\\A"), ERROR_FILE_NOT_FOUND);

    // Without a sub key the tree delete empties the key and keeps it.
    key = Create(HKEY_CURRENT_USER, "Software\\Tree");
    SetDword(key, "v", 1);
    // A null path means the key of the handle itself.
    EXPECT_EQ(RegDeleteTreeA(key, nullptr), ERROR_SUCCESS);
    DWORD subKeys = 9, values = 9;
    EXPECT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 0u);
    EXPECT_EQ(values, 0u);
    RegCloseKey(key);
    // Reloaded from UserFile, the key still exists, so the emptied key itself is what was kept.
    Reload(UserFile());
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Tree", 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);

    // An empty path names the predefined root.
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, ""), ERROR_ACCESS_DENIED) << "a predefined key stays";
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegDeleteValueA(HKEY_CURRENT_USER, "missing"), ERROR_FILE_NOT_FOUND);
}

// A handle whose key another handle (or process) deleted answers so, and does not bring
// the key back by writing to it.
TEST_F(KeysTest, AHandleOfADeletedKeySaysSo)
{
    // The key is deleted by path while this handle stays open.
    HKEY key = Create(HKEY_CURRENT_USER, "Software\\Doomed");
    SetDword(key, "v", 1);
    ASSERT_EQ(RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Doomed"), ERROR_SUCCESS);
    DWORD size = 4, value = 0;
    char name[8];
    DWORD nameSize = sizeof name;
    HKEY sub = nullptr;
    EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
              ERROR_KEY_DELETED);
    EXPECT_EQ(SetDword(key, "v", 2), ERROR_KEY_DELETED);
    EXPECT_EQ(RegEnumKeyExA(key, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
    EXPECT_EQ(RegCreateKeyExA(key, "Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
              ERROR_KEY_DELETED);
    EXPECT_EQ(RegOpenKeyExA(key, "Sub", 0, KEY_READ, &sub), ERROR_KEY_DELETED);
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Doomed", 0, KEY_READ, &sub), ERROR_FILE_NOT_FOUND);
    // Closing a deleted key's handle still succeeds.
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(KeysTest, UnknownAndClosedHandlesAreInvalid)
{
    HKEY key = Create(HKEY_CURRENT_USER, "Software\\Closed");
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    char name[8];
    DWORD size = sizeof name;
    HKEY out = nullptr;
    // name, size and out are captured by reference. size is not reset between calls, which is
    // harmless because every call is expected to fail.
    const std::vector<std::pair<const char*, std::function<LONG(HKEY)>>> calls = {
        {"close", [](HKEY k) { return RegCloseKey(k); }},
        {"query", [](HKEY k) { return RegQueryValueExA(k, "v", nullptr, nullptr, nullptr, nullptr); }},
        {"set", [](HKEY k) { return CRegistryTest::SetDword(k, "v", 1); }},
        {"enum",
         [&](HKEY k) { return RegEnumKeyExA(k, 0, name, &size, nullptr, nullptr, nullptr, nullptr); }},
        {"open", [&](HKEY k) { return RegOpenKeyExA(k, "x", 0, KEY_READ, &out); }},
        {"info",
         [](HKEY k) {
             return RegQueryInfoKeyA(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr);
         }},
        {"flush", [](HKEY k) { return RegFlushKey(k); }},
        {"notify", [](HKEY k) { return RegNotifyChangeKeyValue(k, FALSE, 0, nullptr, FALSE); }},
    };
    for (const auto& [label, call] : calls) {
        SCOPED_TRACE(label);
        // The closed handle, a null handle and an unknown handle value must all be refused by
        // every call.
        EXPECT_EQ(call(key), ERROR_INVALID_HANDLE);
        EXPECT_EQ(call(nullptr), ERROR_INVALID_HANDLE);
        EXPECT_EQ(call(reinterpret_cast<HKEY>(0x80000009u)), ERROR_INVALID_HANDLE);
    }
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS) << "predefined keys close any number of times";
}

TEST_F(KeysTest, HivesRemoteAndSecurityAreNotSupported)
{
    HKEY key = Create(HKEY_CURRENT_USER, "Software\\Unsupported");
    DWORD size = 0;
    // Each call runs while the vector is built, so every result exists before it is checked.
    const std::vector<std::pair<const char*, LONG>> results = {
        {"save", RegSaveKeyA(key, "/tmp/x", nullptr)},
        {"restore", RegRestoreKeyA(key, "/tmp/x", 0)},
        {"load", RegLoadKeyA(HKEY_USERS, "X", "/tmp/x")},
        {"unload", RegUnLoadKeyA(HKEY_USERS, "X")},
        {"replace", RegReplaceKeyA(key, "X", "/tmp/a", "/tmp/b")},
        {"notify", RegNotifyChangeKeyValue(key, TRUE, REG_NOTIFY_CHANGE_LAST_SET, nullptr, FALSE)},
        {"get security", RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, nullptr, &size)},
        {"set security", RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, nullptr)},
    };
    for (const auto& [label, result] : results)
        EXPECT_EQ(result, ERROR_NOT_SUPPORTED) << label;
    RegCloseKey(key);

    char host[256] = {};
    // One byte is kept back so the name stays terminated.
    gethostname(host, sizeof host - 1);
    // The local machine in UNC form counts as local.
    std::string unc = std::string("\\\\") + host;
    const struct
    {
        const char* machine;
        HKEY root;
        LONG result;
    } connects[] = {
        {nullptr, HKEY_LOCAL_MACHINE, ERROR_SUCCESS},
        {"", HKEY_USERS, ERROR_SUCCESS},
        {unc.c_str(), HKEY_LOCAL_MACHINE, ERROR_SUCCESS},
        {"\\\\qx-other-machine", HKEY_LOCAL_MACHINE, ERROR_NOT_SUPPORTED},
        {nullptr, HKEY_CURRENT_USER, ERROR_INVALID_HANDLE},
    };
    for (const auto& c : connects) {
        SCOPED_TRACE(c.machine ? c.machine : "(local)");
        // Starts nonzero to show that failure clears it to null; on success the root itself comes
        // back.
        HKEY connected = reinterpret_cast<HKEY>(1);
        EXPECT_EQ(RegConnectRegistryA(c.machine, c.root, &connected), c.result);
        EXPECT_EQ(connected, c.result == ERROR_SUCCESS ? c.root : nullptr);
        // The handle closed on failure is the predefined root, which may be closed any number of
        // times.
        EXPECT_EQ(RegCloseKey(connected == nullptr ? c.root : connected), ERROR_SUCCESS);
    }
}

TEST_F(KeysTest, TheUsersKeyIsEmptyAndTakesNothing)
{
    HKEY key = nullptr;
    // HKEY_USERS takes no sub keys and no values, and enumerating it gives nothing.
    EXPECT_EQ(RegCreateKeyExA(HKEY_USERS, "S-1", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(CRegistryTest::SetDword(HKEY_USERS, "v", 1), ERROR_ACCESS_DENIED);
    char name[8];
    DWORD size = sizeof name;
    EXPECT_EQ(RegEnumKeyExA(HKEY_USERS, 0, name, &size, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);
}

} // namespace
