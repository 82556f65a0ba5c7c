// What the tools that run the control module's engine check before they start it: the engine
// opens every line and socket through the port sharing server, and without it every open fails
// with nothing said but a trace. A tool says why and how the server is registered instead.
#ifndef QX_TOOLS_COMMON_PORTSHARING_H
#define QX_TOOLS_COMMON_PORTSHARING_H

#include "registercommand.h"
#include "serialportsclient.h"

#include "com/objbase.h"

#include <cstdio>
#include <string>

namespace qxtool {

// The command that registers the port sharing server.
inline std::string PortSharingRegisterCommand()
{
    return RegisterCommand("libmultipellin.so");
}

// TRUE when the port sharing server can be made; else `tool: ` and the reason, then the command
// that registers it, on standard error.
inline bool PortSharingServerReady(const char* tool)
{
    ISerialPorts* ports = nullptr;
    const HRESULT made = CreateSerialPortsByProgId(&ports);
    if (SUCCEEDED(made) && ports) {
        ports->Release();
        return true;
    }
    CLSID clsid{};
    const bool registered = SUCCEEDED(CLSIDFromProgID(MULTIPELLIN_SERIALPORTS_PROGID, &clsid));
    std::fprintf(stderr,
                 "%s: the port sharing server %s %s (0x%08X); the engine opens every line and socket "
                 "through it\n",
                 tool, MULTIPELLIN_SERIALPORTS_PROGID, registered ? "cannot be made" : "is not registered",
                 unsigned(made));
    std::fprintf(stderr, "%s: register it with: %s\n", tool, PortSharingRegisterCommand().c_str());
    return false;
}

} // namespace qxtool

#endif
