/*
 * Checks the Base64 encoder and decoder: known vectors in both directions, round trips over every
 * byte value, refusal of malformed text, silent dropping of a trailing partial group, and the
 * character classifier. BytesOf turns a decoded CByteArray into a std::string, so results compare
 * as byte strings, embedded zeros included.
 */
#include "base64.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string BytesOf(const CByteArray& array)
{
    return std::string(reinterpret_cast<const char*>(array.GetData()), size_t(array.GetSize()));
}

} // namespace

TEST(Base64, Vectors)
{
    struct Case
    {
        std::string bytes;
        const char* text;
    };
    const Case cases[] = {
        {"", ""},        {std::string(1, '\0'), "AA=="}, {"f", "Zg=="},         {"fo", "Zm8="},
        {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},           {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
        {"abc", "YWJj"}, {"\xFF\xFE\xFD", "//79"},       {"\xFB\xEF", "++8="},
    };
    for (const Case& c : cases) {
        // Each vector is encoded, then its text is decoded back; both directions must match.
        EXPECT_EQ(Base64Encode(reinterpret_cast<const BYTE*>(c.bytes.data()), int(c.bytes.size())), c.text);
        CByteArray decoded;
        EXPECT_TRUE(Base64Decode(c.text, decoded)) << c.text;
        EXPECT_EQ(BytesOf(decoded), c.bytes) << c.text;
    }
    // A null pointer or a negative length encodes to the empty text.
    EXPECT_EQ(Base64Encode(nullptr, 5), "");
    EXPECT_EQ(Base64Encode(reinterpret_cast<const BYTE*>("abc"), -1), "");
}

TEST(Base64, EveryByteRoundTrips)
{
    BYTE all[256];
    for (int i = 0; i < 256; ++i)
        all[i] = BYTE(i);
    for (int length : {254, 255, 256}) {
        CString text = Base64Encode(all, length);
        // Four characters per started group of three bytes: 254 and 255 bytes give 340 characters,
        // and 256 bytes give 344.
        EXPECT_EQ(text.GetLength(), (length + 2) / 3 * 4);
        CByteArray decoded;
        ASSERT_TRUE(Base64Decode(text, decoded));
        ASSERT_EQ(decoded.GetSize(), length);
        EXPECT_EQ(memcmp(decoded.GetData(), all, size_t(length)), 0);
    }
}

TEST(Base64, DecodeRefusesBadInput)
{
    const char* bad[] = {
        "Zm9v\nYmFy",
        "Zm9v YmFy",
        "Zm9v\r\n",
        "Zm9v!",
        "Zm9-",
        "Zm9_",
        // Padding only ends the last complete group, in its fourth or its third and fourth place.
        "=Zm9",
        "Z=m9",
        "Zm=v",
        "====",
        "Zg==Zm9v",
        "Zm8=Zm9v",
        "Zg==Z",
        "Zm9vY=",
        "Zm9vYm=",
    };
    for (const char* text : bad) {
        CByteArray decoded;
        // The output is pre-filled with one byte, so the size check shows a refused decode empties
        // it rather than leaving it as it was.
        decoded.Add(1);
        EXPECT_FALSE(Base64Decode(text, decoded)) << text;
        EXPECT_EQ(decoded.GetSize(), 0) << text;
    }
}

TEST(Base64, DecodeDropsAnIncompleteLastGroup)
{
    struct Case
    {
        const char* text;
        const char* bytes;
    };
    // A trailing group of fewer than four characters without padding is dropped: "Zm9vY" keeps
    // only "foo", and "Zg" yields nothing. The same "Z" after padding ("Zg==Z") is refused
    // outright.
    const Case cases[] = {{"Zm9vY", "foo"}, {"Zm9vYm", "foo"}, {"Zm9vYmF", "foo"}, {"Zg", ""}};
    for (const Case& c : cases) {
        CByteArray decoded;
        EXPECT_TRUE(Base64Decode(c.text, decoded)) << c.text;
        EXPECT_EQ(BytesOf(decoded), c.bytes) << c.text;
    }
}

TEST(Base64, IsBase64Char)
{
    for (int c = 0; c < 256; ++c) {
        // The classifier counts '=' as a Base64 character along with the 64 alphabet characters.
        bool expected = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '+' || c == '/' || c == '=';
        EXPECT_EQ(IsBase64Char(char(c)) != 0, expected) << c;
    }
}
