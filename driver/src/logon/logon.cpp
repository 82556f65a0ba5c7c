// Logging on: the logon core, the kept credentials, the re-logon of socket reconnects, and the
// exports of plain logons, device-information conversion and raw information.
#include "logon.h"

#include "base/textconv.h"
#include "commerror.h"
#include "connections.h"
#include "diaglog.h"
#include "jbuscontext.h"
#include "shareddata.h"
#include "tagexchange.h"

#include <array>
#include <atomic>
#include <cstring>

using namespace logon;

namespace {

// The record a logon export fills: the station alone where only the station answered.
template <class Record, class Fill> void LogonInto(const CLogonOutcome& outcome, Record& record, Fill fill)
{
    // A mode-3 outcome carries only the station, so only record.station is written and every other
    // field keeps what the caller put there; otherwise the fill function copies the decoded device
    // information into the record.
    if (outcome.stationOnly)
        record.station = outcome.reply.info.station;
    else
        fill(outcome.reply.info, record);
}

// The reply a caller already holds (PELLIN_LOGON_HELD_REPLY): its own byte count tells its
// length, as it did when it came off the line.
std::span<const uint8_t> HeldReply(HANDLE handle)
{
    // With PELLIN_LOGON_HELD_REPLY the handle is not a line but points at reply bytes whose third
    // byte counts the bytes after a three-byte head. For example, bytes[2] = 0x20 gives a span of
    // 35 bytes.
    const uint8_t* bytes = static_cast<const uint8_t*>(handle);
    if (!bytes)
        RefuseArgument();
    // A null handle is refused before any byte is read.
    return {bytes, size_t(bytes[2]) + 3};
}

// The global gap of the exchange runs from the end of every request.
class CRequestEnd
{
public:
    CRequestEnd() = default;
    // The destructor runs on every way out of the enclosing scope, including a throw, so
    // NoteRequestEnd is called once for each request whether it succeeded or failed.
    ~CRequestEnd() { NoteRequestEnd(); }
    CRequestEnd(const CRequestEnd&) = delete;
    CRequestEnd& operator=(const CRequestEnd&) = delete;
};

// The broadcast that finds the unit on a line. A unit that refuses the read still names
// itself in its exception reply, which the plain exchange would not hand back.
uint8_t FindStation(HANDLE handle, DWORD flags, int retries)
{
    tags::CRequestFrame frame = BuildFindStationRequest();
    // kProcessRetries is a marker rather than a count: it is replaced by the process-wide
    // ProcessRetries() value.
    int attempts = retries == kProcessRetries ? ProcessRetries() : retries;
    // Declared before the context, so it is destroyed after it: NoteRequestEnd runs only once the
    // context has been released.
    CRequestEnd end;
    std::unique_ptr<CJBusContext> context =
        CreateJBusContext(handle, frame.Data(), frame.Length(), attempts, flags != 0, CReplyCheck{});
    try {
        context->Exchange();
    } catch (const CNonRecoverableError& failure) {
        const BYTE* reply = context->Reply();
        // An exception reply echoes the request's function with the high bit set. For function
        // 0x01 that is 0x81, with the exception code in byte 2. The failure is accepted as a
        // refusal only when that code maps to the thrown code and the station byte is not 0,
        // because a station of 0 could not name a unit.
        bool refusedByUnit = (reply[1] & 0x80) && (reply[1] & 0x7F) == frame.Function() &&
                             failure.Code() == UnitExceptionCode(reply[2]) && reply[0] != 0;
        if (!refusedByUnit)
            throw;
        WriteDiagnosticLog(2, "Logon: station %d found by its exception reply", reply[0]);
        return reply[0];
    }
    // In a normal reply the first byte is the station that answered the broadcast.
    return context->Reply()[0];
}

// The old format's extra reads; a failing one leaves its fields as they are.
class COldUnitReads
{
public:
    // Each read is a lambda that captures this and runs only when the decoder asks for it, so the
    // object must stay alive and in place while Reads() is in use. RunLogon keeps it on the stack
    // across DecodeLogonReply.
    COldUnitReads(HANDLE handle, uint8_t station, DWORD flags, int retries)
        : m_handle(handle), m_station(station), m_flags(flags), m_retries(retries)
    {
        // The loader version comes from a loader-status exchange; any CCommError turns into an
        // empty value instead of failing the logon.
        m_reads.loaderVersion = [this]() -> std::optional<std::array<uint8_t, 4>> {
            tags::CRequestFrame frame = BuildLoaderStatusRequest(m_station);
            return Try(
                [&] { return DecodeLoaderVersion(ExchangeLogonFrame(m_handle, frame, m_flags, m_retries)); });
        };
        m_reads.configurationByte = [this]() -> std::optional<uint8_t> {
            auto bytes = ReadMemory(kConfigurationAddress, 1);
            return bytes ? std::optional<uint8_t>((*bytes)[0]) : std::nullopt;
        };
        m_reads.portModes = [this]() -> std::optional<uint16_t> {
            auto bytes = ReadMemory(kPortModesAddress, 2);
            // The two memory bytes are combined low byte first: bytes 0x34 and 0x12 give 0x1234.
            return bytes ? std::optional<uint16_t>(uint16_t((*bytes)[0] | (*bytes)[1] << 8)) : std::nullopt;
        };
    }
    const CUnitReads* Reads() const { return &m_reads; }

private:
    static constexpr uint16_t kConfigurationAddress = 13;
    static constexpr uint16_t kPortModesAddress = 71;
    // Area -1 of the memory read, which travels as -1 + 4.
    static constexpr uint8_t kSystemArea = 3;

    // Only CCommError is absorbed; any other exception thrown by the read still leaves the logon.
    template <class F> static auto Try(F&& read) -> std::optional<decltype(read())>
    {
        try {
            return read();
        } catch (const CCommError&) {
            return std::nullopt;
        }
    }

    // The result holds at most two bytes, and the callers ask for 1 or 2.
    std::optional<std::array<uint8_t, 2>> ReadMemory(uint16_t address, uint8_t size)
    {
        return Try([&] {
            tags::CRequestFrame frame(m_station, tags::kReadMemory);
            // The request body is the address low byte first, then the area byte, then the number
            // of bytes wanted.
            frame.WordLowFirst(address).Byte(kSystemArea).Byte(size);
            tags::CReplyFrame reply = ExchangeLogonFrame(m_handle, frame, m_flags, m_retries);
            // Zero-initialised, so a one-byte read leaves the second byte at 0.
            std::array<uint8_t, 2> bytes{};
            tags::DecodeMemoryReply(reply, size, bytes.data());
            return bytes;
        });
    }

    HANDLE m_handle;
    uint8_t m_station;
    DWORD m_flags;
    int m_retries;
    CUnitReads m_reads;
};

// The station each socket's kept credentials were accepted by. The re-logon goes to it: a
// logon to station 0 is a broadcast, which no unit behind an RTU carrier answers.
std::array<std::atomic<uint8_t>, kSocketTableSize> g_relogonStations{};

// A handle with no socket-table slot (negative index) keeps no station, but its entry credentials
// are still set.
void KeepEntryCredentials(HANDLE handle, uint8_t station, const CUnitPassword& password, uint16_t accessCode)
{
    int index = SocketIndexOf(handle);
    if (index >= 0)
        g_relogonStations[static_cast<size_t>(index)].store(station);
    // The buffer is one byte longer than the copy, so the text always ends in a zero. It is wiped
    // once the entry has taken it.
    char text[kEntryPasswordMax + 1] = {};
    password.CopyTo(text, kEntryPasswordMax);
    SetEntryCredentials(handle, text, accessCode);
    explicit_bzero(text, sizeof text);
}

std::string WideArgument(const char16_t* text)
{
    // A null pointer becomes an empty string, which FromUtf8 turns into an empty password.
    return text ? Utf16ToUtf8(text) : std::string();
}

// Owns the UTF-8 form of a wide password and zeroes its bytes on destruction. Get() stays valid
// only while the object lives, and copying is deleted so no second copy escapes the wipe.
class CWipedText
{
public:
    explicit CWipedText(std::string text) : m_text(std::move(text)) {}
    ~CWipedText() { explicit_bzero(m_text.data(), m_text.size()); }
    CWipedText(const CWipedText&) = delete;
    CWipedText& operator=(const CWipedText&) = delete;
    const char* Get() const { return m_text.c_str(); }

private:
    std::string m_text;
};

// The re-logon of a reconnected socket: its entry keeps the bytes the unit received.
BOOL RelogonWithKeptCredentials(HANDLE handle, const char* password, WORD accessCode)
{
    // The guard returns FALSE if the body throws, so a failed re-logon is reported as FALSE rather
    // than an exception.
    return PellinGuarded<BOOL>(FALSE, [&]() -> BOOL {
        int index = SocketIndexOf(handle);
        // With no slot, or no station kept, the station is 0 and the re-logon goes out as a
        // broadcast.
        uint8_t station = index >= 0 ? g_relogonStations[static_cast<size_t>(index)].load() : 0;
        // FromUnitBytes takes the kept bytes as they are; they were already upper-cased and
        // converted when first kept. Mode KEEP makes RunLogon store them again in both the shared
        // section and the socket entry.
        CLogonCall call =
            MakeCall(handle, station, CUnitPassword::FromUnitBytes(password, kLogonPasswordChars), accessCode,
                     PELLIN_LOGON_KEEP, 0);
        // Only success matters here, so the decoded outcome is dropped and no long-record fields
        // are asked for.
        RunLogon(call, false);
        return TRUE;
    });
}

} // namespace

namespace logon {

uint32_t CheckedLongRecordSize(const PellinQuorixInfo* record)
{
    // Null and any size other than the full or head-only long record are both refused, so callers
    // may rely on one of exactly two sizes.
    if (!record)
        RefuseArgument();
    uint32_t size = record->size;
    if (size != kLongRecordSize && size != kLongRecordHeadSize)
        RefuseArgument();
    return size;
}

CLogonCall MakeCall(HANDLE handle, uint8_t station, CUnitPassword password, uint16_t accessCode,
                    uint32_t mode, DWORD flags)
{
    // retries keeps its default, kProcessRetries, so requests use the process-wide retry count.
    CLogonCall call;
    call.handle = handle;
    call.station = station;
    call.password = password;
    call.accessCode = accessCode;
    call.mode = mode;
    call.flags = flags;
    return call;
}

void CheckMode(uint32_t mode)
{
    // The held-reply flag is stripped first, so the range test sees only the mode itself.
    uint32_t low = ModeOf(mode);
    if (low > PELLIN_LOGON_FIND_STATION)
        RefuseArgument();
    if (IsHeldReply(mode) && low != PELLIN_LOGON_INFO && low != PELLIN_LOGON_FIND_STATION)
        RefuseArgument();
}

tags::CReplyFrame ExchangeLogonFrame(HANDLE handle, tags::CRequestFrame& frame, DWORD flags, int retries)
{
    return tags::ExchangeTagFrame(handle, frame, flags != 0, retries);
}

CLogonOutcome RunLogon(const CLogonCall& call, bool longRecord)
{
    // Checked again here because callers such as LogonWithSharedCredentials and the re-logon pass
    // modes without checking them.
    CheckMode(call.mode);
    const uint32_t mode = ModeOf(call.mode);
    const bool held = IsHeldReply(call.mode);
    CLogonOutcome outcome;

    // The station search touches no credentials and no secured-logon flag: it returns straight
    // after finding the station.
    if (mode == PELLIN_LOGON_FIND_STATION) {
        outcome.stationOnly = true;
        outcome.reply.info.station =
            held ? HeldReply(call.handle)[0] : FindStation(call.handle, call.flags, call.retries);
        return outcome;
    }

    if (held) {
        // A held reply is decoded with no follow-up reads object, so nothing is sent on the line.
        outcome.reply = DecodeLogonReply(HeldReply(call.handle), longRecord, nullptr);
    } else {
        // Shared credentials are stored before the exchange, so they stay stored even if the unit
        // then refuses or does not answer.
        if (mode == PELLIN_LOGON_KEEP)
            KeepSharedCredentials(call.password, call.accessCode);
        WriteDiagnosticLog(2, "Logon: station %d, mode %u", call.station, static_cast<unsigned>(mode));
        tags::CRequestFrame frame =
            BuildLogonRequest(call.station, call.password, call.accessCode, static_cast<uint8_t>(mode));
        tags::CReplyFrame reply;
        try {
            reply = ExchangeLogonFrame(call.handle, frame, call.flags, call.retries);
        } catch (...) {
            // The frame holds the password and the access-code digits, so it is wiped on the
            // failure path and on the success path alike.
            WipeFrame(frame);
            throw;
        }
        WipeFrame(frame);
        // Follow-up reads go to the unit that answered a broadcast.
        uint8_t station = call.station ? call.station : reply.Body()[0];
        COldUnitReads reads(call.handle, station, call.flags, call.retries);
        outcome.reply = DecodeLogonReply(reply.Body(), longRecord, reads.Reads());
    }

    // Only version-2 replies update the secured-logon flag and the socket entry; other formats
    // leave both unchanged.
    if (outcome.reply.format == LogonFormat::Version2) {
        SharedData()->securedLogon = outcome.reply.securedAnnounced ? 1 : 0;
        // Held replies never reach a socket, so only live socket logons record entry credentials.
        if (!held && IsSocketHandle(call.handle)) {
            // After a broadcast the decoded station is kept, so a later re-logon is addressed
            // instead of broadcast.
            uint8_t station = call.station ? call.station : outcome.reply.info.station;
            // KEEP records the credentials for re-logon and CLEAR resets them to station 0, an
            // empty password and code 0; any other mode leaves the entry as it was.
            if (mode == PELLIN_LOGON_KEEP)
                KeepEntryCredentials(call.handle, station, call.password, call.accessCode);
            else if (mode == PELLIN_LOGON_CLEAR)
                KeepEntryCredentials(call.handle, 0, CUnitPassword(), 0);
        }
    }
    return outcome;
}

CUnitPassword SharedPassword()
{
    const PellinSharedData* shared = SharedData();
    // The shared section holds bytes already converted for the unit, so they are read back without
    // a second conversion.
    return CUnitPassword::FromUnitBytes(shared->password, kLogonPasswordChars);
}

uint16_t SharedAccessCode()
{
    return SharedData()->accessCode;
}

void KeepSharedCredentials(const CUnitPassword& password, uint16_t accessCode)
{
    PellinSharedData* shared = SharedData();
    // CopyTo zero-fills the whole field first, so no bytes of a longer earlier password remain.
    password.CopyTo(shared->password, sizeof shared->password);
    shared->accessCode = accessCode;
}

} // namespace logon

BOOL LogonWithSharedCredentials(HANDLE handle, BYTE station, DWORD mode, PellinQuorixInfoShort* record,
                                DWORD flags)
{
    return PellinGuarded<BOOL>(FALSE, [&]() -> BOOL {
        // The record is checked here; the mode is checked inside RunLogon.
        if (!record)
            RefuseArgument();
        LogonInto(
            RunLogon(MakeCall(handle, station, SharedPassword(), SharedAccessCode(), mode, flags), false),
            *record, FillShortRecord);
        return TRUE;
    });
}

void LogonAttach()
{
    SetRelogonHandler(&RelogonWithKeptCredentials);
}

extern "C" {

PELLIN_API int PellinLogon2A(PellinHandle handle, uint8_t station, const char* password, uint16_t accessCode,
                             uint32_t mode, PellinQuorixInfo* record, uint32_t flags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        // The size check comes first, so a null record is refused before the mode is examined.
        uint32_t size = CheckedLongRecordSize(record);
        CheckMode(mode);
        // Only the full 116-byte size asks for long-record fields; a 64-byte record is decoded as
        // for a short one, and its size is passed on to FillLongRecord.
        LogonInto(RunLogon(MakeCall(handle, station, CUnitPassword::FromUtf8(password, kLogonPasswordChars),
                                    accessCode, mode, flags),
                           size == kLongRecordSize),
                  *record, [size](const CDeviceInfo& info, PellinQuorixInfo& out) {
                      FillLongRecord(info, &out, size);
                  });
        return TRUE;
    });
}

PELLIN_API int PellinLogon2W(PellinHandle handle, uint8_t station, const char16_t* password,
                             uint16_t accessCode, uint32_t mode, PellinQuorixInfoW* record, uint32_t flags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        // The wide record has no size field to check, and long-record fields are always asked for.
        if (!record)
            RefuseArgument();
        CheckMode(mode);
        // The converted text is wiped when the lambda returns, after RunLogon has made its own
        // copy.
        CWipedText text(WideArgument(password));
        LogonInto(RunLogon(MakeCall(handle, station, CUnitPassword::FromUtf8(text.Get(), kLogonPasswordChars),
                                    accessCode, mode, flags),
                           true),
                  *record, FillWideLongRecord);
        return TRUE;
    });
}

PELLIN_API int PellinLogonA(PellinHandle handle, uint8_t station, const char* password, uint16_t accessCode,
                            uint32_t mode, PellinQuorixInfoShort* record, uint32_t flags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        if (!record)
            RefuseArgument();
        CheckMode(mode);
        LogonInto(RunLogon(MakeCall(handle, station, CUnitPassword::FromUtf8(password, kLogonPasswordChars),
                                    accessCode, mode, flags),
                           false),
                  *record, FillShortRecord);
        return TRUE;
    });
}

PELLIN_API int PellinLogonW(PellinHandle handle, uint8_t station, const char16_t* password,
                            uint16_t accessCode, uint32_t mode, PellinQuorixInfoShortW* record,
                            uint32_t flags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        if (!record)
            RefuseArgument();
        CheckMode(mode);
        CWipedText text(WideArgument(password));
        LogonInto(RunLogon(MakeCall(handle, station, CUnitPassword::FromUtf8(text.Get(), kLogonPasswordChars),
                                    accessCode, mode, flags),
                           false),
                  *record, FillWideShortRecord);
        return TRUE;
    });
}

PELLIN_API int PellinLogon(PellinHandle handle, uint8_t station, const char* password, uint16_t accessCode,
                           uint32_t mode, PellinQuorixInfoShort* record, uint32_t flags)
{
    // Same behaviour as the narrow-character export.
    return PellinLogonA(handle, station, password, accessCode, mode, record, flags);
}

PELLIN_API int PellinSetLoginInfoA(const char* password, uint16_t accessCode)
{
    return PellinGuarded(FALSE, [&]() -> int {
        KeepSharedCredentials(CUnitPassword::FromUtf8(password, kLogonPasswordChars), accessCode);
        return TRUE;
    });
}

PELLIN_API int PellinSetLoginInfoW(const char16_t* password, uint16_t accessCode)
{
    return PellinGuarded(FALSE, [&]() -> int {
        // The converted text outlives the nested call and is wiped when this lambda ends.
        CWipedText text(WideArgument(password));
        return PellinSetLoginInfoA(text.Get(), accessCode);
    });
}

PELLIN_API int PellinConvertInfo(PellinQuorixInfo* longRecord, PellinQuorixInfoShort* shortRecord,
                                 int32_t direction)
{
    return PellinGuarded(FALSE, [&]() -> int {
        // A direction other than 0 or 1 is returned as the result as it is, without touching
        // either record; for example, 5 returns 5.
        if (direction != 0 && direction != 1)
            return direction;
        if (!shortRecord)
            RefuseArgument();
        // The size tells how much of the long record the caller has: a 64-byte one has no time.
        uint32_t size = CheckedLongRecordSize(longRecord);
        // Direction 1 converts long to short and direction 0 converts short to long, each within
        // the size the long record declares.
        if (direction == 1)
            LongToShort(longRecord, size, *shortRecord);
        else
            ShortToLong(*shortRecord, longRecord, size);
        return TRUE;
    });
}

PELLIN_API int PellinGetQuorixInfo(PellinHandle handle, uint8_t station, uint8_t* buffer, uint32_t flags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        // buffer[0] is the buffer's capacity on entry and must cover at least the three head
        // bytes.
        if (!buffer || buffer[0] < 3)
            RefuseArgument();
        // Here the held-reply flag comes in flags, not in a mode, and the handle then points at
        // the reply bytes.
        if (flags & PELLIN_LOGON_HELD_REPLY) {
            FillRawInfo(HeldReply(handle), buffer);
            return TRUE;
        }
        tags::CRequestFrame frame = BuildRawInfoRequest(station);
        // A raw request always uses the process-wide retry count.
        tags::CReplyFrame reply = ExchangeLogonFrame(handle, frame, flags, kProcessRetries);
        FillRawInfo(reply.Body(), buffer);
        return TRUE;
    });
}

} // extern "C"
