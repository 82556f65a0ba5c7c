// Helpers of the version checker's tests: temporary folders and files.
#ifndef QX_DURNOK_TESTS_SUPPORT_H
#define QX_DURNOK_TESTS_SUPPORT_H

#include <cstdlib>
#include <fstream>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace durnoktest {

class CTempDir
{
public:
    CTempDir()
    {
        const char* base = getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/durnok-XXXXXX";
        if (char* made = mkdtemp(pattern.data()))
            m_path = made;
    }
    ~CTempDir()
    {
        if (!m_path.empty())
            nftw(
                m_path.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); },
                16, FTW_DEPTH | FTW_PHYS);
    }
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

inline bool WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return bool(out);
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool CopyFile(const std::string& from, const std::string& to)
{
    const std::string bytes = ReadFile(from);
    return !bytes.empty() && WriteFile(to, bytes) && chmod(to.c_str(), 0755) == 0;
}

} // namespace durnoktest

#endif
