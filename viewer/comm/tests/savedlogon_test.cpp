// The saved logon: its values in the registry store, its password in a secret service the test
// starts (gnome-keyring on a session bus of its own), one entry per unit address; a session
// without a secret service, and one whose service hangs; the password file an earlier version
// left.
#include "comm/savedlogon.h"
#include "comm/secretstore.h"

#include "registry.h"
#include "secretservice.h"

#include "kernel/testing/tempdir.h"
#include "registry/regtransfer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

CLogonInfo Record(const char* user, const char* password, DWORD save, DWORD loggedIn)
{
    CLogonInfo info;
    strncpy(info.m_userName, user, CLogonInfo::kTextSize - 1);
    strncpy(info.m_password, password, CLogonInfo::kTextSize - 1);
    info.m_savePassword = save;
    info.m_loggedIn = loggedIn;
    return info;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The files under a folder whose bytes hold the text.
std::vector<std::string> FilesHolding(const std::string& folder, const std::string& text)
{
    std::vector<std::string> found;
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(folder, ignored))
        if (entry.is_regular_file(ignored) && ReadFile(entry.path()).find(text) != std::string::npos)
            found.push_back(entry.path());
    return found;
}

std::string Saved(const char* address)
{
    char password[CLogonInfo::kTextSize];
    return LookupSavedPassword(address, password) == ESecretAnswer::Found ? password : "(none)";
}

// The store's values in a folder of the test's own, and the session's bus: a secret service
// there (started once for the suite), none, or one that hangs. What the test writes goes
// nowhere else: the home, configuration and data folders are the test's too.
class SavedLogonTest : public ::testing::Test
{
protected:
    static void StartService(bool withKeyring)
    {
        s_service = std::make_unique<secrettest::CSecretService>();
        ASSERT_TRUE(s_service->Start(withKeyring)) << s_service->Error();
    }
    static void TearDownTestSuite()
    {
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        s_service.reset();
    }
    void SetUp() override
    {
        ASSERT_FALSE(m_dir.Path().empty());
        ASSERT_TRUE(s_service && !s_service->Address().empty()) << "no session bus of the test's own";
        setenv("DBUS_SESSION_BUS_ADDRESS", s_service->Address().c_str(), 1);
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
            m_saved.emplace_back(name, getenv(name) ? getenv(name) : "");
        setenv("HOME", m_dir.Path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_dir / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (m_dir / "data").c_str(), 1);
        setenv("QX_REGISTRY_DIR", m_dir.Path().c_str(), 1);
        setenv(kOldPasswordFileVariable, m_oldFile.c_str(), 1);
    }
    void TearDown() override
    {
        for (const auto& [name, value] : m_saved)
            value.empty() ? unsetenv(name.c_str()) : setenv(name.c_str(), value.c_str(), 1);
        unsetenv(kOldPasswordFileVariable);
        unsetenv("QX_REGISTRY_DIR");
    }

    // The values under the key, as the registry shows them.
    std::string Export()
    {
        std::string text;
        EXPECT_EQ(RegExportText(HKEY_CURRENT_USER, kSavedLogonKey, text), ERROR_SUCCESS);
        return text;
    }
    DWORD DWordValue(const char* name)
    {
        CRegistry key;
        DWORD value = 0xDEAD;
        EXPECT_TRUE(key.Open(kSavedLogonKey));
        EXPECT_TRUE(key.QueryDWord(name, value)) << name;
        return value;
    }
    // The key with the flags set, as the configuration software leaves it.
    void SetFlags(DWORD save)
    {
        CRegistry key;
        ASSERT_TRUE(key.Create(kSavedLogonKey));
        ASSERT_TRUE(key.SetString("UserName", "operator"));
        ASSERT_TRUE(key.SetDWord("SavePassword", save));
    }
    // A password file as the earlier version wrote it: each value's bytes in hexadecimal.
    void WriteOldFile(const std::string& text, mode_t mode = 0600)
    {
        std::ofstream(m_oldFile, std::ios::trunc) << text;
        chmod(m_oldFile.c_str(), mode);
    }

    static inline std::unique_ptr<secrettest::CSecretService> s_service;
    qxtesting::CTempDir m_dir{"qx-savedlogon"};
    std::string m_oldFile = m_dir / "config/quorix/savedlogon";
    std::vector<std::pair<std::string, std::string>> m_saved;
};

class SavedLogon : public SavedLogonTest
{
protected:
    static void SetUpTestSuite() { StartService(true); }
    void SetUp() override
    {
        SavedLogonTest::SetUp();
        fs::create_directories(m_dir / "config/quorix");
        // The suite shares one keyring: each test starts from no entries.
        for (const char* address :
             {"10.0.0.7", "10.0.0.8", "10.0.0.7:80", "", "COM1", "plant", "unit", "other"})
            ASSERT_EQ(ClearSavedPassword(address), ESecretAnswer::Done) << address;
    }
};

// The values a save leaves, as the configuration software reads them; the password in the
// secret service alone: not in the store, its export or any file the test's folders hold, and
// not in clear in the keyring's files.
TEST_F(SavedLogon, StoresTheValuesAndKeepsThePasswordInTheSecretService)
{
    ASSERT_TRUE(SaveLogonInfo(Record("operator", "pw.4711", 1, 1), "10.0.0.7"));
    CRegistry key;
    ASSERT_TRUE(key.Open(kSavedLogonKey));
    CString user;
    EXPECT_TRUE(key.QueryValue("UserName", user));
    EXPECT_EQ(std::string(user), "operator");
    EXPECT_EQ(DWordValue("SavePassword"), 1u);
    EXPECT_EQ(DWordValue("LoggedIn"), 1u);
    CString password;
    EXPECT_FALSE(key.QueryValue("Password", password));

    const std::string exported = Export();
    for (const char* bytes : {"pw.4711", "\"Password\""})
        EXPECT_EQ(exported.find(bytes), std::string::npos) << bytes;
    EXPECT_EQ(FilesHolding(m_dir.Path(), "pw.4711"), std::vector<std::string>());
    EXPECT_FALSE(fs::exists(m_oldFile));
    EXPECT_EQ(FilesHolding(s_service->KeyringFolder(), "pw.4711"), std::vector<std::string>());
    EXPECT_EQ(Saved("10.0.0.7"), "pw.4711");

    CLogonInfo loaded;
    bool available = false;
    ASSERT_TRUE(LoadLogonInfo(loaded, "10.0.0.7", &available));
    EXPECT_TRUE(available);
    EXPECT_STREQ(loaded.m_userName, "operator");
    EXPECT_STREQ(loaded.m_password, "pw.4711");
    EXPECT_EQ(loaded.m_savePassword, 1u);
    EXPECT_EQ(loaded.m_loggedIn, 1u);
}

// Without SavePassword the address's entry goes, and LoggedIn is stored 0; the entries of other
// addresses stay.
TEST_F(SavedLogon, NotSavingRemovesThePassword)
{
    ASSERT_TRUE(SaveLogonInfo(Record("operator", "abcd", 1, 1), "10.0.0.7"));
    ASSERT_TRUE(SaveLogonInfo(Record("operator", "efgh", 1, 1), "10.0.0.8"));
    {
        // What an older writer left in the store goes too.
        CRegistry key;
        ASSERT_TRUE(key.Open(kSavedLogonKey, KEY_ALL_ACCESS));
        ASSERT_TRUE(key.SetString("Password", "\x9e\x9d\x9c\x9b"));
    }
    ASSERT_TRUE(SaveLogonInfo(Record("operator", "abcd", 0, 1), "10.0.0.7"));
    EXPECT_EQ(DWordValue("SavePassword"), 0u);
    EXPECT_EQ(DWordValue("LoggedIn"), 0u);
    EXPECT_EQ(Export().find("\"Password\"="), std::string::npos);
    EXPECT_EQ(Saved("10.0.0.7"), "(none)");
    EXPECT_EQ(Saved("10.0.0.8"), "efgh");

    CLogonInfo loaded = Record("someone", "typed", 0, 0);
    ASSERT_TRUE(LoadLogonInfo(loaded, "10.0.0.7"));
    EXPECT_STREQ(loaded.m_userName, "operator");
    EXPECT_STREQ(loaded.m_password, "");
}

// A user name of 40 characters in the store loads as its first 31; a password of 31 bytes with
// 0xFF (which the inverted form could not keep) comes back whole.
TEST_F(SavedLogon, TextsAreCutToTheRecord)
{
    const std::string password = "\xff\x01pass" + std::string(25, 'p');
    ASSERT_EQ(password.size(), 31u);
    ASSERT_TRUE(SaveLogonInfo(Record("x", password.c_str(), 1, 0), "plant"));
    {
        CRegistry key;
        ASSERT_TRUE(key.Open(kSavedLogonKey, KEY_ALL_ACCESS));
        ASSERT_TRUE(key.SetString("UserName", std::string(40, 'u').c_str()));
    }
    CLogonInfo loaded;
    ASSERT_TRUE(LoadLogonInfo(loaded, "plant"));
    EXPECT_EQ(std::string(loaded.m_userName), std::string(31, 'u'));
    EXPECT_EQ(std::string(loaded.m_password), password);
}

// Saved credentials go out by themselves only to the address they were saved for; each address
// keeps its own.
TEST_F(SavedLogon, AnotherAddressGetsTheUserNameOnly)
{
    ASSERT_TRUE(SaveLogonInfo(Record("operator", "abcd", 1, 1), "10.0.0.7"));
    for (const char* address : {"10.0.0.8", "10.0.0.7:80", "", "COM1"}) {
        CLogonInfo loaded = Record("", "stale", 0, 0);
        ASSERT_TRUE(LoadLogonInfo(loaded, address));
        EXPECT_STREQ(loaded.m_userName, "operator") << address;
        EXPECT_STREQ(loaded.m_password, "") << address;
    }
    ASSERT_TRUE(SaveLogonInfo(Record("operator", "wxyz", 1, 1), "COM1"));
    EXPECT_EQ(Saved("10.0.0.7"), "abcd");
    EXPECT_EQ(Saved("COM1"), "wxyz");
    EXPECT_EQ(Saved("10.0.0.7:80"), "(none)");
}

// The file an earlier version left moves into the secret service once and is removed; an entry
// the service holds already for that address is newer and stays. A file that fails a check is
// not taken and stays where it is.
TEST_F(SavedLogon, AnOldPasswordFileMovesIntoTheServiceOnce)
{
    SetFlags(1);
    // "unit" and "abcd".
    const std::string good = "address 756e6974\npassword 61626364\n";
    WriteOldFile(good);
    CLogonInfo loaded;
    ASSERT_TRUE(LoadLogonInfo(loaded, "unit"));
    EXPECT_STREQ(loaded.m_password, "abcd");
    EXPECT_FALSE(fs::exists(m_oldFile));
    EXPECT_EQ(Saved("unit"), "abcd");

    // Another address's file: moved, and this address offered nothing.
    WriteOldFile("address 6f74686572\npassword 71727374\n");
    CLogonInfo here;
    ASSERT_TRUE(LoadLogonInfo(here, "plant"));
    EXPECT_STREQ(here.m_password, "");
    EXPECT_FALSE(fs::exists(m_oldFile));
    EXPECT_EQ(Saved("other"), "qrst");

    // The service's own entry is newer than any old file.
    WriteOldFile("address 756e6974\npassword 7a7a7a7a\n");
    ASSERT_TRUE(LoadLogonInfo(loaded, "unit"));
    EXPECT_STREQ(loaded.m_password, "abcd");
    EXPECT_FALSE(fs::exists(m_oldFile));

    ASSERT_EQ(ClearSavedPassword("unit"), ESecretAnswer::Done);
    const std::string real = m_dir / "real";
    struct SCase
    {
        const char* what;
        std::function<void()> make;
    } cases[] = {
        {"readable by the group", [&] { WriteOldFile(good, 0640); }},
        {"readable by others", [&] { WriteOldFile(good, 0604); }},
        {"a link",
         [&] {
             std::ofstream(real) << good;
             chmod(real.c_str(), 0600);
             ASSERT_EQ(symlink(real.c_str(), m_oldFile.c_str()), 0);
         }},
        {"a folder", [&] { mkdir(m_oldFile.c_str(), 0700); }},
        {"cut short", [&] { WriteOldFile(good.substr(0, good.size() - 3)); }},
        {"not hexadecimal", [&] { WriteOldFile("address 756e6974\npassword zz\n"); }},
        {"too long", [&] { WriteOldFile(good + std::string(4096, 'a')); }},
    };
    for (const SCase& c : cases) {
        c.make();
        CLogonInfo refused;
        ASSERT_TRUE(LoadLogonInfo(refused, "unit")) << c.what;
        EXPECT_STREQ(refused.m_userName, "operator") << c.what;
        EXPECT_STREQ(refused.m_password, "") << c.what;
        EXPECT_EQ(Saved("unit"), "(none)") << c.what;
        struct stat st = {};
        EXPECT_EQ(lstat(m_oldFile.c_str(), &st), 0) << c.what << ": left where it is";
        rmdir(m_oldFile.c_str());
        unlink(m_oldFile.c_str());
        unlink(real.c_str());
    }
}

// Without the key the record stays as it is.
TEST_F(SavedLogon, NoKeyLeavesTheRecord)
{
    CLogonInfo loaded = Record("mine", "secret", 1, 1);
    bool available = false;
    EXPECT_FALSE(LoadLogonInfo(loaded, "unit", &available));
    EXPECT_TRUE(available);
    EXPECT_STREQ(loaded.m_userName, "mine");
    EXPECT_STREQ(loaded.m_password, "secret");
}

// The entries through the secret store's own calls: for their address only, replaced, removed.
TEST_F(SavedLogon, OneEntryPerAddress)
{
    char password[CLogonInfo::kTextSize];
    EXPECT_EQ(LookupSavedPassword(nullptr, password), ESecretAnswer::NotFound);
    EXPECT_EQ(StoreSavedPassword("10.0.0.7", "abcd"), ESecretAnswer::Done);
    EXPECT_EQ(StoreSavedPassword("10.0.0.7", "efgh"), ESecretAnswer::Done);
    ASSERT_EQ(LookupSavedPassword("10.0.0.7", password), ESecretAnswer::Found);
    EXPECT_STREQ(password, "efgh");
    EXPECT_EQ(LookupSavedPassword("10.0.0.8", password), ESecretAnswer::NotFound);
    EXPECT_STREQ(password, "");
    EXPECT_EQ(ClearSavedPassword("10.0.0.7"), ESecretAnswer::Done);
    EXPECT_EQ(ClearSavedPassword("10.0.0.7"), ESecretAnswer::Done);
    EXPECT_EQ(LookupSavedPassword("10.0.0.7", password), ESecretAnswer::NotFound);
}

// A service that stops answering holds no call beyond the time-out; while the call it holds is
// out, the next one does not wait at all; once it answers, the store works again.
TEST_F(SavedLogon, AHungServiceHoldsNoCallBeyondTheTimeOut)
{
    ASSERT_EQ(StoreSavedPassword("unit", "abcd"), ESecretAnswer::Done);
    const unsigned previous = SetSecretStoreTimeout(500);
    s_service->Pause();
    char password[CLogonInfo::kTextSize];
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(LookupSavedPassword("unit", password), ESecretAnswer::Unavailable);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_STREQ(password, "");

    SetFlags(1);
    start = std::chrono::steady_clock::now();
    CLogonInfo loaded;
    bool available = true;
    ASSERT_TRUE(LoadLogonInfo(loaded, "unit", &available));
    EXPECT_FALSE(available);
    EXPECT_STREQ(loaded.m_password, "");
    EXPECT_FALSE(SaveLogonInfo(Record("operator", "efgh", 1, 1), "unit", available));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    s_service->Resume();
    SetSecretStoreTimeout(previous);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (LookupSavedPassword("unit", password) == ESecretAnswer::Unavailable &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_STREQ(password, "abcd");
}

// A session bus without a secret service, and no session bus at all: no saving is offered and
// no password is written anywhere, the old file included, which stays for a later run.
class SavedLogonWithoutService : public SavedLogonTest
{
protected:
    static void SetUpTestSuite() { StartService(false); }
};

TEST_F(SavedLogonWithoutService, NothingIsSavedAnywhere)
{
    for (const bool withBus : {true, false}) {
        SCOPED_TRACE(withBus ? "a bus without the service" : "no bus");
        if (!withBus)
            setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (m_dir / "no-bus")).c_str(), 1);
        fs::create_directories(m_dir / "config/quorix");
        WriteOldFile("address 756e6974\npassword 61626364\n");
        SetFlags(1);
        const auto start = std::chrono::steady_clock::now();
        CLogonInfo loaded = Record("", "stale", 0, 0);
        bool available = true;
        ASSERT_TRUE(LoadLogonInfo(loaded, "unit", &available));
        EXPECT_FALSE(available);
        EXPECT_STREQ(loaded.m_password, "");
        EXPECT_FALSE(SaveLogonInfo(Record("operator", "pw.4711", 1, 1), "unit", available));
        EXPECT_FALSE(SaveLogonInfo(Record("operator", "pw.4711", 1, 1), "unit"));
        // Refused at once, not after a time-out.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kSecretStoreTimeoutMs));
        EXPECT_EQ(FilesHolding(m_dir.Path(), "pw.4711"), std::vector<std::string>());
        EXPECT_EQ(ReadFile(m_oldFile), "address 756e6974\npassword 61626364\n");
        EXPECT_EQ(DWordValue("SavePassword"), 1u);
    }
}

TEST(SavedLogonRights, AccessLevelToRights)
{
    const std::pair<DWORD, DWORD> cases[] = {{0, 1}, {1, 1}, {2, 3}, {3, 7}, {4, 1}};
    for (auto [level, rights] : cases)
        EXPECT_EQ(AccessLevelToRights(level), rights) << level;
}

TEST(SavedLogonRights, ClearingTheRecordClearsThePassword)
{
    CLogonInfo info = Record("operator", "abcd", 1, 1);
    info.m_lastAccessLevel = 3;
    info.Clear();
    EXPECT_STREQ(info.m_userName, "");
    EXPECT_EQ(std::string(info.m_password, CLogonInfo::kTextSize), std::string(CLogonInfo::kTextSize, '\0'));
    EXPECT_EQ(info.m_savePassword + info.m_loggedIn + info.m_lastAccessLevel, 0u);
}

// Every copy of a record (a message's, the credential map's) leaves no password behind in the
// memory it held.
TEST(SavedLogonRights, ARecordWipesItsPasswordWhenItGoes)
{
    alignas(CLogonInfo) unsigned char memory[sizeof(CLogonInfo)];
    const CLogonInfo original = Record("operator", "abcd", 1, 1);
    auto* copy = new (memory) CLogonInfo(original);
    const size_t offset = size_t(reinterpret_cast<unsigned char*>(copy->m_password) - memory);
    ASSERT_STREQ(copy->m_password, "abcd");
    copy->~CLogonInfo();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(memory + offset), CLogonInfo::kTextSize),
              std::string(CLogonInfo::kTextSize, '\0'));
}

// Where a connection went is the address its password is saved for.
TEST(SavedLogonRights, TheSavedAddressIsWhereTheConnectionWent)
{
    struct SCase
    {
        SCommSettings active;
        const char* address;
    } cases[] = {
        {{1, kCommTypeSerial, 9600, 0, "COM3", "10.0.0.7"}, "COM3"},
        {{1, kCommTypeSocket, 9600, 0, "COM3", "10.0.0.7:1502"}, "10.0.0.7:1502"},
        // A socket opened by its port name.
        {{1, kCommTypeSocket, 0, 0, "10.0.0.9", "10.0.0.7"}, "10.0.0.9"},
        {{1, kCommTypeHttp, 9600, 0, "COM3", "unit.example:8080"}, "unit.example:8080"},
    };
    for (const SCase& c : cases)
        EXPECT_STREQ(SavedLogonAddress(c.active), c.address) << c.address;
}

} // namespace
