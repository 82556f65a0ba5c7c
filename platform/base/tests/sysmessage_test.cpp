#include "base/sysmessage.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The codes whose texts an error lookup must find, by number as callers report them.
constexpr DWORD kKnown[] = {
    0,     1,     2,     3,     5,     6,     8,     13,    14,    21,    31,    32,    50,
    87,    109,   112,   121,   122,   123,   170,   183,   258,   995,   996,   997,   1167,
    1168,  1460,  10004, 10009, 10013, 10014, 10022, 10024, 10035, 10036, 10037, 10038, 10039,
    10040, 10041, 10042, 10043, 10045, 10047, 10048, 10049, 10050, 10051, 10052, 10053, 10054,
    10055, 10056, 10057, 10058, 10060, 10061, 10064, 10065, 10093, 11001, 11002, 11003, 11004,
};

TEST(SystemMessage, EveryCodeAnErrorLookupMeetsHasAOneLineText)
{
    for (DWORD code : kKnown) {
        const char* text = SystemMessageText(code);
        ASSERT_NE(text, nullptr) << "code " << code;
        size_t n = std::strlen(text);
        ASSERT_GT(n, 0u) << "code " << code;
        EXPECT_EQ(std::strpbrk(text, "\r\n"), nullptr) << "code " << code;
    }
}

TEST(SystemMessage, CodesOutsideTheTableGiveNull)
{
    // Driver codes (0x10000000 and up) must fall through to the caller's own table.
    for (DWORD code : {4000u, 9999u, 10000u, 0x10000000u, 0x1000010Eu, 0x10000400u, 0x80004005u, 0xFFFFFFFFu})
        EXPECT_EQ(SystemMessageText(code), nullptr) << "code " << code;
}

} // namespace
