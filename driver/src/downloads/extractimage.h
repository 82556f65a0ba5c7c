// The memory image of a download: what PellinRecordDB2 writes and PellinExtractDB* read.
//
// Layout (little-endian):
//   header, 32 bytes: "QXDB" | format 1 (2) | header size 32 (2) | device type (4) |
//     OS version (4) | station (1) | station high byte (1) | 0 (2) | first table (4) |
//     flags (4) | start time (4)
//   then entries to the end of the image, each followed by the delimiter
//   2C AF 99 73 8C 7C B5 FF:
//     kind 1 (a reply):   1 | request length (2) | request | reply length (2) | reply
//     kind 2 (a failure): 2 | request length (2) | request | error code (4)
//   Requests and replies are without their CRC; a reply starts at its station byte.
//
// Replay: a memory read (function 0x63) is served from the bytes that every recorded memory
// read brought, whatever blocks it was read in; any other request takes the next unused entry
// with the same bytes (an open of a history session is matched without its two times and
// without the milliseconds and compression asked: the records are bounded by the reader and
// the session is as the recorded reply grants it). A request the image cannot serve fails with
// PELLIN_ERR_MEMORY_CORRUPTED, as does a malformed image.
#pragma once

#include "downloadchannel.h"

#include <cstdint>
#include <map>
#include <span>
#include <vector>

namespace download {

struct CImageHeader
{
    int32_t deviceType = 0;
    int32_t osVersion = 0;
    uint8_t station = 0;
    uint8_t stationHigh = 0;
    uint32_t firstTable = 0;
    uint32_t flags = 0;
    uint32_t startTime = 0;
};

constexpr size_t kImageHeaderSize = 32;
constexpr uint8_t kImageDelimiter[8] = {0x2C, 0xAF, 0x99, 0x73, 0x8C, 0x7C, 0xB5, 0xFF};

class CImageWriter
{
public:
    void SetHeader(const CImageHeader& header) { m_header = header; }
    void AddReply(std::span<const uint8_t> request, std::span<const uint8_t> reply);
    void AddFailure(std::span<const uint8_t> request, DWORD code);
    std::vector<uint8_t> Image() const;

private:
    CImageHeader m_header;
    std::vector<uint8_t> m_entries;
};

class CImageReplay : public IUnitChannel
{
public:
    // Checks the whole image; throws PELLIN_ERR_MEMORY_CORRUPTED when it is malformed.
    explicit CImageReplay(std::span<const uint8_t> image);

    const CImageHeader& Header() const { return m_header; }
    tags::CReplyFrame Exchange(tags::CRequestFrame& frame) override;
    bool IsImage() const override { return true; }

private:
    struct CEntry
    {
        std::vector<uint8_t> request;
        std::vector<uint8_t> reply;
        DWORD failure = 0;
        bool used = false;
    };
    tags::CReplyFrame ServeMemory(std::span<const uint8_t> request);
    static bool SameRequest(std::span<const uint8_t> recorded, std::span<const uint8_t> asked);

    CImageHeader m_header;
    std::vector<CEntry> m_entries;
    size_t m_cursor = 0;
    // (bank byte << 16 | address) -> byte, from every memory read that was answered.
    std::map<uint32_t, uint8_t> m_memory;
};

} // namespace download
