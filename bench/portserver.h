// The benchmarks that open the controls' engine reach their unit through the port sharing
// server, which the engine creates by its ProgID: registered in a registry store of the run's own.
#ifndef QX_BENCH_PORTSERVER_H
#define QX_BENCH_PORTSERVER_H

#include <cstdio>
#include <cstdlib>
#include <string>

// Points the registry at `storePath` and registers the server there; false (and a message)
// when it cannot. QX_REGSVR and QX_MULTIPELLIN_LIBRARY come from the build.
inline bool RegisterPortServer(const std::string& storePath)
{
    setenv("QX_REGISTRY_DIR", storePath.c_str(), 1);
    const std::string command = std::string(QX_REGSVR) + " " + QX_MULTIPELLIN_LIBRARY + " >/dev/null";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "the port sharing server could not be registered\n");
        return false;
    }
    return true;
}

#endif
