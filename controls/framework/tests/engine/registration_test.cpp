// The module registered through qxregsvr into an empty store: every class of its table with the
// keys a container reads, written out here as they must read; unregistered, the store holds
// nothing again.
#include "registry/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class PellinxRegistration : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "qxpellinxreg-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
        const char* old = std::getenv("QX_REGISTRY_DIR");
        m_oldRegistry = old ? std::optional<std::string>(old) : std::nullopt;
        setenv("QX_REGISTRY_DIR", (m_folder / "store").c_str(), 1);
    }
    void TearDown() override
    {
        if (m_oldRegistry)
            setenv("QX_REGISTRY_DIR", m_oldRegistry->c_str(), 1);
        else
            unsetenv("QX_REGISTRY_DIR");
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }

    static int RegSvr(const std::string& options)
    {
        const std::string command =
            std::string(QX_REGSVR) + " " + options + " '" + QX_PELLINX_LIBRARY + "' >/dev/null";
        return std::system(command.c_str());
    }

    // The default value of a key below HKEY_CLASSES_ROOT; nullopt when the key is missing.
    static std::optional<std::string> Value(const std::string& keyName)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CLASSES_ROOT, keyName.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return std::nullopt;
        char buffer[1024] = {};
        DWORD size = sizeof buffer - 1;
        DWORD type = 0;
        const LONG result =
            RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
        RegCloseKey(key);
        return result == ERROR_SUCCESS ? std::string(buffer) : std::string("<none>");
    }

    // Every value below HKEY_CLASSES_ROOT, as "key\name=value".
    static void CollectValues(HKEY root, const std::string& path, std::map<std::string, std::string>& values)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return;
        for (DWORD index = 0;; ++index) {
            char name[256] = {};
            DWORD nameSize = sizeof name;
            char data[1024] = {};
            DWORD dataSize = sizeof data - 1;
            DWORD type = 0;
            if (RegEnumValueA(key, index, name, &nameSize, nullptr, &type, reinterpret_cast<BYTE*>(data),
                              &dataSize) != ERROR_SUCCESS)
                break;
            values[path + "\\" + name] = data;
        }
        for (DWORD index = 0;; ++index) {
            char name[256] = {};
            DWORD nameSize = sizeof name;
            if (RegEnumKeyExA(key, index, name, &nameSize, nullptr, nullptr, nullptr, nullptr) !=
                ERROR_SUCCESS)
                break;
            CollectValues(root, path.empty() ? name : path + "\\" + name, values);
        }
        RegCloseKey(key);
    }

    fs::path m_folder;
    std::optional<std::string> m_oldRegistry;
};

struct SClassRow
{
    const char* clsid;
    const char* progId;
    const char* typeName; // the class key's description
    const char* bitmap;   // controls only
    const char* miscStatus;
};

TEST_F(PellinxRegistration, EveryClassOfTheTableRegisteredAndNothingLeftAfterUnregistration)
{
    const std::string library = fs::canonical(QX_PELLINX_LIBRARY).string();
    const SClassRow rows[] = {
        // Controls: status 0x20491 (invisible at run time) and 0x20191.
        {"{9CC2720B-B2D6-11D2-9785-0060082D5F6C}", "PellinX.CommEngineCtrl.1", "PellinX CommEngine Control",
         "1", "132497"},
        {"{23555A4B-8B70-45BE-99AA-BF8C04AEE735}", "PellinX.TimerCtrl.1", "PellinX Timer Control", "297",
         "131473"},
        // The pages: their class keys with the type name, no ProgID.
        {"{9CC2720C-B2D6-11D2-9785-0060082D5F6C}", nullptr, "PellinX CommEngine Property Page", nullptr,
         nullptr},
        {"{4A746451-A9DC-428F-895F-B43880CABDCD}", nullptr, "PellinX Timer Control", nullptr, nullptr},
        // Automation objects.
        {"{8D5EF076-66BE-4F9C-A2FC-9AB8FF0ECC6A}", "PELLINX.VersionInfo", "PELLINX.VersionInfo", nullptr,
         nullptr},
        {"{CC830071-6DCD-4CF7-9F68-20673127C84B}", "Quillmark.Collection", "Quillmark.Collection", nullptr,
         nullptr},
        {"{B66D3CF9-43AD-4861-AEAD-D603F2CBAC35}", "PellinX.LoggedTag", "PellinX.LoggedTag", nullptr,
         nullptr},
    };
    ASSERT_EQ(RegSvr(""), 0);
    for (const SClassRow& row : rows) {
        const std::string key = std::string("CLSID\\") + row.clsid;
        EXPECT_EQ(Value(key), row.typeName) << row.clsid;
        EXPECT_EQ(Value(key + "\\InprocServer32"), library) << row.clsid;
        if (!row.progId) {
            EXPECT_EQ(Value(key + "\\ProgID"), std::nullopt) << row.clsid;
            continue;
        }
        EXPECT_EQ(Value(std::string(row.progId) + "\\CLSID"), row.clsid) << row.progId;
        EXPECT_EQ(Value(key + "\\ProgID"), row.progId) << row.progId;
        if (!row.bitmap) {
            EXPECT_EQ(Value(key + "\\Control"), std::nullopt) << row.progId;
            continue;
        }
        EXPECT_EQ(Value(key + "\\Control"), "<none>") << row.progId;
        EXPECT_EQ(Value(key + "\\MiscStatus\\1"), row.miscStatus) << row.progId;
        EXPECT_EQ(Value(key + "\\ToolboxBitmap32"), library + ", " + row.bitmap) << row.progId;
        EXPECT_EQ(Value(key + "\\TypeLib"), "{9CC27208-B2D6-11D2-9785-0060082D5F6C}") << row.progId;
        EXPECT_EQ(Value(key + "\\Version"), "8.23") << row.progId;
    }
    // A type library's version key is written in hexadecimal: 8.23 is "8.17".
    EXPECT_EQ(Value("TypeLib\\{9CC27208-B2D6-11D2-9785-0060082D5F6C}\\8.17"), "PellinX");

    ASSERT_EQ(RegSvr("-u"), 0);
    std::map<std::string, std::string> left;
    CollectValues(HKEY_CLASSES_ROOT, "", left);
    EXPECT_TRUE(left.empty()) << left.begin()->first << "=" << left.begin()->second;
    for (const SClassRow& row : rows)
        EXPECT_EQ(Value(std::string("CLSID\\") + row.clsid), std::nullopt) << row.clsid;
}

} // namespace
