// Exports that stop, start and load the unit's program.
#include "addresstable.h"
#include "commerror.h"
#include "diaglog.h"
#include "maintexchange.h"
#include "maintframes.h"
#include "maintops.h"
#include "tagframes.h"

using namespace maint;

namespace {

// The program start runs with this many attempts per request, whatever the process's count.
constexpr int kStartRetries = 3;
// Up to ten run-bit reads after a start. The first waits 1500 ms and the others 500 ms, so a start
// that never shows costs 1500 + 9 × 500 = 6000 ms of pauses.
constexpr int kStartPolls = 10;
constexpr DWORD kFirstStartPoll = 1500;
constexpr DWORD kNextStartPoll = 500;
// Up to ten stop requests 500 ms apart, with no pause before the first, so at most 4500 ms of
// pauses.
constexpr int kStopPolls = 10;
constexpr DWORD kStopPoll = 500;
// The loader answers the stop with this byte once the program has stopped.
constexpr uint8_t kProgramStopped = 0xFF;

// As PlanLoaderFlashWrite reads it, this is bank 3 at offset 0 in the plain form, so the image
// goes out as whole flash blocks within one 32 KB bank.
constexpr uint32_t kProgramFlashAddress = 0x30000;
// The image's line bytes, one per port from 1, follow this offset.
constexpr uint32_t kImageLineTable = 51;
constexpr DWORD kClockSettleTime = 1500;

// Bits of class 5: the program runs (address 1), run the program (address 18).
uint16_t ProgramBit(int32_t address)
{
    // ValidateAddress turns the class-5 address into the absolute one that the read and write
    // requests take; any nonzero result refuses the argument.
    CValidatedAddress bit{};
    if (ValidateAddress(0, 5, address, 1, bit) != 0)
        RefuseArgument();
    return bit.absoluteAddress;
}

// Reads one bit value at class-5 address 1 with the start's own retry count; any nonzero value
// counts as running.
bool ReadRunBit(HANDLE handle, uint8_t station, uint32_t flags)
{
    CRequestFrame frame =
        tags::BuildReadRequest(tags::AccessKind::Absolute, station, PELLIN_UNIT_BIT, ProgramBit(1), 1);
    CReplyFrame reply = Exchange(handle, frame, flags, kStartRetries);
    int32_t value = 0;
    tags::DecodeValues(reply, PELLIN_UNIT_BIT, 1, &value);
    return value != 0;
}

// Families 5 to 8 get program start and stop as a simple OS-C command, whose status SendOscCommand
// checks.
void LoaderCommand(HANDLE handle, uint8_t station, uint8_t command, uint32_t flags)
{
    CRequestFrame frame = BuildSimpleCommand(station, command);
    SendOscCommand(handle, frame, flags);
}

} // namespace

namespace maint {

void StopProgram(HANDLE handle, int32_t deviceType, uint8_t station, uint32_t flags)
{
    // Any family but 0 must be 5 to 8 and gets one command; only family 0 polls the loader.
    if (FamilyOf(deviceType) != 0) {
        RequireFamilies(deviceType, 5, 8);
        LoaderCommand(handle, station, kCommandStopProgram, flags);
        return;
    }
    for (int poll = 0; poll < kStopPolls; ++poll) {
        if (poll > 0)
            Pause(kStopPoll);
        // Each pass asks the loader again. Any reply byte but 0xFF means not stopped yet, and a
        // reply without data ends the stop as an illegal reply length.
        CReplyFrame reply = LoaderRequest(handle, deviceType, station, kLoaderStopProgram, {}, flags);
        if (LoaderReplyByte(reply) == kProgramStopped)
            return;
    }
    // Ten replies without 0xFF end the stop here.
    throw CNonRecoverableError(PELLIN_ERR_REQUEST_NOT_COMPLETED);
}

void StartProgram(HANDLE handle, int32_t deviceType, uint8_t newStation, uint8_t station, uint32_t line,
                  uint32_t flags)
{
    if (FamilyOf(deviceType) != 0) {
        RequireFamilies(deviceType, 5, 8);
        LoaderCommand(handle, station, kCommandStartProgram, flags);
        return;
    }
    // The loader may leave for the program before it answers: the run bit tells.
    CRequestFrame start = BuildStartProgramRequest(station, static_cast<uint8_t>(flags >> 1));
    // The start mode is flags shifted right by one and cut to a byte, so bits 1 to 8 of flags. A
    // failed exchange only logs its code, and the polls below decide.
    try {
        Exchange(handle, start, flags, kStartRetries);
    } catch (const CCommError& failure) {
        WriteDiagnosticLog(1, "Start of the program at station %d not answered (0x%X)", station,
                           static_cast<unsigned>(failure.Code()));
    }

    CLineSwitch lineSwitch(handle, line);
    for (int poll = 0; poll < kStartPolls; ++poll) {
        Pause(poll == 0 ? kFirstStartPoll : kNextStartPoll);
        try {
            // A success returns at once and leaves the line on whichever settings the run bit was
            // read at.
            if (ReadRunBit(handle, newStation, flags))
                return;
        } catch (const CCommError&) {
            // The same station and no other line leave nothing else to try, so the first
            // communication failure puts the line back and ends the start with that error.
            if (newStation == station && line == 0) {
                lineSwitch.Restore();
                throw;
            }
            // The program may answer on its own line settings.
            lineSwitch.Toggle();
        }
    }
    // Ten polls without a set run bit put the line back to its entry settings before failing.
    lineSwitch.Restore();
    throw CNonRecoverableError(PELLIN_ERR_REQUEST_NOT_COMPLETED);
}

} // namespace maint

namespace {

void WriteRunFlag(HANDLE handle, uint8_t station, uint32_t flags)
{
    // A failure here is logged and not thrown, so a program that was written and started still
    // counts as sent.
    try {
        const int32_t one = 1;
        // Writes the value 1 to class-5 address 18 with the process-wide retry count.
        CRequestFrame frame =
            tags::BuildWriteRequest(false, station, PELLIN_UNIT_BIT, ProgramBit(18), 1, &one);
        Exchange(handle, frame, flags);
    } catch (const CCommError& failure) {
        WriteDiagnosticLog(1, "Run bit of station %d not set (0x%X)", station,
                           static_cast<unsigned>(failure.Code()));
    }
}

void SendProgram(HANDLE handle, int32_t deviceType, uint8_t newStation, uint8_t station, const uint8_t* image,
                 uint32_t size, PellinProgressCallback callback, uint32_t flags)
{
    // Only family 0 can load. A null image is refused, and the plan check throws for an empty
    // image or one whose size, rounded up to whole blocks, passes the 32 KB bank, all before the
    // unit is asked anything.
    RequireLoaderFamily(deviceType);
    if (!image)
        RefuseArgument();
    PlanLoaderFlashWrite(kProgramFlashAddress, size);

    // status[0] arrives as a port number 1 to 6 or 0. A port is used only for 1 to 3 and only when
    // bit 0 of flags is clear; port 2, for example, needs image[53], so an image of 53 bytes or
    // fewer is refused.
    std::array<uint8_t, 8> status = ReadLoaderStatus(handle, deviceType, station, flags);
    uint8_t port = 0;
    if (!(flags & 1) && status[0] >= 1 && status[0] <= 3)
        port = status[0];
    // The line byte of the port must be in the image before anything changes in the unit.
    if (port != 0 && size <= kImageLineTable + port)
        RefuseArgument();

    uint32_t address = kProgramFlashAddress;
    // A status byte 1 of 2 or less stops the program and keeps the plain address; above 2 the
    // banked flag is set and no stop is sent.
    if (status[1] <= 2) {
        Progress(callback, PELLIN_MAINT_EVENT_STOPPING_PROGRAM, 0, 0);
        StopProgram(handle, deviceType, station, flags);
    } else {
        address |= PELLIN_FLASH_BANKED;
    }

    // A clock that cannot be set is logged with the last error and the load goes on; the fixed
    // pause follows either way.
    if (!PellinSetTime(handle, deviceType, station, 0, flags & 1))
        WriteDiagnosticLog(1, "Clock of station %d not set before the program load (0x%X)", station,
                           static_cast<unsigned>(GetLastError()));
    Pause(kClockSettleTime);
    // The callback can stop the load here or during WriteFlash with PELLIN_ERR_USER_BREAK.
    Progress(callback, PELLIN_MAINT_EVENT_WRITING, 0, 0);

    // The flash codes go first, then the image at the chosen address.
    SendFlashCodes(handle, deviceType, station, flags);
    WriteFlash(handle, deviceType, station, address, image, size, callback, flags);

    // The image's byte for the port gives baud rate and parity; with no port the start keeps the
    // current line.
    uint32_t line = port != 0 ? LineOfImageByte(image[kImageLineTable + port]) : 0;
    Progress(callback, PELLIN_MAINT_EVENT_STARTING_PROGRAM, port, 0);
    // Device type 0 sends the start through the loader path, and with bit 0 of flags set the line
    // is not switched.
    if (!(flags & PELLIN_MAINT_NO_START))
        StartProgram(handle, 0, newStation, station, (flags & 1) ? 0 : line, flags);
    if (!(flags & PELLIN_MAINT_NO_RUN_FLAG))
        WriteRunFlag(handle, newStation, flags);
}

} // namespace

extern "C" {

PELLIN_API int PellinStartProgram(PellinHandle handle, int32_t deviceType, uint8_t newStation,
                                  uint8_t station, uint32_t line, uint32_t flags)
{
    // Returns TRUE once StartProgram returns; a thrown error is left to PellinGuarded.
    return PellinGuarded(FALSE, [&]() -> int {
        StartProgram(handle, deviceType, newStation, station, line, flags);
        return TRUE;
    });
}

PELLIN_API int PellinStopProgram(PellinHandle handle, int32_t deviceType, uint8_t station, uint32_t flags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        StopProgram(handle, deviceType, station, flags);
        return TRUE;
    });
}

PELLIN_API int PellinSendProgram(PellinHandle handle, int32_t deviceType, uint8_t newStation, uint8_t station,
                                 const uint8_t* image, uint32_t size, PellinProgressCallback callback,
                                 uint32_t flags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        try {
            SendProgram(handle, deviceType, newStation, station, image, size, callback, flags);
        } catch (const CCommError& failure) {
            // A failure other than a user break is reported to the callback as FAILED. Its code
            // becomes the last error, and the error goes on to PellinGuarded.
            if (callback && failure.Code() != PELLIN_ERR_USER_BREAK)
                callback(PELLIN_MAINT_EVENT_FAILED, 0, 0);
            SetLastError(failure.Code());
            throw;
        }
        // DONE and FAILED are called directly, not through Progress, so the callback's return
        // value is ignored for them.
        if (callback)
            callback(PELLIN_MAINT_EVENT_DONE, 0, 0);
        return TRUE;
    });
}

} // extern "C"
