// Test helpers: a private temporary directory, and a child process with a time limit.
#ifndef QX_COM_TESTS_COMTESTUTIL_H
#define QX_COM_TESTS_COMTESTUTIL_H

#include "kernel/testing/tempdir.h"

#include <string>
#include <vector>

namespace comtest {

using qxtesting::CTempDir;

// Runs program with args, its output (stdout and stderr) in *output. Answers the exit status,
// or -1 when it could not run, was killed or did not end within timeoutMs (then it is killed).
int RunProgram(const std::string& program, const std::vector<std::string>& args, std::string* output,
               int timeoutMs = 20000);

} // namespace comtest

#endif
