// A directory of one test under $TMPDIR (else /tmp), mode 0700, removed with everything in it.
// Path() is empty when it could not be made.
#pragma once

#include <cstdlib>
#include <ftw.h>
#include <string>
#include <sys/stat.h>

namespace qxtesting {

class CTempDir
{
public:
    explicit CTempDir(const char* prefix = "qx-test")
    {
        const char* base = getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
        if (char* made = mkdtemp(pattern.data()))
            m_path = made;
    }
    ~CTempDir()
    {
        // FTW_PHYS: a link inside is removed, never followed out of the directory.
        if (!m_path.empty())
            nftw(
                m_path.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); }, 16,
                FTW_DEPTH | FTW_PHYS);
    }
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;

    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

} // namespace qxtesting
