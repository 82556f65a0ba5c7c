// Helpers that the driver's test support headers share: a directory of one test, a whole
// file read back, and the driver's log of one test.
#pragma once

#include "kernel/testing/tempdir.h"
#include "pellin.h"

#include <fstream>
#include <sstream>
#include <string>

namespace testsupport {

using qxtesting::CTempDir;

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
