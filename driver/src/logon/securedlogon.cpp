// The secured logon, its key, and PellinLogonAuto, which chooses it when the unit asks.
#include "securedlogon.h"

#include "base/timebase.h"
#include "commerror.h"
#include "diaglog.h"
#include "logon.h"
#include "registry/registry.h"
#include "shareddata.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace logon;

namespace {

// Gives the value of one hexadecimal digit in either case, or -1 for any other character;
// ParseKeyText uses the sign to tell digits from separators.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<CSecuredKey> KeyFromRegistry()
{
    HKEY key = nullptr;
    // When the registry key cannot be opened, nothing is logged, and the search goes on to the
    // file.
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kSecuredKeyRegistryPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    std::array<uint8_t, kAesBlock> bytes{};
    DWORD type = REG_NONE;
    // size starts at the buffer's 16 bytes, so a longer value is not copied in; the query then
    // fails, and that failure is logged below as an ignored value.
    DWORD size = static_cast<DWORD>(bytes.size());
    LONG result = RegQueryValueExA(key, kSecuredKeyValueName, nullptr, &type, bytes.data(), &size);
    RegCloseKey(key);
    std::optional<CSecuredKey> found;
    // Only an absent value (ERROR_FILE_NOT_FOUND) stays silent. A value of another type or length
    // is logged by its name, never by its content.
    if (result == ERROR_SUCCESS && type == REG_BINARY && size == kAesBlock)
        found.emplace(bytes);
    else if (result != ERROR_FILE_NOT_FOUND)
        WriteDiagnosticLog(1, "Secured logon: the registry value %s is not %d binary bytes; ignored",
                           kSecuredKeyValueName, static_cast<int>(kAesBlock));
    // The key now lives in its own CSecuredKey copy, so the stack bytes are wiped on every path,
    // whether a key was found or not.
    explicit_bzero(bytes.data(), bytes.size());
    return found;
}

// 32 hexadecimal digits, then nothing but white space.
std::optional<CSecuredKey> ParseKeyText(const char* text, size_t length)
{
    std::array<uint8_t, kAesBlock> bytes{};
    size_t digits = 0;
    bool valid = true;
    // Digits fill the bytes high nibble first, two to a byte: "0A1B..." gives bytes[0] = 0x0A and
    // bytes[1] = 0x1B. White space is accepted only after all 32 digits are in. Leading or inner
    // spaces, a 33rd digit or any other character end the scan as invalid; a trailing "\r\n"
    // passes.
    for (size_t i = 0; i < length && valid; ++i) {
        int nibble = HexDigit(text[i]);
        if (nibble >= 0 && digits < 2 * kAesBlock) {
            bytes[digits / 2] = static_cast<uint8_t>(bytes[digits / 2] << 4 | nibble);
            ++digits;
        } else if (!(text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n') ||
                   digits != 2 * kAesBlock) {
            valid = false;
        }
    }
    std::optional<CSecuredKey> found;
    // Text with too few digits, for example 31 digits, leaves valid true but fails this count.
    if (valid && digits == 2 * kAesBlock)
        found.emplace(bytes);
    explicit_bzero(bytes.data(), bytes.size());
    return found;
}

std::optional<CSecuredKey> KeyFromFile()
{
    const char* path = std::getenv(kSecuredKeyFileVariable);
    if (!path || !*path)
        return std::nullopt;
    // No link is followed: the checks below must be of the file that is read.
    int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        WriteDiagnosticLog(1, "Secured logon: cannot open the key file %s (errno %d)", path, errno);
        return std::nullopt;
    }
    struct stat st = {};
    const char* refusal = nullptr;
    // The first failing check gives the reason. O_NONBLOCK keeps the open of a FIFO from waiting
    // for a writer, and S_ISREG then refuses it. Any group or other permission bit refuses the
    // file: 0640 and 0604 are refused, while 0600 and 0400 pass.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        refusal = "not a regular file";
    else if (st.st_uid != geteuid())
        refusal = "not owned by the user";
    else if (st.st_mode & (S_IRWXG | S_IRWXO))
        refusal = "open to group or others (chmod 600)";
    std::optional<CSecuredKey> found;
    if (!refusal) {
        char text[128];
        // The file is read once, at most 128 bytes. A file of 128 bytes or more fills the buffer
        // and is refused, as are an empty file (count 0) and a failed read. The text is not
        // NUL-terminated, so the parser gets its length.
        ssize_t count = read(fd, text, sizeof text);
        if (count > 0 && static_cast<size_t>(count) < sizeof text)
            found = ParseKeyText(text, static_cast<size_t>(count));
        explicit_bzero(text, sizeof text);
        if (!found)
            refusal = "does not hold 32 hexadecimal digits";
    }
    close(fd);
    // The log line names only the path and the reason.
    if (refusal)
        WriteDiagnosticLog(1, "Secured logon: key file %s refused: %s", path, refusal);
    return found;
}

void KeepSecuredCredentials(const CUnitPassword& password, std::string_view accessText)
{
    PellinSharedData* shared = SharedData();
    password.CopyTo(shared->password, sizeof shared->password);
    // The access-code field is zeroed before the copy. A 5-character code therefore leaves bytes 5
    // to 7 zero, and longer text keeps only its first 8 characters.
    std::memset(shared->secondLogon, 0, sizeof shared->secondLogon);
    std::memcpy(shared->secondLogon, accessText.data(), std::min(accessText.size(), kSecondLogonChars));
}

[[noreturn]] void Refused(const char* why)
{
    WriteDiagnosticLog(1, "Secured logon refused: %s", why);
    throw CNonRecoverableError(PELLIN_ERR_ACCESS_DENIED);
}

// Polls while the unit keeps the logon pending; returns once it accepted.
void WaitWhilePending(HANDLE handle, uint8_t station, DWORD flags, std::chrono::milliseconds limit)
{
    // The deadline is fixed once, so the limit covers every poll, including the time spent inside
    // the exchanges.
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(limit.count());
    for (;;) {
        // The deadline is checked before each sleep, so each poll comes at least
        // kSecuredPollInterval (20 ms) after the last answer. The 30000 ms limit allows at most
        // about 1500 polls.
        if (GetTickCount64() >= deadline) {
            WriteDiagnosticLog(1, "Secured logon: still pending after %d ms",
                               static_cast<int>(limit.count()));
            throw CNonRecoverableError(PELLIN_ERR_REQUEST_NOT_COMPLETED);
        }
        std::this_thread::sleep_for(kSecuredPollInterval);
        tags::CRequestFrame poll = BuildSecuredPollRequest(station);
        uint8_t status = DecodeSecuredStatus(ExchangeLogonFrame(handle, poll, flags, kProcessRetries));
        if (status == kSecuredAccepted)
            return;
        // Any status other than accepted or pending, for example 0, ends the wait with access
        // denied.
        if (status != kSecuredPending)
            Refused("the unit's answer to the poll");
    }
}

} // namespace

namespace logon {

CSecuredKey::~CSecuredKey()
{
    explicit_bzero(m_bytes.data(), m_bytes.size());
}

std::optional<CSecuredKey> SecuredLogonKey()
{
    // The registry takes precedence: the file is read only when the registry gives no key.
    if (auto key = KeyFromRegistry())
        return key;
    return KeyFromFile();
}

void SecuredLogon(HANDLE handle, uint8_t station, const char* password, const char* accessCodeText,
                  PellinQuorixInfo* record, DWORD flags, std::chrono::milliseconds pendingLimit)
{
    // The record size is checked first, so a bad record fails before the key is looked up or
    // anything is sent.
    uint32_t size = CheckedLongRecordSize(record);
    std::optional<CSecuredKey> key = SecuredLogonKey();
    if (!key) {
        WriteDiagnosticLog(1, "Secured logon: no key configured (registry value %s or the file named by %s)",
                           kSecuredKeyValueName, kSecuredKeyFileVariable);
        throw CError(PELLIN_ERR_ACCESS_DENIED);
    }

    tags::CRequestFrame challengeRequest = BuildChallengeRequest(station);
    uint32_t challenge =
        DecodeChallenge(ExchangeLogonFrame(handle, challengeRequest, flags, kProcessRetries));
    // A challenge of 0 is taken as a refusal and is never used to derive the key.
    if (challenge == 0)
        Refused("no challenge");

    CUnitPassword unitPassword = CUnitPassword::FromUtf8(password, kSecuredPasswordChars);
    // A null access code is treated as empty text.
    std::string_view accessText = accessCodeText ? accessCodeText : "";
    std::array<uint8_t, kAesBlock> encrypted{};
    // A cipher failure is reported as a negotiation failure, with only the challenge exchanged so
    // far.
    if (!EncryptAccessCode(key->Bytes(), challenge, accessText, encrypted))
        throw CError(PELLIN_ERR_NEGOTIATION_FAILED);
    // The credentials are written to the shared data before the logon request is sent.
    KeepSecuredCredentials(unitPassword, accessText);

    WriteDiagnosticLog(2, "Secured logon: station %d", station);
    tags::CRequestFrame request = BuildSecuredLogonRequest(station, unitPassword, encrypted);
    // The request already holds its own copy of the block, so the local block is wiped at once.
    explicit_bzero(encrypted.data(), encrypted.size());
    tags::CReplyFrame reply;
    // The request carries the password, so it is wiped whether the exchange returns or throws; the
    // exception passes on unchanged.
    try {
        reply = ExchangeLogonFrame(handle, request, flags, kProcessRetries);
    } catch (...) {
        WipeFrame(request);
        throw;
    }
    WipeFrame(request);

    uint8_t status = DecodeSecuredStatus(reply);
    // Accepted falls through to the fill. Pending polls until accepted. Any other status sets the
    // access level to 0 before throwing, the only write to the record here before FillLongRecord.
    if (status == kSecuredPending) {
        WaitWhilePending(handle, station, flags, pendingLimit);
    } else if (status != kSecuredAccepted) {
        record->accessLevel = 0;
        Refused("the unit's answer");
    }

    // Once accepted, an information logon with an empty password and access code 0 reads the
    // device information. The long form is asked for only when the record has the long size.
    CLogonOutcome outcome = RunLogon(MakeCall(handle, station, CUnitPassword(), 0, PELLIN_LOGON_INFO, flags),
                                     size == kLongRecordSize);
    FillLongRecord(outcome.reply.info, record, size);
}

} // namespace logon

extern "C" {

PELLIN_API int PellinLogonAuto(PellinHandle handle, uint8_t station, const char* password,
                               const char* accessCodeText, uint32_t mode, PellinQuorixInfo* record,
                               uint32_t flags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        uint32_t size = CheckedLongRecordSize(record);
        CheckMode(mode);
        // The probe needs a line: a reply already held cannot be probed.
        if (IsHeldReply(mode))
            throw CError(PELLIN_ERR_INVALID_ARGUMENT);
        // The access code is hexadecimal text: "1A2F" gives 0x1A2F, and text with no hex digits
        // gives 0. "-1" and "10000" (0x10000) are refused here, before the probe, whichever path
        // follows.
        long accessCode = accessCodeText ? std::strtol(accessCodeText, nullptr, 16) : 0;
        if (accessCode < 0 || accessCode > 0xFFFF)
            throw CError(PELLIN_ERR_INVALID_ARGUMENT);

        // The unit's own answer decides; the shared flag may be another process's news.
        CLogonOutcome probe =
            RunLogon(MakeCall(handle, station, CUnitPassword(), 0, PELLIN_LOGON_INFO, flags), true);
        // The probe is an information logon with no credentials. Only a version-2 reply that
        // announces the secured logon leads to SecuredLogon, which takes the access code as text
        // and does not use mode.
        if (probe.reply.format == LogonFormat::Version2 && probe.reply.securedAnnounced) {
            SecuredLogon(handle, station, password, accessCodeText, record, flags);
            return TRUE;
        }
        // Otherwise the plain logon sends the password cut to 8 characters and the parsed access
        // code, in the caller's mode.
        CLogonOutcome outcome =
            RunLogon(MakeCall(handle, station, CUnitPassword::FromUtf8(password, kLogonPasswordChars),
                              static_cast<uint16_t>(accessCode), mode, flags),
                     size == kLongRecordSize);
        // When the outcome holds only the station, only record->station is written, and the rest
        // of the record is left as passed.
        if (outcome.stationOnly)
            record->station = outcome.reply.info.station;
        else
            FillLongRecord(outcome.reply.info, record, size);
        return TRUE;
    });
}

} // extern "C"
