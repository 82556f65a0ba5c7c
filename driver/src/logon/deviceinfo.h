// The device-information record: decoding the three formats of a logon reply into one value,
// and laying that value out in the records the API hands to callers (long, short, and their
// wide forms). Decoding trusts nothing of a reply beyond its real length.
#pragma once

#include "base/wintypes.h"
#include "pellin.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

// The records cross the API boundary: their layouts are a contract with the callers.
static_assert(sizeof(PellinQuorixInfo) == 116);
static_assert(offsetof(PellinQuorixInfo, deviceType) == 4);
static_assert(offsetof(PellinQuorixInfo, station) == 6);
static_assert(offsetof(PellinQuorixInfo, state) == 7);
static_assert(offsetof(PellinQuorixInfo, accessLevel) == 8);
static_assert(offsetof(PellinQuorixInfo, unitName) == 9);
static_assert(offsetof(PellinQuorixInfo, versionNumber) == 22);
static_assert(offsetof(PellinQuorixInfo, hardware) == 24);
static_assert(offsetof(PellinQuorixInfo, options) == 26);
static_assert(offsetof(PellinQuorixInfo, productName) == 28);
static_assert(offsetof(PellinQuorixInfo, versionText) == 41);
static_assert(offsetof(PellinQuorixInfo, secondName) == 47);
static_assert(offsetof(PellinQuorixInfo, word60) == 60);
static_assert(offsetof(PellinQuorixInfo, time) == 64);
static_assert(offsetof(PellinQuorixInfo, word68) == 68);
static_assert(offsetof(PellinQuorixInfo, word70) == 70);
static_assert(offsetof(PellinQuorixInfo, word72) == 72);
static_assert(offsetof(PellinQuorixInfo, portCapability) == 74);
static_assert(offsetof(PellinQuorixInfo, word76) == 76);
static_assert(offsetof(PellinQuorixInfo, bytes78) == 78);
static_assert(offsetof(PellinQuorixInfo, flag84) == 84);
static_assert(offsetof(PellinQuorixInfo, value88) == 88);
static_assert(offsetof(PellinQuorixInfo, value92) == 92);
static_assert(offsetof(PellinQuorixInfo, value96) == 96);
static_assert(offsetof(PellinQuorixInfo, byte100) == 100);
static_assert(offsetof(PellinQuorixInfo, byte101) == 101);
static_assert(offsetof(PellinQuorixInfo, value104) == 104);
static_assert(offsetof(PellinQuorixInfo, word108) == 108);
static_assert(offsetof(PellinQuorixInfo, word110) == 110);
static_assert(offsetof(PellinQuorixInfo, word112) == 112);

static_assert(sizeof(PellinQuorixInfoShort) == 64);
static_assert(offsetof(PellinQuorixInfoShort, station) == 2);
static_assert(offsetof(PellinQuorixInfoShort, state) == 3);
static_assert(offsetof(PellinQuorixInfoShort, accessLevel) == 4);
static_assert(offsetof(PellinQuorixInfoShort, unitName) == 5);
static_assert(offsetof(PellinQuorixInfoShort, versionNumber) == 18);
static_assert(offsetof(PellinQuorixInfoShort, hardware) == 20);
static_assert(offsetof(PellinQuorixInfoShort, options) == 22);
static_assert(offsetof(PellinQuorixInfoShort, productName) == 24);
static_assert(offsetof(PellinQuorixInfoShort, versionText) == 37);
static_assert(offsetof(PellinQuorixInfoShort, secondName) == 43);
static_assert(offsetof(PellinQuorixInfoShort, word60) == 56);
static_assert(offsetof(PellinQuorixInfoShort, time) == 60);

static_assert(sizeof(PellinQuorixInfoShortW) == 108);
static_assert(offsetof(PellinQuorixInfoShortW, station) == 2);
static_assert(offsetof(PellinQuorixInfoShortW, accessLevel) == 4);
static_assert(offsetof(PellinQuorixInfoShortW, unitName) == 6);
static_assert(offsetof(PellinQuorixInfoShortW, versionNumber) == 32);
static_assert(offsetof(PellinQuorixInfoShortW, hardware) == 34);
static_assert(offsetof(PellinQuorixInfoShortW, options) == 36);
static_assert(offsetof(PellinQuorixInfoShortW, productName) == 38);
static_assert(offsetof(PellinQuorixInfoShortW, versionText) == 64);
static_assert(offsetof(PellinQuorixInfoShortW, secondName) == 76);
static_assert(offsetof(PellinQuorixInfoShortW, word60) == 102);
static_assert(offsetof(PellinQuorixInfoShortW, time) == 104);

static_assert(sizeof(PellinQuorixInfoW) == 160);
static_assert(offsetof(PellinQuorixInfoW, deviceType) == 4);
static_assert(offsetof(PellinQuorixInfoW, station) == 6);
static_assert(offsetof(PellinQuorixInfoW, state) == 7);
static_assert(offsetof(PellinQuorixInfoW, accessLevel) == 8);
static_assert(offsetof(PellinQuorixInfoW, unitName) == 10);
static_assert(offsetof(PellinQuorixInfoW, versionNumber) == 36);
static_assert(offsetof(PellinQuorixInfoW, hardware) == 38);
static_assert(offsetof(PellinQuorixInfoW, options) == 40);
static_assert(offsetof(PellinQuorixInfoW, productName) == 42);
static_assert(offsetof(PellinQuorixInfoW, versionText) == 68);
static_assert(offsetof(PellinQuorixInfoW, secondName) == 80);
static_assert(offsetof(PellinQuorixInfoW, word60) == 106);
static_assert(offsetof(PellinQuorixInfoW, time) == 108);
static_assert(offsetof(PellinQuorixInfoW, word68) == 112);
static_assert(offsetof(PellinQuorixInfoW, word70) == 114);
static_assert(offsetof(PellinQuorixInfoW, word72) == 116);
static_assert(offsetof(PellinQuorixInfoW, portCapability) == 118);
static_assert(offsetof(PellinQuorixInfoW, word76) == 120);
static_assert(offsetof(PellinQuorixInfoW, bytes78) == 122);
static_assert(offsetof(PellinQuorixInfoW, word112) == 156);

namespace logon {

constexpr uint32_t kLongRecordSize = sizeof(PellinQuorixInfo);
constexpr uint32_t kLongRecordHeadSize = 64;
constexpr uint32_t kWideLongRecordSize = sizeof(PellinQuorixInfoW);
// Characters of a record's name fields, without the NUL.
constexpr size_t kNameChars = 12;

// What a logon learned of a unit, before it is laid out in one of the records.
struct CDeviceInfo
{
    uint16_t deviceType = 0;
    uint8_t station = 0;
    uint8_t state = 0;
    uint8_t accessLevel = 0;
    std::string unitName; // UTF-8, trailing spaces removed
    uint16_t versionNumber = 0;
    uint16_t hardware = 0;
    uint16_t options = 0;
    std::string productName;
    std::array<uint8_t, 6> versionText{};
    std::string secondName;
    uint16_t word60 = 0;
    uint32_t time = 0;
    uint16_t word68 = 0;
    uint16_t word70 = 0;
    uint16_t word72 = 0;
    uint16_t portCapability = 0;
    uint16_t word76 = 0;
    std::array<uint8_t, 4> bytes78{};
    uint8_t flag84 = 0;
    uint32_t value88 = 0;
    uint32_t value92 = 0;
    uint32_t value96 = 0;
    uint8_t byte100 = 0;
    uint8_t byte101 = 0;
    uint32_t value104 = 0;
    uint16_t word108 = 0;
    uint16_t word110 = 0;
    uint16_t word112 = 0;
};

enum class LogonFormat {
    Old,      // bit 6 of reply byte 4 clear
    Version1, // bit 6 set, answer version 1
    Version2, // bit 6 set, answer version 2
};

// Reads the old format asks of the unit besides its logon reply. Each gives nothing when the
// read failed, which leaves the fields it would set as they are.
struct CUnitReads
{
    // The second 32-bit value of the loader status.
    std::function<std::optional<std::array<uint8_t, 4>>()> loaderVersion;
    // One byte at memory address 13: the unit's configuration byte.
    std::function<std::optional<uint8_t>()> configurationByte;
    // Two bytes at memory address 71, the first the low byte.
    std::function<std::optional<uint16_t>()> portModes;
};

struct CLogonReply
{
    LogonFormat format = LogonFormat::Old;
    // Version 2: the unit requires the secured logon.
    bool securedAnnounced = false;
    CDeviceInfo info;
};

// Decodes a logon reply (from its station byte, without the CRC). longRecord: the fields of
// the 116-byte record are wanted, with the old format's extra reads. reads: nullptr for a
// reply the caller already held (nothing is asked of the unit). Throws CNonRecoverableError:
// PELLIN_ERR_UNKNOWN_ANSWER_VERSION, or PELLIN_ERR_ILLEGAL_REPLY_LENGTH for a field the reply
// is too short to hold.
CLogonReply DecodeLogonReply(std::span<const uint8_t> reply, bool longRecord, const CUnitReads* reads);

// Local time of the old format's six bytes (year, month, day, hour, minute, second; a year
// below 70 is 20xx); 0 when they make no valid time of the 32-bit range.
uint32_t OldFormatTime(std::span<const uint8_t, 6> bytes);

// ---- Records ----

// The long record of size 116 or 64: everything after the size zeroed, then the fields that
// lie within the size. Writes exactly size bytes (the size field untouched).
void FillLongRecord(const CDeviceInfo& info, PellinQuorixInfo* record, uint32_t size);
void FillShortRecord(const CDeviceInfo& info, PellinQuorixInfoShort& record);
void FillWideShortRecord(const CDeviceInfo& info, PellinQuorixInfoShortW& record);
// Sets the size field to 160.
void FillWideLongRecord(const CDeviceInfo& info, PellinQuorixInfoW& record);

// PellinConvertInfo's copies; size is the long record's (64 or 116): its time is touched only
// when the record holds it.
void LongToShort(const PellinQuorixInfo* record, uint32_t size, PellinQuorixInfoShort& shortRecord);
void ShortToLong(const PellinQuorixInfoShort& shortRecord, PellinQuorixInfo* record, uint32_t size);

} // namespace logon
