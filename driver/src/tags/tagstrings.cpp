// Exports of the unit's strings: string variables (plain and OS-C) and lists of choices.
#include "base/textconv.h"
#include "commerror.h"
#include "tagexchange.h"
#include "tagframes.h"

#include <algorithm>
#include <cstring>

using namespace tags;

namespace {

// A string variable as UTF-8 of at most maxBytes bytes.
std::string ReadString(bool osc, HANDLE handle, uint8_t station, uint16_t address, size_t maxBytes,
                       uint32_t flags)
{
    // The osc flag picks which request form BuildStringReadRequest builds; the rest of the read is
    // the same for both forms.
    CRequestFrame frame = BuildStringReadRequest(osc, station, address);
    // Any nonzero flags value becomes true for the exchange; the individual bits are not looked at
    // here.
    CReplyFrame reply = ExchangeTagFrame(handle, frame, flags != 0);
    // The decoded text must fit in maxBytes, because the callers size their copies from that
    // limit.
    return DecodeStringReply(reply, maxBytes);
}

int ReadStringA(bool osc, HANDLE handle, uint8_t station, uint16_t address, char* buffer,
                uint32_t bufferLength, uint32_t flags)
{
    // The lambda runs under PellinGuarded, with FALSE as the result the export hands back in its
    // place.
    return PellinGuarded(FALSE, [&]() -> int {
        // A length of 0 is refused here, before bufferLength - 1 is taken; in 32 bits that would
        // wrap round to 4294967295.
        if (!buffer || bufferLength == 0)
            RefuseArgument();
        // One byte is kept back for the terminator. For example, bufferLength 16 allows at most 15
        // text bytes, and the NUL goes at index 15.
        std::string text = ReadString(osc, handle, station, address, bufferLength - 1, flags);
        memcpy(buffer, text.data(), text.size());
        buffer[text.size()] = '\0';
        return TRUE;
    });
}

int ReadStringW(bool osc, HANDLE handle, uint8_t station, uint16_t address, char16_t* buffer,
                uint32_t bufferLength, uint32_t flags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        if (!buffer || bufferLength == 0)
            RefuseArgument();
        // A string variable holds at most 255 of the unit's bytes; none grows beyond 3 in UTF-8.
        std::u16string text = Utf8ToUtf16(ReadString(osc, handle, station, address, 3 * 255, flags));
        // The text is clipped to bufferLength - 1 UTF-16 units so the terminator always fits.
        size_t length = std::min<size_t>(text.size(), bufferLength - 1);
        // This applies only when clipping actually cut the text. If the unit just before the cut
        // is a high surrogate, its low half was left out, so the high half is dropped too. For
        // example, bufferLength 4 gives length 3; if text[2] is a high surrogate, length becomes 2
        // and two units plus the NUL are written.
        if (length > 0 && length < text.size() && text[length - 1] >= 0xD800 && text[length - 1] <= 0xDBFF)
            --length; // never half a surrogate pair
        std::copy_n(text.begin(), length, buffer);
        buffer[length] = u'\0';
        return TRUE;
    });
}

void WriteStringA(HANDLE handle, uint8_t station, uint16_t address, const char* text, uint32_t flags)
{
    if (!text)
        RefuseArgument();
    // The text is passed on as given; nothing here converts or shortens it.
    CRequestFrame frame = BuildStringWriteRequest(station, address, text);
    // PELLIN_WRITE_ONCE only chooses a single attempt over the process retries. All other bits
    // together become the boolean. For example, flags equal to PELLIN_WRITE_ONCE alone gives false
    // and kSingleAttempt.
    ExchangeTagFrame(handle, frame, (flags & ~PELLIN_WRITE_ONCE) != 0,
                     flags & PELLIN_WRITE_ONCE ? kSingleAttempt : kProcessRetries);
}

void WriteStringOscA(HANDLE handle, uint8_t station, uint16_t address, const char* text, uint32_t flags)
{
    if (!text)
        RefuseArgument();
    // The OS-C form goes out as 32-bit words, sent as an ordinary word write whose count is the
    // number of packed words.
    std::vector<int32_t> words = PackOscString(text);
    CRequestFrame frame = BuildWriteRequest(false, station, PELLIN_UNIT_WORD, address,
                                            static_cast<int32_t>(words.size()), words.data());
    ExchangeTagFrame(handle, frame, (flags & ~PELLIN_WRITE_ONCE) != 0,
                     flags & PELLIN_WRITE_ONCE ? kSingleAttempt : kProcessRetries);
}

std::string WideArgument(const char16_t* text)
{
    if (!text)
        RefuseArgument();
    // The callers use c_str() of this temporary. That pointer stays valid until the end of the
    // full expression, which covers the whole write call.
    return Utf16ToUtf8(text);
}

} // namespace

extern "C" {

PELLIN_API int PellinReadStringAbsoluteA(PellinHandle handle, uint8_t station, uint16_t address, char* buffer,
                                         uint32_t bufferLength, uint32_t flags)
{
    // The read helpers already run under PellinGuarded, so the read exports call them directly.
    // The write exports wrap their helpers themselves.
    return ReadStringA(false, handle, station, address, buffer, bufferLength, flags);
}

PELLIN_API int PellinReadStringAbsoluteW(PellinHandle handle, uint8_t station, uint16_t address,
                                         char16_t* buffer, uint32_t bufferLength, uint32_t flags)
{
    return ReadStringW(false, handle, station, address, buffer, bufferLength, flags);
}

PELLIN_API int PellinReadStringAbsoluteOSCA(PellinHandle handle, uint8_t station, uint16_t address,
                                            char* buffer, uint32_t bufferLength, uint32_t flags)
{
    return ReadStringA(true, handle, station, address, buffer, bufferLength, flags);
}

PELLIN_API int PellinReadStringAbsoluteOSCW(PellinHandle handle, uint8_t station, uint16_t address,
                                            char16_t* buffer, uint32_t bufferLength, uint32_t flags)
{
    return ReadStringW(true, handle, station, address, buffer, bufferLength, flags);
}

PELLIN_API int PellinWriteStringAbsoluteA(PellinHandle handle, uint8_t station, uint16_t address,
                                          const char* text, uint32_t flags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        WriteStringA(handle, station, address, text, flags);
        return TRUE;
    });
}

PELLIN_API int PellinWriteStringAbsoluteW(PellinHandle handle, uint8_t station, uint16_t address,
                                          const char16_t* text, uint32_t flags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        // The wide text is converted to UTF-8 first and then takes the same path as the narrow
        // export.
        WriteStringA(handle, station, address, WideArgument(text).c_str(), flags);
        return TRUE;
    });
}

PELLIN_API int PellinWriteStringAbsoluteOSCA(PellinHandle handle, uint8_t station, uint16_t address,
                                             const char* text, uint32_t flags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        WriteStringOscA(handle, station, address, text, flags);
        return TRUE;
    });
}

PELLIN_API int PellinWriteStringAbsoluteOSCW(PellinHandle handle, uint8_t station, uint16_t address,
                                             const char16_t* text, uint32_t flags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        WriteStringOscA(handle, station, address, WideArgument(text).c_str(), flags);
        return TRUE;
    });
}

PELLIN_API int PellinGetListOfChoicesA(PellinHandle handle, uint8_t station, uint16_t address, uint8_t* first,
                                       int32_t* count, int32_t* itemWidth, char** items, uint32_t flags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        // All four outputs are checked before anything is sent.
        if (!first || !count || !itemWidth || !items)
            RefuseArgument();
        // Items from every page are gathered here. The caller's outputs are set only once a page
        // reports that nothing more follows.
        std::vector<std::string> all;
        size_t widest = 0;
        // A unit that always says "more follows" must not keep us here.
        for (int page = 0; page < kMaxChoicePages; ++page) {
            // Pages are asked for from 255 downwards: page 0 requests 255, page 1 requests 254,
            // and so on.
            CRequestFrame frame = BuildChoiceRequest(station, address, static_cast<uint16_t>(255 - page));
            CReplyFrame reply = ExchangeTagFrame(handle, frame, flags != 0);
            std::span<const uint8_t> data = reply.CountedData();
            // *first is overwritten by each non-empty page, so the last non-empty page decides it.
            // It can already have changed when the call later ends in FALSE.
            if (!data.empty())
                *first = data[0];
            CChoicePage choices = ParseChoicePage(data);
            // The layout width is the widest item over all pages, not just over the last one.
            widest = std::max(widest, choices.width);
            all.insert(all.end(), std::make_move_iterator(choices.items.begin()),
                       std::make_move_iterator(choices.items.end()));
            if (!choices.more) {
                // Layout runs over everything gathered. The block's count, width and items pointer
                // are handed to the caller unchanged.
                CChoiceBlock block = LayOutChoices(all, widest);
                *count = block.count;
                *itemWidth = block.width;
                *items = block.items;
                return TRUE;
            }
        }
        // This is reached only when kMaxChoicePages pages all said more follows; none of the
        // gathered items are handed out.
        throw CNonRecoverableError(PELLIN_ERR_REQUEST_NOT_COMPLETED);
    });
}

} // extern "C"
