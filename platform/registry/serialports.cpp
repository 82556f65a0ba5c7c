// The serial-port table: HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, built from the machine's tty
// devices on each read, with the COM numbers of plug-in devices remembered in the store.
#include "registry/serialscan.h"

#include "base/trace.h"
#include "registry/registry.h"
#include "registry/regview.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// HKCU key read by UserPorts: each value is named COM<n> and holds a device path. The same text is
// spelled out under HKLM in BuildSerialCommValues, and kRememberedPath names that path in parts
// for ChangeMachineKey.
const char kUserPortsKey[] = "Software\\Quorix\\SerialPorts";
const std::vector<std::string> kRememberedPath = {"Software", "Quorix", "SerialPorts"};

// The number after a prefix ("ttyS12" with "ttyS" gives 12); -1 when the rest is not a number.
int NumberAfter(std::string_view name, std::string_view prefix)
{
    // At least one character must follow the prefix, so "ttyS" alone gives -1.
    if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix)
        return -1;
    std::string_view digits = name.substr(prefix.size());
    // Five digits at most keeps n below 100000, so the int cannot overflow. A leading zero is
    // refused so that "ttyS01" and "ttyS1" cannot both give 1; a lone "0" is still accepted.
    if (digits.size() > 5 || (digits.size() > 1 && digits[0] == '0'))
        return -1;
    int n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

// Entries starting with '.' (".", ".." and hidden names) are left out; an unopenable directory
// gives an empty list.
std::vector<std::string> DirectoryNames(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (struct dirent* e = ::readdir(d)) {
            if (e->d_name[0] != '.')
                names.emplace_back(e->d_name);
        }
        ::closedir(d);
    }
    // Sorting makes the scan independent of readdir order, though "ttyS10" sorts before "ttyS2"
    // here; ScanSerialDevices sorts again by index.
    std::sort(names.begin(), names.end());
    return names;
}

// ttyS nodes exist for every UART the kernel may drive; most are not there. sysfs tells the
// UART type without opening the port (opening would move the modem lines).
bool IsRealUart(const std::string& node, const std::string& sysTtyDir, const std::string& name)
{
    std::string typePath = sysTtyDir + "/" + name + "/type";
    // The "e" mode flag is the glibc close-on-exec option, matching O_CLOEXEC below.
    if (FILE* f = std::fopen(typePath.c_str(), "re")) {
        int type = -1;
        bool read = std::fscanf(f, "%d", &type) == 1;
        std::fclose(f);
        // Only a number actually read from sysfs decides; otherwise the port is probed with
        // TIOCGSERIAL.
        if (read)
            return type != PORT_UNKNOWN;
    }
    // O_NONBLOCK keeps open from waiting for carrier, and O_NOCTTY keeps the tty from becoming the
    // controlling terminal.
    int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return true; // cannot be told: listed
    struct serial_struct info = {};
    bool known = ::ioctl(fd, TIOCGSERIAL, &info) == 0;
    ::close(fd);
    // A failed ioctl also keeps the port listed, as an unopenable node does.
    return !known || info.type != PORT_UNKNOWN;
}

std::string RealPath(const std::string& path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// The path must be absolute and shorter than PATH_MAX, have no ".." component, and contain no
// control byte. It must also stat to a character device, so "/tmp/x" or "/dev/../dev/ttyS0" is
// refused.
bool IsSafeDevicePath(const std::string& path)
{
    if (path.empty() || path[0] != '/' || path.size() >= PATH_MAX)
        return false;
    // Only ".." as a whole component is caught, in the middle or at the end; "/dev/..x" passes
    // this test.
    if (path.find("/../") != std::string::npos ||
        (path.size() >= 3 && path.compare(path.size() - 3, 3, "/..") == 0))
        return false;
    for (char c : path) {
        if (static_cast<unsigned char>(c) < 0x20)
            return false;
    }
    struct stat st = {};
    // stat follows symlinks, so a by-id link to a tty node passes.
    return ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

// The REG_SZ values of a key (name, text); nothing when the key is not there.
std::vector<std::pair<std::string, std::string>> StringValues(HKEY root, const char* path)
{
    std::vector<std::pair<std::string, std::string>> values;
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return values;
    std::vector<char> name(QX_REG_MAX_VALUE_NAME + 1);
    std::vector<BYTE> data(PATH_MAX + 1);
    for (DWORD index = 0;; ++index) {
        // Both sizes are reset on each pass because RegEnumValueA writes the returned lengths back
        // into them.
        DWORD nameSize = DWORD(name.size());
        DWORD dataSize = DWORD(data.size());
        DWORD type = 0;
        LONG r = RegEnumValueA(key, index, name.data(), &nameSize, nullptr, &type, data.data(), &dataSize);
        if (r == ERROR_NO_MORE_ITEMS)
            break;
        if (r != ERROR_SUCCESS || type != REG_SZ || dataSize == 0)
            continue; // too long a path or another type: not a port
        // nameSize comes back without the terminator. strnlen drops the data's NUL and anything
        // after an embedded one.
        values.emplace_back(std::string(name.data(), nameSize),
                            std::string(reinterpret_cast<const char*>(data.data()),
                                        strnlen(reinterpret_cast<const char*>(data.data()), dataSize)));
    }
    RegCloseKey(key);
    return values;
}

// The result is keyed by COM number. "COM3" and "com3" both give 3, so the one enumerated later
// replaces the other.
std::map<unsigned, std::string> UserPorts()
{
    std::map<unsigned, std::string> ports;
    for (const auto& [name, path] : StringValues(HKEY_CURRENT_USER, kUserPortsKey)) {
        unsigned n = ComNumberOf(name);
        if (n == 0 || !IsSafeDevicePath(path)) {
            Trace("registry", "serial port \"%s\" = \"%s\" is not a COM name and a device: left out",
                  name.c_str(), path.c_str());
            continue;
        }
        ports[n] = path;
    }
    return ports;
}

// Keeps at most one entry per name as compared by SameName: an existing entry takes the new
// number, otherwise one is appended.
void AddRemembered(std::vector<std::pair<std::string, unsigned>>& remembered, const std::string& name,
                   unsigned n)
{
    for (auto& entry : remembered) {
        if (SameName(entry.first, name)) {
            entry.second = n;
            return;
        }
    }
    remembered.emplace_back(name, n);
}

// REG_SZ data with its terminator: "COM3" becomes 5 bytes.
std::vector<BYTE> ComText(const std::string& com)
{
    std::vector<BYTE> text(com.begin(), com.end());
    text.push_back(0);
    return text;
}

} // namespace

unsigned ComNumberOf(std::string_view name)
{
    // A length of 4 to 6 covers "COM1" to "COM256"; the first three letters are matched against
    // "com" with SameName.
    if (name.size() < 4 || name.size() > 6 || !SameName(name.substr(0, 3), "com"))
        return 0;
    // Passing the name's own first three letters makes NumberAfter's prefix test pass whatever
    // their case.
    int n = NumberAfter(name, name.substr(0, 3));
    // "COM0" and "COM257" give 0, as does any name that is not a number after the prefix.
    return n >= 1 && unsigned(n) <= kMaxComNumber ? unsigned(n) : 0;
}

CSerialScan ScanSerialDevices(const std::string& devDir, const std::string& sysTtyDir)
{
    CSerialScan scan;
    std::vector<CSerialDevice> others;
    for (const std::string& name : DirectoryNames(devDir)) {
        std::string node = devDir + "/" + name;
        int k = NumberAfter(name, "ttyS");
        if (k >= 0) {
            // Every ttyS node counts, real or not. With ttyS0 to ttyS31 present, ttySRange is 32
            // and other devices start at COM33.
            scan.ttySRange = std::max(scan.ttySRange, unsigned(k) + 1);
            if (IsRealUart(node, sysTtyDir, name))
                scan.devices.push_back({node, node, k});
        } else if (NumberAfter(name, "ttyUSB") >= 0 || NumberAfter(name, "ttyACM") >= 0) {
            // USB and ACM nodes start with the node as both name and stable, and with no ttyS
            // index.
            others.push_back({node, node, -1});
        }
    }
    // Numeric order, so ttyS2 comes before ttyS10.
    std::sort(scan.devices.begin(), scan.devices.end(),
              [](const CSerialDevice& a, const CSerialDevice& b) { return a.ttySIndex < b.ttySIndex; });
    // A by-id name stays the same across reboots and sockets, where ttyUSB<n> does not.
    std::string byId = devDir + "/serial/by-id";
    for (const std::string& link : DirectoryNames(byId)) {
        std::string target = RealPath(byId + "/" + link);
        // Dangling links are skipped.
        if (target.empty())
            continue;
        for (CSerialDevice& d : others) {
            // A device whose node resolves to the link's target takes the link path as both its
            // listed and its remembered name.
            if (d.name == d.stable && RealPath(d.stable) == target) {
                d.name = d.stable = byId + "/" + link;
                break;
            }
        }
    }
    // Non-ttyS devices follow all ttyS ones, ordered by their listed name.
    std::sort(others.begin(), others.end(),
              [](const CSerialDevice& a, const CSerialDevice& b) { return a.name < b.name; });
    scan.devices.insert(scan.devices.end(), others.begin(), others.end());
    return scan;
}

std::vector<SerialPortEntry> AssignComNumbers(const CSerialScan& scan,
                                              const std::map<unsigned, std::string>& userPorts,
                                              std::vector<std::pair<std::string, unsigned>>& remembered,
                                              std::vector<std::pair<std::string, unsigned>>* added)
{
    std::vector<SerialPortEntry> entries;
    // Indexed directly by COM number 1..kMaxComNumber; slot 0 stays unused.
    std::vector<bool> used(kMaxComNumber + 1, false);
    auto list = [&](const std::string& device, unsigned n) {
        used[n] = true;
        entries.push_back({device, "COM" + std::to_string(n)});
    };
    // User mappings go first so they win their numbers. The map's keys are numbers, so they cannot
    // collide with each other.
    for (const auto& [n, path] : userPorts)
        list(path, n);
    for (const CSerialDevice& d : scan.devices) {
        if (d.ttySIndex < 0)
            continue;
        // ttyS<k> maps to COM<k+1>, so ttyS0 is COM1; ttyS256 and above get no number.
        unsigned n = unsigned(d.ttySIndex) + 1;
        if (n > kMaxComNumber || used[n])
            continue; // a port the user mapped elsewhere keeps the user's mapping
        list(d.name, n);
    }
    // Numbers remembered for absent devices stay theirs, so that a replug gets its own back.
    std::vector<bool> reserved(kMaxComNumber + 1, false);
    // Every remembered number is reserved, whether its device is present or not. This only keeps
    // those numbers from being handed out as new ones.
    for (const auto& [name, n] : remembered) {
        if (n >= 1 && n <= kMaxComNumber)
            reserved[n] = true;
    }
    for (const CSerialDevice& d : scan.devices) {
        if (d.ttySIndex >= 0)
            continue;
        unsigned n = 0;
        // There is no break, so the last usable matching entry wins. A number already taken by a
        // user port, a ttyS port or an earlier device is passed over.
        for (const auto& [name, number] : remembered) {
            if (SameName(name, d.stable) && number >= 1 && number <= kMaxComNumber && !used[number])
                n = number;
        }
        if (n == 0) {
            // With ttySRange 4, the first candidate is COM5. Numbers at or below the ttyS range
            // are given only when remembered.
            for (unsigned candidate = scan.ttySRange + 1; candidate <= kMaxComNumber; ++candidate) {
                if (!used[candidate] && !reserved[candidate]) {
                    n = candidate;
                    break;
                }
            }
            if (n == 0) {
                Trace("registry", "no COM number left for %s", d.name.c_str());
                continue;
            }
            reserved[n] = true;
            // remembered is updated in place, so the caller can store it; added lists only the
            // numbers new to this call.
            AddRemembered(remembered, d.stable, n);
            if (added)
                added->emplace_back(d.stable, n);
        }
        list(d.name, n);
    }
    // The final order is by device path, with user ports mixed in.
    std::sort(entries.begin(), entries.end(),
              [](const SerialPortEntry& a, const SerialPortEntry& b) { return a.device < b.device; });
    return entries;
}

void BuildSerialCommValues(CRegNode& serialComm)
{
    // Rebuilt from the live device tree on each call; nothing from an earlier call is kept here.
    CSerialScan scan = ScanSerialDevices("/dev", "/sys/class/tty");
    std::map<unsigned, std::string> user = UserPorts();
    std::vector<std::pair<std::string, unsigned>> remembered;
    // Values are named by a device's stable name and hold "COM<n>". Data that is not a valid COM
    // name is ignored.
    for (const auto& [name, com] : StringValues(HKEY_LOCAL_MACHINE, "Software\\Quorix\\SerialPorts")) {
        if (unsigned n = ComNumberOf(com))
            remembered.emplace_back(name, n);
    }
    std::vector<std::pair<std::string, unsigned>> added;
    // A first pass on a copy tells whether any new number is needed without locking the store.
    // remembered stays unchanged as the base for the locked pass.
    std::vector<std::pair<std::string, unsigned>> trial = remembered;
    std::vector<SerialPortEntry> entries = AssignComNumbers(scan, user, trial, &added);
    // When every device already has a number, the store is neither locked nor written.
    if (!added.empty()) {
        // Numbers are given under the store's lock, against what other processes gave meanwhile.
        LONG r = ChangeMachineKey(kRememberedPath, [&](CRegNode& key, bool& changed) {
            // Starts from the earlier read and merges what the key holds now, so numbers another
            // process gave in the meantime are respected.
            std::vector<std::pair<std::string, unsigned>> fresh = remembered;
            for (const CRegValue& v : key.m_values) {
                // The bytes include the terminator; c_str stops at the first NUL, so ComNumberOf
                // sees "COM5" rather than "COM5\0".
                std::string text(v.data.begin(), v.data.end());
                if (unsigned n = v.type == REG_SZ ? ComNumberOf(text.c_str()) : 0)
                    AddRemembered(fresh, v.name, n);
            }
            added.clear();
            // The table is recomputed from the merged list, so the entries match what is stored.
            // Only numbers still new at this point are written.
            entries = AssignComNumbers(scan, user, fresh, &added);
            for (const auto& [name, n] : added)
                key.SetValue(name, REG_SZ, ComText("COM" + std::to_string(n)));
            // Reporting no change when nothing was added leaves the stored key untouched.
            changed = !added.empty();
            return LONG(ERROR_SUCCESS);
        });
        // On failure the entries of the latest pass are still listed; only their remembering is
        // lost.
        if (r != ERROR_SUCCESS)
            Trace("registry", "new COM numbers could not be remembered (error %d): they may change", int(r));
    }
    // Each entry becomes a REG_SZ value named by the device path.
    for (const SerialPortEntry& e : entries)
        serialComm.SetValue(e.device, REG_SZ, ComText(e.comName));
}

std::vector<SerialPortEntry> ListSerialPorts()
{
    std::vector<SerialPortEntry> ports;
    // Reads the table through the registry API; value names are device paths and the data is the
    // COM name.
    for (auto& [device, com] : StringValues(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM"))
        ports.push_back({std::move(device), std::move(com)});
    return ports;
}

std::string SerialDevicePathForPort(std::string_view comName)
{
    // Matching is by number, so "com3" finds "COM3"; "COM03" and "COM0" give an empty path.
    unsigned n = ComNumberOf(comName);
    if (n == 0)
        return {};
    for (const SerialPortEntry& e : ListSerialPorts()) {
        if (ComNumberOf(e.comName) == n)
            return e.device;
    }
    return {};
}
