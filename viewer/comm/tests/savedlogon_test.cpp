// The saved logon: its values in the registry store, the password file beside it and the
// address the password was given for.
#include "comm/savedlogon.h"

#include "registry.h"

#include "kernel/testing/tempdir.h"
#include "registry/regtransfer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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

class SavedLogon : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_dir.Path().empty());
        setenv("QX_REGISTRY_DIR", m_dir.Path().c_str(), 1);
        setenv(kSavedPasswordFileVariable, m_passwordFile.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv(kSavedPasswordFileVariable);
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

    qxtesting::CTempDir m_dir{"qx-savedlogon"};
    std::string m_passwordFile = m_dir / "savedlogon";
};

// The values a save leaves, as the configuration software reads them, and no password anywhere
// in the store.
TEST_F(SavedLogon, StoresTheValuesAndKeepsThePasswordOutOfTheStore)
{
    ASSERT_TRUE(SaveLogonInfo(Record("operator", "abcd", 1, 1), "10.0.0.7"));
    CRegistry key;
    ASSERT_TRUE(key.Open(kSavedLogonKey));
    CString user;
    EXPECT_TRUE(key.QueryValue("UserName", user));
    EXPECT_EQ(std::string(user), "operator");
    EXPECT_EQ(DWordValue("SavePassword"), 1u);
    EXPECT_EQ(DWordValue("LoggedIn"), 1u);
    CString password;
    EXPECT_FALSE(key.QueryValue("Password", password));

    const std::string exported = Export() + ReadFile(m_dir / "user.reg");
    for (const char* bytes : {"abcd", "\x9e\x9d\x9c\x9b", "9e,dc,9d,dc", "61,00,62,00", "\"Password\""})
        EXPECT_EQ(exported.find(bytes), std::string::npos) << bytes;

    struct stat st = {};
    ASSERT_EQ(lstat(m_passwordFile.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(ReadFile(m_passwordFile).find("abcd"), std::string::npos);

    CLogonInfo loaded;
    ASSERT_TRUE(LoadLogonInfo(loaded, "10.0.0.7"));
    EXPECT_STREQ(loaded.m_userName, "operator");
    EXPECT_STREQ(loaded.m_password, "abcd");
    EXPECT_EQ(loaded.m_savePassword, 1u);
    EXPECT_EQ(loaded.m_loggedIn, 1u);
}

// Without SavePassword nothing of the password stays, and LoggedIn is stored 0.
TEST_F(SavedLogon, NotSavingRemovesThePassword)
{
    ASSERT_TRUE(SaveLogonInfo(Record("operator", "abcd", 1, 1), "10.0.0.7"));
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
    EXPECT_NE(access(m_passwordFile.c_str(), F_OK), 0);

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

// Saved credentials go out by themselves only to the address they were saved for.
TEST_F(SavedLogon, AnotherAddressGetsTheUserNameOnly)
{
    ASSERT_TRUE(SaveLogonInfo(Record("operator", "abcd", 1, 1), "10.0.0.7"));
    for (const char* address : {"10.0.0.8", "10.0.0.7:80", "", "COM1"}) {
        CLogonInfo loaded = Record("", "stale", 0, 0);
        ASSERT_TRUE(LoadLogonInfo(loaded, address));
        EXPECT_STREQ(loaded.m_userName, "operator") << address;
        EXPECT_STREQ(loaded.m_password, "") << address;
    }
}

// A password file that fails a check gives no password, and the load still gives the rest.
TEST_F(SavedLogon, RefusesAFileThatIsNotTheUsersAlone)
{
    ASSERT_TRUE(SaveLogonInfo(Record("operator", "abcd", 1, 1), "unit"));
    const std::string good = ReadFile(m_passwordFile);
    const std::string real = m_dir / "real";
    struct SCase
    {
        const char* what;
        std::function<void()> make;
    } cases[] = {
        {"readable by the group", [&] { chmod(m_passwordFile.c_str(), 0640); }},
        {"readable by others", [&] { chmod(m_passwordFile.c_str(), 0604); }},
        {"a link",
         [&] {
             std::ofstream(real) << good;
             chmod(real.c_str(), 0600);
             unlink(m_passwordFile.c_str());
             ASSERT_EQ(symlink(real.c_str(), m_passwordFile.c_str()), 0);
         }},
        {"a folder",
         [&] {
             unlink(m_passwordFile.c_str());
             mkdir(m_passwordFile.c_str(), 0700);
         }},
        {"cut short",
         [&] { std::ofstream(m_passwordFile, std::ios::trunc) << good.substr(0, good.size() - 3); }},
        {"not hexadecimal",
         [&] { std::ofstream(m_passwordFile, std::ios::trunc) << "address 756e6974\npassword zz\n"; }},
        {"too long",
         [&] { std::ofstream(m_passwordFile, std::ios::trunc) << good << std::string(4096, 'a'); }},
    };
    for (const SCase& c : cases) {
        c.make();
        CLogonInfo loaded;
        ASSERT_TRUE(LoadLogonInfo(loaded, "unit")) << c.what;
        EXPECT_STREQ(loaded.m_userName, "operator") << c.what;
        EXPECT_STREQ(loaded.m_password, "") << c.what;
        // Put the good file back for the next case.
        rmdir(m_passwordFile.c_str());
        unlink(m_passwordFile.c_str());
        unlink(real.c_str());
        std::ofstream(m_passwordFile) << good;
        chmod(m_passwordFile.c_str(), 0600);
        CLogonInfo again;
        ASSERT_TRUE(LoadLogonInfo(again, "unit"));
        ASSERT_STREQ(again.m_password, "abcd") << "restoring after " << c.what;
    }
}

// Without the key the record stays as it is.
TEST_F(SavedLogon, NoKeyLeavesTheRecord)
{
    CLogonInfo loaded = Record("mine", "secret", 1, 1);
    EXPECT_FALSE(LoadLogonInfo(loaded, "unit"));
    EXPECT_STREQ(loaded.m_userName, "mine");
    EXPECT_STREQ(loaded.m_password, "secret");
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

} // namespace
