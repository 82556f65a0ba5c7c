// Recording a download's exchanges into an image and serving them again.
#include "extractimage.h"

#include "commerror.h"
#include "diaglog.h"
#include "downloadrecords.h"
#include "jbuscontext.h"

#include <algorithm>
#include <cstring>

namespace download {

namespace {

constexpr uint8_t kMagic[4] = {'Q', 'X', 'D', 'B'};
constexpr uint16_t kFormat = 1;
constexpr uint8_t kKindReply = 1;
constexpr uint8_t kKindFailure = 2;
constexpr uint8_t kHistoryFunction = 0x49;
// The top two bits of the byte at kOpenKindAt are left out of matching: the mask ~0xC0 keeps the
// low six bits, so a recorded 0xC3 and an asked 0x03 match because 0xC3 & 0x3F is 0x03.
constexpr size_t kOpenKindAt = 4; // type, option, milliseconds and compression asked
constexpr uint8_t kOpenAskedBits = 0xC0;
constexpr size_t kOpenTimesAt = 7; // to and from times of a session open, 8 bytes

// Low byte first, so 0x1234 appends 0x34 then 0x12, the order CImageReader::Word reads back.
void Put16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

// Least significant byte first, the order CImageReader::Long reads back.
void Put32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

// Declared noreturn, so each check that calls it needs no path for continuing with bad data.
[[noreturn]] void Corrupted(const char* why)
{
    WriteDiagnosticLog(1, "Extract Quorix DB : %s", why);
    Fail(PELLIN_ERR_MEMORY_CORRUPTED);
}

// Reads the image front to back, never past its end.
class CImageReader
{
public:
    explicit CImageReader(std::span<const uint8_t> image) : m_image(image) {}
    // True only once every byte is consumed, so the bytes after the header must form whole entries
    // or a Take fails.
    bool AtEnd() const { return m_at == m_image.size(); }
    std::span<const uint8_t> Take(size_t count)
    {
        // Compares against the bytes left rather than adding count to m_at, so a large count
        // cannot wrap the sum; m_at never passes the size, so the subtraction does not wrap
        // either.
        if (count > m_image.size() - m_at)
            Corrupted("Image ends inside an entry");
        // The span views the caller's image, so it stays valid only as long as that image does.
        std::span<const uint8_t> bytes = m_image.subspan(m_at, count);
        m_at += count;
        return bytes;
    }
    uint8_t Byte() { return Take(1)[0]; }
    uint16_t Word()
    {
        auto b = Take(2);
        return uint16_t(b[0] | b[1] << 8);
    }
    uint32_t Long()
    {
        auto b = Take(4);
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }

private:
    std::span<const uint8_t> m_image;
    size_t m_at = 0;
};

} // namespace

// Entries build up apart from the header, so SetHeader may come before or after them; only Image
// joins the two.
void CImageWriter::AddReply(std::span<const uint8_t> request, std::span<const uint8_t> reply)
{
    m_entries.push_back(kKindReply);
    Put16(m_entries, uint16_t(request.size()));
    m_entries.insert(m_entries.end(), request.begin(), request.end());
    Put16(m_entries, uint16_t(reply.size()));
    m_entries.insert(m_entries.end(), reply.begin(), reply.end());
    m_entries.insert(m_entries.end(), std::begin(kImageDelimiter), std::end(kImageDelimiter));
}

// The code goes out as four bytes; the replay rejects a code of 0, since a zero failure is how an
// entry marks a reply.
void CImageWriter::AddFailure(std::span<const uint8_t> request, DWORD code)
{
    m_entries.push_back(kKindFailure);
    Put16(m_entries, uint16_t(request.size()));
    m_entries.insert(m_entries.end(), request.begin(), request.end());
    Put32(m_entries, code);
    m_entries.insert(m_entries.end(), std::begin(kImageDelimiter), std::end(kImageDelimiter));
}

// The fields are written in the order the constructor reads them: 4+2+2+4+4+1+1+2+4+4+4 bytes,
// which is the 32 of kImageHeaderSize.
std::vector<uint8_t> CImageWriter::Image() const
{
    std::vector<uint8_t> image(std::begin(kMagic), std::end(kMagic));
    Put16(image, kFormat);
    Put16(image, uint16_t(kImageHeaderSize));
    Put32(image, uint32_t(m_header.deviceType));
    Put32(image, uint32_t(m_header.osVersion));
    image.push_back(m_header.station);
    image.push_back(m_header.stationHigh);
    // Two bytes of padding, read and dropped by the constructor.
    Put16(image, 0);
    Put32(image, m_header.firstTable);
    Put32(image, m_header.flags);
    Put32(image, m_header.startTime);
    image.insert(image.end(), m_entries.begin(), m_entries.end());
    return image;
}

// Checks the whole image in one pass while filling m_entries and m_memory; any fault throws, so a
// built replay holds only well-formed entries.
CImageReplay::CImageReplay(std::span<const uint8_t> image)
{
    CImageReader in(image);
    // The size test comes first so that comparing the magic never reads past a short image.
    if (image.size() < kImageHeaderSize || !std::equal(std::begin(kMagic), std::end(kMagic), image.begin()))
        Corrupted("Not a download image");
    in.Take(4);
    // The second word is read only when the first matched; either one wrong rejects the image.
    if (in.Word() != kFormat || in.Word() != kImageHeaderSize)
        Corrupted("Unknown image format");
    m_header.deviceType = int32_t(in.Long());
    m_header.osVersion = int32_t(in.Long());
    m_header.station = in.Byte();
    m_header.stationHigh = in.Byte();
    in.Word();
    m_header.firstTable = in.Long();
    m_header.flags = in.Long();
    m_header.startTime = in.Long();

    while (!in.AtEnd()) {
        CEntry entry;
        uint8_t kind = in.Byte();
        if (kind != kKindReply && kind != kKindFailure)
            Corrupted("Unknown entry kind");
        uint16_t requestLength = in.Word();
        // At least two bytes, so request[0] and request[1] exist for the reply check below and for
        // matching in SameRequest.
        if (requestLength < 2 || requestLength > PELLIN_MAX_REQUEST)
            Corrupted("Bad request length");
        auto request = in.Take(requestLength);
        entry.request.assign(request.begin(), request.end());
        if (kind == kKindReply) {
            uint16_t replyLength = in.Word();
            // Three bytes at least: station, function and reply[2], which Exchange reads as an
            // exception code. The bound leaves room for the two CRC bytes Exchange adds.
            if (replyLength < 3 || replyLength > PELLIN_MAX_REPLY - 2)
                Corrupted("Bad reply length");
            auto reply = in.Take(replyLength);
            // A reply answers its request's station and function.
            if (reply[0] != request[0] || (reply[1] & 0x7F) != request[1])
                Corrupted("Reply does not answer its request");
            entry.reply.assign(reply.begin(), reply.end());
        } else {
            entry.failure = in.Long();
            if (entry.failure == 0)
                Corrupted("Failure without a code");
        }
        auto delimiter = in.Take(sizeof kImageDelimiter);
        if (!std::equal(delimiter.begin(), delimiter.end(), std::begin(kImageDelimiter)))
            Corrupted("Expected internal DB delimiter not found");
        // The bytes of every answered memory read, for reads in other blocks.
        if (kind == kKindReply && entry.request[1] == tags::kReadMemory && entry.request.size() >= 6 &&
            entry.reply.size() >= 3 && entry.reply[1] == tags::kReadMemory) {
            // Address from request bytes 2 and 3, low first; bank from byte 4; the asked count is
            // byte 5.
            uint32_t address = uint32_t(entry.request[2] | entry.request[3] << 8);
            uint32_t bank = entry.request[4];
            // The count is the smallest of the reply's count byte, the data bytes the reply really
            // holds and the count asked: asked 16, count byte 16, but 10 bytes present, so 10 are
            // stored.
            size_t count = std::min<size_t>(entry.reply[2], entry.reply.size() - 3);
            count = std::min<size_t>(count, entry.request[5]);
            // Stops at 0xFFFF so that bytes never spill into the next bank's keys: from 0xFFFE
            // with 4 bytes only 0xFFFE and 0xFFFF are stored. A later read of the same address
            // overwrites the earlier byte.
            for (size_t i = 0; i < count && address + i <= 0xFFFF; ++i)
                m_memory[bank << 16 | uint32_t(address + i)] = entry.reply[3 + i];
        }
        m_entries.push_back(std::move(entry));
    }
}

// Lengths must be equal; then each byte must match, except the ones an open of a history session
// leaves out.
bool CImageReplay::SameRequest(std::span<const uint8_t> recorded, std::span<const uint8_t> asked)
{
    if (recorded.size() != asked.size())
        return false;
    // A session open is function 0x49 with 1 in byte 2, and long enough to hold the 8 time bytes
    // from kOpenTimesAt.
    bool sessionOpen = asked.size() >= kOpenTimesAt + 8 && asked[1] == kHistoryFunction && asked[2] == 1;
    for (size_t i = 0; i < asked.size(); ++i) {
        if (sessionOpen && i >= kOpenTimesAt && i < kOpenTimesAt + 8)
            continue;
        // What the session grants is in the recorded reply, whatever was asked.
        uint8_t mask = sessionOpen && i == kOpenKindAt ? uint8_t(~kOpenAskedBits) : 0xFF;
        if ((recorded[i] & mask) != (asked[i] & mask))
            return false;
    }
    return true;
}

// Builds a memory-read reply: station, function and count echoed, then the bytes. The length is 3
// + size data bytes + 2 CRC bytes.
tags::CReplyFrame CImageReplay::ServeMemory(std::span<const uint8_t> request)
{
    uint32_t address = uint32_t(request[2] | request[3] << 8);
    uint32_t bank = request[4];
    size_t size = request[5];
    tags::CReplyFrame reply;
    uint8_t* out = reply.Buffer();
    out[0] = request[0];
    out[1] = request[1];
    out[2] = uint8_t(size);
    for (size_t i = 0; i < size; ++i) {
        // An address past 0xFFFF counts as missing, as the constructor never stores one.
        auto it = address + i <= 0xFFFF ? m_memory.find(bank << 16 | uint32_t(address + i)) : m_memory.end();
        if (it == m_memory.end()) {
            WriteDiagnosticLog(1, "Extract Quorix DB : memory (%04X,%d) not in the image",
                               unsigned(address + i), int(bank) - 4);
            Fail(PELLIN_ERR_MEMORY_CORRUPTED);
        }
        out[3 + i] = it->second;
    }
    reply.SetLengthWithCrc(uint32_t(size + 5));
    return reply;
}

tags::CReplyFrame CImageReplay::Exchange(tags::CRequestFrame& frame)
{
    std::span<const uint8_t> asked = frame.Body();
    // Entries from the cursor on first, so that a table left out of this replay does not lend
    // its exchanges to the next one; then the others not used yet.
    auto find = [&](size_t from, size_t to) -> CEntry* {
        for (size_t i = from; i < to; ++i) {
            if (!m_entries[i].used && SameRequest(m_entries[i].request, asked)) {
                // The cursor moves just past the match, so the next search starts after it.
                m_cursor = i + 1;
                return &m_entries[i];
            }
        }
        return nullptr;
    };
    // A six-byte memory read whose every byte is in m_memory is answered from it and uses up no
    // entry; if any byte is missing, it falls through to the entries.
    if (asked.size() == 6 && asked[1] == tags::kReadMemory) {
        bool all = true;
        uint32_t address = uint32_t(asked[2] | asked[3] << 8);
        // A count of 0 leaves all true, so ServeMemory returns a reply with no data bytes.
        for (size_t i = 0; i < asked[5] && all; ++i)
            all = address + i <= 0xFFFF && m_memory.count(uint32_t(asked[4]) << 16 | uint32_t(address + i));
        if (all)
            return ServeMemory(asked);
    }
    CEntry* entry = find(m_cursor, m_entries.size());
    if (!entry)
        entry = find(0, m_entries.size());
    if (!entry) {
        WriteDiagnosticLog(1, "Extract Quorix DB : request %02X %02X not in the image", asked[0], asked[1]);
        Fail(PELLIN_ERR_MEMORY_CORRUPTED);
    }
    // Marked before a failure is thrown, so each recorded entry, failure or reply, is served once.
    entry->used = true;
    if (entry->failure)
        throw CNonRecoverableError(entry->failure);
    tags::CReplyFrame reply;
    std::copy(entry->reply.begin(), entry->reply.end(), reply.Buffer());
    // The two added bytes are the CRC, which the image does not store.
    reply.SetLengthWithCrc(uint32_t(entry->reply.size() + 2));
    // The recorded reply of an exception is an exception again.
    if (entry->reply[1] & 0x80)
        throw CNonRecoverableError(UnitExceptionCode(entry->reply[2]));
    return reply;
}

} // namespace download
