// The OS-C commands of families 5 to 8: 0x46 (flash and packages, with the device type) and
// 0x47 (simple commands, line parameters, terminal mode, redundancy). Every reply is a status
// byte; 0 is success.
#include "handlers.h"

#include <algorithm>
#include <cstring>

namespace unitsim {

namespace {

constexpr uint8_t DeviceCommand = 0x46;
constexpr uint8_t Command = 0x47;
// Requests whose version byte differs still get an answer, but as a BadArgument status byte rather
// than an exception.
constexpr uint8_t OscRequestVersion = 1;

namespace status {
// These values travel as the single status byte of a normal reply, not as exception codes.
constexpr uint8_t Ok = 0;
constexpr uint8_t BadArgument = 2;
constexpr uint8_t WrongType = 3;
constexpr uint8_t WrongFamily = 10;
constexpr uint8_t CodesVoid = 20;
constexpr uint8_t WriteFailed = 22;
constexpr uint8_t NotNow = 40;
} // namespace status

// Largest block one sub-function 3 request may program; zero is rejected too.
constexpr size_t MaxFlashPiece = 128;

// Both handlers return NotMine when there is no device or it is not OS-C, so these function codes
// stay free for other handlers.
bool IsOsc(const CUnitModel& model)
{
    return model.device && model.device->IsOsc();
}

// Reply layout is a byte count of 1 followed by the status.
void OscStatusReply(uint8_t value, CAnswer& answer)
{
    answer.data = {1, value};
}

// The data size each sub-function carries after the sub-function byte and the version (and,
// for 0x46, the device type); none for a sub-function the unit does not know.
std::optional<size_t> DeviceCommandData(uint8_t sub, const uint8_t* data, size_t size)
{
    // The data pointer starts at the sub-function byte, so data[4] is the first byte after sub,
    // version and the two type bytes. Sub 1 with a count of 3 needs 1+3=4 data bytes; sub 3 reads
    // its count after a 4-byte address, so a count of 16 needs 5+16=21.
    switch (sub) {
    case 1: // count, codes
        return size > 4 ? std::optional<size_t>(1 + data[4]) : std::nullopt;
    case 2:
        return 4;
    case 3: // address, count, bytes
        return size > 8 ? std::optional<size_t>(5 + data[8]) : std::nullopt;
    case 4:
        return 14;
    case 5:
        return 4;
    default:
        return std::nullopt;
    }
}

std::optional<size_t> CommandData(uint8_t sub)
{
    switch (sub) {
    case 1:
    case 4:
        return 1;
    case 2:
        return 12;
    case 5:
        return 8;
    default:
        return std::nullopt;
    }
}

// Only an exact match of one whole sequence passes; a count equal to neither length fails without
// any comparison.
bool FlashCodesGood(const uint8_t* codes, size_t count)
{
    static const uint8_t shortCodes[] = {0x00, 0x20, 0xD0};
    static const uint8_t longCodes[] = {0xAA, 0x55, 0x80, 0xAA, 0x55, 0x30, 0xAA, 0x55, 0xA0};
    return (count == sizeof shortCodes && std::memcmp(codes, shortCodes, count) == 0) ||
           (count == sizeof longCodes && std::memcmp(codes, longCodes, count) == 0);
}

// Comparing count with FlashSize - address, after address < FlashSize is known, avoids the
// overflow address + count could hit. With address FlashSize-10, a count of 10 fits and 11 does
// not.
bool InFlash(uint32_t address, size_t count)
{
    return address >= OscFlashStart && address < FlashSize && count <= FlashSize - address;
}

uint8_t RunDeviceCommand(uint8_t sub, const CRequest& request, CUnitModel& model)
{
    CLoaderState& l = model.loader;
    // p skips sub-function, version and the two device-type bytes.
    const uint8_t* p = request.data + 4;
    bool flashFamily = model.device->family == 5 || model.device->family == 6;
    // Subs 1 to 4 are for families 5 and 6 only; sub 5 is for any other family.
    if ((sub <= 4 && !flashFamily) || (sub == 5 && flashFamily))
        return status::WrongFamily;
    switch (sub) {
    case 1:
        // A wrong sequence also clears a previous unlock, so flashing must start over with good
        // codes.
        l.flashCodes = FlashCodesGood(p + 1, p[0]);
        return l.flashCodes ? status::Ok : status::CodesVoid;
    case 2: {
        uint32_t address = request.Le32(4);
        if (!l.flashCodes)
            return status::CodesVoid;
        if (!InFlash(address, 1))
            return status::BadArgument;
        // Erase works on the whole sector holding the address, as the device type lays sectors
        // out.
        auto [from, to] = OscSector(model.device->type, address);
        model.flash.Erase(from, to);
        return status::Ok;
    }
    case 3: {
        uint32_t address = request.Le32(4);
        size_t count = p[4];
        if (!l.flashCodes)
            return status::CodesVoid;
        if (count == 0 || count > MaxFlashPiece || !InFlash(address, count))
            return status::BadArgument;
        // Flash only clears bits: a block over bytes not erased fails its verification.
        if (!model.flash.CanProgram(address, p + 5, count))
            return status::WriteFailed;
        model.flash.Write(address, p + 5, count);
        return status::Ok;
    }
    case 4:
        if (!l.flashCodes)
            return status::CodesVoid;
        // emplace replaces any earlier image before all 14 bytes are copied in.
        l.ramImage.emplace();
        std::copy(p, p + 14, l.ramImage->begin());
        return status::Ok;
    default: // 5
        l.packages = request.Le32(4);
        return status::Ok;
    }
}

Claim DeviceCommandHandler(const CRequest& request, CUnitModel& model, CAnswer& answer)
{
    if (!IsOsc(model))
        return Claim::NotMine;
    // The size check keeps DeviceCommandData from reading a count byte the request lacks.
    auto data =
        request.size >= 4 ? DeviceCommandData(request.data[0], request.data, request.size) : std::nullopt;
    if (!data) {
        // A known sub-function whose request is too short counts as a bad value; an unknown one
        // counts as an unknown function.
        answer.Fail(request.size >= 1 && request.data[0] >= 1 && request.data[0] <= 5
                        ? exception::IllegalValue
                        : exception::IllegalFunction);
        return Claim::Answered;
    }
    // E.g. sub 2 must be exactly 4+4=8 bytes.
    if (request.size != 4 + *data) {
        answer.Fail(exception::IllegalValue);
        return Claim::Answered;
    }
    uint8_t sub = request.data[0];
    if (request.data[1] != OscRequestVersion) {
        OscStatusReply(status::BadArgument, answer);
        return Claim::Answered;
    }
    // Device type is big-endian, while the addresses in the data are little-endian.
    if (request.Be16(2) != model.device->type) {
        OscStatusReply(status::WrongType, answer);
        return Claim::Answered;
    }
    // Key is function in the high byte and sub in the low byte, e.g. 0x4602 for erase.
    auto command = static_cast<uint16_t>(DeviceCommand << 8 | sub);
    // A scripted step is consumed and answered in place of the real work: the model is not changed
    // and nothing is recorded.
    if (auto step = model.loader.script.Take(command)) {
        if (step->exception)
            answer.Fail(step->exception);
        else
            OscStatusReply(step->status, answer);
        return Claim::Answered;
    }
    uint8_t result = RunDeviceCommand(sub, request, model);
    // Only successful commands are recorded; failed ones leave no trace in the log.
    if (result == status::Ok)
        model.loader.Record(command);
    OscStatusReply(result, answer);
    return Claim::Answered;
}

// Reboot, kernel reboot and restart leave the OS and the program running.
void Restart(CLoaderState& l)
{
    // Clearing flashCodes means flashing after any restart needs the codes sent again.
    l.osRunning = true;
    l.programRunning = true;
    l.ioSimulation = false;
    l.flashCodes = false;
}

uint8_t RunSimpleCommand(uint8_t command, CLoaderState& l)
{
    switch (command) {
    case 1:
        Restart(l);
        ++l.reboots;
        return status::Ok;
    case 8:
        Restart(l);
        ++l.kernelReboots;
        return status::Ok;
    case 10:
        Restart(l);
        ++l.restarts;
        return status::Ok;
    case 2:
        l.programRunning = false;
        return status::Ok;
    case 3:
        // Starting the program needs the OS running; it also drops the flash unlock.
        if (!l.osRunning)
            return status::NotNow;
        l.programRunning = true;
        l.flashCodes = false;
        return status::Ok;
    case 4:
        l.osRunning = false;
        l.programRunning = false;
        return status::Ok;
    case 5:
        // Starts the OS only; the program stays stopped until command 3.
        l.osRunning = true;
        return status::Ok;
    case 7:
        l.ioSimulation = !l.ioSimulation;
        return status::Ok;
    default:
        // Unknown codes answer with a status byte, not an exception, and are not recorded.
        return status::BadArgument;
    }
}

Claim CommandHandler(const CRequest& request, CUnitModel& model, CAnswer& answer)
{
    if (!IsOsc(model))
        return Claim::NotMine;
    auto data = request.size >= 1 ? CommandData(request.data[0]) : std::nullopt;
    if (!data) {
        answer.Fail(exception::IllegalFunction);
        return Claim::Answered;
    }
    // Header is sub-function and version, so sub 2 must be 2+12=14 bytes.
    if (request.size != 2 + *data) {
        answer.Fail(exception::IllegalValue);
        return Claim::Answered;
    }
    uint8_t sub = request.data[0];
    if (request.data[1] != OscRequestVersion) {
        OscStatusReply(status::BadArgument, answer);
        return Claim::Answered;
    }
    auto command = static_cast<uint16_t>(Command << 8 | sub);
    if (auto step = model.loader.script.Take(command)) {
        if (step->exception)
            answer.Fail(step->exception);
        else
            OscStatusReply(step->status, answer);
        return Claim::Answered;
    }
    CLoaderState& l = model.loader;
    const uint8_t* p = request.data + 2;
    uint8_t result = status::Ok;
    switch (sub) {
    case 1:
        result = RunSimpleCommand(p[0], l);
        break;
    case 2:
        l.comParams.emplace();
        std::copy(p, p + 12, l.comParams->begin());
        break;
    case 4:
        l.terminalPort = p[0];
        break;
    // Only sub 5 reaches here, since CommandData already rejected every other unknown sub.
    default: // 5
        l.redundancy.emplace();
        std::copy(p, p + 8, l.redundancy->begin());
        break;
    }
    if (result == status::Ok)
        l.Record(command, sub == 1 ? p[0] : 0);
    OscStatusReply(result, answer);
    return Claim::Answered;
}

// Frame offsets are two bytes ahead of request data (station and function), hence frame + 2 below.
CRequestLength DeviceCommandLength(const uint8_t* frame, size_t size, const CUnitModel&)
{
    // Station, function, sub-function, version, device type (2): 6 bytes ahead of the data.
    if (size < 3)
        return NeedMore();
    uint8_t sub = frame[2];
    // The count byte sits at frame[6] for sub 1 and frame[10] for sub 3, so the frame is not
    // measured before it arrives.
    if (sub == 1 && size < 7)
        return NeedMore();
    if (sub == 3 && size < 11)
        return NeedMore();
    auto data = DeviceCommandData(sub, frame + 2, size - 2);
    if (!data)
        return NotMine();
    // Sub 3 with a count of 16 gives 6+21+2=29 bytes including the CRC.
    return KnownLength(6 + *data + 2);
}

CRequestLength CommandLength(const uint8_t* frame, size_t size, const CUnitModel&)
{
    if (size < 3)
        return NeedMore();
    auto data = CommandData(frame[2]);
    if (!data)
        return NotMine();
    // Station, function, sub-function and version make the four header bytes; sub 2 gives
    // 4+12+2=18.
    return KnownLength(4 + *data + 2);
}

} // namespace

void RegisterOsc(CHandlerTable& table)
{
    table.Register(DeviceCommand, DeviceCommandLength, DeviceCommandHandler);
    table.Register(Command, CommandLength, CommandHandler);
}

} // namespace unitsim
