// The loader of family-0 units: the loader request (0x16) with its sub-codes, program start
// (0x15), the flash codes (0x41) and the flash block writes (0x1D, 0x23); and the bit that
// tells a program start has taken.
#include "handlers.h"

#include <algorithm>
#include <cstring>

namespace unitsim {

namespace {

constexpr uint8_t StartProgramFunction = 0x15;
constexpr uint8_t LoaderFunction = 0x16;
constexpr uint8_t FlashBlockFunction = 0x1D;
constexpr uint8_t BankedBlockFunction = 0x23;
constexpr uint8_t FlashCodesFunction = 0x41;

// The loader request's last data byte must carry this trailer.
constexpr uint8_t LoaderTrailer = 0x80;
// Sub-code, five parameter bytes, the trailer.
constexpr size_t LoaderRequestData = 7;
// Status of a stop request once the program has stopped.
constexpr uint8_t StoppedMark = 0xFF;

// Bit class 5 address 1: the program runs.
constexpr uint16_t ProgramRunningBit = 0x6E01;

// Flash blocks are 128 bytes; a sector is 0x4000 bytes, 16 KB; a refused block answers 1, one out
// of range 2.
constexpr size_t BlockBytes = 128;
constexpr uint32_t FlashSector = 0x4000;
constexpr uint8_t BlockRefused = 1;
constexpr uint8_t BlockOutside = 2;

namespace sub {
// KnownSubCode also lets through 6, 10 and 11; with no case of their own they get the loader
// status reply.
constexpr uint8_t StopProgram = 0;
constexpr uint8_t StopOs = 1;
constexpr uint8_t StartOs = 2;
constexpr uint8_t DefaultLine = 3;
constexpr uint8_t DefaultLineToo = 4;
constexpr uint8_t TerminalMode = 5;
constexpr uint8_t StartModules = 7;
constexpr uint8_t StopModules = 8;
constexpr uint8_t IdentifyCard = 9;
constexpr uint8_t OsToRom = 12;
constexpr uint8_t ResetStartFlag = 13;
constexpr uint8_t Status = 255;
} // namespace sub

bool IsFamily0(const CUnitModel& model)
{
    return model.device && model.device->family == 0;
}

// A one-byte reply: byte count 1 and the status.
void StatusReply(uint8_t status, CAnswer& answer)
{
    // A one-byte reply; the status sits at data[1].
    answer.data = {1, status};
}

// Answers from the script when a failure is scripted for the command; the reply is built by
// `reply` with the scripted status.
template <typename Reply> bool Scripted(CUnitModel& model, uint16_t command, CAnswer& answer, Reply reply)
{
    // Take consumes the step scripted for this command, a key of function << 8 with the sub-code
    // in the low byte; a step with an exception fails the request, any other gets the reply built
    // with its status.
    auto step = model.loader.script.Take(command);
    if (!step)
        return false;
    if (step->exception)
        answer.Fail(step->exception);
    else
        reply(step->status);
    return true;
}

void LoaderStatusReply(const CUnitModel& model, CAnswer& answer)
{
    // The reply's byte count is fixed at 8, followed by the status bytes built from the version
    // text.
    auto status = model.loader.Status(model.device->versionText);
    answer.data = {8};
    answer.data.insert(answer.data.end(), status.begin(), status.end());
}

// The reply a sub-code gets from the state as it is (sub-code 0 aside).
void LoaderReply(const CUnitModel& model, uint8_t code, CAnswer& answer)
{
    const CLoaderState& l = model.loader;
    switch (code) {
    case sub::IdentifyCard: {
        std::vector<uint8_t> texts;
        // Card texts follow one another, each ended by a NUL: "AB" and "C" give count 5 and A, B,
        // 0, C, 0.
        for (const std::string& text : l.card) {
            texts.insert(texts.end(), text.begin(), text.end());
            texts.push_back(0);
        }
        answer.data = {static_cast<uint8_t>(texts.size())};
        answer.data.insert(answer.data.end(), texts.begin(), texts.end());
        break;
    }
    case sub::OsToRom:
        StatusReply(0, answer);
        break;
    case sub::ResetStartFlag:
        StatusReply(1, answer);
        break;
    // Status and every sub-code without a case of its own answer with the loader status.
    default:
        LoaderStatusReply(model, answer);
        break;
    }
}

bool KnownSubCode(uint8_t code)
{
    return code <= 13 || code == sub::Status;
}

Claim StopProgram(const CRequest& request, CUnitModel& model, CAnswer& answer)
{
    // Stop takes only the sub-code byte.
    if (request.size != 1) {
        answer.Fail(exception::IllegalValue);
        return Claim::Answered;
    }
    if (Scripted(model, LoaderFunction << 8, answer, [&](uint8_t status) { StatusReply(status, answer); }))
        return Claim::Answered;
    CLoaderState& l = model.loader;
    // Only a stop that meets a running program starts the countdown and is recorded; later polls
    // only count down.
    if (l.programRunning) {
        l.programRunning = false;
        l.stopping = true;
        l.stopPollsLeft = l.stopPolls;
        l.Record(LoaderFunction << 8);
    }
    // With stopPolls 2, the first and second requests answer 0x00 and the third answers
    // StoppedMark.
    if (l.stopping && l.stopPollsLeft > 0) {
        --l.stopPollsLeft;
        StatusReply(0x00, answer);
        return Claim::Answered;
    }
    l.stopping = false;
    StatusReply(StoppedMark, answer);
    return Claim::Answered;
}

Claim Loader(const CRequest& request, CUnitModel& model, CAnswer& answer)
{
    if (!IsFamily0(model) || request.size < 1)
        return Claim::NotMine;
    uint8_t code = request.data[0];
    if (code == sub::StopProgram)
        return StopProgram(request, model, answer);
    if (!KnownSubCode(code)) {
        answer.Fail(exception::IllegalFunction);
        return Claim::Answered;
    }
    // Data: [0] sub-code, [1..5] parameters, [6] trailer.
    const uint8_t* p = request.data + 1; // the parameter bytes 3 to 7 of the request
    bool defaultLine = code == sub::DefaultLine || code == sub::DefaultLineToo;
    // The default-line sub-codes need their last parameter byte to be one of two values.
    if (request.size != LoaderRequestData || request.data[6] != LoaderTrailer ||
        (defaultLine && p[4] != 0x44 && p[4] != 0x47)) {
        answer.Fail(exception::IllegalValue);
        return Claim::Answered;
    }
    auto command = static_cast<uint16_t>(LoaderFunction << 8 | code);
    // The scripted reply is the normal one with the byte after the count replaced by the scripted
    // status.
    if (Scripted(model, command, answer, [&](uint8_t status) {
            LoaderReply(model, code, answer);
            answer.data[1] = status;
        }))
        return Claim::Answered;
    CLoaderState& l = model.loader;
    switch (code) {
    // Stopping the OS stops the program with it.
    case sub::StopOs:
        l.osRunning = false;
        l.programRunning = false;
        break;
    case sub::StartOs:
        l.osRunning = true;
        // Starting the OS withdraws the flash codes, so flash writes need them sent again.
        l.flashCodes = false;
        break;
    case sub::DefaultLine:
    case sub::DefaultLineToo:
        // Keeps all five parameter bytes as the default line.
        l.defaultLine.emplace();
        std::copy(p, p + 5, l.defaultLine->begin());
        break;
    case sub::TerminalMode:
        l.terminalPort = p[0];
        break;
    case sub::StartModules:
        l.modulesRunning = true;
        break;
    case sub::StopModules:
        l.modulesRunning = false;
        break;
    case sub::OsToRom:
        l.osInRom = true;
        break;
    case sub::ResetStartFlag:
        l.startFlag = false;
        break;
    default:
        break;
    }
    // Every sub-code but Status is recorded, also those that change no state.
    if (code != sub::Status)
        l.Record(command);
    LoaderReply(model, code, answer);
    return Claim::Answered;
}

CRequestLength LoaderLength(const uint8_t* frame, size_t size, const CUnitModel&)
{
    if (size < 3)
        return NeedMore();
    // A stop request carries only the sub-code and is 5 bytes long; every other loader frame is 2
    // + 7 + 2 bytes.
    return KnownLength(frame[2] == sub::StopProgram ? 5 : 2 + LoaderRequestData + 2);
}

Claim StartProgram(const CRequest& request, CUnitModel& model, CAnswer& answer)
{
    if (!IsFamily0(model))
        return Claim::NotMine;
    // The one data byte is the start mode.
    if (request.size != 1) {
        answer.Fail(exception::IllegalValue);
        return Claim::Answered;
    }
    if (Scripted(model, StartProgramFunction << 8, answer,
                 [&](uint8_t status) { StatusReply(status, answer); }))
        return Claim::Answered;
    CLoaderState& l = model.loader;
    // Accepted either way; with the OS stopped the program just never runs.
    if (l.osRunning) {
        l.programRunning = true;
        l.stopping = false;
        // The running bit reads 0 for the next startPolls reads that reach it, and then 1.
        l.startReadsLeft = l.startPolls;
        l.startMode = request.data[0];
        l.flashCodes = false;
        l.Record(StartProgramFunction << 8);
    }
    StatusReply(0, answer);
    return Claim::Answered;
}

// The running bit, brought up to date for a read that reaches it; the plain reads answer.
Claim RunningBitView(const CRequest& request, CUnitModel& model, CAnswer&)
{
    // Four data bytes read as two big-endian words; only reads that Overlaps says reach the
    // running bit are touched.
    if (!IsFamily0(model) || request.size != 4 ||
        !Overlaps(request.Be16(0), request.Be16(2), ProgramRunningBit, ProgramRunningBit + 1))
        return Claim::NotMine;
    CLoaderState& l = model.loader;
    bool running = l.programRunning;
    // With startPolls 2, the first two reads that reach the bit show 0 and the third shows 1.
    if (running && l.startReadsLeft > 0) {
        --l.startReadsLeft;
        running = false;
    }
    model.bits[ProgramRunningBit] = running ? 1 : 0;
    // Always NotMine: the view only refreshes model.bits, and the reply is left to the plain bit
    // read.
    return Claim::NotMine;
}

Claim FlashCodes(const CRequest& request, CUnitModel& model, CAnswer& answer)
{
    if (!IsFamily0(model))
        return Claim::NotMine;
    // The request must match these eight bytes exactly.
    static const uint8_t codes[] = {0x65, 0xAA, 0x55, 0x80, 0xAA, 0x55, 0x30, 0xA0};
    if (Scripted(model, FlashCodesFunction << 8, answer,
                 [&](uint8_t status) { StatusReply(status, answer); }))
        return Claim::Answered;
    // A wrong sequence clears flash codes granted earlier.
    bool good = request.size == sizeof codes && std::memcmp(request.data, codes, sizeof codes) == 0;
    model.loader.flashCodes = good;
    if (good)
        model.loader.Record(FlashCodesFunction << 8);
    StatusReply(good ? 0 : 1, answer);
    return Claim::Answered;
}

// Writes one block at flash addresses `linear(i)`; a block that starts a 16 KB sector erases
// that sector first.
template <typename Linear>
void WriteBlock(CUnitModel& model, uint32_t offset, const uint8_t* data, Linear linear)
{
    // A block at a multiple of 0x4000 erases its sector first: offset 0x4000 does, 0x4080 does
    // not.
    if (offset % FlashSector == 0)
        model.flash.Erase(linear(0), linear(0) + FlashSector);
    // Each byte goes through `linear`, so a block that spans the bank split lands in both banks.
    for (size_t i = 0; i < BlockBytes; ++i)
        model.flash.Write(linear(i), data + i, 1);
}

Claim FlashBlock(const CRequest& request, CUnitModel& model, CAnswer& answer)
{
    if (!IsFamily0(model))
        return Claim::NotMine;
    // Data: a big-endian offset of two bytes, then the 128 block bytes.
    if (request.size != 2 + BlockBytes) {
        answer.Fail(exception::IllegalValue);
        return Claim::Answered;
    }
    if (Scripted(model, FlashBlockFunction << 8, answer,
                 [&](uint8_t status) { StatusReply(status, answer); }))
        return Claim::Answered;
    uint32_t offset = request.Be16(0);
    if (!model.loader.flashCodes) {
        StatusReply(BlockRefused, answer);
        return Claim::Answered;
    }
    // The block must end within 64 KB: offset 0xFF80 is the last one taken.
    if (offset + BlockBytes > 0x10000) {
        StatusReply(BlockOutside, answer);
        return Claim::Answered;
    }
    // Offsets below 0x8000 are bank 3, the upper half bank 2.
    WriteBlock(model, offset, request.data + 2, [offset](size_t i) {
        uint32_t o = offset + static_cast<uint32_t>(i);
        // An offset below BankSize maps into bank 3: 0x0100 gives 0x30100.
        return o < BankSize ? 3 * 0x10000 + o : 2 * 0x10000 + (o - BankSize);
    });
    model.loader.Record(FlashBlockFunction << 8);
    StatusReply(0, answer);
    return Claim::Answered;
}

Claim BankedBlock(const CRequest& request, CUnitModel& model, CAnswer& answer)
{
    if (!IsFamily0(model))
        return Claim::NotMine;
    // Data: a little-endian offset of two bytes, the bank byte, then the 128 block bytes.
    if (request.size != 3 + BlockBytes) {
        answer.Fail(exception::IllegalValue);
        return Claim::Answered;
    }
    if (Scripted(model, BankedBlockFunction << 8, answer,
                 [&](uint8_t status) { StatusReply(status, answer); }))
        return Claim::Answered;
    uint32_t offset = request.Le16(0);
    uint32_t bank = request.data[2];
    if (!model.loader.flashCodes) {
        StatusReply(BlockRefused, answer);
        return Claim::Answered;
    }
    // Banks 0 to 3; the block must end within BankSize.
    if (bank > 3 || offset + BlockBytes > BankSize) {
        StatusReply(BlockOutside, answer);
        return Claim::Answered;
    }
    WriteBlock(model, offset, request.data + 3,
               [bank, offset](size_t i) { return bank * 0x10000 + offset + static_cast<uint32_t>(i); });
    model.loader.Record(BankedBlockFunction << 8);
    StatusReply(0, answer);
    return Claim::Answered;
}

CRequestLength Fixed5(const uint8_t*, size_t, const CUnitModel&)
{
    // The start request carries one data byte: 2 + 1 + 2.
    return KnownLength(5);
}
CRequestLength FlashCodesLength(const uint8_t*, size_t, const CUnitModel&)
{
    // Eight code bytes: 2 + 8 + 2.
    return KnownLength(12);
}
CRequestLength FlashBlockLength(const uint8_t*, size_t, const CUnitModel&)
{
    // Two offset bytes and the block: 2 + (2 + 128) + 2.
    return KnownLength(4 + BlockBytes + 2);
}
CRequestLength BankedBlockLength(const uint8_t*, size_t, const CUnitModel&)
{
    // Offset, bank byte and the block: 2 + (3 + 128) + 2.
    return KnownLength(5 + BlockBytes + 2);
}

} // namespace

void RegisterMaintenance(CHandlerTable& table)
{
    table.Register(StartProgramFunction, Fixed5, StartProgram);
    table.Register(LoaderFunction, LoaderLength, Loader);
    table.Register(FlashCodesFunction, FlashCodesLength, FlashCodes);
    table.Register(FlashBlockFunction, FlashBlockLength, FlashBlock);
    table.Register(BankedBlockFunction, BankedBlockLength, BankedBlock);
    // Function 1 is registered without a length function; RunningBitView never answers and only
    // updates the running bit.
    table.Register(1, nullptr, RunningBitView);
}

} // namespace unitsim
