/*
 * Tests GetCurrentDirectoryA's buffer-size rules, and GetModuleFileNameA together with
 * ModuleOfAddress for the main program, a library and addresses that lie in no module. Expected
 * values come from getcwd and the /proc/self/exe link.
 */
#include "kernel/process.h"

#include "base/lasterror.h"
#include "base/winerror.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {

// Gives an empty string when getcwd fails, which the test asserts against.
std::string Cwd()
{
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) ? buffer : "";
}

std::string Executable()
{
    char buffer[PATH_MAX];
    // readlink writes no NUL, so the returned length bounds the string.
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
    return length > 0 ? std::string(buffer, size_t(length)) : "";
}

TEST(CurrentDirectory, Win32SizeRules)
{
    const std::string cwd = Cwd();
    ASSERT_FALSE(cwd.empty());
    const DWORD length = DWORD(cwd.size());
    // For a cwd of "/a/b" (length 4): size 0 returns 5; size 4 returns 5 and writes nothing; size
    // 5 returns 4 and writes the path.
    const struct
    {
        const char* what;
        DWORD size;
        bool withBuffer;
        DWORD result;
        bool written;
    } cases[] = {
        {"asks the size", 0, false, length + 1, false},
        {"one byte short for the NUL", length, true, length + 1, false},
        {"exactly enough", length + 1, true, length, true},
        {"plenty", length + 100, true, length, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The '#' fill shows whether the call touched the buffer.
        std::string buffer(length + 100, '#');
        DWORD result = GetCurrentDirectoryA(c.size, c.withBuffer ? buffer.data() : nullptr);
        EXPECT_EQ(result, c.result);
        if (c.written) {
            EXPECT_EQ(std::string(buffer.c_str()), cwd);
        } else {
            EXPECT_EQ(buffer[0], '#'); // a short buffer is left alone
        }
    }
}

TEST(ModuleFileName, MainProgramAndLibraries)
{
    char buffer[PATH_MAX];
    DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, length), Executable());

    // An address inside the test program names the program, whatever argv[0] was.
    HMODULE self = ModuleOfAddress(reinterpret_cast<const void*>(&Cwd));
    ASSERT_NE(self, nullptr);
    length = GetModuleFileNameA(self, buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, length), Executable());

    // GetModuleFileNameA's own address lies in the kernel library, which must be a different
    // module from the test program.
    HMODULE kernel = ModuleOfAddress(reinterpret_cast<const void*>(&GetModuleFileNameA));
    ASSERT_NE(kernel, nullptr);
    EXPECT_NE(kernel, self);
    length = GetModuleFileNameA(kernel, buffer, sizeof buffer);
    std::string path(buffer, length);
    EXPECT_EQ(path.front(), '/');
    EXPECT_NE(path.find("libqxkernel.so"), std::string::npos) << path;
    // Another address in the same library is the same module.
    EXPECT_EQ(ModuleOfAddress(reinterpret_cast<const void*>(&ModuleOfAddress)), kernel);
}

TEST(ModuleFileName, ShortBufferIsCutAndReported)
{
    const std::string exe = Executable();
    ASSERT_GT(exe.size(), 8u);
    char buffer[16];
    memset(buffer, '#', sizeof buffer);
    SetLastError(0);
    // With size 8 the call writes 7 characters plus a NUL, returns 8 and sets
    // ERROR_INSUFFICIENT_BUFFER; byte 8 stays '#'.
    EXPECT_EQ(GetModuleFileNameA(nullptr, buffer, 8), 8u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(std::string(buffer), exe.substr(0, 7));
    EXPECT_EQ(buffer[8], '#');

    SetLastError(0);
    EXPECT_EQ(GetModuleFileNameA(nullptr, buffer, 0), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
}

TEST(ModuleFileName, AddressOutsideAnyModule)
{
    EXPECT_EQ(ModuleOfAddress(nullptr), nullptr);
    // Address 16 lies in no loaded module, and the same value as an HMODULE names nothing either.
    EXPECT_EQ(ModuleOfAddress(reinterpret_cast<const void*>(uintptr_t(16))), nullptr);
    char buffer[64];
    SetLastError(0);
    EXPECT_EQ(GetModuleFileNameA(reinterpret_cast<HMODULE>(uintptr_t(16)), buffer, sizeof buffer), 0u);
    EXPECT_NE(GetLastError(), 0u);
}

} // namespace
