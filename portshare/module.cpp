// The library's exports and its process-wide state.
#include "module.h"

#include "modem.h"
#include "modemmanager.h"
#include "modempool.h"
#include "serialport.h"

#include "com/comserver.h"

namespace portshare {

namespace {

// The state goes with the library when nothing of it is left. At the process's end a port may
// still be held: a close bounds its wait for a thread in a driver call and leaves the thread to
// end with the call, and that thread then lets its port go into this state. Taken down then, the
// release read freed memory; it is left to the process's end instead.
struct SModuleHolder
{
    CModuleState* state = new CModuleState;
    ~SModuleHolder()
    {
        bool held = false;
        {
            std::lock_guard<std::recursive_mutex> list(state->listLock);
            std::lock_guard<std::mutex> sockets(state->socketLock);
            held = !state->ports.empty() || !state->sockets.empty() || !state->replacedSockets.empty();
        }
        if (!held)
            delete state;
    }
};

SModuleHolder g_module;

} // namespace

CModuleState& Module()
{
    return *g_module.state;
}

CSharedFile& SharedFile()
{
    return g_module.state->sharedFile;
}

} // namespace portshare

namespace {

const CComClassEntry s_classes[] = {
    {&CLSID_SerialPorts, MULTIPELLIN_SERIALPORTS_PROGID ".1", MULTIPELLIN_SERIALPORTS_PROGID,
     "SerialPorts Manager", "Both", &CComClassFactory<portshare::CSerialPorts>::Create},
    // Port objects come only from SerialPorts.
    {&CLSID_SerialPort, MULTIPELLIN_SERIALPORT_PROGID ".1", MULTIPELLIN_SERIALPORT_PROGID, "SerialPort",
     "Both", nullptr},
    {&CLSID_Modem, MULTIPELLIN_MODEM_PROGID ".1", MULTIPELLIN_MODEM_PROGID, "Modem", "Both",
     &CComClassFactory<portshare::CModem>::Create},
    {&CLSID_ModemPool, MULTIPELLIN_MODEMPOOL_PROGID ".1", MULTIPELLIN_MODEMPOOL_PROGID, "Modem Pool", "Free",
     &CComClassFactory<portshare::CModemPool>::Create},
    {&CLSID_ModemManager, MULTIPELLIN_MODEMMANAGER_PROGID ".1", MULTIPELLIN_MODEMMANAGER_PROGID,
     "Modem Manager", "Free", &CComClassFactory<portshare::CComModemManager>::Create},
};

const CComTypeLibEntry s_typeLib = {&LIBID_MultiPellinLib, 1, 0, "MultiPellin Type Library"};

} // namespace

QX_COM_SERVER_EXPORTS(s_classes, &s_typeLib)
