// Tests of the module's helpers with the user's settings pinned: a private folder per test, with
// the registry store kept inside it, and the international values written there.
#ifndef QX_CONTROLS_FRAMEWORK_TESTS_MODULEHELPERS_SETTINGS_H
#define QX_CONTROLS_FRAMEWORK_TESTS_MODULEHELPERS_SETTINGS_H

#include "resstring.h"
#include "textutil.h"

#include "registry/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

class CUserSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/qxpellinx-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        setenv("QX_REGISTRY_DIR", (m_dir + "/store").c_str(), 1);
    }
    void TearDown() override
    {
        SetResourceStringTable(nullptr);
        unsetenv("QX_REGISTRY_DIR");
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

    // Values under HKEY_CURRENT_USER\Control Panel\International.
    static void Pin(const std::vector<std::pair<const char*, const char*>>& settings)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, QX_INTERNATIONAL_KEY, 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        for (const auto& [name, value] : settings)
            RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                           DWORD(strlen(value) + 1));
        RegCloseKey(key);
    }

    std::string m_dir;
};

#endif
