/* The serial-port table (HKLM\HARDWARE\DEVICEMAP\SERIALCOMM) as the io layer reads it. */
#ifndef QX_REGISTRY_SERIALPORTS_H
#define QX_REGISTRY_SERIALPORTS_H

#include "base/wintypes.h"

#include <string>
#include <string_view>
#include <vector>

struct SerialPortEntry
{
    std::string device;  // device path: a /dev/serial/by-id name when there is one
    std::string comName; // "COMn"
};

/* The ports of the table now, in device-path order. */
QX_EXPORT std::vector<SerialPortEntry> ListSerialPorts();
/* The device path of a COM name ("COM3", any case); empty when the table has none. */
QX_EXPORT std::string SerialDevicePathForPort(std::string_view comName);

#endif
