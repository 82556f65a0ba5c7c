/*
 * Builds the list of serial ports from the values under the registry's serial-communication key
 * and sorts it. Each entry can then be turned into display text or a line on standard output.
 * EnumSerialPorts clears the list, reads the table only on the NT platform family, and then sorts,
 * so FormatPortItem and DumpSerialPorts work on its result.
 */
#include "serialports.h"

#include "registry.h"
#include "version.h"

#include <algorithm>
#include <cstdio>

namespace {

void ReadPortTable(CSerialPortList& ports)
{
    CRegistry registry;
    if (!registry.Connect(HKEY_LOCAL_MACHINE) || !registry.Open(kSerialCommKey, KEY_READ))
        return;
    for (DWORD index = 0;; ++index) {
        CString name;
        DWORD type = REG_NONE;
        DWORD size = 0;
        // Passing no data buffer fetches only the value's name. The loop ends at the first index
        // that fails, which includes running past the last value.
        if (!registry.EnumerateValues(index, name, type, nullptr, size))
            break;
        CString port;
        // The value's data, the port name, is read by name. A value that cannot be read as text is
        // skipped, and the device text is left empty.
        if (registry.QueryValue(name, port))
            ports.push_back(SSerialPortEntry{port.MakeUpper(), CString()});
    }
}

} // namespace

void EnumSerialPorts(CSerialPortList& ports)
{
    ports.clear();
    OSVERSIONINFO version = {};
    version.dwOSVersionInfoSize = sizeof version;
    // Only the registry's table exists here; the other platform families list no ports.
    if (GetWindowsVersion(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT)
        ReadPortTable(ports);
    std::sort(ports.begin(), ports.end(), [](const SSerialPortEntry& a, const SSerialPortEntry& b) {
        int byName = a.portName.Compare(b.portName);
        if (byName != 0)
            return byName < 0;
        return a.deviceText.Compare(b.deviceText) < 0;
    });
}

CString FormatPortItem(const SSerialPortEntry& entry)
{
    if (entry.deviceText.IsEmpty())
        return entry.portName;
    CString upper = entry.deviceText;
    upper.MakeUpper();
    // Only the device text is upper-cased here, because portName was already upper-cased when
    // read. Example: "Com1 Modem" contains "COM1" and is shown alone; "USB Serial" becomes "COM1
    // (USB Serial)".
    if (upper.Find(entry.portName) >= 0)
        return entry.deviceText;
    return entry.portName + " (" + entry.deviceText + ")";
}

void DumpSerialPorts(const CSerialPortList& ports)
{
    std::printf("# of devices : %d\n", int(ports.size()));
    for (const SSerialPortEntry& entry : ports)
        std::printf("%-15s %s\n", entry.portName.GetString(), entry.deviceText.GetString());
}
