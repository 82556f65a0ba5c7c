// Data path properties: addresses resolved against the page, downloads over loopback HTTP and
// from files with their notifications in order on the opening thread, redirects with the final
// address, and every failure (missing, too long, cut, stalled, refused, not a file) ending with
// one last notification that carries the error; a reset stops a download for good.
#include "loopbackhttp.h"
#include "uitest.h"

#include "ui/datapath.h"

#include "base/lasterror.h"
#include "kernel/sync.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <vector>

using namespace uitest;

namespace {

TEST(DataPathTest, AddressesResolveAgainstThePageAndARemotePageReachesNoFiles)
{
    // Each row gives the page address, the path to resolve, the expected result, the target kind
    // and the expected location; failing rows expect kind None and an empty location, so a failed
    // resolve must leave the target cleared.
    struct Case
    {
        const char* page;
        const char* path;
        HRESULT result;
        SDataPathTarget::EKind kind;
        const char* location;
    };
    const Case cases[] = {
        {"http://unit:8080/forms/start.htm?x=1", "plant.dfn", S_OK, SDataPathTarget::Http,
         "http://unit:8080/forms/plant.dfn"},
        {"http://unit/forms/start.htm", "../other/a b.dfn?v=2", S_OK, SDataPathTarget::Http,
         "http://unit/other/a%20b.dfn?v=2"},
        {"http://unit/forms/start.htm", "/root.dfn", S_OK, SDataPathTarget::Http, "http://unit/root.dfn"},
        {"https://unit/forms/start.htm", "//mirror/x.dfn", S_OK, SDataPathTarget::Http,
         "https://mirror/x.dfn"},
        {"http://unit/forms/start.htm", "..\\..\\..\\up.dfn", S_OK, SDataPathTarget::Http,
         "http://unit/up.dfn"},
        {"http://unit/forms/start.htm", "HTTPS://Other:444/f.dfn", S_OK, SDataPathTarget::Http,
         "HTTPS://Other:444/f.dfn"},
        {"http://unit/forms/start.htm", "file:///etc/passwd", INET_E_SECURITY_PROBLEM, SDataPathTarget::None,
         ""},
        {"http://unit/forms/start.htm", "ftp://unit/f.dfn", INET_E_INVALID_URL, SDataPathTarget::None, ""},
        {"http://unit/forms/start.htm", "javascript:alert(1)", INET_E_INVALID_URL, SDataPathTarget::None, ""},
        {"about:blank", "/etc/passwd", INET_E_SECURITY_PROBLEM, SDataPathTarget::None, ""},
        {"file:///home/op/pages/page.htm", "forms/../plant.dfn", S_OK, SDataPathTarget::File,
         "/home/op/pages/plant.dfn"},
        {"file:///home/op/pages/page.htm", "file:///tmp/a%20b.dfn", S_OK, SDataPathTarget::File,
         "/tmp/a b.dfn"},
        {"", "file://localhost/tmp/x.dfn", S_OK, SDataPathTarget::File, "/tmp/x.dfn"},
        {"", "file://otherhost/tmp/x.dfn", INET_E_INVALID_URL, SDataPathTarget::None, ""},
        {"", "file:///tmp/%00x", INET_E_INVALID_URL, SDataPathTarget::None, ""},
        {"", "/srv/forms/../plant.dfn", S_OK, SDataPathTarget::File, "/srv/plant.dfn"},
        {"", "", INET_E_INVALID_URL, SDataPathTarget::None, ""},
        {"", "http://", INET_E_INVALID_URL, SDataPathTarget::None, ""},
    };
    for (const Case& c : cases) {
        // Labels any failure with the page and path so the failing row can be told apart.
        SCOPED_TRACE(std::string(c.page) + " + " + c.path);
        SDataPathTarget target;
        EXPECT_EQ(ResolveDataPath(c.page, c.path, target), c.result);
        EXPECT_EQ(target.kind, c.kind);
        EXPECT_EQ(target.location, c.location);
    }
    // Relative to the current folder without a page.
    SDataPathTarget target;
    // With no page, a relative path resolves against the process's current folder.
    ASSERT_EQ(ResolveDataPath("", "x.dfn", target), S_OK);
    EXPECT_EQ(target.location, (std::filesystem::current_path() / "x.dfn").string());
}

// Notes every notification, as text, and on which thread it came.
class CRecordingPath : public CCachedDataPathProperty
{
public:
    // Notes in arrival order; the tests compare them as exact sequences or by fixed positions.
    std::vector<std::string> notes;
    // Counts notifications flagged as last; Download expects exactly one, even on failure.
    int lastNotifications = 0;
    bool stopped = false;
    // Starts as a failure code so a download that never stops cannot pass as S_OK.
    HRESULT result = E_UNEXPECTED;
    std::string error;
    bool otherThread = false;
    bool onBegin = false; // something to do when the body begins: ResetData
    // Bind result read while the last data notification runs; Download compares it with the stop
    // result, so the result must already be set before that notification.
    HRESULT lastResultSeen = E_UNEXPECTED;

protected:
    // Intermediate download statuses are left out because how many arrive depends on chunking;
    // every other status is noted with its number and text.
    void OnProgress(ULONG, ULONG, ULONG status, LPCSTR text) override
    {
        Note();
        if (status != BINDSTATUS_DOWNLOADINGDATA)
            notes.push_back("progress " + std::to_string(status) + " " + text);
        // Resetting from inside the callback tests that a reset made mid-download stops every
        // later notification.
        if (status == BINDSTATUS_BEGINDOWNLOADDATA && onBegin)
            ResetData();
    }
    void OnDataAvailable(DWORD size, DWORD flags) override
    {
        Note();
        // The base handler runs first, and only then are the first and last flags recorded.
        CCachedDataPathProperty::OnDataAvailable(size, flags);
        if (flags & BSCF_FIRSTDATANOTIFICATION)
            notes.push_back("first");
        if (flags & BSCF_LASTDATANOTIFICATION) {
            ++lastNotifications;
            lastResultSeen = GetBindResult();
            notes.push_back("last");
        }
    }
    void OnStopBinding(HRESULT hr, LPCSTR text) override
    {
        Note();
        stopped = true;
        result = hr;
        error = text;
        notes.push_back("stop");
    }

private:
    // Any callback arriving on a thread other than the constructing one sets otherThread, which
    // Download expects to stay false.
    void Note()
    {
        if (GetCurrentThreadId() != m_thread)
            otherThread = true;
    }
    // Taken when the object is built, so the thread that constructs the property counts as the
    // opening thread.
    DWORD m_thread = GetCurrentThreadId();
};

// Repeats the letters a to w, so position 25 holds 'a' + 25 % 23 = 'c'; the pattern makes
// misplaced chunks visible.
std::string Pattern(size_t size)
{
    std::string body(size, '\0');
    for (size_t i = 0; i < size; ++i)
        body[i] = char('a' + i % 23);
    return body;
}

// Copies the property's cached bytes into a string so they can be compared with a reply body.
std::string CacheText(CCachedDataPathProperty& property)
{
    std::vector<BYTE> bytes = property.m_Cache.CopyData();
    return std::string(bytes.begin(), bytes.end());
}

class DataPathDownloadTest : public ::testing::Test
{
protected:
    // The handler captures this; m_server is declared last, so m_body and m_peerClosed are built
    // before it can serve and outlive it.
    DataPathDownloadTest()
        : m_server(
              [this](CLoopbackHttp& server, int fd, const std::string& path) { Serve(server, fd, path); })
    {
    }
    void Serve(CLoopbackHttp& server, int fd, const std::string& path)
    {
        // Each path triggers one server behaviour, and any unknown path gets a 404.
        if (path == "/plain") {
            CLoopbackHttp::Reply(fd, "200 OK", m_body);
        } else if (path == "/empty") {
            CLoopbackHttp::Reply(fd, "200 OK", "");
        } else if (path == "/moved") {
            CLoopbackHttp::Reply(fd, "302 Found", "", "Location: /plain\r\n");
        } else if (path == "/cut") {
            // Declares 5000 bytes but sends only the 13 of "only a little", so the body arrives
            // cut short.
            CLoopbackHttp::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\nonly a little");
        } else if (path == "/stall") {
            // Sends 4 of 5000 bytes and then holds the connection until the client drops it,
            // signalling m_peerClosed when that is seen.
            CLoopbackHttp::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\nsome");
            if (server.WaitForPeerClose(fd))
                m_peerClosed.Set();
        } else {
            CLoopbackHttp::Reply(fd, "404 Not Found", "no such page");
        }
    }
    // Downloads the address and waits for its end.
    void Download(CRecordingPath& property, const std::string& address)
    {
        // A short idle timeout lets the stalled reply fail quickly instead of hanging the test.
        property.m_idleTimeout = std::chrono::milliseconds(400);
        ASSERT_TRUE(property.Open(address.c_str()));
        EXPECT_TRUE(property.IsDownloading());
        // Pumps messages on this thread until OnStopBinding runs, since notifications are
        // delivered here.
        ASSERT_TRUE(PumpUntil([&] { return property.stopped; }, 20000));
        EXPECT_FALSE(property.IsDownloading());
        EXPECT_FALSE(property.otherThread);
        EXPECT_EQ(property.lastNotifications, 1);
        EXPECT_EQ(property.lastResultSeen, property.result);
    }

    // 300000 bytes, large enough to arrive in several chunks.
    std::string m_body = Pattern(300000);
    CTestEvent m_peerClosed;
    CLoopbackHttp m_server;
};

TEST_F(DataPathDownloadTest, AnHttpDownloadArrivesInOrderOnTheOpeningThread)
{
    ASSERT_NE(m_server.Port(), 0);
    CRecordingPath property;
    Download(property, m_server.Url("/plain"));
    EXPECT_EQ(property.result, S_OK);
    EXPECT_EQ(property.GetBindResult(), S_OK);
    // The whole multi-chunk body must be cached intact and in order.
    EXPECT_EQ(CacheText(property), m_body);
    const std::string url = m_server.Url("/plain");
    // The first notes must be the connect status with the host, the begin status with the address,
    // then first data; the last three must be the end status, last and stop.
    ASSERT_GE(property.notes.size(), 6u);
    EXPECT_EQ(property.notes[0], "progress 2 127.0.0.1");
    EXPECT_EQ(property.notes[1], "progress 4 " + url);
    EXPECT_EQ(property.notes[2], "first");
    const std::vector<std::string> tail(property.notes.end() - 3, property.notes.end());
    EXPECT_EQ(tail, std::vector<std::string>({"progress 6 " + url, "last", "stop"}));
    EXPECT_EQ(property.GetURL(), url.c_str());
}

TEST_F(DataPathDownloadTest, ARedirectedDownloadReportsTheFinalAddress)
{
    CRecordingPath property;
    Download(property, m_server.Url("/moved"));
    EXPECT_EQ(property.result, S_OK);
    // The begin status already carries the redirect target, not the address that was opened.
    EXPECT_EQ(property.notes[1], "progress 4 " + m_server.Url("/plain"));
    EXPECT_EQ(property.GetURL(), m_server.Url("/plain").c_str());
    EXPECT_EQ(CacheText(property), m_body);
}

TEST_F(DataPathDownloadTest, AnEmptyReplyStillEndsWithOneFirstAndLastNotification)
{
    CRecordingPath property;
    Download(property, m_server.Url("/empty"));
    EXPECT_EQ(property.result, S_OK);
    // With no body, the end status comes before first and last, and both still arrive exactly
    // once.
    EXPECT_EQ(property.notes,
              std::vector<std::string>({"progress 2 127.0.0.1", "progress 4 " + m_server.Url("/empty"),
                                        "progress 6 " + m_server.Url("/empty"), "first", "last", "stop"}));
}

TEST_F(DataPathDownloadTest, EveryFailureEndsWithOneLastNotificationCarryingTheError)
{
    // A port nobody listens on: bound and closed again.
    int closedPort = 0;
    {
        // The server is destroyed at the end of the block, leaving a port that was bound but is no
        // longer listening.
        CLoopbackHttp gone([](CLoopbackHttp&, int, const std::string&) {});
        closedPort = gone.Port();
    }
    struct Case
    {
        std::string address;
        size_t maxBytes;
        // S_OK here means only that the result must be some failure, because the exact code for a
        // cut, stalled or refused transfer is not fixed.
        HRESULT expected; // S_OK: any failure
    };
    const Case cases[] = {
        {m_server.Url("/missing"), 1 << 20, INET_E_RESOURCE_NOT_FOUND},
        {m_server.Url("/plain"), 1000, HRESULT_FROM_WIN32(ERROR_MORE_DATA)},
        {m_server.Url("/cut"), 1 << 20, S_OK},
        {m_server.Url("/stall"), 1 << 20, S_OK},
        {"http://127.0.0.1:" + std::to_string(closedPort) + "/x", 1 << 20, S_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        CRecordingPath property;
        property.m_maxBytes = c.maxBytes;
        Download(property, c.address);
        EXPECT_TRUE(FAILED(property.result));
        if (c.expected != S_OK) {
            EXPECT_EQ(property.result, c.expected);
        }
        EXPECT_FALSE(property.error.empty());
        // The error text from the stop call must also be returned by GetBindError.
        EXPECT_EQ(property.GetBindError(), property.error.c_str());
        EXPECT_EQ(property.notes.back(), "stop");
    }
}

TEST_F(DataPathDownloadTest, AResetStopsTheDownloadAndNothingIsNotifiedAfterIt)
{
    CRecordingPath property;
    // The reset happens when the body begins, on a stalled reply that would otherwise never
    // finish.
    property.onBegin = true; // resets when the body begins
    ASSERT_TRUE(property.Open(m_server.Url("/stall").c_str()));
    // IsDownloading turns false as soon as the reset runs, with no stop notification.
    ASSERT_TRUE(PumpUntil([&] { return !property.IsDownloading(); }));
    const std::vector<std::string> before = property.notes;
    // The server sees the connection dropped; whatever was still under way is not delivered.
    ASSERT_TRUE(m_peerClosed.Wait());
    CRecordingPath other;
    Download(other, m_server.Url("/empty"));
    EXPECT_EQ(property.notes, before);
    EXPECT_EQ(property.lastNotifications, 0);
    EXPECT_FALSE(property.stopped);
    // The reset also empties the cache.
    EXPECT_EQ(property.m_Cache.GetLength(), 0u);
}

TEST_F(DataPathDownloadTest, FilesAreReadByPathAndFileUrlAndOnlyRegularOnes)
{
    namespace fs = std::filesystem;
    // The process id keeps the folder unique when tests run in parallel.
    const fs::path folder = fs::temp_directory_path() / ("qxdatapath-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::string body = Pattern(200000);
    std::ofstream(folder / "form.dfn", std::ios::binary) << body;
    // A FIFO is not a regular file and must be refused rather than read.
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);

    CRecordingPath byPath;
    Download(byPath, (folder / "form.dfn").string());
    EXPECT_EQ(byPath.result, S_OK);
    EXPECT_EQ(CacheText(byPath), body);
    // A file read has no connect status, so its first note is the begin status with the plain
    // path.
    EXPECT_EQ(byPath.notes.front(), "progress 4 " + (folder / "form.dfn").string());

    CRecordingPath byUrl;
    Download(byUrl, "file://" + (folder / "form.dfn").string());
    EXPECT_EQ(byUrl.result, S_OK);
    EXPECT_EQ(CacheText(byUrl), body);

    struct Case
    {
        std::string path;
        size_t maxBytes;
        HRESULT expected;
    };
    // A missing file is not found; a FIFO and a folder give no data; a 1000-byte limit on the
    // 200000-byte file gives ERROR_MORE_DATA.
    const Case failures[] = {
        {(folder / "missing.dfn").string(), 1 << 20, INET_E_RESOURCE_NOT_FOUND},
        {(folder / "pipe").string(), 1 << 20, INET_E_DATA_NOT_AVAILABLE},
        {folder.string(), 1 << 20, INET_E_DATA_NOT_AVAILABLE},
        {(folder / "form.dfn").string(), 1000, HRESULT_FROM_WIN32(ERROR_MORE_DATA)},
    };
    for (const Case& c : failures) {
        SCOPED_TRACE(c.path);
        CRecordingPath property;
        property.m_maxBytes = c.maxBytes;
        Download(property, c.path);
        EXPECT_EQ(property.result, c.expected);
        EXPECT_FALSE(property.error.empty());
    }
    fs::remove_all(folder);
}

TEST(DataPathOpenTest, AnAddressThatCannotBeUnderstoodDoesNotStart)
{
    CRecordingPath property;
    CFileException error;
    // An address with a scheme that is not supported is refused at once, with the error's cause
    // set to badPath.
    EXPECT_FALSE(property.Open("gopher://unit/x", &error));
    EXPECT_EQ(error.m_cause, int(CFileException::badPath));
    EXPECT_FALSE(property.Open("", &error));
    EXPECT_FALSE(property.IsDownloading());
    // A refused Open sends no notifications at all.
    EXPECT_TRUE(property.notes.empty());
}

} // namespace
