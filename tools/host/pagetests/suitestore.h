// A registry store that a test suite's tests share: the libraries registered once for the
// suite, as a user registers them, instead of once per test (qxregsvr took 2 s of each test
// under the sanitizers). The tests only read it; TearDown checks that none wrote it, and a test
// that registers more works on a copy of its own.
#ifndef QX_TOOLS_HOST_PAGETESTS_SUITESTORE_H
#define QX_TOOLS_HOST_PAGETESTS_SUITESTORE_H

#include "../tests/hosttest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace hosttest {

class CSuiteStore
{
public:
    ~CSuiteStore() { Remove(); }

    // Registers the libraries into a new store; false when that failed.
    bool Make(const std::vector<std::string>& libraries)
    {
        Remove();
        char pattern[] = "/tmp/qxhost-suite-XXXXXX";
        if (!mkdtemp(pattern))
            return false;
        m_dir = pattern;
        std::string command = "QX_REGISTRY_DIR=" + Quote(Path()) + " " + Quote(QXHOST_REGSVR);
        for (const std::string& library : libraries)
            command += " " + Quote(library);
        const SRun registered = RunCommand(command);
        m_made = registered.status == 0;
        std::ostringstream why;
        why << "the suite's store was not made: " << command << " ended " << registered.status << "\n" << registered;
        m_why = m_made ? std::string() : why.str();
        if (m_made)
            m_registered = Contents();
        return m_made;
    }
    void Remove()
    {
        if (!m_dir.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_dir, ignored);
        }
        m_dir.clear();
        m_made = false;
        m_why.clear();
        m_registered.clear();
    }

    bool Made() const { return m_made; }
    // Why the store was not made: the registration's command, status, output and errors.
    const std::string& Why() const { return m_why; }
    std::string Path() const { return m_dir + "/store"; }

    // A copy of the store at `store` (made), for a test that registers more.
    bool CopyTo(const std::string& store) const
    {
        std::error_code error;
        std::filesystem::copy(Path(), store, std::filesystem::copy_options::recursive, error);
        return !error;
    }

    // The store's files but their locks, by name, with their bytes.
    std::map<std::string, std::string> Contents() const
    {
        std::map<std::string, std::string> files;
        std::error_code error;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(Path(), error)) {
            if (!entry.is_regular_file() || entry.path().extension() == ".lock")
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream bytes;
            bytes << in.rdbuf();
            files[entry.path().lexically_relative(Path()).string()] = bytes.str();
        }
        return files;
    }
    // What the registration left: every test of the suite must find the store so.
    const std::map<std::string, std::string>& Registered() const { return m_registered; }

private:
    std::string m_dir;
    bool m_made = false;
    std::string m_why;
    std::map<std::string, std::string> m_registered;
};

} // namespace hosttest

#endif
