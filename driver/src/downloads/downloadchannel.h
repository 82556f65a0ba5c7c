// Where the readers of logged tables send their requests: the unit over a connection, possibly
// recording every exchange into an image, or an image recorded before. The readers never ask
// which one they have.
#pragma once

#include "base/wintypes.h"
#include "tagframes.h"

#include <cstdint>
#include <vector>

namespace download {

class CImageWriter;

class IUnitChannel
{
public:
    virtual ~IUnitChannel() = default;
    // Sends a request and gives its checked reply; throws the failure kinds with their codes
    // (an exception reply as 0x10000000 | its code).
    virtual tags::CReplyFrame Exchange(tags::CRequestFrame& frame) = 0;
    // True when the replies come from an image (no logon is possible then).
    virtual bool IsImage() const = 0;
    // The handle and flags of a live connection (for the logon).
    virtual HANDLE Handle() const { return nullptr; }
    virtual DWORD CommFlags() const { return 0; }
};

// The unit over a connection; every exchange is also handed to the recorder when there is one.
class CUnitLink : public IUnitChannel
{
public:
    CUnitLink(HANDLE handle, DWORD commFlags, CImageWriter* recorder = nullptr)
        : m_handle(handle), m_commFlags(commFlags), m_recorder(recorder)
    {
    }
    tags::CReplyFrame Exchange(tags::CRequestFrame& frame) override;
    bool IsImage() const override { return false; }
    HANDLE Handle() const override { return m_handle; }
    DWORD CommFlags() const override { return m_commFlags; }

private:
    HANDLE m_handle;
    DWORD m_commFlags;
    CImageWriter* m_recorder;
};

// ---- Requests the readers share ----

// Reads size bytes (1 to 255) of a memory bank (-1 and up, sent as bank + 4) at an address.
std::vector<uint8_t> ReadUnitMemory(IUnitChannel& channel, uint8_t station, uint16_t address, int bank,
                                    uint8_t size);
// Reads one word at an absolute address (function 4).
uint16_t ReadUnitWord(IUnitChannel& channel, uint8_t station, uint16_t address);

} // namespace download
