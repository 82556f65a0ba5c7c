// The process-wide state of the server, built when the library loads in this order and taken
// down in the reverse one: the lock and the set of live modems, the modem manager, the port
// list and its lock, the device table with its hand-over, the socket map and its lock.
#ifndef QX_PORTSHARE_MODULE_H
#define QX_PORTSHARE_MODULE_H

#include "modemmanager.h"
#include "pellin.h"
#include "sharedfile.h"

#include <list>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace portshare {

class CModem;
class CSerialPort;

struct CSharedSocket
{
    PellinHandle handle = PELLIN_INVALID_HANDLE;
    LONG uses = 0;
};

struct CModuleState
{
    // Modems hand their address to the telephony layer; its messages find them here.
    std::mutex modemLock;
    std::set<CModem*> modems;
    CModemManager modemManager;
    // Recursive: a release under the lock may run the last release, which takes it again.
    std::recursive_mutex listLock;
    std::list<CSerialPort*> ports; // serial and modem ports, oldest first; sockets never
    CSharedFile sharedFile;
    std::map<std::string, CSharedSocket> sockets; // keyed by host text, case kept
    // Connections of a host that a new open replaced (they went): kept for the ports that still
    // hold them, closed with the last of those.
    std::list<CSharedSocket> replacedSockets;
    std::mutex socketLock;
};

CModuleState& Module();

} // namespace portshare

#endif
