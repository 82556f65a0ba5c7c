// The URL parser and the query encoding, as tables.
#include "http/url.h"

#include <gtest/gtest.h>

namespace {

struct CUrlCase
{
    const char* url;
    BOOL ok;
    DWORD service;
    const char* server;
    const char* object;
    INTERNET_PORT port;
};

TEST(HttpUrlTest, ParsesServiceServerObjectAndPort)
{
    const CUrlCase cases[] = {
        {"http://192.168.1.20", TRUE, AFX_INET_SERVICE_HTTP, "192.168.1.20", "/", 80},
        {"http://192.168.1.20:8080", TRUE, AFX_INET_SERVICE_HTTP, "192.168.1.20", "/", 8080},
        {"HTTP://unit/system/getdefaultstation.bin?path=a", TRUE, AFX_INET_SERVICE_HTTP, "unit",
         "/system/getdefaultstation.bin?path=a", 80},
        {"https://unit.example:8443/x#frag", TRUE, AFX_INET_SERVICE_HTTPS, "unit.example", "/x#frag", 8443},
        {"https://unit", TRUE, AFX_INET_SERVICE_HTTPS, "unit", "/", 443},
        {"ftp://files/a.txt", TRUE, AFX_INET_SERVICE_FTP, "files", "/a.txt", 21},
        {"gopher://old", TRUE, AFX_INET_SERVICE_GOPHER, "old", "/", 70},
        {"http://user:secret@unit:81/p", TRUE, AFX_INET_SERVICE_HTTP, "unit", "/p", 81},
        {"http://[::1]:8080/p", TRUE, AFX_INET_SERVICE_HTTP, "::1", "/p", 8080},
        {"http://[::1]", TRUE, AFX_INET_SERVICE_HTTP, "::1", "/", 80},
        {"http://unit?x=1", TRUE, AFX_INET_SERVICE_HTTP, "unit", "/?x=1", 80},
        {"http://unit:65535", TRUE, AFX_INET_SERVICE_HTTP, "unit", "/", 65535},
        // Refused: the outputs are cleared.
        {"http://unit:65536", FALSE, AFX_INET_SERVICE_UNK, "", "", 0},
        {"http://unit:0", FALSE, AFX_INET_SERVICE_UNK, "", "", 0},
        {"http://unit:", FALSE, AFX_INET_SERVICE_UNK, "", "", 0},
        {"http://unit:8o", FALSE, AFX_INET_SERVICE_UNK, "", "", 0},
        {"http://:80/x", FALSE, AFX_INET_SERVICE_UNK, "", "", 0},
        {"http:///x", FALSE, AFX_INET_SERVICE_UNK, "", "", 0},
        {"http://::1/x", FALSE, AFX_INET_SERVICE_UNK, "", "", 0},
        {"http://[::1/x", FALSE, AFX_INET_SERVICE_UNK, "", "", 0},
        {"unit:80", FALSE, AFX_INET_SERVICE_UNK, "", "", 0},
        {"://unit", FALSE, AFX_INET_SERVICE_UNK, "", "", 0},
        {"file:///etc/passwd", FALSE, AFX_INET_SERVICE_UNK, "", "", 0},
        {"mailto://a@b", FALSE, AFX_INET_SERVICE_UNK, "", "", 0},
        {"http://unit/a b", FALSE, AFX_INET_SERVICE_UNK, "", "", 0},
        {"http://unit/a\r\nHost: other", FALSE, AFX_INET_SERVICE_UNK, "", "", 0},
        {"", FALSE, AFX_INET_SERVICE_UNK, "", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        DWORD service = 99;
        CString server = "old", object = "old";
        INTERNET_PORT port = 99;
        EXPECT_EQ(AfxParseURL(c.url, service, server, object, port), c.ok);
        EXPECT_EQ(service, c.service);
        EXPECT_EQ(server, c.server);
        EXPECT_EQ(object, c.object);
        EXPECT_EQ(port, c.port);
    }
    DWORD service = 0;
    CString server, object;
    INTERNET_PORT port = 0;
    EXPECT_FALSE(AfxParseURL(nullptr, service, server, object, port));
}

// A unit may read the query raw: a document path keeps its "/" and ":", and only what would
// end the value, start a fragment or an escape, or cannot stand in a URL is encoded.
TEST(HttpUrlTest, QueryValuesAreEncodedOnlyWhereTheyWouldChangeTheRequest)
{
    const std::pair<std::string, std::string> cases[] = {
        {"Station_1.north-2", "Station_1.north-2"},
        {"", ""},
        {"http://10.0.0.7:8080/forms/main.dfn", "http://10.0.0.7:8080/forms/main.dfn"},
        {"a=b?c@d!$'()*,~", "a=b?c@d!$'()*,~"},
        {"a b", "a%20b"},
        {"a&path=/etc#x", "a%26path=/etc%23x"},
        {"x;y", "x%3By"},
        {"plus+sign", "plus%2Bsign"},
        {"100%", "100%25"},
        {"\"<>[\\]^`{|}", "%22%3C%3E%5B%5C%5D%5E%60%7B%7C%7D"},
        {"\xC3\xA9t\xC3\xA9", "%C3%A9t%C3%A9"}, // UTF-8 bytes each encoded
        {std::string("nul\0x", 5), "nul%00x"},
        {"\r\n\t\x7F", "%0D%0A%09%7F"},
    };
    for (const auto& [value, encoded] : cases)
        EXPECT_EQ(HttpEncodeQueryValue(value), encoded) << value;

    std::string target = "/system/callstation.bin";
    HttpAppendQuery(target, "station", "North & South");
    HttpAppendQuery(target, "disconnect", "1");
    EXPECT_EQ(target, "/system/callstation.bin?station=North%20%26%20South&disconnect=1");
    // "=" ends a name: in one it is encoded.
    target = "/p";
    HttpAppendQuery(target, "a=b", "c=d");
    EXPECT_EQ(target, "/p?a%3Db=c=d");
}

} // namespace
