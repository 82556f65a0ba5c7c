// Exports of value access: address validation, the readers and writers, text packed into
// words and raw memory.
#include "addresstable.h"
#include "commerror.h"
#include "tagexchange.h"
#include "tagframes.h"

#include <vector>

using namespace tags;

namespace {

// Builds the read frame, which refuses a bad unit or a count outside the limit of this access
// kind, then exchanges it and decodes exactly count values into values. A null values pointer is
// refused before anything goes out.
void ReadValues(AccessKind kind, HANDLE handle, uint8_t station, int32_t unit, uint16_t address,
                int32_t count, int32_t* values, uint32_t flags)
{
    if (!values)
        RefuseArgument();
    CRequestFrame frame = BuildReadRequest(kind, station, unit, address, count);
    // Only bit 0 of flags turns on the carrier check for reads; the other bits are ignored here,
    // and the retries are the exchange's default kProcessRetries.
    CReplyFrame reply = ExchangeTagFrame(handle, frame, (flags & 1) != 0);
    DecodeValues(reply, unit, count, values);
}

// A null values pointer or a bad count is refused by BuildWriteRequest. The reply is dropped: the
// frame's expected echo, passed on through Check(), is the only answer a write needs.
void WriteValues(bool byReference, HANDLE handle, uint8_t station, int32_t unit, uint16_t address,
                 int32_t count, const int32_t* values, uint32_t flags)
{
    CRequestFrame frame = BuildWriteRequest(byReference, station, unit, address, count, values);
    // PELLIN_WRITE_ONCE picks a single attempt, and any other set bit turns on the carrier check.
    // Flags equal to PELLIN_WRITE_ONCE alone give one attempt and no carrier check; flags of 0
    // give the process retries and no carrier check.
    const bool once = flags & PELLIN_WRITE_ONCE;
    ExchangeTagFrame(handle, frame, (flags & ~PELLIN_WRITE_ONCE) != 0,
                     once ? kSingleAttempt : kProcessRetries);
}

// Any nonzero code from ValidateAddress is turned into a refused argument. PellinValidateAddress
// throws the code itself instead.
CValidatedAddress Validated(int32_t deviceType, int32_t addressClass, int32_t address, int32_t count)
{
    CValidatedAddress result{};
    if (ValidateAddress(deviceType, addressClass, address, count, result) != 0)
        RefuseArgument();
    return result;
}

} // namespace

extern "C" {

// The outputs are written only after ValidateAddress succeeds, so a failing call leaves them as
// they were. The validation's own code reaches the caller through CError.
PELLIN_API int PellinValidateAddress(int32_t deviceType, int32_t addressClass, int32_t address, int32_t count,
                                     uint16_t* absoluteAddress, int32_t* unit)
{
    return PellinGuarded(FALSE, [&]() -> int {
        if (!absoluteAddress || !unit)
            RefuseArgument();
        CValidatedAddress result{};
        DWORD code = ValidateAddress(deviceType, addressClass, address, count, result);
        if (code != 0)
            throw CError(code);
        *absoluteAddress = result.absoluteAddress;
        *unit = result.unit;
        return TRUE;
    });
}

// The count is checked twice: once by ValidateAddress against the address range, and again by
// BuildReadRequest against the limit of one request for the validated unit.
PELLIN_API int PellinRead(PellinHandle handle, int32_t deviceType, uint8_t station, int32_t addressClass,
                          int32_t address, int32_t count, int32_t* values, uint32_t flags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        CValidatedAddress target = Validated(deviceType, addressClass, address, count);
        ReadValues(AccessKind::Absolute, handle, station, target.unit, target.absoluteAddress, count, values,
                   flags);
        return TRUE;
    });
}

PELLIN_API int PellinWrite(PellinHandle handle, int32_t deviceType, uint8_t station, int32_t addressClass,
                           int32_t address, int32_t count, const int32_t* values, uint32_t flags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        CValidatedAddress target = Validated(deviceType, addressClass, address, count);
        WriteValues(false, handle, station, target.unit, target.absoluteAddress, count, values, flags);
        return TRUE;
    });
}

// The caller's unit is taken as given; BuildReadRequest refuses any unit other than bit, word or
// long.
PELLIN_API int PellinReadAbsolute(PellinHandle handle, uint8_t station, int32_t unit, uint16_t address,
                                  int32_t count, int32_t* values, uint32_t flags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        ReadValues(AccessKind::Absolute, handle, station, unit, address, count, values, flags);
        return TRUE;
    });
}

PELLIN_API int PellinReadByHRef(PellinHandle handle, uint8_t station, int32_t unit, uint16_t reference,
                                int32_t count, int32_t* values, uint32_t flags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        ReadValues(AccessKind::ByReference, handle, station, unit, reference, count, values, flags);
        return TRUE;
    });
}

// AbsoluteLong allows up to what one reply can carry, for example 63 longs, where Absolute stops
// at 62.
PELLIN_API int PellinReadAbsoluteLong(PellinHandle handle, uint8_t station, int32_t unit, uint16_t address,
                                      int32_t count, int32_t* values, uint32_t flags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        ReadValues(AccessKind::AbsoluteLong, handle, station, unit, address, count, values, flags);
        return TRUE;
    });
}

PELLIN_API int PellinWriteAbsolute(PellinHandle handle, uint8_t station, int32_t unit, uint16_t address,
                                   int32_t count, const int32_t* values, uint32_t flags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        WriteValues(false, handle, station, unit, address, count, values, flags);
        return TRUE;
    });
}

// A write by reference always uses the multiple-write functions, even for a single register.
PELLIN_API int PellinWriteByHRef(PellinHandle handle, uint8_t station, int32_t unit, uint16_t reference,
                                 int32_t count, const int32_t* values, uint32_t flags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        WriteValues(true, handle, station, unit, reference, count, values, flags);
        return TRUE;
    });
}

// The limit of 250 bytes is 125 words, which is the word limit of one Absolute read.
PELLIN_API int PellinReadText(PellinHandle handle, uint8_t station, uint16_t wordAddress, char* buffer,
                              uint32_t count, uint32_t flags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        if (!buffer || count == 0 || count > kReadTextLimit)
            RefuseArgument();
        // Each word holds two bytes, so count 5 reads 3 words and drops the low byte of the last
        // one.
        std::vector<int32_t> words((count + 1) / 2);
        ReadValues(AccessKind::Absolute, handle, station, PELLIN_UNIT_WORD, wordAddress,
                   static_cast<int32_t>(words.size()), words.data(), flags);
        // Each word's high byte goes first, the reverse of PackText.
        UnpackText(words, {reinterpret_cast<uint8_t*>(buffer), count});
        return TRUE;
    });
}

// The limit of 248 bytes packs into the 124 words one write frame can carry. An odd length is
// padded with a 0 low byte, so the unit receives one extra byte.
PELLIN_API int PellinWriteText(PellinHandle handle, uint8_t station, uint16_t wordAddress, const char* text,
                               uint32_t length, uint32_t flags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        if (!text || length == 0 || length > kWriteTextLimit)
            RefuseArgument();
        std::vector<int32_t> words = PackText({reinterpret_cast<const uint8_t*>(text), length});
        WriteValues(false, handle, station, PELLIN_UNIT_WORD, wordAddress, static_cast<int32_t>(words.size()),
                    words.data(), flags);
        return TRUE;
    });
}

// Unlike the value readers, any nonzero flags turn on the carrier check here. The area and size
// are checked by BuildMemoryRequest, and exactly size bytes are copied into buffer.
PELLIN_API int PellinReadMemory(PellinHandle handle, uint8_t station, uint16_t address, uint8_t area,
                                uint8_t size, uint8_t* buffer, uint32_t flags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        if (!buffer)
            RefuseArgument();
        CRequestFrame frame = BuildMemoryRequest(station, address, area, size);
        CReplyFrame reply = ExchangeTagFrame(handle, frame, flags != 0);
        DecodeMemoryReply(reply, size, buffer);
        return TRUE;
    });
}

} // extern "C"
