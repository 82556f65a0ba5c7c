// Test helpers of the registry, path and file tests: a private directory per test, with the
// registry store kept inside it.
#ifndef QX_UTIL_TESTS_REGISTRY_ENV_H
#define QX_UTIL_TESTS_REGISTRY_ENV_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

class CScratchDirTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/qxutil-b-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        setenv("QX_REGISTRY_DIR", (m_dir + "/store").c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("QX_REGISTRY_DIR");
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

    std::string Path(const std::string& name) const { return m_dir + "/" + name; }

    static void WriteFile(const std::string& path, const std::string& bytes)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }

    std::string m_dir;
};

#endif
