// Decoding logon replies and laying out the device-information records.
#include "deviceinfo.h"

#include "base/textconv.h"
#include "commerror.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace logon {

namespace {

// Reads of a reply that stay within its real length: a field past the end fails the whole
// decode rather than picking up bytes of an earlier reply or the CRC.
class CReplyReader
{
public:
    // Only a view is kept: the reply's bytes must outlive the reader, and every later read checks
    // against the length given here.
    explicit CReplyReader(std::span<const uint8_t> reply) : m_reply(reply) {}

    size_t Length() const { return m_reply.size(); }
    // A field fits when it ends at or before the end of the reply. For a 100-byte reply, Has(99,
    // 2) asks for bytes 99 and 100, gets 101 > 100, and is false.
    bool Has(size_t offset, size_t count) const { return offset + count <= m_reply.size(); }

    uint8_t Byte(size_t offset) const { return At(offset, 1)[0]; }
    // Big-endian: the bytes 0x13 0x88 give 0x1388, which is 5000.
    uint16_t HighFirst(size_t offset) const
    {
        const uint8_t* p = At(offset, 2);
        return static_cast<uint16_t>(p[0] << 8 | p[1]);
    }
    // Little-endian: the bytes 0x88 0x13 give 0x1388.
    uint16_t LowFirst(size_t offset) const
    {
        const uint8_t* p = At(offset, 2);
        return static_cast<uint16_t>(p[0] | p[1] << 8);
    }
    // Four bytes, low byte first.
    uint32_t Long(size_t offset) const
    {
        const uint8_t* p = At(offset, 4);
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    template <size_t N> std::array<uint8_t, N> Bytes(size_t offset) const
    {
        std::array<uint8_t, N> bytes{};
        std::memcpy(bytes.data(), At(offset, N), N);
        return bytes;
    }
    // The unit's text of count bytes up to its NUL, as UTF-8 without trailing spaces.
    std::string Text(size_t offset, size_t count) const
    {
        // The whole field of count bytes must lie within the reply, even when its NUL comes
        // earlier. A field of only spaces gives an empty string, and "AB  " gives "AB".
        const char* p = reinterpret_cast<const char*>(At(offset, count));
        std::string_view raw(p, strnlen(p, count));
        size_t end = raw.find_last_not_of(' ');
        raw = raw.substr(0, end == std::string_view::npos ? 0 : end + 1);
        return CodePageToUtf8(raw, CP_OEMCP);
    }

private:
    // Every accessor goes through this check. A short reply ends the decode with
    // PELLIN_ERR_ILLEGAL_REPLY_LENGTH instead of reading past the span.
    const uint8_t* At(size_t offset, size_t count) const
    {
        if (!Has(offset, count))
            throw CNonRecoverableError(PELLIN_ERR_ILLEGAL_REPLY_LENGTH);
        return m_reply.data() + offset;
    }

    std::span<const uint8_t> m_reply;
};

// The short fields need a reply of at least 70 bytes, and the long ones one of at least 100
// (word112 at 98). Only deviceType, versionNumber and word68 are high byte first; the other words
// are low byte first.
void DecodeVersion2(const CReplyReader& r, bool longRecord, CDeviceInfo& info)
{
    info.deviceType = r.HighFirst(6);
    info.productName = r.Text(8, kNameChars);
    info.versionText = r.Bytes<6>(20);
    info.versionNumber = r.HighFirst(30);
    info.options = r.LowFirst(32);
    info.hardware = r.LowFirst(34);
    info.unitName = r.Text(40, kNameChars);
    info.time = r.Long(52);
    info.secondName = r.Text(56, kNameChars);
    info.word60 = r.LowFirst(68);
    if (!longRecord)
        return;
    info.word68 = r.HighFirst(26);
    info.word70 = r.LowFirst(28);
    info.word72 = r.LowFirst(36);
    info.portCapability = r.LowFirst(38);
    info.word76 = r.LowFirst(70);
    info.bytes78 = r.Bytes<4>(72);
    info.value88 = r.Long(76);
    info.value92 = r.Long(80);
    info.value96 = r.Long(84);
    info.byte100 = r.Byte(88);
    info.byte101 = r.Byte(89);
    info.value104 = r.Long(90);
    info.word108 = r.LowFirst(94);
    info.word110 = r.LowFirst(96);
    info.word112 = r.LowFirst(98);
    // Not read from the reply: it is set when either word108 or word110 is nonzero.
    info.flag84 = (info.word108 != 0 || info.word110 != 0) ? 1 : 0;
}

// Needs at least 64 bytes (word60 at 62). Version 1 has no long fields, so a long record keeps
// their zero defaults.
void DecodeVersion1(const CReplyReader& r, CDeviceInfo& info)
{
    info.deviceType = r.HighFirst(6);
    info.productName = r.Text(8, kNameChars);
    info.versionText = r.Bytes<6>(20);
    info.versionNumber = r.HighFirst(26);
    info.options = r.HighFirst(28);
    info.hardware = r.Byte(30);
    info.unitName = r.Text(34, kNameChars);
    info.time = r.Long(46);
    info.secondName = r.Text(50, kNameChars);
    info.word60 = r.HighFirst(62);
}

// Bits of the byte at reply offset 101 as the port capability word gives them.
uint16_t PortCapability(uint8_t v)
{
    // The base is 3, or 7 when bit 7 is set. The low three bits 3 to 6 add a further value, and
    // bits 4 and 5 move up to bits 8 and 9. For v = 0x94 the base is 7, 0x94 % 8 = 4 adds 0x88 to
    // give 0x8F, and 0x10 << 4 adds 0x100, so the result is 0x18F.
    uint16_t capability = (v & 0x80) ? 7 : 3;
    switch (v % 8) {
    case 3:
        capability += 0x08;
        break;
    case 4:
        capability += 0x88;
        break;
    case 5:
        capability += 0x28;
        break;
    case 6:
        capability += 0x48;
        break;
    default:
        break;
    }
    return static_cast<uint16_t>(capability | (v & 0x30) << 4);
}

// Ports 4 and 5 of a three-bit port mode: (byte 101, byte 100), or nothing.
bool PortMode(unsigned mode, uint8_t which, CDeviceInfo& info)
{
    // Only the low three bits count. Mode 4 gives byte100 = 2 and mode 5 gives byte100 = 1; any
    // other mode leaves info untouched.
    if (mode % 8 != 4 && mode % 8 != 5)
        return false;
    info.byte101 = which;
    info.byte100 = mode % 8 == 4 ? 2 : 1;
    return true;
}

// The short fields need at least 91 bytes (secondName at 83). Larger versions then need more: 106
// bytes from version 5300 and 123 bytes from version 5400, or the decode throws.
void DecodeOldFormat(const CReplyReader& r, bool longRecord, const CUnitReads* reads, CDeviceInfo& info)
{
    info.deviceType = 0;
    info.unitName = r.Text(51, 8);
    info.versionNumber = r.LowFirst(67);
    // A first guess, replaced from reply offset 104 for version 5300 and up. 5099 gives 512 and
    // 5100 gives 768.
    info.hardware = info.versionNumber < 5100 ? 512 : 768;
    // Both bytes ahead of the CRC: a reply of exactly 100 bytes would give a CRC byte.
    info.options = r.Has(99, 2) ? r.HighFirst(99) : 0;
    info.productName = "Quorix";
    info.time = OldFormatTime(std::span<const uint8_t, 6>(r.Bytes<6>(77)));
    info.secondName = r.Text(83, 8);
    info.word60 = 0;
    // The four loader bytes fill the first four of the six version-text bytes. The last two stay
    // zero from the default value.
    if (reads && reads->loaderVersion) {
        if (auto version = reads->loaderVersion())
            std::copy(version->begin(), version->end(), info.versionText.begin());
    }
    if (!longRecord)
        return;

    // For example, 0x0010 at offset 5 gives 64.
    info.word76 = static_cast<uint16_t>(r.HighFirst(5) * 4);

    std::optional<uint8_t> configuration;
    // Length + 2 counts the two CRC bytes, so the reply itself must hold at least 108 bytes. A
    // shorter reply from version 5300 and up asks the unit for the byte instead. Bit 0 goes to
    // bytes78[2] and bit 4 to flag84; with neither source both keep their defaults.
    if (r.Has(106, 1) && r.Length() + 2 >= 110)
        configuration = r.Byte(106);
    else if (info.versionNumber >= 5300 && reads && reads->configurationByte)
        configuration = reads->configurationByte();
    if (configuration) {
        info.bytes78[2] = *configuration & 0x01;
        info.flag84 = (*configuration >> 4) & 0x01;
    }

    info.portCapability = 3;
    // The reply must hold at least 102 bytes, so byte 101 exists; below that the capability stays
    // 3.
    if (r.Length() + 2 >= 104)
        info.portCapability = PortCapability(r.Byte(101));

    if (info.versionNumber >= 5300)
        info.hardware = r.HighFirst(104);

    // The four values need a reply of 123 bytes. The port bytes are cleared first, so a failed or
    // unmatched port-mode read leaves them 0.
    if (info.versionNumber >= 5400) {
        info.value88 = r.Long(107);
        info.value92 = r.Long(111);
        info.value96 = r.Long(115);
        info.value104 = r.Long(119);
        info.byte100 = 0;
        info.byte101 = 0;
        // The low byte is tried as port 1 first. For 0x0504 it gives byte101 = 1 and byte100 = 2,
        // and the high byte is never looked at. For 0x0503 the high byte 5 gives byte101 = 2 and
        // byte100 = 1.
        if (reads && reads->portModes) {
            if (auto modes = reads->portModes()) {
                if (!PortMode(*modes, 1, info))
                    PortMode(*modes >> 8, 2, info);
            }
        }
        // Taken only when no port mode matched.
        if (info.byte101 == 0 && info.versionNumber >= 5402 && (r.Byte(101) & 0x40)) {
            info.byte101 = 6;
            info.byte100 = 3;
        }
    }
}

// Each narrow text field is 13 bytes: kNameChars and a NUL.
void CopyText(char* field, const std::string& text)
{
    CopyUtf8(field, 13, text);
}

// UTF-16 of a text, at most count characters, the rest of the field zero; a character is
// never split (a surrogate pair that does not fit is dropped whole).
template <size_t N> void CopyWide(char16_t (&field)[N], std::u16string_view text, size_t count)
{
    // The field is zeroed first, so a shorter text ends with a zero. With count 12 and a 13-unit
    // text whose twelfth unit is a high surrogate, take drops to 11. versionText gets count 6, so
    // a full six-character version leaves no zero after it.
    std::fill(std::begin(field), std::end(field), u'\0');
    size_t take = std::min(text.size(), count);
    if (take > 0 && take < text.size() && text[take - 1] >= 0xD800 && text[take - 1] < 0xDC00)
        --take;
    std::copy_n(text.begin(), take, field);
}

// The six raw bytes up to the first zero, read as UTF-8.
std::u16string VersionTextWide(const std::array<uint8_t, 6>& bytes)
{
    const char* p = reinterpret_cast<const char*>(bytes.data());
    return Utf8ToUtf16(std::string_view(p, strnlen(p, bytes.size())));
}

} // namespace

// tm_year counts from 1900: a year byte of 24 becomes 124 and 95 stays 95.
uint32_t OldFormatTime(std::span<const uint8_t, 6> bytes)
{
    int year = bytes[0];
    int month = bytes[1];
    int day = bytes[2];
    if (month < 1 || month > 12 || day < 1 || day > 31 || bytes[3] > 23 || bytes[4] > 59 || bytes[5] > 59)
        return 0;
    struct tm when = {};
    when.tm_year = year < 70 ? year + 100 : year;
    when.tm_mon = month - 1;
    when.tm_mday = day;
    when.tm_hour = bytes[3];
    when.tm_min = bytes[4];
    when.tm_sec = bytes[5];
    // Daylight saving as it applies on that date.
    when.tm_isdst = -1;
    // mktime normalises `when` in place, which is what the day comparison below relies on. Month
    // 2, day 30 comes back as a day in March, tm_mday no longer equals 30, and 0 is returned.
    time_t seconds = mktime(&when);
    // mktime moves a 31st of a short month on: such a date is not valid.
    if (seconds == static_cast<time_t>(-1) || when.tm_mday != day || seconds < 0 ||
        static_cast<uint64_t>(seconds) > UINT32_MAX)
        return 0;
    return static_cast<uint32_t>(seconds);
}

// Byte 4 carries three things: the access level in its low six bits, the new-format flag in bit 6,
// and the secured flag in bit 7. A reply shorter than 5 bytes (or 6 bytes in the new formats)
// throws the length error.
CLogonReply DecodeLogonReply(std::span<const uint8_t> reply, bool longRecord, const CUnitReads* reads)
{
    CReplyReader r(reply);
    CLogonReply result;
    CDeviceInfo& info = result.info;
    info.station = r.Byte(0);
    info.state = r.Byte(3);
    uint8_t selector = r.Byte(4);
    info.accessLevel = selector & 0x3F;
    if (!(selector & 0x40)) {
        result.format = LogonFormat::Old;
        DecodeOldFormat(r, longRecord, reads, info);
        return result;
    }
    switch (r.Byte(5)) {
    case 1:
        result.format = LogonFormat::Version1;
        DecodeVersion1(r, info);
        break;
    case 2:
        result.format = LogonFormat::Version2;
        // Bit 7 is read only here; a version 1 reply ignores it.
        result.securedAnnounced = (selector & 0x80) != 0;
        DecodeVersion2(r, longRecord, info);
        break;
    default:
        throw CNonRecoverableError(PELLIN_ERR_UNKNOWN_ANSWER_VERSION);
    }
    return result;
}

// ---- Records ----

namespace {

// The numbers every record carries, narrow or wide, short or long.
template <class Record> void FillCommonNumbers(const CDeviceInfo& info, Record& record)
{
    // Works for any record type whose members have these names, so all four layouts share it.
    record.deviceType = info.deviceType;
    record.station = info.station;
    record.state = info.state;
    record.accessLevel = info.accessLevel;
    record.versionNumber = info.versionNumber;
    record.hardware = info.hardware;
    record.options = info.options;
    record.word60 = info.word60;
    record.time = info.time;
}

template <class Record> void FillNarrowTexts(const CDeviceInfo& info, Record& record)
{
    // The six version bytes go over raw, with no terminator added.
    CopyText(record.unitName, info.unitName);
    CopyText(record.productName, info.productName);
    std::copy(info.versionText.begin(), info.versionText.end(), record.versionText);
    CopyText(record.secondName, info.secondName);
}

template <class Record> void FillWideTexts(const CDeviceInfo& info, Record& record)
{
    // The texts were held as UTF-8, so each is converted back to UTF-16 and cut at a whole
    // character.
    CopyWide(record.unitName, Utf8ToUtf16(info.unitName), kNameChars);
    CopyWide(record.productName, Utf8ToUtf16(info.productName), kNameChars);
    CopyWide(record.versionText, VersionTextWide(info.versionText), 6);
    CopyWide(record.secondName, Utf8ToUtf16(info.secondName), kNameChars);
}

// The fields past the short record's end that the narrow and the wide long record share.
template <class Record> void FillLongNumbers(const CDeviceInfo& info, Record& record)
{
    // flag84 and the value fields lie in the narrow long record only, so FillLongRecord sets them
    // itself.
    record.word68 = info.word68;
    record.word70 = info.word70;
    record.word72 = info.word72;
    record.portCapability = info.portCapability;
    record.word76 = info.word76;
    std::copy(info.bytes78.begin(), info.bytes78.end(), record.bytes78);
    record.word112 = info.word112;
}

} // namespace

void FillLongRecord(const CDeviceInfo& info, PellinQuorixInfo* record, uint32_t size)
{
    // The full record is built zeroed, and only its first bytes are copied out. With size 64, the
    // bytes from after the size field up to 63 are written; time at 64 and everything after it are
    // not.
    PellinQuorixInfo full{};
    FillCommonNumbers(info, full);
    FillNarrowTexts(info, full);
    FillLongNumbers(info, full);
    full.flag84 = info.flag84;
    full.value88 = info.value88;
    full.value92 = info.value92;
    full.value96 = info.value96;
    full.byte100 = info.byte100;
    full.byte101 = info.byte101;
    full.value104 = info.value104;
    full.word108 = info.word108;
    full.word110 = info.word110;
    // The caller's record may be only 64 bytes long: nothing is written past its size.
    size_t end = std::min<size_t>(size, sizeof full);
    constexpr size_t kAfterSize = sizeof full.size;
    std::memcpy(reinterpret_cast<uint8_t*>(record) + kAfterSize,
                reinterpret_cast<const uint8_t*>(&full) + kAfterSize, end - kAfterSize);
}

void FillShortRecord(const CDeviceInfo& info, PellinQuorixInfoShort& record)
{
    // Zeroed first, so padding and any field not filled read as 0.
    record = {};
    FillCommonNumbers(info, record);
    FillNarrowTexts(info, record);
}

void FillWideShortRecord(const CDeviceInfo& info, PellinQuorixInfoShortW& record)
{
    record = {};
    FillCommonNumbers(info, record);
    FillWideTexts(info, record);
}

void FillWideLongRecord(const CDeviceInfo& info, PellinQuorixInfoW& record)
{
    record = {};
    // The size is set after the zeroing; otherwise the clear would undo it.
    record.size = kWideLongRecordSize;
    FillCommonNumbers(info, record);
    FillWideTexts(info, record);
    FillLongNumbers(info, record);
}

// Each name is copied with at most 12 characters and a NUL. time lies at offsets 64 to 67, so a
// 64-byte long record gives a short time of 0.
void LongToShort(const PellinQuorixInfo* record, uint32_t size, PellinQuorixInfoShort& shortRecord)
{
    shortRecord.deviceType = record->deviceType;
    shortRecord.station = record->station;
    shortRecord.state = record->state;
    shortRecord.accessLevel = record->accessLevel;
    lstrcpynA(shortRecord.unitName, record->unitName, 13);
    shortRecord.versionNumber = record->versionNumber;
    shortRecord.hardware = record->hardware;
    shortRecord.options = record->options;
    lstrcpynA(shortRecord.productName, record->productName, 13);
    std::memcpy(shortRecord.versionText, record->versionText, sizeof shortRecord.versionText);
    lstrcpynA(shortRecord.secondName, record->secondName, 13);
    shortRecord.word60 = record->word60;
    shortRecord.time = size >= offsetof(PellinQuorixInfo, time) + sizeof record->time ? record->time : 0;
}

// Everything before offset 64 is written whatever the size. A 64-byte record keeps whatever its
// time bytes held, because they are not touched.
void ShortToLong(const PellinQuorixInfoShort& shortRecord, PellinQuorixInfo* record, uint32_t size)
{
    record->deviceType = shortRecord.deviceType;
    record->station = shortRecord.station;
    record->state = shortRecord.state;
    record->accessLevel = shortRecord.accessLevel;
    lstrcpynA(record->unitName, shortRecord.unitName, 13);
    record->versionNumber = shortRecord.versionNumber;
    record->hardware = shortRecord.hardware;
    record->options = shortRecord.options;
    lstrcpynA(record->productName, shortRecord.productName, 13);
    std::memcpy(record->versionText, shortRecord.versionText, sizeof record->versionText);
    lstrcpynA(record->secondName, shortRecord.secondName, 13);
    record->word60 = shortRecord.word60;
    if (size >= offsetof(PellinQuorixInfo, time) + sizeof record->time)
        record->time = shortRecord.time;
}

} // namespace logon
