// Test helpers: a private temporary directory with its own registry store, and a child
// process with a time limit.
#ifndef QX_COM_TESTS_COMTESTUTIL_H
#define QX_COM_TESTS_COMTESTUTIL_H

#include <string>
#include <vector>

namespace comtest {

// A fresh directory (0700) under the temporary directory, removed with everything in it.
class CTempDir
{
public:
    CTempDir();
    ~CTempDir();
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// Runs program with args, its output (stdout and stderr) in *output. Answers the exit status,
// or -1 when it could not run, was killed or did not end within timeoutMs (then it is killed).
int RunProgram(const std::string& program, const std::vector<std::string>& args, std::string* output,
               int timeoutMs = 20000);

} // namespace comtest

#endif
