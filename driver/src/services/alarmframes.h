// The alert request and its reply, and the positions of the unit's alert ring, as values and
// pure functions. Nothing of a reply is taken beyond what its length proves.
#pragma once

#include "pellin.h"
#include "tagframes.h"

#include <cstdint>

namespace alerts {

constexpr uint8_t kReadAlert = 0x21;
constexpr int32_t kRingSize = PELLIN_ALERT_RING_SIZE;
constexpr int32_t kEnds = PELLIN_ALERT_ENDS;

// Limits of the record's texts, in the unit's characters.
constexpr size_t kTextChars = 58;
constexpr size_t kMessageOffset = 28;
constexpr size_t kMessageChars = 30;
// Where the alert's date and time stand in its text: "dd/mm/yy hh:mm:ss".
constexpr size_t kDateOffset = 10;
constexpr size_t kDateChars = 17;

// Family 0 only (-1: any); another device type is PELLIN_ERR_INVALID_DEVICE_TYPE.
void CheckAlertDeviceType(int32_t deviceType);

tags::CRequestFrame BuildAlertRequest(uint8_t station, int32_t alertNumber);

// The record of one alert reply. An empty entry fails with PELLIN_ERR_ILLEGAL_DATA_VALUE, an
// unknown reply form with PELLIN_ERR_UNKNOWN_ANSWER_VERSION, a reply too short for its fields
// (the date included) with PELLIN_ERR_ILLEGAL_REPLY_LENGTH, a date that is no date (logged)
// with PELLIN_ERR_REQUEST_NOT_COMPLETED.
PellinAlertRecord DecodeAlertReply(const tags::CReplyFrame& reply, int32_t alertNumber);

// The ring as the unit reports it: how many alerts it holds and where the newest is.
struct CRingState
{
    int32_t stored = 0;
    int32_t newest = 0;
    int32_t Oldest() const;
    bool IsStored(int32_t position) const;
};
// A count above the ring's size or a position outside it is PELLIN_ERR_MEMORY_CORRUPTED.
CRingState CheckRingState(int32_t stored, int32_t newest);

// Positions start to start + length - 1 (taken modulo the ring's size) of a range read.
struct CAlertRange
{
    int32_t start = 0;
    int32_t length = 0;
};
// PELLIN_ERR_INVALID_ARGUMENT for what no ring holds (checked before anything is sent).
void CheckAlertRange(int32_t first, int32_t last);
// The range of first and last over a ring that holds at least one alert.
CAlertRange ResolveAlertRange(int32_t first, int32_t last, const CRingState& ring);

} // namespace alerts
