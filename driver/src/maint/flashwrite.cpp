// Exports that write flash and RAM and read memory in blocks.
#include "commerror.h"
#include "diaglog.h"
#include "maintexchange.h"
#include "maintframes.h"
#include "maintops.h"

using namespace maint;

namespace {

// Sends of one family-0 flash block in all, while the unit answers that it did not take it.
constexpr int kFlashBlockSends = 3;
// A block that starts a 16 KB sector waits while the unit erases the sector.
constexpr uint32_t kSectorSpan = 0x4000;
// Time-out in milliseconds, raised for a block that starts a sector so that the unit's erase fits
// within it.
constexpr DWORD kSectorEraseTime = 3000;

void WriteLoaderBlock(HANDLE handle, uint8_t station, const CBlock& block, const uint8_t* data,
                      uint32_t flags)
{
    // The frame is built once and sent unchanged on each attempt.
    CRequestFrame frame = BuildBlockRequest(station, 0, block, data);
    std::optional<CKeptTimeouts> timeouts;
    // A block starts a sector when its address is a multiple of 0x4000: 0x8000 does, 0x8100 does
    // not. The raised time-out is held by the optional, which lives until this function returns
    // and so covers every send of the block.
    if (block.address % kSectorSpan == 0) {
        timeouts.emplace(handle);
        timeouts->Raise(kSectorEraseTime);
    }
    // A RAM-write block gets one exchange, and its reply is not checked for a flash status.
    if (block.form == BlockForm::RamWrite) {
        Exchange(handle, frame, flags);
        return;
    }
    // A status of 0 means the unit took the block. Any other value sends the same frame again, up
    // to three sends in all, and then the write stops with a device failure.
    for (int send = 0; send < kFlashBlockSends; ++send) {
        CReplyFrame reply = Exchange(handle, frame, flags);
        if (FlashBlockStatus(reply) == 0)
            return;
    }
    WriteDiagnosticLog(1, "Flash block at 0x%04X not written after %d attempts",
                       static_cast<unsigned>(block.address), kFlashBlockSends);
    throw CNonRecoverableError(PELLIN_ERR_SLAVE_DEVICE_FAILURE);
}

void WriteOscBlock(HANDLE handle, int32_t deviceType, uint8_t station, const CBlock& block,
                   const uint8_t* data, uint32_t flags)
{
    // The sectors the plan names are erased in order before the block is sent.
    for (uint32_t sector : block.eraseFirst) {
        CRequestFrame erase = BuildOscEraseSector(station, deviceType, sector);
        SendOscCommand(handle, erase, flags);
    }
    CRequestFrame frame = BuildBlockRequest(station, deviceType, block, data);
    SendOscCommand(handle, frame, flags);
}

} // namespace

namespace maint {

void SendFlashCodes(HANDLE handle, int32_t deviceType, uint8_t station, uint32_t flags)
{
    // Family 0 gets the loader's flash codes, and the reply must show they were accepted. Any
    // other type must pass RequireFamilies for families 5 and 6, and
    // PELLIN_MAINT_SHORT_FLASH_CODES selects the short form of their codes.
    if (FamilyOf(deviceType) == 0) {
        CRequestFrame frame = BuildFlashCodes(station);
        CReplyFrame reply = Exchange(handle, frame, flags);
        if (!FlashCodesAccepted(reply))
            throw CNonRecoverableError(PELLIN_ERR_REQUEST_NOT_COMPLETED);
        return;
    }
    RequireFamilies(deviceType, 5, 6);
    CRequestFrame frame =
        BuildOscFlashCodes(station, deviceType, (flags & PELLIN_MAINT_SHORT_FLASH_CODES) != 0);
    SendOscCommand(handle, frame, flags);
}

void WriteFlash(HANDLE handle, int32_t deviceType, uint8_t station, uint32_t address, const uint8_t* data,
                uint32_t size, PellinProgressCallback callback, uint32_t flags)
{
    const bool loader = FamilyOf(deviceType) == 0;
    if (!loader)
        RequireFamilies(deviceType, 5, 6);
    std::vector<CBlock> plan =
        loader ? PlanLoaderFlashWrite(address, size) : PlanOscFlashWrite(deviceType, address, size);
    // The plan is built before data is checked for null.
    if (!data)
        RefuseArgument();
    for (size_t i = 0; i < plan.size(); ++i) {
        // Progress is reported before each block, counting the blocks already sent: for 3 blocks
        // the callback sees 0, 1 and 2 of 3, never 3.
        Progress(callback, PELLIN_MAINT_EVENT_BLOCKS, i, plan.size());
        if (loader)
            WriteLoaderBlock(handle, station, plan[i], data, flags);
        else
            WriteOscBlock(handle, deviceType, station, plan[i], data, flags);
    }
}

void ReadBlocks(HANDLE handle, uint8_t station, const std::vector<CBlock>& plan, uint8_t* buffer,
                PellinProgressCallback callback, uint32_t flags, uint32_t* bytesRead)
{
    // bytesRead counts only fully decoded blocks. When an exchange throws, it holds the bytes read
    // so far, which PellinReadFile passes back as the size.
    if (bytesRead)
        *bytesRead = 0;
    for (size_t i = 0; i < plan.size(); ++i) {
        const CBlock& block = plan[i];
        // Read requests are built with device type 0, and each reply is decoded into buffer at the
        // block's dataAt offset.
        CRequestFrame frame = BuildBlockRequest(station, 0, block, nullptr);
        CReplyFrame reply = Exchange(handle, frame, flags);
        DecodeMemoryBlock(reply, {buffer + block.dataAt, block.length});
        if (bytesRead)
            *bytesRead += block.length;
        // Progress here counts down after each block: for 3 blocks it reports 2, 1 and 0 of 3, the
        // reverse of WriteFlash.
        Progress(callback, PELLIN_MAINT_EVENT_BLOCKS, plan.size() - i - 1, plan.size());
    }
}

} // namespace maint

extern "C" {

PELLIN_API int PellinSendFlashCodes(PellinHandle handle, int32_t deviceType, uint8_t station, uint32_t flags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        SendFlashCodes(handle, deviceType, station, flags);
        return TRUE;
    });
}

PELLIN_API int PellinWriteToFlash(PellinHandle handle, int32_t deviceType, uint8_t station, uint32_t address,
                                  const uint8_t* data, uint32_t size, PellinProgressCallback callback,
                                  uint32_t flags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        WriteFlash(handle, deviceType, station, address, data, size, callback, flags);
        return TRUE;
    });
}

PELLIN_API int PellinWriteToRAM(PellinHandle handle, uint8_t station, uint16_t address, uint8_t area,
                                uint32_t count, const uint8_t* data, uint32_t flags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        // This write is a single frame, so count must be 1 to kBlockSize bytes and the address
        // fits in 16 bits.
        if (!data || count == 0 || count > kBlockSize)
            RefuseArgument();
        CRequestFrame frame = BuildRamWrite(station, address, area, {data, count});
        Exchange(handle, frame, flags);
        return TRUE;
    });
}

PELLIN_API int PellinWriteToRAM2(PellinHandle handle, int32_t deviceType, uint8_t station, uint32_t address,
                                 const uint8_t* data, uint32_t size, PellinProgressCallback callback,
                                 uint32_t flags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        std::vector<CBlock> plan = PlanRamWrite(deviceType, address, size);
        // Null data is refused only when size is nonzero, and this check comes after the plan is
        // built.
        if (size != 0 && !data)
            RefuseArgument();
        for (size_t i = 0; i < plan.size(); ++i) {
            // Progress follows the same convention as WriteFlash: before each block, counting the
            // blocks already sent.
            Progress(callback, PELLIN_MAINT_EVENT_BLOCKS, i, plan.size());
            CRequestFrame frame = BuildBlockRequest(station, deviceType, plan[i], data);
            Exchange(handle, frame, flags);
        }
        return TRUE;
    });
}

PELLIN_API int PellinReadMemory2(PellinHandle handle, int32_t deviceType, uint8_t station, uint32_t address,
                                 uint32_t size, uint8_t* buffer, PellinProgressCallback callback,
                                 uint32_t flags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        // A size of 0 returns before any plan is made, so buffer may be null then and no frame is
        // sent.
        if (size == 0)
            return TRUE;
        std::vector<CBlock> plan = PlanMemoryRead(deviceType, address, size);
        if (!buffer)
            RefuseArgument();
        ReadBlocks(handle, station, plan, buffer, callback, flags);
        return TRUE;
    });
}

} // extern "C"
