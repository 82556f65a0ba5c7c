// Alert replies and ring positions.
#include "alarmframes.h"

#include "base/textconv.h"
#include "clocktime.h"
#include "commerror.h"
#include "diaglog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace alerts {

namespace {

// Faults found in a reply go out as CNonRecoverableError with the given code, while faults in the
// caller's arguments in this file are plain CError; [[noreturn]] lets a branch end with it as with
// a throw.
[[noreturn]] void BadReply(DWORD code)
{
    throw CNonRecoverableError(code);
}

// The unit's text up to its NUL, as UTF-8, cut between characters to fit dst with its NUL.
void CopyUnitText(char* dst, size_t dstSize, const uint8_t* bytes, size_t count)
{
    // The text ends at its first NUL or after count bytes, whichever comes first, so a field
    // filled to the end without a NUL is taken whole.
    const uint8_t* end = std::find(bytes, bytes + count, uint8_t{0});
    std::string_view raw(reinterpret_cast<const char*>(bytes), static_cast<size_t>(end - bytes));
    // The bytes are read as the OEM code page (CP_OEMCP) and turned into UTF-8 before CopyUtf8
    // fits them to dst.
    CopyUtf8(dst, dstSize, CodePageToUtf8(raw, CP_OEMCP));
}

// Needs text to hold at least kDateOffset + kDateChars bytes; DecodeAlertReply checks this before
// calling.
uint32_t AlertTime(const uint8_t* text)
{
    // The one extra zeroed char ends the string for sscanf, since the date inside text has no NUL
    // of its own.
    char date[kDateChars + 1] = {};
    memcpy(date, text + kDateOffset, kDateChars);
    // The -1 starting values mark the fields sscanf did not reach, so the log shows where parsing
    // stopped; "12/03/24 08:15:30" fills all six, giving 2024-03-12 08:15:30.
    int day = -1, month = -1, year = -1, hour = -1, minute = -1, second = -1;
    int fields = sscanf(date, "%02d/%02d/%02d %02d:%02d:%02d", &day, &month, &year, &hour, &minute, &second);
    unitclock::CLocalTime local;
    // Only a two-digit year is widened (24 to 2024, 85 to 1985); any other value is kept as parsed
    // so that the log shows it.
    local.year = year >= 0 && year <= 99 ? unitclock::FullYearOfTwoDigits(year) : year;
    local.month = month;
    local.day = day;
    local.hour = hour;
    local.minute = minute;
    local.second = second;
    std::optional<int64_t> time;
    if (fields == 6 && year >= 0 && year <= 99)
        time = unitclock::LocalToEpoch(local);
    // A local date at the very start of 1970 in a zone east of UTC gives a negative count, which
    // record.time as uint32_t cannot hold either.
    if (!time || *time < 0 || *time > int64_t{0xFFFFFFFF}) {
        WriteDiagnosticLog(1, "Invalid time information %d-%d-%d %d:%d.%d", local.year, local.month,
                           local.day, local.hour, local.minute, local.second);
        BadReply(PELLIN_ERR_REQUEST_NOT_COMPLETED);
    }
    return static_cast<uint32_t>(*time);
}

} // namespace

// 0 to 0xFF are the device types whose high byte, the family as ClockPlaceOf reads it, is 0.
void CheckAlertDeviceType(int32_t deviceType)
{
    if (deviceType != -1 && (deviceType < 0 || deviceType > 0xFF))
        throw CError(PELLIN_ERR_INVALID_DEVICE_TYPE);
}

tags::CRequestFrame BuildAlertRequest(uint8_t station, int32_t alertNumber)
{
    // Checked before the cast, so a negative number is refused instead of becoming a byte.
    if (alertNumber < 0 || alertNumber >= kRingSize)
        throw CError(PELLIN_ERR_INVALID_ARGUMENT);
    tags::CRequestFrame frame(station, kReadAlert);
    frame.Byte(static_cast<uint8_t>(alertNumber));
    return frame;
}

PellinAlertRecord DecodeAlertReply(const tags::CReplyFrame& reply, int32_t alertNumber)
{
    // From the byte count on: status, class, form mark, code or form number, then the text.
    std::span<const uint8_t> data = reply.CountedData();
    // An empty counted part is how the unit reports an empty entry; PellinReadMultipleAlerts
    // leaves out an entry that fails with this code.
    if (data.empty())
        BadReply(PELLIN_ERR_ILLEGAL_DATA_VALUE);
    if (data.size() < 4)
        BadReply(PELLIN_ERR_ILLEGAL_REPLY_LENGTH);
    const uint8_t status = data[0];
    bool newer = false;
    // The form mark counts only when text follows it; a four-byte reply is read in the older form
    // and fails the length check below either way.
    if (data.size() > 4 && data[2] == 0xFE) {
        if (data[3] != 1)
            BadReply(PELLIN_ERR_UNKNOWN_ANSWER_VERSION);
        newer = true;
    }

    // The text's fixed field may come with NULs at its end; they are blanks.
    size_t textLength = std::min(data.size() - 4, kTextChars);
    uint8_t text[kTextChars] = {};
    std::copy_n(data.begin() + 4, textLength, text);
    // The date ends at text offset 27, so the reply needs at least 31 counted bytes.
    if (textLength < kDateOffset + kDateChars)
        BadReply(PELLIN_ERR_ILLEGAL_REPLY_LENGTH);
    // Only the first eight places are mended, from place 7 down to the first non-NUL; without
    // this, CopyUnitText would stop at the first of those NULs and the record's text would end
    // before the date.
    for (int i = 7; i >= 0 && text[i] == 0; --i)
        text[i] = ' ';

    PellinAlertRecord record{};
    // In the newer form data[3] carries the form's version, not a code, so the number that was
    // asked for stands in for it.
    record.code = newer ? alertNumber : data[3];
    record.alertClass = newer ? data[1] : (status & 0x0F);
    record.statusBit7 = (status >> 7) & 1;
    record.statusBit6 = (status >> 6) & 1;
    // The date is checked before any text is copied; an invalid one throws here.
    record.time = AlertTime(text);
    CopyUnitText(record.text, sizeof record.text, text, textLength);
    // message holds text from offset 28, at most 30 characters; with textLength 36 it gets 8, and
    // at 28 or fewer it stays zeroed from record{}.
    if (textLength > kMessageOffset)
        CopyUnitText(record.message, sizeof record.message, text + kMessageOffset,
                     std::min(textLength - kMessageOffset, kMessageChars));
    return record;
}

// Callers use this only when stored is at least 1; stored is then at most kRingSize, so the raw
// value is above -kRingSize and one addition wraps it. newest 2, stored 5 gives kRingSize - 2.
int32_t CRingState::Oldest() const
{
    int32_t oldest = newest - stored + 1;
    return oldest < 0 ? oldest + kRingSize : oldest;
}

// With newest 2 and stored 5 the stored positions wrap: kRingSize - 2, kRingSize - 1, 0, 1 and 2
// give true, and 3 gives false.
bool CRingState::IsStored(int32_t position) const
{
    if (stored >= kRingSize)
        return true;
    if (stored <= 0)
        return false;
    int32_t oldest = Oldest();
    return oldest <= newest ? position >= oldest && position <= newest
                            : position >= oldest || position <= newest;
}

CRingState CheckRingState(int32_t stored, int32_t newest)
{
    // The unit's own bookkeeping: a count the ring cannot hold would send the reads round it.
    if (stored < 0 || stored > kRingSize || newest < 0 || newest >= kRingSize) {
        WriteDiagnosticLog(1, "Alert ring: %d alerts stored, newest at %d", stored, newest);
        BadReply(PELLIN_ERR_MEMORY_CORRUPTED);
    }
    return {stored, newest};
}

void CheckAlertRange(int32_t first, int32_t last)
{
    // A negative value other than kEnds counts entries from the other end, so at least one end
    // must be a position or kEnds: -3 with 5 passes, -3 with -2 is refused.
    if (first >= kRingSize || last >= kRingSize || (first < 0 && last < 0 && first != kEnds && last != kEnds))
        throw CError(PELLIN_ERR_INVALID_ARGUMENT);
}

CAlertRange ResolveAlertRange(int32_t first, int32_t last, const CRingState& ring)
{
    CheckAlertRange(first, last);
    // An empty ring resolves to length 0, so the caller sends no alert request.
    if (ring.stored <= 0)
        return {};
    if (last == kEnds)
        last = ring.newest;
    if (first == kEnds)
        first = ring.Oldest();
    // A relative count reaches back from last, or on from first; never past what is stored.
    if (first < 0) {
        // Negation in 64 bits keeps INT32_MIN from overflowing; the cap keeps a count such as
        // -1000 to the 50 entries that are stored.
        int32_t n = static_cast<int32_t>(std::min<int64_t>(-int64_t{first}, ring.stored));
        // The count ends at last itself: last 1 with first -3 gives 1 + 1 - 3 = -1, which wraps to
        // kRingSize - 1.
        first = last + 1 - n;
        if (first < 0)
            first += kRingSize;
    } else if (last < 0) {
        int32_t n = static_cast<int32_t>(std::min<int64_t>(-int64_t{last}, ring.stored));
        last = first + n - 1;
        if (last >= kRingSize)
            last -= kRingSize;
    }
    // A range that wraps ends past kRingSize here: first kRingSize - 1 and last 1 become length 3,
    // positions taken modulo kRingSize by the caller.
    if (last < first)
        last += kRingSize;
    return {first, last - first + 1};
}

} // namespace alerts
