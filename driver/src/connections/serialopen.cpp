// Opening serial and modem lines, and "host[:port]" names that stand for a Modbus/TCP
// socket when no baud rate is given.
#include "commerror.h"
#include "connections.h"

#include "base/textconv.h"
#include "io/serialline.h"
#include "kernel/handles.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// Longest port name accepted; strnlen stops one character past it, so a longer name is seen as too
// long without scanning the whole string.
constexpr size_t kPortNameMax = 250;
constexpr size_t kHostNameMax = 249;
constexpr int kDefaultModbusPort = 502;
constexpr int kSerialTimeout = 500;
// Characters of a port name in the W form.
constexpr int kNameChars = 256;

// Opens the device for reading and writing, sets its line format and time-out, and returns the
// handle; each failure after the open goes through fail, which closes the handle before throwing.
HANDLE OpenSerialLine(const char* name, uint32_t baudRate, uint32_t parity, uint32_t byteSize,
                      uint32_t stopBits)
{
    size_t length = strnlen(name, kPortNameMax + 1);
    // A longer name would be cut into the name of some other device.
    if (length > kPortNameMax)
        throw CError(ERROR_FILENAME_EXCED_RANGE);
    std::string path = SerialOpenName(std::string_view(name, length));
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE || file == nullptr) {
        DWORD code = GetLastError();
        throw CError(code ? code : ERROR_FILE_NOT_FOUND);
    }

    // Closes the opened device, then throws; a zero code becomes ERROR_INVALID_PARAMETER, so the
    // failure never goes out without a code.
    auto fail = [file](DWORD code) {
        CloseHandle(file);
        throw CError(code ? code : ERROR_INVALID_PARAMETER);
    };
    DCB dcb{};
    if (!GetCommState(file, &dcb))
        fail(GetLastError());
    // Checked on the full values: a byte cut would turn 0x102 into even parity.
    const int parityValue = LineParity(parity);
    if (parityValue < 0 || byteSize < 5 || byteSize > 8)
        fail(ERROR_INVALID_PARAMETER);
    dcb.DCBlength = 28;
    dcb.BaudRate = baudRate;
    dcb.ByteSize = static_cast<BYTE>(byteSize);
    dcb.Parity = static_cast<BYTE>(parityValue);
    // Only 1 gives one stop bit; any other value, 0 and 2 included, gives two.
    dcb.StopBits = stopBits == 1 ? ONESTOPBIT : TWOSTOPBITS;
    SetPlainLineFlags(dcb, false);
    if (!SetCommState(file, &dcb))
        fail(GetLastError());
    if (!PellinSetTimeout(file, kSerialTimeout))
        fail(GetLastError());
    return file;
}

// "host[:port]": a Modbus/TCP socket, port 502 unless one is given.
HANDLE OpenHost(const char* name)
{
    // The digits after the first colon form the port: "plc:1502" gives host "plc" and port 1502,
    // "plc" alone keeps 502, and "plc:" or "plc:0" is refused.
    std::string_view text(name);
    size_t colon = text.find(':');
    std::string_view host = text.substr(0, colon);
    int port = kDefaultModbusPort;
    if (colon != std::string_view::npos) {
        std::string_view digits = text.substr(colon + 1);
        port = 0;
        for (char digit : digits) {
            // The bound is checked before each multiply, so port cannot overflow: "700000" throws
            // at its sixth digit, where port is already 70000, while "70000" is caught by the
            // check after the loop.
            if (digit < '0' || digit > '9' || port > 0xFFFF)
                throw CError(WSAEINVAL);
            port = port * 10 + (digit - '0');
        }
        if (port <= 0 || port > 0xFFFF)
            throw CError(WSAEINVAL);
    }
    if (host.empty() || host.size() > kHostNameMax)
        throw CError(WSAEINVAL);
    std::string hostName(host);
    HANDLE handle = PellinOpenSocketA(hostName.c_str(), port);
    if (handle == PELLIN_INVALID_HANDLE)
        throw CError(GetLastError() ? GetLastError() : WSAEINVAL);
    return handle;
}

} // namespace

// Only "com" plus a number above 9 with nothing after it, in any case, gets the device prefix:
// "COM12" becomes "\\.\COM12", while "COM3" and "com12x" come back unchanged; the name is returned
// as spelled, not lowered.
std::string SerialOpenName(std::string_view name)
{
    std::string lowered(name);
    for (char& c : lowered)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    int number = 0;
    char after = 0;
    // "com" and a number with nothing after it; only then does the number matter.
    if (std::sscanf(lowered.c_str(), "com%d%c", &number, &after) == 1 && number > 9)
        return std::string("\\\\.\\") + std::string(name);
    return std::string(name);
}

extern "C" {

PELLIN_API PellinHandle PellinOpenComA(const char* name, uint32_t baudRate, uint32_t parity,
                                       uint32_t byteSize, uint32_t stopBits)
{
    // PellinGuarded gets PELLIN_INVALID_HANDLE as its failure value; inside, every refusal is a
    // thrown CError.
    return PellinGuarded<PellinHandle>(PELLIN_INVALID_HANDLE, [&]() -> PellinHandle {
        if (IsAlternateCommApiInstalled())
            throw CError(PELLIN_ERR_ILLEGAL_FUNCTION);
        if (!name)
            throw CError(PELLIN_ERR_INVALID_ARGUMENT);
        // A baud rate of zero selects the Modbus/TCP path, and parity, byte size and stop bits are
        // then ignored.
        if (baudRate == 0)
            return OpenHost(name);
        return OpenSerialLine(name, baudRate, parity, byteSize, stopBits);
    });
}

PELLIN_API PellinHandle PellinOpenComW(const char16_t* name, uint32_t baudRate, uint32_t parity,
                                       uint32_t byteSize, uint32_t stopBits)
{
    // A null name is passed on, so the A form reports it in the same way.
    if (!name)
        return PellinOpenComA(nullptr, baudRate, parity, byteSize, stopBits);
    char converted[kNameChars];
    // A name that does not fit kNameChars characters with its terminator fails the conversion and
    // returns PELLIN_INVALID_HANDLE here, before the guarded A form runs.
    if (WideCharToMultiByte(CP_ACP, 0, name, -1, converted, sizeof converted, nullptr, nullptr) == 0)
        return PELLIN_INVALID_HANDLE;
    return PellinOpenComA(converted, baudRate, parity, byteSize, stopBits);
}

PELLIN_API PellinHandle PellinOpenCom(const char* name, uint32_t baudRate, uint32_t parity, uint32_t byteSize,
                                      uint32_t stopBits)
{
    return PellinOpenComA(name, baudRate, parity, byteSize, stopBits);
}

} // extern "C"
