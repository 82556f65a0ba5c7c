// Helpers of the registry tests: a private store directory per test, typed reads and writes.
#ifndef QX_REGISTRY_TESTS_REGTEST_H
#define QX_REGISTRY_TESTS_REGTEST_H

#include "registry/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

/* Points QX_REGISTRY_DIR at a directory of its own (not made yet: the store makes it). */
class CRegistryTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        char pattern[] = "/tmp/qxregistry-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_base = pattern;
        m_dir = m_base + "/store";
        setenv("QX_REGISTRY_DIR", m_dir.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("QX_REGISTRY_DIR");
        std::error_code ignored;
        std::filesystem::remove_all(m_base, ignored);
    }

    std::string UserFile() const { return m_dir + "/user.reg"; }
    std::string MachineFile() const { return m_dir + "/machine.reg"; }

    static std::string ReadText(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Writes a file as a user or another program would: a new file put in place.
    static void WriteText(const std::string& path, const std::string& text)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::string temp = path + ".edit";
        {
            std::ofstream out(temp, std::ios::binary | std::ios::trunc);
            out << text;
        }
        std::filesystem::rename(temp, path);
    }

    // Makes every later read parse the file again, as a new process would.
    void Reload(const std::string& path) { WriteText(path, ReadText(path)); }

    // A key made (with its parents) and opened for everything.
    static HKEY Create(HKEY root, const char* path)
    {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS)
            << path;
        return key;
    }

    static LONG SetString(HKEY key, const char* name, const std::string& text, DWORD type = REG_SZ)
    {
        return RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                              DWORD(text.size() + 1));
    }

    static LONG SetDword(HKEY key, const char* name, DWORD value)
    {
        return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
    }

    // The data of a value (empty and a failing result when it cannot be read).
    static std::vector<BYTE> Data(HKEY key, const char* name, DWORD* type = nullptr, LONG* result = nullptr)
    {
        DWORD size = 0;
        LONG r = RegQueryValueExA(key, name, nullptr, type, nullptr, &size);
        std::vector<BYTE> data(size);
        if (r == ERROR_SUCCESS)
            r = RegQueryValueExA(key, name, nullptr, type, data.data(), &size);
        if (result)
            *result = r;
        if (r != ERROR_SUCCESS)
            return {};
        data.resize(size);
        return data;
    }

    static std::string Text(HKEY key, const char* name)
    {
        std::vector<BYTE> data = Data(key, name);
        return std::string(data.begin(), data.end());
    }

    std::string m_base;
    std::string m_dir;
};

inline std::vector<BYTE> Bytes(std::string_view text)
{
    return std::vector<BYTE>(text.begin(), text.end());
}

#endif
