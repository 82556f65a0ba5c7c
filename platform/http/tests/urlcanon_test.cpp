// Canonical URLs as a browser takes a link, and the Win32 call's buffer protocol.
#include "http/urlcanon.h"

#include "archive/internetexception.h"
#include "base/lasterror.h"
#include "base/winerror.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(UrlCanon, BrowserModeTable)
{
    struct CCase
    {
        const char* url;
        const char* canonical;
    };
    const CCase cases[] = {
        {"http://10.0.0.7/forms/a.htm", "http://10.0.0.7/forms/a.htm"},
        {"HTTP://Unit/x", "http://Unit/x"},
        {"http://10.0.0.7/forms/./sub/../b c.htm", "http://10.0.0.7/forms/b%20c.htm"},
        {"http://u/a/b/..", "http://u/a/"},
        {"http://u/a/.", "http://u/a/"},
        {"http://u/../../etc/passwd", "http://u/etc/passwd"},
        {"http://u/%2e%2E/x", "http://u/x"},
        {"http://u/a\\b<c>\"d", "http://u/a%5Cb%3Cc%3E%22d"},
        {"http://u/caf\xC3\xA9", "http://u/caf%C3%A9"},
        {"http://u/100%/x%41", "http://u/100%25/x%41"},
        {"http://u/p/../q?a=1&b=../c d#frag/../x", "http://u/q?a=1&b=../c%20d#frag/../x"},
        {"http://u?x", "http://u?x"},
        {"https://u:8080/a/", "https://u:8080/a/"},
        {"file:///home/op/forms/../a.dfn", "file:///home/op/a.dfn"},
        {"forms/../b.htm", "b.htm"},
        {"../forms/b.htm", "../forms/b.htm"},
        {"a/../../b", "../b"},
        {"/forms/../b.htm", "/b.htm"},
        {"line\nbreak", "line%0Abreak"},
        {"javascript:alert(1)", "javascript:alert(1)"},
        // A first segment with a colon stays relative, not a scheme.
        {"./a:b", "./a:b"},
        {"x/../javascript:alert(1)", "./javascript:alert(1)"},
        {"a/b:c", "a/b:c"},
    };
    for (const CCase& c : cases) {
        std::string out;
        ASSERT_TRUE(CanonicalizeUrl(c.url, out)) << c.url;
        EXPECT_EQ(out, c.canonical) << c.url;
    }
    std::string out = "kept";
    EXPECT_FALSE(CanonicalizeUrl("", out));
    EXPECT_FALSE(CanonicalizeUrl("http:", out));
    // Dot segments that leave nothing to open.
    EXPECT_FALSE(CanonicalizeUrl("forms/..", out));
    EXPECT_FALSE(CanonicalizeUrl("a:b/../.", out));
    EXPECT_EQ(out, "kept");
}

TEST(UrlCanon, TheWin32CallAsksForItsSizeFirst)
{
    const char* url = "http://u/a/../b";
    DWORD length = 1;
    char one[1];
    EXPECT_FALSE(InternetCanonicalizeUrlA(url, one, &length, ICU_BROWSER_MODE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    ASSERT_EQ(length, sizeof("http://u/b"));
    std::string buffer(length, 'x');
    EXPECT_TRUE(InternetCanonicalizeUrlA(url, buffer.data(), &length, ICU_BROWSER_MODE));
    EXPECT_EQ(length, sizeof("http://u/b") - 1);
    EXPECT_STREQ(buffer.c_str(), "http://u/b");

    length = 100;
    EXPECT_FALSE(InternetCanonicalizeUrlA("", buffer.data(), &length, ICU_BROWSER_MODE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INTERNET_INVALID_URL));
    EXPECT_FALSE(InternetCanonicalizeUrlA(url, buffer.data(), nullptr, ICU_BROWSER_MODE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(InternetCanonicalizeUrlA(url, buffer.data(), &length, 0x1));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

} // namespace
