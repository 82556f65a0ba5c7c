// Finding the machine's serial devices and giving them stable COM numbers; the parts of the
// serial-port table that need no store, so that they can be checked on a made-up device tree.
#ifndef QX_REGISTRY_SERIALSCAN_H
#define QX_REGISTRY_SERIALSCAN_H

#include "registry/serialports.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

struct CSerialDevice
{
    std::string name;   // listed as: the /dev/serial/by-id link when there is one, else the node
    std::string stable; // what its COM number is remembered by (the by-id link, else the node)
    int ttySIndex = -1; // k of /dev/ttyS<k>, -1 for other devices
};

struct CSerialScan
{
    std::vector<CSerialDevice> devices;
    unsigned ttySRange = 0; // highest k + 1 over every /dev/ttyS<k> node, real or not
};

inline constexpr unsigned kMaxComNumber = 256;

// ttyS<k> that are real ports (sysfs "type" not 0; kept when that cannot be told), ttyUSB<n> and
// ttyACM<n>, the latter under their by-id names when there are any.
QX_EXPORT CSerialScan ScanSerialDevices(const std::string& devDir, const std::string& sysTtyDir);

// "COM7" (any case, 1 to 256, no leading zero) to 7; 0 otherwise.
QX_EXPORT unsigned ComNumberOf(std::string_view name);

// The table: ports users configured (number -> path) first, then ttyS<k> as COM<k+1>, then the
// other devices with their remembered number, or the lowest number above the ttyS range used by
// nothing (remembered numbers of absent devices included). New numbers are added to remembered
// (stable name -> number) and listed in added. Entries come sorted by device path.
QX_EXPORT std::vector<SerialPortEntry>
AssignComNumbers(const CSerialScan& scan, const std::map<unsigned, std::string>& userPorts,
                 std::vector<std::pair<std::string, unsigned>>& remembered,
                 std::vector<std::pair<std::string, unsigned>>* added);

#endif
