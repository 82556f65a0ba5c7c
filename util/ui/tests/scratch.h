// A private folder per test, with the registry store inside it, and the modal hook cleared
// after each test.
#ifndef QX_UTIL_UI_TESTS_SCRATCH_H
#define QX_UTIL_UI_TESTS_SCRATCH_H

#include "ui/modal.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

class CScratchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/qxutilui-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        setenv("QX_REGISTRY_DIR", (m_dir + "/store").c_str(), 1);
    }
    void TearDown() override
    {
        SetModalLoopHook(nullptr);
        unsetenv("QX_REGISTRY_DIR");
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    std::string Path(const std::string& name) const { return m_dir + "/" + name; }
    void Write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(Path(name), std::ios::binary | std::ios::trunc) << bytes;
    }

    std::string m_dir;
};

#endif
