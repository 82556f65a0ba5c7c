// The driver's reply readers and decoders against a unit that answers with the fuzzer's bytes.
// Input: the call to make (one byte), its arguments (a few bytes), then the line's script
// (fuzzline.h). Every call goes through the exported API, as a program would make it.
#include "fuzzline.h"

#include <cstdlib>
#include <cstring>
#include <vector>

using pellinfuzz::CFuzzLine;
using pellinfuzz::CInput;

namespace {

// Progress callback of PellinReadMemory2 and PellinReadFile; returning 1 never stops them, so
// every block the script answers is reached.
int KeepGoing(uint32_t, uintptr_t, uintptr_t)
{
    return 1;
}

// Transfer callback of the JBus file reads; returning 1 never breaks off the transfer.
int KeepReading(uintptr_t, uint32_t)
{
    return 1;
}

// Version-2 download callback; a nonzero result keeps every download going to its end.
int32_t Accept(uintptr_t, uint32_t, uint32_t, uint32_t, int32_t, int32_t, int32_t, const void*, int32_t, int32_t)
{
    return 1;
}

// Reads every byte of a buffer the driver handed out, so that a short allocation shows.
void Touch(const void* data, size_t size)
{
    volatile uint8_t sum = 0;
    for (size_t i = 0; i < size; ++i)
        sum = uint8_t(sum + static_cast<const uint8_t*>(data)[i]);
}

// Reads the shared arguments before building the line, because CFuzzLine takes everything left in
// the input as its script; op % 20 then picks one group of exports.
void Call(uint8_t op, CInput& in)
{
    PellinHandle h = pellinfuzz::LineHandle();
    // Bit 0 forced: the station is odd, 1 to 255, never 0.
    uint8_t station = uint8_t(in.Byte() | 1);
    int32_t deviceType = int32_t(in.Word());
    uint16_t address = in.Word();
    uint8_t small = in.Byte();
    // Lives until Call returns, so its table is removed before the next input installs another.
    CFuzzLine line(in);
    switch (op % 20) {
    case 0: { // the bare exchange, with a request of the caller's function, count and length
        // 4 to 19 bytes ahead of the CRC, exactly allocated; past the count come the address and
        // count again, where a request's second run sits.
        const uint8_t fields[] = {station, small, uint8_t(address >> 8), uint8_t(address),
                                  uint8_t(deviceType >> 8), uint8_t(deviceType)};
        // Station 0x1F gives 15 % 16 = 15, so 21 bytes: 19 filled, two left zero for the CRC the
        // driver writes; station 1 gives 6 bytes: station, function, address.
        std::vector<uint8_t> request(4 + (station >> 1) % 16 + 2);
        for (size_t i = 0; i + 2 < request.size(); ++i)
            request[i] = i < sizeof fields ? fields[i] : fields[2 + (i - sizeof fields) % 4];
        // Sized PELLIN_MAX_REPLY, as PellinJBusRequest requires of every reply buffer.
        uint8_t reply[PELLIN_MAX_REPLY];
        uint32_t length = 0;
        if (PellinJBusRequest(h, request.data(), uint32_t(request.size()), reply, &length, 0))
            Touch(reply, length);
        break;
    }
    case 1: {
        // 2048 values hold any count the three reads take; a count of 1 to 125 with unit 2 reaches
        // past 62 longs, which the header refuses as an argument error.
        std::vector<int32_t> values(2048);
        int32_t unit = small % 3;
        int32_t count = 1 + small % 125;
        PellinReadAbsolute(h, station, unit, address, count, values.data(), 0);
        PellinReadAbsoluteLong(h, station, unit, address, count, values.data(), 0);
        PellinReadByHRef(h, station, unit, address, count, values.data(), 0);
        break;
    }
    case 2: {
        char text[256];
        char16_t wide[128];
        // 1 to 256 characters, clamped to each buffer: 256 bytes for the A forms, 128 characters
        // for the W forms.
        uint32_t length = 1 + small;
        PellinReadStringAbsoluteA(h, station, address, text, std::min<uint32_t>(length, sizeof text), 0);
        PellinReadStringAbsoluteW(h, station, address, wide, std::min<uint32_t>(length, 128), 0);
        PellinReadStringAbsoluteOSCA(h, station, address, text, std::min<uint32_t>(length, sizeof text), 0);
        PellinReadStringAbsoluteOSCW(h, station, address, wide, std::min<uint32_t>(length, 128), 0);
        break;
    }
    case 3: {
        char text[250];
        PellinReadText(h, station, address, text, 1 + small % 250, 0);
        uint8_t memory[255];
        // Area 0 to 251 and size 1 to 255, the header's ranges; memory holds the largest size.
        PellinReadMemory(h, station, address, uint8_t(small % 252), uint8_t(1 + small % 255), memory, 0);
        break;
    }
    case 4: {
        uint8_t first = 0;
        int32_t count = 0;
        int32_t width = 0;
        char* items = nullptr;
        // The list is count items of width bytes each, so that product is the buffer the driver
        // handed out.
        if (PellinGetListOfChoicesA(h, station, address, &first, &count, &width, &items, 0) && items)
            Touch(items, size_t(count) * size_t(width));
        PellinFree(items);
        break;
    }
    case 5: {
        PellinQuorixInfo info{};
        // Presets one of the two sizes the long record accepts, so both its 64-byte and 116-byte
        // forms are filled.
        info.size = (small & 1) ? 116 : 64;
        PellinLogon2A(h, station, "PASSWORD", 0x1234, small % 4, &info, 0);
        break;
    }
    case 6: {
        PellinQuorixInfoShort info{};
        PellinLogonA(h, station, "PASSWORD", 0x1234, small % 4, &info, 0);
        PellinQuorixInfoShortW wide{};
        PellinLogonW(h, station, u"PASSWORD", 0x1234, small % 4, &wide, 0);
        break;
    }
    case 7: {
        PellinQuorixInfo info{};
        info.size = 116;
        PellinLogonAuto(h, station, "PASSWORD", "1234", small % 3, &info, 0);
        break;
    }
    case 8: {
        uint8_t buffer[256] = {};
        // buffer[0] is the capacity on entry; bit 3 forced keeps it between 8 and 255, inside the
        // 256-byte buffer.
        buffer[0] = uint8_t(small | 8);
        PellinGetQuorixInfo(h, station, buffer, 0);
        break;
    }
    case 9: {
        int64_t time = 0;
        PellinGetTime(h, deviceType, station, &time, 0);
        break;
    }
    case 10: {
        PellinAlertRecord record{};
        PellinReadAlertByAbsoluteCode(h, deviceType, station, small, &record, 0);
        break;
    }
    case 11: {
        PellinAlertRecord* records = nullptr;
        int32_t count = 0;
        // Signed, so -128 to 127: negative values are alerts counted from the other end of the
        // ring.
        int32_t first = int8_t(small);
        if (PellinReadMultipleAlerts(h, deviceType, station, first, PELLIN_ALERT_ENDS, &records, &count, 0) && records)
            Touch(records, size_t(count) * sizeof *records);
        PellinFree(records);
        break;
    }
    case 12: {
        uint8_t* data = nullptr;
        uint32_t size = 0;
        if (PellinJBusGetFileA(h, station, "FILE.DAT", &data, &size, &KeepReading, 0, 0) && data)
            Touch(data, size);
        PellinFree(data);
        break;
    }
    case 13: {
        int32_t file = PellinJBusOpenFileA(h, station, "FILE.DAT", small, 0);
        uint8_t buffer[1024];
        uint32_t got = 0;
        // Runs even when the open failed and file is -1; the size asked is 1 to 1024 bytes, the
        // buffer's length.
        PellinJBusReadFile(h, station, file, buffer, 1 + address % sizeof buffer, &got, &KeepReading, 0, 0);
        int32_t position = 0;
        PellinJBusTellFile(h, station, file, &position, 0);
        // origin 0 to 2: start, current or end.
        PellinJBusSeekFile(h, station, file, int16_t(address), small % 3, 0);
        PellinJBusCloseFile(h, station, file, 0);
        uint32_t size = 0;
        PellinJBusGetFileSizeA(h, station, "FILE.DAT", &size, 0);
        break;
    }
    case 14: {
        // Low 5 bits the table type; bits 5 and 6 ask for milliseconds and a compressed session.
        int32_t type = small % 32;
        int32_t milliseconds = small & 0x20 ? 1 : 0;
        int32_t compressed = small & 0x40 ? 1 : 0;
        int32_t response = 0;
        uint16_t session = 0;
        int32_t tableAddress = 0;
        uint32_t available = 0;
        uint32_t newest = 0;
        HistOpenSession(h, station, &type, address, 0, 0, 0, &milliseconds, &compressed, &response, &session,
                        &tableAddress, &available, &newest, 0);
        int32_t sequence = 0;
        int32_t more = 0;
        int32_t records = 0;
        int32_t bytesPerRecord = 0;
        uint8_t block[PELLIN_HIST_MAX_BLOCK];
        // At most four blocks, so one input stays short; the first failing block ends the loop.
        for (int i = 0; i < 4; ++i) {
            if (!HistGetNext(h, station, session, &sequence, &more, &compressed, &records, &bytesPerRecord, block, 0))
                break;
        }
        HistCloseSession(h, station, session, 0);
        break;
    }
    case 15: {
        uint32_t from = 0;
        uint32_t to = 0;
        void* records = nullptr;
        int32_t count = 0;
        int32_t proposition = 0;
        // Bits 0 and 1 of small choose 14-byte records and the new-variable events.
        uint32_t flags = (small & 1 ? PELLIN_DB_MILLISECS : 0) | (small & 2 ? PELLIN_DB_VARCODES : 0);
        HistDownloadTable(h, station, small % 32, address, flags, &from, &to, &Accept, 0, &records, &count,
                          &proposition, 0, 0);
        PellinFree(records);
        break;
    }
    case 16: {
        uint32_t from = 0;
        uint32_t to = 0;
        void* records = nullptr;
        int32_t count = 0;
        if (small & 1)
            PellinDownloadAlerts(h, deviceType, station, 0, 0, &from, &to, &Accept, 0, &records, &count, 0);
        else
            PellinDownloadLogs(h, deviceType, station, 0, small >> 4, small & 0x0E, &from, &to, &Accept, 0,
                               &records, &count, 0);
        PellinFree(records);
        break;
    }
    case 17: {
        void* records = nullptr;
        int32_t count = 0;
        // With bit 7 set, a history table of type small & 0x1F at address; else firstTable 0 to 7.
        uint32_t first = (small & 0x80) ? PELLIN_DB_HISTORY_TABLE(small, address) : uint32_t(small % 8);
        // The mask keeps the start-time bits and download options from the device type's bits;
        // ASYNC is cleared so the records come back through records instead of only by event 2 on
        // a thread.
        uint32_t flags = (deviceType & 0x0F8F) & ~PELLIN_DB_ASYNC;
        if (PellinDownloadDB2(h, deviceType >> 4, station, 0, first, int32_t(address), flags, 0, &Accept, 0,
                              &records, &count, 0, 0) &&
            records)
            Touch(records, size_t(count) * ((flags & PELLIN_DB_MILLISECS) ? 14 : 12));
        PellinFree(records);
        break;
    }
    case 18: {
        uint8_t status[8];
        PellinGetLoaderStatus(h, deviceType, station, status, 0);
        char text1[40];
        char text2[40];
        char text3[40];
        // length1 of 1 to 40 cuts the first text against its 40-byte buffer.
        PellinIdentifyPCMCIACard(h, deviceType, station, text1, 1 + small % 40, text2, sizeof text2, text3,
                                 sizeof text3, 0);
        // 1 to 4096 bytes from bank small at offset address.
        std::vector<uint8_t> memory(1 + address % 4096);
        PellinReadMemory2(h, deviceType, station, uint32_t(small) << 16 | address, uint32_t(memory.size()),
                          memory.data(), &KeepGoing, 0);
        break;
    }
    case 19: {
        PellinQuorixInfoShort info{};
        uint32_t baud = 0;
        uint32_t parity = 0;
        // Scan 0 tries only the line's current baud rate.
        PellinDetectSlaveA(h, 0, &info, &baud, &parity, 0);
        uint8_t buffer[64];
        uint32_t size = 0;
        int64_t time = 0;
        PellinReadFile(h, station, "NAME", buffer, sizeof buffer, &time, &size, 0, &KeepGoing);
        break;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    CFuzzLine::SetUpProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CInput in(data, size);
    uint8_t op = in.Byte();
    // The first byte picks the call; the rest feeds its arguments and then the script.
    Call(op, in);
    return 0;
}
