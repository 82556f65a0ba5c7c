// Helpers that the driver's test support headers share: a directory of one test, a whole
// file read back, and the driver's log of one test.
#pragma once

#include "pellin.h"

#include <cstdlib>
#include <fstream>
#include <ftw.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace testsupport {

// A directory of one test, removed with its content.
class CTempDir
{
public:
    explicit CTempDir(const char* prefix = "pellin-test")
    {
        const char* base = getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()))
            m_path = buffer.data();
    }
    ~CTempDir()
    {
        if (!m_path.empty())
            nftw(
                m_path.c_str(),
                [](const char* path, const struct stat*, int, struct FTW*) { return remove(path); }, 16,
                FTW_DEPTH | FTW_PHYS);
    }
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;

    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

inline std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The driver's log of this test: a file of its own at the debug level.
class CDiagnosticLog
{
public:
    CDiagnosticLog() : m_path(m_dir / "log.txt")
    {
        PellinSetDiagnosticFilenameA(m_path.c_str());
        PellinSetDiagnosticMode(2);
    }
    std::string Text() const { return ReadWholeFile(m_path); }
    bool Contains(const std::string& part) const { return Text().find(part) != std::string::npos; }

private:
    CTempDir m_dir{"pellin-log"}; // before m_path, which is made from it
    std::string m_path;
};

} // namespace testsupport
