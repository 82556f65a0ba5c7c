// Another process of the user with the driver loaded, for the tests of what processes share.
// Runs the commands of its command line in order, reports each on standard output and prints
// "done" at the end. Every wait ends after 60 s.
//
// name <path>       set the log file name; "name ok" or "name fail <code>"
// mode <level>      set the diagnostic level; "mode <level> ok" or "mode <level> fail <code>"
// modeloop <count>  set level 2 count times, each success logs a line; "modeloop ok" or
//                   "modeloop fail <i> <code>"
// creds <password> <access> <second> <flag>
//                   write the logon fields into the shared section at their offsets
// dump              print the shared section, read at its offsets, as key=value lines
// paths             print the runtime directory and the section's file
// gate              print "gated", then wait for one line on standard input
// hold              print "holding", then wait until standard input is closed
// stamps <file> <image> <firstKey> <keys> <rounds>
//                   partial extractions of a download image under the station keys firstKey to
//                   firstKey + keys - 1, rounds times each, keeping positions in the timestamps
//                   file; "stamps ok" or "stamps fail <round> <key> <code>"
// download <file> <port> <station> <deviceType> <os> <end>
//                   a partial download of every table of the unit at 127.0.0.1:port (RTU over
//                   TCP), positions in the timestamps file; the caller ends inside it: end
//                   "done" prints "records <count>" at event 2 and ends the process there,
//                   end "table" prints "in table" at the first progress event and waits there
//                   for the test to kill it; "download fail <code>" when it cannot start
#include "base/lasterror.h"
#include "kernel/handles.h"
#include "kernel/namedobject.h"
#include "kernel/sharedmem.h"
#include "pellin.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <poll.h>
#include <unistd.h>

namespace {

constexpr int kWaitMs = 60000;
constexpr DWORD kSectionSize = 304;

HANDLE g_mapping = nullptr;
unsigned char* g_view = nullptr;

// The driver's section, mapped a second time by its name to read and write it by offsets.
unsigned char* Section()
{
    if (!g_view) {
        g_mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kSectionSize,
                                       "Pellin.GlobalD");
        if (g_mapping)
            g_view = static_cast<unsigned char*>(
                MapViewOfFile(g_mapping, FILE_MAP_ALL_ACCESS, 0, 0, kSectionSize));
        if (!g_view) {
            printf("section fail %u\n", unsigned(GetLastError()));
            exit(3);
        }
    }
    return g_view;
}

// Lets go of the second mapping, so that the driver's unload is the last hold of this process.
void ReleaseSection()
{
    if (g_view)
        UnmapViewOfFile(g_view);
    if (g_mapping)
        CloseHandle(g_mapping);
    g_view = nullptr;
    g_mapping = nullptr;
}

std::string TextAt(size_t offset, size_t width)
{
    const char* text = reinterpret_cast<const char*>(Section() + offset);
    return std::string(text, strnlen(text, width));
}

void PutText(size_t offset, size_t width, const char* text)
{
    memset(Section() + offset, 0, width);
    memcpy(Section() + offset, text, strnlen(text, width - 1));
}

void Dump()
{
    unsigned char* s = Section();
    bool allZero = true;
    for (DWORD i = 0; i < kSectionSize; ++i)
        allZero = allZero && s[i] == 0;
    bool reservedZero = true;
    for (size_t i : {0x119, 0x11A, 0x11B, 0x11E, 0x11F, 0x129, 0x12A, 0x12B})
        reservedZero = reservedZero && s[i] == 0;
    printf("logname=%s\n", TextAt(0x000, 260).c_str());
    printf("password=%s\n", TextAt(0x104, 21).c_str());
    printf("access=%u\n", unsigned(s[0x11C] | s[0x11D] << 8));
    printf("second=%s\n", TextAt(0x120, 9).c_str());
    printf("secured=%u\n", unsigned(s[0x12C] | s[0x12D] << 8 | s[0x12E] << 16 | unsigned(s[0x12F]) << 24));
    printf("reservedzero=%d\n", reservedZero ? 1 : 0);
    printf("allzero=%d\n", allZero ? 1 : 0);
}

// Waits for a line (or, with untilClosed, for the end) of standard input.
void WaitForInput(bool untilClosed)
{
    char chunk[256];
    for (;;) {
        pollfd p{0, POLLIN, 0};
        if (poll(&p, 1, kWaitMs) <= 0)
            return;
        ssize_t n = read(0, chunk, sizeof chunk);
        if (n <= 0 || (!untilClosed && memchr(chunk, '\n', size_t(n))))
            return;
    }
}

// The station key the extraction callback answers.
uint16_t g_stationKey = 0;

int32_t AnswerStationKey(uintptr_t, uint32_t, uint32_t, uint32_t event, int32_t, int32_t, int32_t,
                         const void*, int32_t, int32_t)
{
    return event == PELLIN_DB_EVENT_STATION_KEY ? g_stationKey : 1;
}

uint32_t Le32At(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= uint32_t(uint8_t(bytes[at + size_t(i)])) << (8 * i);
    return value;
}

// Partial extractions of the image (its header names the unit and the first table).
void Stamps(const char* file, const char* imagePath, unsigned firstKey, unsigned keys, unsigned rounds)
{
    std::string image;
    if (FILE* in = fopen(imagePath, "rb")) {
        char chunk[4096];
        size_t n;
        while ((n = fread(chunk, 1, sizeof chunk, in)) > 0)
            image.append(chunk, n);
        fclose(in);
    }
    if (image.size() < 32 || !PellinSetTimeStampFilenameA(file)) {
        printf("stamps fail 0 0 %X\n", unsigned(GetLastError()));
        return;
    }
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(image.data());
    for (unsigned round = 0; round < rounds; ++round) {
        for (unsigned k = 0; k < keys; ++k) {
            g_stationKey = uint16_t(firstKey + k);
            void* records = nullptr;
            int32_t count = 0;
            int ok = PellinExtractDB2(bytes, uint32_t(image.size()), int32_t(Le32At(image, 8)), bytes[16],
                                      bytes[17], Le32At(image, 20), int32_t(Le32At(image, 12)),
                                      PELLIN_DB_PARTIAL | PELLIN_DB_STATIONKEY, 0, &AnswerStationKey,
                                      &records, &count);
            PellinFree(records);
            if (!ok) {
                printf("stamps fail %u %u %X\n", round, firstKey + k, unsigned(GetLastError()));
                return;
            }
        }
    }
    printf("stamps ok\n");
}

// How the probe's caller of a download ends inside it.
bool g_endAtDone = true;

int32_t EndInsideDownload(uintptr_t, uint32_t, uint32_t, uint32_t event, int32_t, int32_t, int32_t,
                          const void*, int32_t count, int32_t)
{
    if (event == PELLIN_DB_EVENT_DONE && g_endAtDone) {
        printf("records %d\n", int(count));
        _exit(0);
    }
    if (event == PELLIN_DB_EVENT_PROGRESS && !g_endAtDone) {
        printf("in table\n");
        for (;;)
            pause();
    }
    return 1;
}

void Download(const char* file, unsigned port, unsigned station, int32_t deviceType, int32_t os, bool atDone)
{
    g_endAtDone = atDone;
    PellinHandle handle = PellinOpenSocketExA("127.0.0.1", int(port), PELLIN_SOCKET_RTU_TCP);
    if (handle == PELLIN_INVALID_HANDLE || !PellinSetTimeStampFilenameA(file)) {
        printf("download fail %X\n", unsigned(GetLastError()));
        return;
    }
    void* records = nullptr;
    int32_t count = 0;
    PellinDownloadDB2(handle, deviceType, uint8_t(station), 0, 1, os, PELLIN_DB_PARTIAL | PELLIN_DB_ALLTABLES,
                      0, &EndInsideDownload, 0, &records, &count, 0, 0);
    printf("download fail %X\n", unsigned(GetLastError()));
    PellinFree(records);
    PellinCloseCom(handle);
}

} // namespace

int main(int argc, char** argv)
{
    setvbuf(stdout, nullptr, _IONBF, 0);
    for (int i = 1; i < argc; ++i) {
        std::string command = argv[i];
        auto next = [&]() -> const char* {
            if (i + 1 >= argc) {
                printf("missing argument of %s\n", command.c_str());
                exit(2);
            }
            return argv[++i];
        };
        if (command == "name") {
            if (PellinSetDiagnosticFilenameA(next()))
                printf("name ok\n");
            else
                printf("name fail %X\n", unsigned(GetLastError()));
        } else if (command == "mode") {
            int level = atoi(next());
            if (PellinSetDiagnosticMode(level))
                printf("mode %d ok\n", level);
            else
                printf("mode %d fail %X\n", level, unsigned(GetLastError()));
        } else if (command == "modeloop") {
            int count = atoi(next());
            int failedAt = -1;
            for (int n = 0; n < count && failedAt < 0; ++n) {
                if (!PellinSetDiagnosticMode(2))
                    failedAt = n;
            }
            if (failedAt < 0)
                printf("modeloop ok\n");
            else
                printf("modeloop fail %d %X\n", failedAt, unsigned(GetLastError()));
        } else if (command == "creds") {
            const char* password = next();
            unsigned access = unsigned(strtoul(next(), nullptr, 0));
            const char* second = next();
            unsigned flag = unsigned(strtoul(next(), nullptr, 0));
            unsigned char* s = Section();
            PutText(0x104, 21, password);
            s[0x11C] = BYTE(access);
            s[0x11D] = BYTE(access >> 8);
            PutText(0x120, 9, second);
            for (int b = 0; b < 4; ++b)
                s[0x12C + b] = BYTE(flag >> (8 * b));
            printf("creds ok\n");
        } else if (command == "dump") {
            Dump();
        } else if (command == "paths") {
            printf("runtimedir=%s\n", RuntimeDirectory().c_str());
            printf("section=%s\n", NamedObjectPath("shm", "Pellin.GlobalD").c_str());
        } else if (command == "gate") {
            printf("gated\n");
            WaitForInput(false);
        } else if (command == "stamps") {
            const char* file = next();
            const char* image = next();
            unsigned firstKey = unsigned(strtoul(next(), nullptr, 0));
            unsigned keys = unsigned(strtoul(next(), nullptr, 0));
            unsigned rounds = unsigned(strtoul(next(), nullptr, 0));
            Stamps(file, image, firstKey, keys, rounds);
        } else if (command == "download") {
            const char* file = next();
            unsigned port = unsigned(strtoul(next(), nullptr, 0));
            unsigned station = unsigned(strtoul(next(), nullptr, 0));
            int32_t deviceType = int32_t(strtol(next(), nullptr, 0));
            int32_t os = int32_t(strtol(next(), nullptr, 0));
            Download(file, port, station, deviceType, os, strcmp(next(), "done") == 0);
        } else if (command == "hold") {
            printf("holding\n");
            WaitForInput(true);
        } else {
            printf("unknown command %s\n", command.c_str());
            return 2;
        }
    }
    ReleaseSection();
    printf("done\n");
    return 0;
}
