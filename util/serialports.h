// The serial ports of this computer, as the communication settings offer them: the port
// table of the registry store (HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, built from the machine's
// tty devices and the ports the user configured), sorted.
#ifndef QX_UTIL_SERIALPORTS_H
#define QX_UTIL_SERIALPORTS_H

#include "archive/cstring.h"

#include <vector>

// One port: its name (as COM1) and a description of the device, or the empty text.
struct SSerialPortEntry
{
    CString portName;
    CString deviceText;
};

typedef std::vector<SSerialPortEntry> CSerialPortList;

// The registry key of the port table, below HKEY_LOCAL_MACHINE.
constexpr const char* kSerialCommKey = "hardware\\devicemap\\serialcomm";

// Empties the list, then fills it with one entry per value of the port table (its text in upper case), sorted
// by port name, then device text, each as plain case-sensitive text (so COM10 comes before
// COM2). A table that cannot be read gives an empty list.
void EnumSerialPorts(CSerialPortList& ports);
// The text shown for a port: the name; the device text alone when it already holds the name
// (compared in upper case); else "name (device text)".
CString FormatPortItem(const SSerialPortEntry& entry);
// Writes the list to the standard output: a count line, then one line per port.
void DumpSerialPorts(const CSerialPortList& ports);

#endif
