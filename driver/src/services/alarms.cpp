// Reading the alert ring of family-0 units: one alert by its number, or a range of the ring.
#include "addresstable.h"
#include "alarmframes.h"
#include "commerror.h"
#include "tagexchange.h"

#include <cstdlib>
#include <memory>

using namespace alerts;

namespace {

// Where the ring's state stands: two words of address class 29 (stored count, newest index).
constexpr int32_t kRingStateClass = 29;
constexpr int32_t kRingStateAddress = 16;

// One request and one reply per alert; any nonzero flags becomes true for the exchange, and
// decoding errors go to the caller.
PellinAlertRecord ReadOneAlert(HANDLE handle, uint8_t station, int32_t alertNumber, DWORD flags)
{
    tags::CRequestFrame frame = BuildAlertRequest(station, alertNumber);
    tags::CReplyFrame reply = tags::ExchangeTagFrame(handle, frame, flags != 0);
    return DecodeAlertReply(reply, alertNumber);
}

// Device type -1 lets ValidateAddress accept the place for any device; a refusal there is reported
// as PELLIN_ERR_INVALID_ARGUMENT.
CRingState ReadRingState(HANDLE handle, uint8_t station, DWORD flags)
{
    CValidatedAddress place{};
    if (ValidateAddress(-1, kRingStateClass, kRingStateAddress, 2, place) != 0)
        throw CError(PELLIN_ERR_INVALID_ARGUMENT);
    int32_t values[2] = {};
    tags::CRequestFrame frame =
        tags::BuildReadRequest(tags::AccessKind::Absolute, station, place.unit, place.absoluteAddress, 2);
    tags::CReplyFrame reply = tags::ExchangeTagFrame(handle, frame, flags != 0);
    tags::DecodeValues(reply, place.unit, 2, values);
    // values[0] is the stored count and values[1] the newest index; CheckRingState refuses values
    // the ring cannot have before any alert is read.
    return CheckRingState(values[0], values[1]);
}

struct CFreeRecords
{
    void operator()(PellinAlertRecord* records) const { free(records); }
};
using CRecordArray = std::unique_ptr<PellinAlertRecord, CFreeRecords>;

// Zeroed records that the caller frees with PellinFree; never null, even for none.
CRecordArray AllocateRecords(int32_t count)
{
    // At least one record is allocated, so a range of length 0 still hands back a non-null
    // pointer.
    void* block = calloc(count > 0 ? static_cast<size_t>(count) : 1, sizeof(PellinAlertRecord));
    if (!block)
        throw COutOfMemoryError();
    // The unique_ptr frees the block if a later read throws; only release() hands it to the
    // caller.
    return CRecordArray(static_cast<PellinAlertRecord*>(block));
}

} // namespace

// The record crosses the C interface, so its layout is fixed: message takes the 32 bytes from 20
// to 51 and text the 80 bytes from 52 to 131.
static_assert(sizeof(PellinAlertRecord) == 132);
static_assert(offsetof(PellinAlertRecord, code) == 0);
static_assert(offsetof(PellinAlertRecord, alertClass) == 4);
static_assert(offsetof(PellinAlertRecord, statusBit7) == 8);
static_assert(offsetof(PellinAlertRecord, statusBit6) == 12);
static_assert(offsetof(PellinAlertRecord, time) == 16);
static_assert(offsetof(PellinAlertRecord, message) == 20);
static_assert(offsetof(PellinAlertRecord, text) == 52);

extern "C" {

// The device type is checked before record, and both before anything is sent; exceptions are left
// to PellinGuarded, which gets FALSE as its failure value.
PELLIN_API int PellinReadAlertByAbsoluteCode(PellinHandle handle, int32_t deviceType, uint8_t station,
                                             int32_t alertNumber, PellinAlertRecord* record, uint32_t flags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        CheckAlertDeviceType(deviceType);
        if (!record)
            throw CError(PELLIN_ERR_INVALID_ARGUMENT);
        *record = ReadOneAlert(handle, station, alertNumber, flags);
        return TRUE;
    });
}

PELLIN_API int PellinReadMultipleAlerts(PellinHandle handle, int32_t deviceType, uint8_t station,
                                        int32_t first, int32_t last, PellinAlertRecord** records,
                                        int32_t* count, uint32_t flags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        // The outputs are cleared once they are known to be valid, so a failure after this leaves
        // a null pointer and a count of 0.
        if (!records || !count)
            throw CError(PELLIN_ERR_INVALID_ARGUMENT);
        *records = nullptr;
        *count = 0;
        CheckAlertDeviceType(deviceType);
        CheckAlertRange(first, last);

        // The ring's state is read once; alerts the unit stores while the loop runs are not seen.
        CRingState ring = ReadRingState(handle, station, flags);
        CAlertRange range = ResolveAlertRange(first, last, ring);
        CRecordArray array = AllocateRecords(range.length);
        int32_t filled = 0;
        for (int32_t i = 0; i < range.length; ++i) {
            // The modulo follows a wrapped range: start kRingSize - 2 with i 3 gives position 1.
            int32_t position = (range.start + i) % kRingSize;
            // Positions the ring does not hold are passed over without a request.
            if (!ring.IsStored(position))
                continue;
            try {
                // filled, not i, indexes the array, so records are packed with no gaps and the
                // count returned is filled, which may be below range.length.
                array.get()[filled] = ReadOneAlert(handle, station, position, flags);
                ++filled;
            } catch (const CCommError& e) {
                // An entry the unit reports empty is left out; anything else ends the read.
                if (e.Code() != PELLIN_ERR_ILLEGAL_DATA_VALUE)
                    throw;
            }
        }
        *records = array.release();
        *count = filled;
        return TRUE;
    });
}

} // extern "C"
