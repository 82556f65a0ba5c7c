#include "base64.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kPad = 64;

// The decoding value of a character: 0-63, kPad for "=", -1 outside the alphabet.
int DecodeValue(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    if (c == '=')
        return kPad;
    return -1;
}

} // namespace

CString Base64Encode(const BYTE* data, int count)
{
    std::string text;
    if (!data || count <= 0)
        return CString();
    text.reserve(4 * (size_t(count) / 3) + 5);
    int i = 0;
    for (; i + 2 < count; i += 3) {
        BYTE b0 = data[i], b1 = data[i + 1], b2 = data[i + 2];
        text += kAlphabet[b0 >> 2];
        text += kAlphabet[((b0 << 4) & 0x3F) | (b1 >> 4)];
        text += kAlphabet[((b1 << 2) & 0x3F) | (b2 >> 6)];
        text += kAlphabet[b2 & 0x3F];
    }
    if (count - i == 1) {
        BYTE b0 = data[i];
        text += kAlphabet[b0 >> 2];
        text += kAlphabet[(b0 & 3) << 4];
        text += "==";
    } else if (count - i == 2) {
        BYTE b0 = data[i], b1 = data[i + 1];
        text += kAlphabet[b0 >> 2];
        text += kAlphabet[((b0 << 4) & 0x3F) | (b1 >> 4)];
        text += kAlphabet[(b1 << 2) & 0x3F];
        text += '=';
    }
    return CString(std::move(text));
}

BOOL IsBase64Char(char c)
{
    return DecodeValue(c) >= 0;
}

namespace {

BOOL DecodeInto(LPCSTR text, std::vector<BYTE>& bytes)
{
    bytes.clear();
    if (!text)
        return TRUE;
    size_t length = strlen(text);
    bytes.reserve(length / 4 * 3);
    // Padding ends the text: it may only fill the third and fourth place, or the fourth alone,
    // of the last complete group. Anywhere else it would silently shorten a group in the middle
    // of the data and shift every byte after it.
    size_t complete = length / 4 * 4;
    for (size_t g = 0; g < complete; g += 4) {
        int q[4];
        for (int k = 0; k < 4; ++k) {
            q[k] = DecodeValue(text[g + k]);
            if (q[k] < 0) {
                bytes.clear();
                return FALSE;
            }
        }
        bool last = g + 4 == complete && complete == length;
        bool padOk = q[0] != kPad && q[1] != kPad && (q[2] != kPad || q[3] == kPad) &&
                     (last || (q[2] != kPad && q[3] != kPad));
        if (!padOk) {
            bytes.clear();
            return FALSE;
        }
        bytes.push_back(BYTE((q[0] << 2) | ((q[1] >> 4) & 3)));
        if (q[2] == kPad)
            continue;
        bytes.push_back(BYTE((q[1] << 4) | ((q[2] >> 2) & 0xF)));
        if (q[3] == kPad)
            continue;
        bytes.push_back(BYTE((q[2] << 6) | q[3]));
    }
    // The incomplete last group is dropped, but its characters must still be Base64 characters,
    // and padding cannot stand in it.
    for (size_t i = complete; i < length; ++i) {
        int v = DecodeValue(text[i]);
        if (v < 0 || v == kPad) {
            bytes.clear();
            return FALSE;
        }
    }
    return TRUE;
}

} // namespace

BOOL Base64Decode(LPCSTR text, CByteArray& bytes)
{
    std::vector<BYTE> decoded;
    BOOL ok = DecodeInto(text, decoded);
    bytes.SetSize(INT_PTR(decoded.size()));
    if (!decoded.empty())
        memcpy(bytes.GetData(), decoded.data(), decoded.size());
    return ok;
}
