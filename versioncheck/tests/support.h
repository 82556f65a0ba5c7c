// Helpers of the version checker's tests: temporary folders and files.
#ifndef QX_DURNOK_TESTS_SUPPORT_H
#define QX_DURNOK_TESTS_SUPPORT_H

#include "kernel/testing/tempdir.h"

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace durnoktest {

using qxtesting::CTempDir;

// Opens with truncation, so an existing file is replaced entirely; the result is the stream state
// after the write, false if the open or the write failed.
inline bool WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return bool(out);
}

inline std::string ReadFile(const std::string& path)
{
    // A missing or unreadable file yields an empty string, not an error.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool CopyFile(const std::string& from, const std::string& to)
{
    const std::string bytes = ReadFile(from);
    // Because ReadFile cannot tell an empty file from a missing one, both count as failure; the
    // copy is made executable (0755).
    return !bytes.empty() && WriteFile(to, bytes) && chmod(to.c_str(), 0755) == 0;
}

} // namespace durnoktest

#endif
