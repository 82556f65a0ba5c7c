// The logon (0x1F) in the reply format of the unit's family, and the secured logon (0x44):
// a challenge, an answer with the access code under AES-128, and polls while it is pending.
#include "handlers.h"

#include <algorithm>
#include <cstring>
#include <random>

namespace unitsim {

namespace {

// The logon and secured logon function codes, and the exception a refused plain logon fails with.
constexpr uint8_t LogonFunction = 0x1F;
constexpr uint8_t SecuredFunction = 0x44;
constexpr uint8_t AccessDenied = 0x84;

// Password (8), access code as four hex digits, mode.
constexpr size_t LogonRequestData = 8 + 4 + 1;

namespace secured {
// Sub-codes of the secured logon, then the statuses of its replies.
constexpr uint8_t Answer = 0x01;
constexpr uint8_t Poll = 0x02;
constexpr uint8_t Challenge = 0x03;
constexpr uint8_t Refused = 0;
constexpr uint8_t Accepted = 1;
constexpr uint8_t Pending = 2;
// The answer's length byte must hold exactly this value.
constexpr size_t CipherField = 50;
// Sub-function, password, length byte, the cipher field.
constexpr size_t AnswerData = 1 + SecuredPasswordSize + 1 + CipherField;
} // namespace secured

// The reply's bytes from the station byte on, as the reply tables count them; the byte count
// is filled in at the end.
class CReplyImage
{
public:
    // The image starts zero-filled; Byte goes through `at`, so a field written past the image's
    // size throws std::out_of_range.
    explicit CReplyImage(size_t size) : m_bytes(size, 0) {}
    void Byte(size_t at, uint8_t value) { m_bytes.at(at) = value; }
    // Hi16 writes 0x1234 as 12 34, Lo16 writes it as 34 12; the reply tables mix both orders.
    void Hi16(size_t at, uint16_t value)
    {
        Byte(at, static_cast<uint8_t>(value >> 8));
        Byte(at + 1, static_cast<uint8_t>(value));
    }
    void Lo16(size_t at, uint16_t value)
    {
        Byte(at, static_cast<uint8_t>(value));
        Byte(at + 1, static_cast<uint8_t>(value >> 8));
    }
    void Lo32(size_t at, uint32_t value)
    {
        for (size_t i = 0; i < 4; ++i)
            Byte(at + i, static_cast<uint8_t>(value >> (8 * i)));
    }
    // A text field of `width` bytes, cut or padded with spaces.
    void Text(size_t at, const std::string& text, size_t width)
    {
        for (size_t i = 0; i < width; ++i)
            Byte(at + i, i < text.size() ? static_cast<uint8_t>(text[i]) : ' ');
    }
    template <size_t N> void Bytes(size_t at, const std::array<uint8_t, N>& bytes)
    {
        for (size_t i = 0; i < N; ++i)
            Byte(at + i, bytes[i]);
    }
    // The data after the function code: byte count and bytes 3 on.
    void Into(CAnswer& answer) const
    {
        // The first three image bytes are not sent; Into appends to what the answer already holds:
        // a 100-byte image gives count 97 and the 97 bytes from byte 3 on.
        answer.data.push_back(static_cast<uint8_t>(m_bytes.size() - 3));
        answer.data.insert(answer.data.end(), m_bytes.begin() + 3, m_bytes.end());
    }

private:
    std::vector<uint8_t> m_bytes;
};

void ReplyV2(const CDeviceInfo& d, uint8_t level, uint32_t time, CAnswer& answer)
{
    CReplyImage r(100);
    r.Byte(3, d.state);
    // The level's low six bits with 0x40 always set and 0x80 for a secured unit: level 5 on a
    // secured unit gives 0xC5.
    r.Byte(4, static_cast<uint8_t>((level & 0x3F) | 0x40 | (d.secured ? 0x80 : 0)));
    // Reply format number 2.
    r.Byte(5, 2);
    r.Hi16(6, d.type);
    r.Text(8, d.product, 12);
    r.Bytes(20, d.versionText);
    r.Hi16(26, d.word68);
    r.Lo16(28, d.word70);
    r.Hi16(30, d.version);
    r.Lo16(32, d.options);
    r.Lo16(34, d.hardware);
    r.Lo16(36, d.word72);
    r.Lo16(38, d.portCaps);
    r.Text(40, d.name, 12);
    r.Lo32(52, time);
    r.Text(56, d.second, 12);
    r.Lo16(68, d.word60);
    r.Lo16(70, d.word76);
    r.Bytes(72, d.bytes78);
    r.Lo32(76, d.value88);
    r.Lo32(80, d.value92);
    r.Lo32(84, d.value96);
    r.Byte(88, d.byte100);
    r.Byte(89, d.byte101);
    r.Lo32(90, d.value104);
    r.Lo16(94, d.word108);
    r.Lo16(96, d.word110);
    r.Lo16(98, d.word112);
    r.Into(answer);
}

void ReplyV1(const CDeviceInfo& d, uint8_t level, uint32_t time, CAnswer& answer)
{
    // A 64-byte image in format 1: no secured bit, and only the hardware word's low byte.
    CReplyImage r(64);
    r.Byte(3, d.state);
    r.Byte(4, static_cast<uint8_t>((level & 0x3F) | 0x40));
    r.Byte(5, 1);
    r.Hi16(6, d.type);
    r.Text(8, d.product, 12);
    r.Bytes(20, d.versionText);
    r.Hi16(26, d.version);
    r.Hi16(28, d.options);
    r.Byte(30, static_cast<uint8_t>(d.hardware));
    r.Text(34, d.name, 12);
    r.Lo32(46, time);
    r.Text(50, d.second, 12);
    r.Hi16(62, d.word60);
    r.Into(answer);
}

void ReplyOld(const CDeviceInfo& d, uint8_t level, const CClockFields& clock, CAnswer& answer)
{
    // Built whole, then cut to the unit's length: older units sent fewer of the last fields.
    CReplyImage r(MaxOldReply);
    // The old reply has no 0x40 bit and no format byte; the level's low six bits only.
    r.Byte(3, d.state);
    r.Byte(4, static_cast<uint8_t>(level & 0x3F));
    r.Hi16(5, static_cast<uint16_t>(d.word76 / 4));
    r.Text(51, d.name, 8);
    r.Lo16(67, d.version);
    // The clock goes out as six single bytes, the year as two digits: 2024 gives 24.
    r.Byte(77, static_cast<uint8_t>(clock.year % 100));
    r.Byte(78, static_cast<uint8_t>(clock.month));
    r.Byte(79, static_cast<uint8_t>(clock.day));
    r.Byte(80, static_cast<uint8_t>(clock.hour));
    r.Byte(81, static_cast<uint8_t>(clock.minute));
    r.Byte(82, static_cast<uint8_t>(clock.second));
    r.Text(83, d.second, 8);
    r.Hi16(99, d.options);
    r.Byte(101, d.portByte);
    r.Hi16(104, d.hardware);
    r.Byte(106, d.config);
    r.Lo32(107, d.value88);
    r.Lo32(111, d.value92);
    r.Lo32(115, d.value96);
    r.Lo32(119, d.value104);
    CAnswer whole;
    r.Into(whole);
    // The unit's length is clamped to the old reply's bounds. `whole` holds the count byte and
    // image bytes 3 on, so length 80 keeps 78 bytes, the count and image bytes 3 to 79, and the
    // count becomes 77.
    size_t length = std::clamp(d.oldLength, MinOldReply, MaxOldReply);
    answer.data.assign(whole.data.begin(), whole.data.begin() + static_cast<std::ptrdiff_t>(length - 2));
    answer.data[0] = static_cast<uint8_t>(length - 3);
}

// Four hex digits, upper case as logons send them.
bool ParseAccessCode(const uint8_t* digits, uint16_t& code)
{
    // Digits must be 0-9 or A-F: "00A1" gives 0x00A1, while "00a1" fails.
    code = 0;
    for (size_t i = 0; i < 4; ++i) {
        uint8_t c = digits[i];
        int v = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (v < 0)
            return false;
        code = static_cast<uint16_t>(code << 4 | v);
    }
    return true;
}

// The level an information logon reports: what a secured logon granted, else the user without
// a password, else none.
uint8_t InformationLevel(const CUnitModel& model)
{
    if (model.secured.granted)
        return *model.secured.granted;
    // Looks up the user with an empty password and access code 0.
    const CUser* user = FindUser(model.users, "", LogonPasswordSize, 0);
    return user ? user->level : 0;
}

Claim Logon(const CRequest& request, CUnitModel& model, CAnswer& answer)
{
    if (!model.device)
        return Claim::NotMine;
    // Data: 8 password bytes, 4 access code digits, and a mode byte at [12] that must be 0, 1 or
    // 2.
    if (request.size != LogonRequestData || request.data[12] > 2) {
        answer.Fail(exception::IllegalValue);
        return Claim::Answered;
    }
    const char* field = reinterpret_cast<const char*>(request.data);
    // The password ends at its first NUL, or fills the whole field.
    std::string password(field, strnlen(field, LogonPasswordSize));
    const uint8_t* digits = request.data + LogonPasswordSize;
    // Four zero bytes mean no access code at all; the code stays 0.
    bool raw = std::all_of(digits, digits + 4, [](uint8_t b) { return b == 0; });
    uint16_t code = 0;
    if (!raw && !ParseAccessCode(digits, code)) {
        answer.Fail(exception::IllegalValue);
        return Claim::Answered;
    }
    uint8_t level;
    // No password and no code is an information logon: nothing is checked and the level comes from
    // InformationLevel.
    if (password.empty() && code == 0) {
        level = InformationLevel(model);
    } else {
        // On a secured unit a plain logon with credentials finds no user and is denied, so those
        // credentials count only through 0x44.
        const CUser* user =
            model.device->secured ? nullptr : FindUser(model.users, password, LogonPasswordSize, code);
        if (!user) {
            answer.Fail(AccessDenied);
            return Claim::Answered;
        }
        level = user->level;
    }
    const CDeviceInfo& device = *model.device;
    // Chooses whether the unit's clock counts local time or UTC; HostTime and the old reply's
    // fields follow it.
    bool local = model.LocalClock();
    switch (device.reply) {
    case LogonReply::V2:
        ReplyV2(device, level, static_cast<uint32_t>(model.clock.HostTime(local)), answer);
        break;
    case LogonReply::V1:
        ReplyV1(device, level, static_cast<uint32_t>(model.clock.HostTime(local)), answer);
        break;
    case LogonReply::Old:
        // The unit shows its own fields; a unit counting UTC shows them as the host's local time.
        ReplyOld(device, level,
                 local ? model.clock.Fields(true)
                       : SecondsToFields(HostToLocalSeconds(model.clock.HostTime(false))),
                 answer);
        break;
    }
    return Claim::Answered;
}

CRequestLength SecuredLength(const uint8_t* frame, size_t size, const CUnitModel&)
{
    if (size < 3)
        return NeedMore();
    switch (frame[2]) {
    case secured::Answer:
        // The answer frame's length is fixed by its data size; poll and challenge carry only the
        // sub-code.
        return KnownLength(2 + secured::AnswerData + 2);
    case secured::Poll:
    case secured::Challenge:
        return KnownLength(5);
    default:
        return NotMine();
    }
}

uint32_t NewChallenge(const CSecuredLogon& s)
{
    // A fixed challenge makes runs repeatable; otherwise the value is random from 1 up, so it is
    // never 0.
    if (s.fixedChallenge)
        return *s.fixedChallenge;
    thread_local std::random_device device;
    std::uniform_int_distribution<uint32_t> pick(1, 0xFFFFFFFF);
    return pick(device);
}

// The access code of the secured answer: hex text, NUL-padded, 1 to 8 digits.
bool ParseCodeText(const uint8_t* block, uint32_t& code)
{
    // The 16-byte block holds 1 to 8 hex digits, either case, then zeros only: "1A2B" and twelve
    // zero bytes gives 0x1A2B; nine digits, or a nonzero byte after the text, fail.
    size_t length = strnlen(reinterpret_cast<const char*>(block), 16);
    if (length == 0 || length > 8 ||
        std::any_of(block + length, block + 16, [](uint8_t b) { return b != 0; }))
        return false;
    code = 0;
    for (size_t i = 0; i < length; ++i) {
        int v = block[i] >= '0' && block[i] <= '9'   ? block[i] - '0'
                : block[i] >= 'A' && block[i] <= 'F' ? block[i] - 'A' + 10
                : block[i] >= 'a' && block[i] <= 'f' ? block[i] - 'a' + 10
                                                     : -1;
        if (v < 0)
            return false;
        code = code << 4 | static_cast<uint32_t>(v);
    }
    return true;
}

// Accepted or refused, and the level that goes with an acceptance.
uint8_t JudgeAnswer(const CRequest& request, const CUnitModel& model, uint8_t& level)
{
    // Data: [0] sub-code, the password field, the length byte, then the cipher field, decrypted
    // with the model's key and the current challenge.
    const char* field = reinterpret_cast<const char*>(request.data + 1);
    std::string password(field, strnlen(field, SecuredPasswordSize));
    uint8_t block[16];
    uint32_t code = 0;
    // Any failure of decryption, text or range refuses; the code must fit the 16 bits of a user's
    // access code.
    if (!DecryptSecuredBlock(*model.secured.key, model.secured.challenge,
                             request.data + 2 + SecuredPasswordSize, block) ||
        !ParseCodeText(block, code) || code > 0xFFFF)
        return secured::Refused;
    // The field has room for the whole password: no cut here.
    const CUser* user = FindUser(model.users, password, SecuredPasswordSize, static_cast<uint16_t>(code));
    if (!user)
        return secured::Refused;
    // `level` is set only on acceptance; on refusal the caller's value stands.
    level = user->level;
    return secured::Accepted;
}

void SecuredReply(uint8_t sub, uint8_t status, CAnswer& answer)
{
    // Byte count 2, then sub-code and status.
    answer.data = {2, sub, status};
}

Claim SecuredLogon(const CRequest& request, CUnitModel& model, CAnswer& answer)
{
    // The secured logon exists only for models with a device and a key; others get NotMine.
    if (!model.device || !model.secured.key || request.size < 1)
        return Claim::NotMine;
    CSecuredLogon& s = model.secured;
    switch (request.data[0]) {
    case secured::Challenge: {
        if (request.size != 1)
            break;
        // A new challenge clears any pending verdict and any grant, so an earlier secured logon no
        // longer counts.
        s.challenge = NewChallenge(s);
        s.challengeOpen = true;
        s.pending = false;
        s.granted.reset();
        answer.data = {5, secured::Challenge};
        answer.Le32(s.challenge);
        return Claim::Answered;
    }
    case secured::Answer: {
        if (request.size != secured::AnswerData ||
            request.data[1 + SecuredPasswordSize] != secured::CipherField)
            break;
        if (!s.challengeOpen) {
            SecuredReply(secured::Answer, secured::Refused, answer);
            return Claim::Answered;
        }
        // One answer per challenge: a replayed answer meets a closed challenge.
        s.challengeOpen = false;
        uint8_t level = 0;
        uint8_t status = JudgeAnswer(request, model, level);
        // With pending set the verdict is held back. With pendingPolls 2, the answer and the first
        // two polls say Pending and the third poll gives the verdict; pendingForever never gives
        // it.
        if (s.pendingForever || s.pendingPolls > 0) {
            s.pending = true;
            s.pendingLeft = s.pendingPolls;
            s.pendingStatus = status;
            s.pendingLevel = level;
            status = secured::Pending;
        } else if (status == secured::Accepted) {
            s.granted = level;
        }
        SecuredReply(secured::Answer, status, answer);
        return Claim::Answered;
    }
    case secured::Poll: {
        if (request.size != 1)
            break;
        // A poll with nothing pending is refused.
        uint8_t status = secured::Refused;
        if (s.pending && (s.pendingForever || s.pendingLeft > 0)) {
            if (!s.pendingForever)
                --s.pendingLeft;
            status = secured::Pending;
        } else if (s.pending) {
            s.pending = false;
            // The grant takes effect only when the held verdict is handed out.
            status = s.pendingStatus;
            if (status == secured::Accepted)
                s.granted = s.pendingLevel;
        }
        SecuredReply(secured::Poll, status, answer);
        return Claim::Answered;
    }
    default:
        answer.Fail(exception::IllegalFunction);
        return Claim::Answered;
    }
    // Reached when a known sub-code has the wrong size or cipher length byte.
    answer.Fail(exception::IllegalValue);
    return Claim::Answered;
}

CRequestLength LogonLength(const uint8_t*, size_t, const CUnitModel&)
{
    // The logon request has one fixed data size, so its frame length is fixed.
    return KnownLength(2 + LogonRequestData + 2);
}

} // namespace

void RegisterLogon(CHandlerTable& table)
{
    table.Register(LogonFunction, LogonLength, Logon);
    // Function 0x1F gets the plain logon, 0x44 the secured one.
    table.Register(SecuredFunction, SecuredLength, SecuredLogon);
}

} // namespace unitsim
