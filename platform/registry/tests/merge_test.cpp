// HKEY_CLASSES_ROOT: the user's Classes over the machine's, for reads and writes.
#include "regtest.h"

namespace {

class ClassesTest : public CRegistryTest
{
protected:
    void SetUp() override
    {
        CRegistryTest::SetUp();
        // .a in both, .b only the machine's, .c only the user's.
        HKEY key = Create(HKEY_LOCAL_MACHINE, "Software\\Classes\\.a");
        SetString(key, nullptr, "machine");
        SetString(key, "MachineOnly", "m");
        RegCloseKey(key);
        RegCloseKey(Create(HKEY_LOCAL_MACHINE, "Software\\Classes\\.b"));
        key = Create(HKEY_CURRENT_USER, "Software\\Classes\\.A");
        SetString(key, nullptr, "user");
        RegCloseKey(key);
        RegCloseKey(Create(HKEY_CURRENT_USER, "Software\\Classes\\.c"));
    }

    static bool Exists(HKEY root, const char* path)
    {
        HKEY key = nullptr;
        LONG r = RegOpenKeyExA(root, path, 0, KEY_READ, &key);
        RegCloseKey(key);
        return r == ERROR_SUCCESS;
    }
};

TEST_F(ClassesTest, ReadsMergeTheUsersClassesOverTheMachines)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, ".a", 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(Text(key, nullptr), std::string("user") + '\0');
    EXPECT_EQ(Text(key, "MachineOnly"), std::string("m") + '\0');
    DWORD values = 0;
    ASSERT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(values, 2u);
    RegCloseKey(key);

    std::vector<std::string> names;
    char name[32];
    for (DWORD i = 0;; ++i) {
        DWORD size = sizeof name;
        if (RegEnumKeyExA(HKEY_CLASSES_ROOT, i, name, &size, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        names.emplace_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{".A", ".b", ".c"}))
        << "one entry per key, the user's case first";
}

TEST_F(ClassesTest, WritesGoWhereTheKeyIsAndNewKeysToTheMachine)
{
    // The store's folder is writable here, so the machine's Classes take new keys.
    RegCloseKey(Create(HKEY_CLASSES_ROOT, ".new\\shell"));
    EXPECT_TRUE(Exists(HKEY_LOCAL_MACHINE, "Software\\Classes\\.new\\shell"));
    EXPECT_FALSE(Exists(HKEY_CURRENT_USER, "Software\\Classes\\.new"));

    // A key the user has takes the value; one only the machine has keeps it there.
    HKEY key = Create(HKEY_CLASSES_ROOT, ".a");
    SetDword(key, "Written", 1);
    RegCloseKey(key);
    key = Create(HKEY_CLASSES_ROOT, ".b");
    SetDword(key, "Written", 2);
    RegCloseKey(key);
    EXPECT_TRUE(Exists(HKEY_CURRENT_USER, "Software\\Classes\\.a"));
    HKEY user = nullptr, machine = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Classes\\.a", 0, KEY_READ, &user), ERROR_SUCCESS);
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Classes\\.b", 0, KEY_READ, &machine),
              ERROR_SUCCESS);
    EXPECT_EQ(Data(user, "Written"), (std::vector<BYTE>{1, 0, 0, 0}));
    EXPECT_EQ(Data(machine, "Written"), (std::vector<BYTE>{2, 0, 0, 0}));
    RegCloseKey(user);
    RegCloseKey(machine);

    // A new key under a key only the user has stays the user's.
    RegCloseKey(Create(HKEY_CLASSES_ROOT, ".c\\DefaultIcon"));
    EXPECT_TRUE(Exists(HKEY_CURRENT_USER, "Software\\Classes\\.c\\DefaultIcon"));
    EXPECT_FALSE(Exists(HKEY_LOCAL_MACHINE, "Software\\Classes\\.c"));
}

TEST_F(ClassesTest, DeletesRemoveTheKeyFromBothSides)
{
    EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, ".A"), ERROR_SUCCESS);
    EXPECT_FALSE(Exists(HKEY_CLASSES_ROOT, ".a"));
    EXPECT_FALSE(Exists(HKEY_LOCAL_MACHINE, "Software\\Classes\\.a"));
    EXPECT_FALSE(Exists(HKEY_CURRENT_USER, "Software\\Classes\\.a"));
    EXPECT_EQ(RegDeleteValueA(HKEY_CLASSES_ROOT, "nothing"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteTreeA(HKEY_CLASSES_ROOT, ".b"), ERROR_SUCCESS);
    EXPECT_FALSE(Exists(HKEY_LOCAL_MACHINE, "Software\\Classes\\.b"));
}

// A file that cannot be read is left out of a key that other files (or the built port table)
// also show: one typo in user.reg must not hide the machine's classes, nor a bad machine.reg
// the serial ports. It is never written: every change that could land in it fails.
TEST_F(ClassesTest, AnUnreadableFileIsLeftOutOfMergedReads)
{
    const std::string user = ReadText(UserFile());
    WriteText(UserFile(), user.substr(0, user.size() - 1)); // its last line cut short
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, ".a", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    EXPECT_EQ(Text(key, nullptr), std::string("machine") + '\0');
    EXPECT_FALSE(Exists(HKEY_CLASSES_ROOT, ".c"));
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &key), ERROR_BADDB)
        << "a key only the bad file holds is not reported missing";
    // Changes: the bad file might hold what they are meant for.
    HKEY classes = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, ".a", 0, KEY_ALL_ACCESS, &classes), ERROR_SUCCESS);
    EXPECT_EQ(SetString(classes, nullptr, "x"), ERROR_BADDB);
    EXPECT_EQ(RegDeleteValueA(classes, "MachineOnly"), ERROR_BADDB);
    RegCloseKey(classes);
    EXPECT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, ".d", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_BADDB);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, ".b"), ERROR_BADDB);
    EXPECT_EQ(RegDeleteTreeA(HKEY_CLASSES_ROOT, ".b"), ERROR_BADDB);
    EXPECT_EQ(ReadText(UserFile()), user.substr(0, user.size() - 1));
    EXPECT_TRUE(Exists(HKEY_LOCAL_MACHINE, "Software\\Classes\\.b"));

    // Both files bad: nothing is left to show.
    const std::string machine = ReadText(MachineFile());
    WriteText(MachineFile(), machine + "garbage\n");
    EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, ".a", 0, KEY_READ, &key), ERROR_BADDB);
    // The port table is built, not read: a bad machine file leaves it in view.
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    DWORD values = 0;
    EXPECT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_READ, &key), ERROR_BADDB);

    WriteText(UserFile(), user);
    WriteText(MachineFile(), machine);
    EXPECT_TRUE(Exists(HKEY_CLASSES_ROOT, ".c")) << "mended, both are read again";
}

} // namespace
