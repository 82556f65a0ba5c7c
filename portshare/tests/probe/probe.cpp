// Another process of the user with the server in it, driven line by line over stdin/stdout.
//   open DEVICE BAUD TIMEOUT | socket HOST | read ADDR | hammer COUNT ADDR EXPECTED
//   slot DEVICE | release | quit
#include "module.h"
#include "serialport.h"
#include "sharedfile.h"

#include "base/lasterror.h"

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>

using namespace portshare;

namespace {

void Say(const std::string& line)
{
    std::cout << line << std::endl;
}

} // namespace

int main()
{
    CComPtr<ISerialPorts> ports;
    if (FAILED(CreateComObject<CSerialPorts>(IID_ISerialPorts, reinterpret_cast<void**>(&ports))))
        return 1;
    CComPtr<ISerialPort> port;
    Say("ready pid=" + std::to_string(getpid()));
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        char text[64];
        if (command == "open" || command == "socket") {
            std::string device;
            long baud = 0, timeout = 0;
            in >> device >> baud >> timeout;
            BSTR name = BstrFromUtf8(device);
            port.Release();
            HRESULT hr = command == "open" ? ports->OpenSerial(name, baud, 0, timeout, &port)
                                           : ports->OpenSocket(name, &port);
            SysFreeString(name);
            snprintf(text, sizeof text, "open hr=0x%08X", unsigned(hr));
            Say(text);
        } else if (command == "read" || command == "hammer") {
            long count = 1, address = 0, expected = 0;
            if (command == "hammer")
                in >> count >> address >> expected;
            else
                in >> address;
            long good = 0, bad = 0, last = -1;
            for (long i = 0; port && i < count; ++i) {
                void* handle = nullptr;
                int32_t value = -1;
                if (FAILED(port->GetAccess(&handle))) {
                    ++bad;
                    continue;
                }
                if (PellinReadAbsolute(handle, 1, PELLIN_UNIT_WORD, uint16_t(address), 1, &value, 0))
                    last = value;
                else
                    last = -1;
                port->ReleaseAccess();
                (command == "read" || last == expected ? good : bad) += 1;
            }
            snprintf(text, sizeof text, "%s good=%ld bad=%ld value=%ld", command.c_str(), good, bad, last);
            Say(text);
        } else if (command == "slot") {
            std::string device;
            in >> device;
            int slot = SharedFile().SlotOf(device);
            CTableSlot data;
            std::string out = "slot=" + std::to_string(slot) + " pids=";
            if (slot >= 0 && SharedFile().ReadSlot(slot, data)) {
                for (const CTableEntry& e : data.entries)
                    out += std::to_string(e.pid) + ",";
            }
            Say(out);
        } else if (command == "release") {
            port.Release();
            Say("released");
        } else if (command == "quit") {
            break;
        }
    }
    port.Release();
    ports.Release();
    Say("done");
    return 0;
}
