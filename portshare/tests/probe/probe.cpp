// Another process of the user with the server in it, driven line by line over stdin/stdout.
//   open DEVICE BAUD TIMEOUT | socket HOST | read ADDR | hammer COUNT ADDR EXPECTED
//   read-until-ok ADDR LIMITMS | send-and-wait ADDR | config BAUD PARITY | termios
//   slot DEVICE | withdraw | hold-table MS | setlogin PASSWORD | release | quit
#include "module.h"
#include "serialport.h"
#include "sharedfile.h"

#include "base/lasterror.h"
#include "base/winerror.h"
#include "io/fileio.h"
#include "kernel/handover.h"
#include "kernel/sharedtable.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace portshare;
using Clock = std::chrono::steady_clock;

namespace {

// Writes one reply line. The mutex keeps lines from the table-holding thread and the main loop
// from mixing, and endl flushes each line so the test can read it at once.
void Say(const std::string& line)
{
    static std::mutex lock; // the table holder's thread speaks too
    std::lock_guard<std::mutex> guard(lock);
    std::cout << line << std::endl;
}

long ElapsedMs(Clock::time_point since)
{
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// One read of a word under the port's access lock: the value, or -1 on failure.
long ReadWord(ISerialPort* port, long address, long& waitedMs)
{
    // If access fails this returns -1 and leaves waitedMs alone; otherwise waitedMs is the time
    // spent getting the access lock.
    void* handle = nullptr;
    const auto start = Clock::now();
    if (FAILED(port->GetAccess(&handle)))
        return -1;
    waitedMs = ElapsedMs(start);
    int32_t value = -1;
    // Reads one word from station 1 with the address cut to 16 bits; the lock is released whether
    // or not the read worked.
    const bool ok = PellinReadAbsolute(handle, 1, PELLIN_UNIT_WORD, uint16_t(address), 1, &value, 0);
    port->ReleaseAccess();
    return ok ? value : -1;
}

// Holds the device table's lock from a thread of its own for a while.
void HoldTable(int ms)
{
    // The thread is detached so the main loop keeps answering. It says "held" once it has the lock
    // (waiting up to 5000 ms) and "unheld" after ms, or "hold failed" if it cannot open or lock
    // the table.
    std::thread([ms] {
        CSharedTable table;
        if (table.Open(kTableName, kTableMutexName, kTableSize) != ERROR_SUCCESS ||
            table.Lock(5000) != ERROR_SUCCESS) {
            Say("hold failed");
            return;
        }
        Say("held");
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        table.Unlock();
        Say("unheld");
    }).detach();
}

} // namespace

int main()
{
    CComPtr<ISerialPorts> ports;
    if (FAILED(CreateComObject<CSerialPorts>(IID_ISerialPorts, reinterpret_cast<void**>(&ports))))
        return 1;
    CComPtr<ISerialPort> port;
    std::string device;
    // The first line tells the driving test that the process is ready, along with its process id.
    Say("ready pid=" + std::to_string(getpid()));
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        char text[128];
        // "open" and "socket" both reply "open hr=... ms=..."; any earlier port is released first,
        // and the device name is kept for "withdraw".
        if (command == "open" || command == "socket") {
            long baud = 0, timeout = 0;
            in >> device >> baud >> timeout;
            BSTR name = BstrFromUtf8(device);
            port.Release();
            const auto start = Clock::now();
            HRESULT hr = command == "open" ? ports->OpenSerial(name, baud, 0, timeout, &port)
                                           : ports->OpenSocket(name, &port);
            SysFreeString(name);
            snprintf(text, sizeof text, "open hr=0x%08X ms=%ld", unsigned(hr), ElapsedMs(start));
            Say(text);
        } else if (command == "read" || command == "hammer") {
            // "read" does one read and always counts it good; "hammer" does count reads and counts
            // as good only those equal to expected. The reply gives the last value and the longest
            // access wait, or -1 with no reads when no port is open.
            long count = 1, address = 0, expected = 0;
            if (command == "hammer")
                in >> count >> address >> expected;
            else
                in >> address;
            long good = 0, bad = 0, last = -1, longest = 0;
            for (long i = 0; port && i < count; ++i) {
                long waited = 0;
                last = ReadWord(port, address, waited);
                longest = std::max(longest, waited);
                (command == "read" || last == expected ? good : bad) += 1;
            }
            snprintf(text, sizeof text, "%s good=%ld bad=%ld value=%ld maxwait=%ld", command.c_str(), good,
                     bad, last, longest);
            Say(text);
        } else if (command == "read-until-ok") {
            long address = 0, limit = 0;
            in >> address >> limit;
            const auto start = Clock::now();
            long value = -1, tries = 0, waited = 0;
            // Retries until a read gives a value of 0 or more, or limit ms have passed; "tries"
            // counts the attempts.
            while (port && value < 0 && ElapsedMs(start) < limit) {
                ++tries;
                value = ReadWord(port, address, waited);
            }
            snprintf(text, sizeof text, "read value=%ld tries=%ld ms=%ld", value, tries, ElapsedMs(start));
            Say(text);
        } else if (command == "send-and-wait") {
            // Sends a read and waits for its reply: the test ends this process meanwhile.
            long address = 0;
            in >> address;
            void* handle = nullptr;
            // "sending" tells the test the request is on its way, so it can end this process
            // before "answered".
            if (!port || FAILED(port->GetAccess(&handle))) {
                Say("access failed");
                continue;
            }
            Say("sending");
            int32_t value = -1;
            PellinReadAbsolute(handle, 1, PELLIN_UNIT_WORD, uint16_t(address), 1, &value, 0);
            port->ReleaseAccess();
            Say("answered " + std::to_string(value));
        } else if (command == "config") {
            long baud = 0;
            std::string parity;
            in >> baud >> parity;
            // One non-digit character is passed as its letter code, so "E" gives 'E'; anything
            // else is parsed as a number, so "2" gives 2.
            const LONG code = parity.size() == 1 && !isdigit(parity[0]) ? LONG(parity[0]) : std::stol(parity);
            HRESULT hr = port ? port->SetSerialConfig(baud, code, 0) : E_POINTER;
            snprintf(text, sizeof text, "config hr=0x%08X", unsigned(hr));
            Say(text);
        } else if (command == "termios") {
            // What the device itself holds, read from this process's descriptor of it.
            void* handle = nullptr;
            termios mode{};
            if (!port || FAILED(port->GetAccess(&handle))) {
                Say("termios failed");
                continue;
            }
            // The flags come from the device's termios, read through the descriptor behind the
            // handle, while access is held.
            const int ok = tcgetattr(FileDescriptorOf(static_cast<HANDLE>(handle)), &mode);
            port->ReleaseAccess();
            const speed_t speed = cfgetospeed(&mode);
            snprintf(text, sizeof text, "termios ok=%d b19200=%d parodd=%d cmspar=%d cs8=%d", ok == 0,
                     speed == B19200, (mode.c_cflag & PARODD) != 0, (mode.c_cflag & CMSPAR) != 0,
                     (mode.c_cflag & CSIZE) == CS8);
            Say(text);
        } else if (command == "slot") {
            std::string name;
            in >> name;
            // Lists the process ids in the named device's table slot; an unknown name gives
            // slot=-1 and no ids.
            int slot = SharedFile().SlotOf(name);
            CTableSlot data;
            std::string out = "slot=" + std::to_string(slot) + " pids=";
            if (slot >= 0 && SharedFile().ReadSlot(slot, data)) {
                for (const CTableEntry& e : data.entries)
                    out += std::to_string(e.pid) + ",";
            }
            Say(out);
        } else if (command == "withdraw") {
            // Still holds the line, but no longer offers it: an owner answering "not found".
            int slot = SharedFile().SlotOf(device);
            CTableSlot data;
            int withdrawn = 0;
            // Unregisters the handover token of each entry that belongs to this process and counts
            // the ones that succeed.
            if (slot >= 0 && SharedFile().ReadSlot(slot, data)) {
                for (const CTableEntry& e : data.entries)
                    withdrawn += e.pid == uint32_t(getpid()) && HandoverUnregister(e.token) == ERROR_SUCCESS;
            }
            Say("withdrawn " + std::to_string(withdrawn));
        } else if (command == "hold-table") {
            int ms = 0;
            in >> ms;
            HoldTable(ms);
        } else if (command == "setlogin") {
            std::string password;
            in >> password;
            Say(PellinSetLoginInfoA(password.c_str(), 0x1234) ? "setlogin ok" : "setlogin failed");
        } else if (command == "release") {
            const auto start = Clock::now();
            // Reports how long letting go of the port took.
            port.Release();
            Say("released ms=" + std::to_string(ElapsedMs(start)));
        } else if (command == "quit") {
            break;
        }
    }
    // On "quit" or end of input the port and the collection are released before "done".
    port.Release();
    ports.Release();
    Say("done");
    return 0;
}
