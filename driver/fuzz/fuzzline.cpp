/*
 * Plays a scripted unit for the driver through its replacement I/O table. The constructor splits
 * the rest of the input into length-prefixed replies after one flags byte, installs the four hooks
 * and makes itself g_current, the one line every static hook reaches; the destructor removes the
 * table and clears it, so one CFuzzLine lives at a time. Each frame the driver writes queues the
 * next reply into m_readable, reads drain it, and a purge drops what is left.
 */
#include "fuzzline.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace pellinfuzz {
namespace {

CFuzzLine* g_current = nullptr;
std::string g_stampsPath;

void RemoveStampsFile()
{
    unlink(g_stampsPath.c_str());
}

// The line's CRC bit by bit (start 0xFFFF, polynomial 0xA001), apart from the driver's table.
uint16_t Crc(const std::vector<uint8_t>& bytes)
{
    uint16_t crc = 0xFFFF;
    for (uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    return crc;
}

} // namespace

CFuzzLine::CFuzzLine(CInput& input)
{
    uint8_t flags = input.Byte();
    while (input.RestSize() > 0) {
        size_t length = input.Byte();
        // A length past the end is cut to the bytes left: a length of 10 with 4 bytes remaining
        // gives a 4-byte reply, the script's last.
        std::vector<uint8_t> reply(input.Rest(), input.Rest() + std::min(length, input.RestSize()));
        // Rest() does not advance the input, so the copied bytes are stepped over here one Byte()
        // at a time.
        for (size_t i = 0; i < reply.size(); ++i)
            input.Byte();
        // An empty reply gets no CRC, so a length byte of 0 stays a unit that sends nothing for
        // that request.
        if (!reply.empty() && !(flags & kRawReplies)) {
            uint16_t crc = Crc(reply);
            // The CRC is appended low byte first.
            reply.push_back(uint8_t(crc & 0xFF));
            reply.push_back(uint8_t(crc >> 8));
        }
        m_replies.push_back(std::move(reply));
    }
    g_current = this;
    PellinAlternateCommAPI table{};
    table.size = sizeof table;
    table.readFile = &ReadHook;
    table.writeFile = &WriteHook;
    table.purgeComm = &PurgeHook;
    table.getCommModemStatus = &ModemHook;
    // Without the table the hooks never run, so the process stops instead of going on.
    if (!PellinSetAlternateCommAPISet(&table))
        abort();
}

CFuzzLine::~CFuzzLine()
{
    PellinSetAlternateCommAPISet(nullptr);
    g_current = nullptr;
}

void CFuzzLine::SetUpProcess()
{
    PellinSetNumberOfRetries(1);
    PellinSetInterFrameGap(0);
    // Partial downloads keep their positions in a file: one of this process, never the
    // working directory's.
    const char* base = getenv("TMPDIR");
    g_stampsPath = std::string(base && *base ? base : "/tmp") + "/qx-fuzz-stamps-" + std::to_string(getpid());
    PellinSetTimeStampFilenameA(g_stampsPath.c_str());
    atexit(&RemoveStampsFile);
}

int CFuzzLine::ReadHook(void*, void* buffer, uint32_t toRead, uint32_t* read, void*)
{
    CFuzzLine& line = *g_current;
    // A read takes at most what is queued; with nothing queued it still succeeds, with 0 bytes
    // read.
    uint32_t count = std::min<uint32_t>(toRead, uint32_t(line.m_readable.size()));
    for (uint32_t i = 0; i < count; ++i)
        static_cast<uint8_t*>(buffer)[i] = line.m_readable[i];
    line.m_readable.erase(line.m_readable.begin(), line.m_readable.begin() + count);
    *read = count;
    return 1;
}

int CFuzzLine::WriteHook(void*, const void*, uint32_t toWrite, uint32_t* written, void*)
{
    CFuzzLine& line = *g_current;
    if (!line.m_replies.empty()) {
        const std::vector<uint8_t>& next = line.m_replies.front();
        line.m_readable.insert(line.m_readable.end(), next.begin(), next.end());
        line.m_replies.pop_front();
    }
    *written = toWrite;
    return 1;
}

int CFuzzLine::PurgeHook(void*, uint32_t)
{
    // A purge before a request drops what a late reply left; the next reply comes with the write.
    g_current->m_readable.clear();
    return 1;
}

int CFuzzLine::ModemHook(void*, uint32_t* status)
{
    *status = 0x0080 | 0x0010; // carrier and clear-to-send
    return 1;
}

} // namespace pellinfuzz
