// Whole-file operations through canned replies: a put in pieces and its close, gets of one
// and several buffers, the size of a file, and the file closed on every path.
#include "filetransfer_support.h"

#include <string>

using namespace filetest;
using tagtest::CCannedUnit;

namespace {

// Every canned open answers with this file number, and the driver must carry it into its later
// requests to that file.
constexpr int32_t kWholeFile = 5;
// Exact station-1 request frames, compared with the spaced hex that framingtest::ToHex produces.
// The open for writing and the open for reading are different frames.
const char* const kOpenForWriting = "01 48 01 65 09 44 41 54 41 2E 42 49 4E 00 4C 4A";
const char* const kOpenForReading = "01 48 01 00 09 44 41 54 41 2E 42 49 4E 00 A3 87";
// Expected as the last request on every path where the open succeeded.
const char* const kClose = "01 48 02 05 00 00 00 7D 44";

// Requests are compared as hex strings, so a mismatch prints readable frames.
std::vector<std::string> HexList(const std::vector<Bytes>& frames)
{
    std::vector<std::string> list;
    for (const Bytes& frame : frames)
        list.push_back(framingtest::ToHex(frame));
    return list;
}

// The replies of a read of count bytes in pieces of 128, the last one marked as the end.
std::vector<Bytes> ReadReplies(const Bytes& file)
{
    // Cuts the file into 128-byte read replies. For 300 bytes that gives 128, 128 and 44, with
    // statuses 0, 0 and 0xFF.
    std::vector<Bytes> replies;
    for (size_t offset = 0; offset < file.size(); offset += 128) {
        size_t piece = std::min<size_t>(128, file.size() - offset);
        bool last = offset + piece == file.size();
        replies.push_back(ReadReply(1, last ? 0xFF : 0, Slice(file, offset, piece)));
    }
    // An empty file never enters the loop, so it gets a single empty reply carrying the end
    // status.
    if (file.empty())
        replies.push_back(ReadReply(1, 0xFF, {}));
    return replies;
}

// Each test builds its own CCannedUnit. It hands out queued replies in order and records the
// requests sent to it. The handle comes from CCannedUnit::Handle().
class WholeFiles : public testing::Test
{
protected:
    PellinHandle m_handle = CCannedUnit::Handle();
};

TEST_F(WholeFiles, PutOf300BytesIn128_128_44)
{
    // The narrow-name and wide-name calls must produce the same frames, so one set of expectations
    // covers both.
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "wide name" : "UTF-8 name");
        const Bytes data = Pattern(300);
        CCannedUnit unit;
        // Replies in the order the driver asks: the open, three write acknowledgements
        // (sub-function 4, status 0), then the close acknowledgement (sub-function 2).
        unit.Queue(OpenReply(1, kWholeFile));
        for (int i = 0; i < 3; ++i)
            unit.Queue(StatusReply(1, 4, 0));
        unit.Queue(StatusReply(1, 2, 0));
        CProgressLog progress;
        BOOL ok = wide ? PellinJBusPutFileW(m_handle, 1, u"DATA.BIN", data.data(), 300,
                                            &CProgressLog::Callback, progress.UserData(), 0)
                       : PellinJBusPutFileA(m_handle, 1, "DATA.BIN", data.data(), 300,
                                            &CProgressLog::Callback, progress.UserData(), 0);
        ASSERT_TRUE(ok) << "error 0x" << std::hex << GetLastError();
        std::vector<std::string> requests = HexList(unit.Requests());
        ASSERT_EQ(requests.size(), 5u);
        EXPECT_EQ(requests[0], kOpenForWriting);
        // 138 = 128 + 10 and 54 = 44 + 10, so each write frame carries ten bytes besides its data.
        EXPECT_EQ(unit.Requests()[1].size(), 138u);
        EXPECT_EQ(unit.Requests()[2].size(), 138u);
        EXPECT_EQ(unit.Requests()[3].size(), 54u);
        EXPECT_EQ(requests[4], kClose);
        EXPECT_EQ(progress.calls, (std::vector<uint32_t>{128, 256, 300}));
    }
}

// A put is written only once the unit has closed the file; the file is closed on every path.
TEST_F(WholeFiles, PutFailures)
{
    const Bytes data = Pattern(300);
    struct CCase
    {
        const char* name;
        const char* fileName;
        const uint8_t* data;
        std::vector<Bytes> replies;
        DWORD error;
        // The number of requests the unit should receive. `closed` says whether the last of them
        // is the close.
        size_t requests;
        bool closed;
    };
    // Failed writes stop the put early. A write refused on the second piece leaves the third
    // unsent (4 requests), and an exception reply after the first write leaves two unsent (3
    // requests). The error of the write, not of the close, is the one reported. An exception reply
    // is the function byte with its high bit set (0xC8) plus code 4, which the test maps to
    // PELLIN_ERR_SLAVE_DEVICE_FAILURE. A refused open sends no close, and null data or a null name
    // sends nothing at all.
    const CCase cases[] = {
        {"the close refused",
         "DATA.BIN",
         data.data(),
         {OpenReply(1, kWholeFile), StatusReply(1, 4, 0), StatusReply(1, 4, 0), StatusReply(1, 4, 0),
          StatusReply(1, 2, 1)},
         PELLIN_ERR_FILE,
         5,
         true},
        {"the close unanswered",
         "DATA.BIN",
         data.data(),
         {OpenReply(1, kWholeFile), StatusReply(1, 4, 0), StatusReply(1, 4, 0), StatusReply(1, 4, 0), {}},
         PELLIN_ERR_COMMUNICATION,
         5,
         true},
        {"a write refused: its error kept, the file closed",
         "DATA.BIN",
         data.data(),
         {OpenReply(1, kWholeFile), StatusReply(1, 4, 0), StatusReply(1, 4, 9), StatusReply(1, 2, 1)},
         PELLIN_ERR_FILE,
         4,
         true},
        {"a write failing with an exception: its error kept",
         "DATA.BIN",
         data.data(),
         {OpenReply(1, kWholeFile), tagtest::WithCrc({1, 0xC8, 0x04}), StatusReply(1, 2, 0)},
         PELLIN_ERR_SLAVE_DEVICE_FAILURE,
         3,
         true},
        {"the open refused", "DATA.BIN", data.data(), {OpenReply(1, -1)}, PELLIN_ERR_NOT_FOUND, 1, false},
        {"no data", "DATA.BIN", nullptr, {}, PELLIN_ERR_INVALID_ARGUMENT, 0, false},
        {"no name", nullptr, data.data(), {}, PELLIN_ERR_INVALID_ARGUMENT, 0, false},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        CCannedUnit unit;
        for (const Bytes& reply : c.replies)
            unit.Queue(reply);
        // The driver's own return value. The test expects FALSE for every case.
        EXPECT_FALSE(PellinJBusPutFileA(m_handle, 1, c.fileName, c.data, 300, nullptr, 0, 0));
        EXPECT_EQ(GetLastError(), c.error);
        std::vector<std::string> requests = HexList(unit.Requests());
        EXPECT_EQ(requests.size(), c.requests);
        EXPECT_EQ(!requests.empty() && requests.back() == kClose, c.closed);
    }
}

TEST_F(WholeFiles, Gets)
{
    struct CCase
    {
        const char* name;
        size_t size;
        std::vector<uint32_t> progress;
    };
    // 1500 bytes are 11 reads of 128 plus one of 92. Progress is expected once per completed
    // 512-byte buffer, so 300 bytes report nothing.
    const CCase cases[] = {
        {"1500 bytes: three buffers, progress after the full ones", 1500, {512, 1024}},
        {"300 bytes", 300, {}},
        {"exactly one buffer", 512, {512}},
        {"an empty file", 0, {}},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = Pattern(c.size);
        CCannedUnit unit;
        unit.Queue(OpenReply(1, kWholeFile));
        std::vector<Bytes> reads = ReadReplies(file);
        // A file of whole buffers ends with a read that finds nothing more.
        if (c.size > 0 && c.size % 512 == 0) {
            // For 512 bytes, the fourth reply (bytes 384 to 511) loses its end mark, and a fifth,
            // empty reply with status 0xFF follows it.
            reads.back() = ReadReply(1, 0, Slice(file, c.size - 128, 128));
            reads.push_back(ReadReply(1, 0xFF, {}));
        }
        for (const Bytes& reply : reads)
            unit.Queue(reply);
        unit.Queue(StatusReply(1, 2, 0));
        CProgressLog progress;
        uint8_t* data = nullptr;
        // Preset to 777 so that the comparison proves the driver overwrote it.
        uint32_t size = 777;
        ASSERT_TRUE(PellinJBusGetFileA(m_handle, 1, "DATA.BIN", &data, &size, &CProgressLog::Callback,
                                       progress.UserData(), 0))
            << "error 0x" << std::hex << GetLastError();
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(Bytes(data, data + size), file);
        PellinFree(data);
        std::vector<std::string> requests = HexList(unit.Requests());
        // One open, one request per read reply, and one close.
        ASSERT_EQ(requests.size(), reads.size() + 2);
        EXPECT_EQ(requests.front(), kOpenForReading);
        EXPECT_EQ(requests.back(), kClose);
        EXPECT_EQ(progress.calls, c.progress);
    }
}

TEST_F(WholeFiles, GetFailuresCloseTheFileAndHandOutNothing)
{
    struct CCase
    {
        const char* name;
        std::vector<Bytes> replies;
        size_t stopAt;
        DWORD error;
        size_t requests;
    };
    const Bytes file = Pattern(1500);
    // stopAt 0 makes the first progress call answer 0. That call comes after the first 512 bytes,
    // which are four reads, so the requests are open + 4 reads + close = 6. An error status, an
    // empty read without the end mark, and a missing reply each fail on the read where they occur,
    // yet the close is still sent.
    const CCase cases[] = {
        {"the unit's error status",
         {OpenReply(1, kWholeFile), ReadReply(1, 0, Slice(file, 0, 128)), ReadReply(1, 4, {}),
          StatusReply(1, 2, 0)},
         SIZE_MAX,
         PELLIN_ERR_FILE,
         4},
        {"nothing and no end",
         {OpenReply(1, kWholeFile), ReadReply(1, 0, {}), StatusReply(1, 2, 0)},
         SIZE_MAX,
         PELLIN_ERR_FILE,
         3},
        {"stopped by the callback",
         {OpenReply(1, kWholeFile), ReadReply(1, 0, Slice(file, 0, 128)),
          ReadReply(1, 0, Slice(file, 128, 128)), ReadReply(1, 0, Slice(file, 256, 128)),
          ReadReply(1, 0, Slice(file, 384, 128)), StatusReply(1, 2, 0)},
         0,
         PELLIN_ERR_USER_BREAK,
         6},
        {"a read unanswered",
         {OpenReply(1, kWholeFile), {}, StatusReply(1, 2, 0)},
         SIZE_MAX,
         PELLIN_ERR_COMMUNICATION,
         3},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        CCannedUnit unit;
        for (const Bytes& reply : c.replies)
            unit.Queue(reply);
        CProgressLog progress;
        progress.stopAt = c.stopAt;
        // Non-null and non-zero starting values prove that a failed get resets both outputs.
        uint8_t* data = reinterpret_cast<uint8_t*>(8);
        uint32_t size = 777;
        EXPECT_FALSE(PellinJBusGetFileA(m_handle, 1, "DATA.BIN", &data, &size, &CProgressLog::Callback,
                                        progress.UserData(), 0));
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(size, 0u);
        std::vector<std::string> requests = HexList(unit.Requests());
        EXPECT_EQ(requests.size(), c.requests);
        EXPECT_EQ(requests.back(), kClose);
    }
    {
        // The end mark arrives with the 10 bytes, so only the close fails. The get still succeeds
        // and hands out the data.
        SCOPED_TRACE("a close refused after every byte is in: the data still handed out");
        CCannedUnit unit;
        unit.Queue(OpenReply(1, kWholeFile));
        unit.Queue(ReadReply(1, 0xFF, Slice(file, 0, 10)));
        unit.Queue(StatusReply(1, 2, 1));
        uint8_t* data = nullptr;
        uint32_t size = 0;
        ASSERT_TRUE(PellinJBusGetFileW(m_handle, 1, u"DATA.BIN", &data, &size, nullptr, 0, 0));
        EXPECT_EQ(Bytes(data, data + size), Slice(file, 0, 10));
        PellinFree(data);
    }
    CCannedUnit unit;
    uint8_t* data = nullptr;
    uint32_t size = 0;
    // A null data pointer or a null size pointer fails with PELLIN_ERR_INVALID_ARGUMENT before any
    // request reaches the unit.
    EXPECT_FALSE(PellinJBusGetFileA(m_handle, 1, "DATA.BIN", nullptr, &size, nullptr, 0, 0));
    EXPECT_EQ(GetLastError(), PELLIN_ERR_INVALID_ARGUMENT);
    EXPECT_FALSE(PellinJBusGetFileA(m_handle, 1, "DATA.BIN", &data, nullptr, nullptr, 0, 0));
    EXPECT_EQ(GetLastError(), PELLIN_ERR_INVALID_ARGUMENT);
    EXPECT_TRUE(unit.Requests().empty());
}

// The size comes from opening for reading, a seek (sub-function 5), a tell (sub-function 6) whose
// answer 1500 becomes the size, and then the close.
TEST_F(WholeFiles, SizeOfAFile)
{
    {
        CCannedUnit unit;
        unit.Queue(OpenReply(1, kWholeFile));
        unit.Queue(StatusReply(1, 5, 0));
        unit.Queue(TellReply(1, 1500));
        unit.Queue(StatusReply(1, 2, 0));
        uint32_t size = 0;
        ASSERT_TRUE(PellinJBusGetFileSizeW(m_handle, 1, u"DATA.BIN", &size, 0));
        EXPECT_EQ(size, 1500u);
        EXPECT_EQ(HexList(unit.Requests()),
                  (std::vector<std::string>{kOpenForReading, "01 48 05 05 00 00 00 00 00 00 00 02 48 E1",
                                            "01 48 06 05 00 00 00 8C 84", kClose}));
    }
    struct CCase
    {
        const char* name;
        std::vector<Bytes> replies;
        DWORD error;
        size_t requests;
    };
    // A refused seek skips the tell, and a tell answering -1 counts as a refusal. Both fail with
    // PELLIN_ERR_FILE and still close the file.
    const CCase cases[] = {
        {"seek refused",
         {OpenReply(1, kWholeFile), StatusReply(1, 5, 1), StatusReply(1, 2, 0)},
         PELLIN_ERR_FILE,
         3},
        {"tell refused",
         {OpenReply(1, kWholeFile), StatusReply(1, 5, 0), TellReply(1, -1), StatusReply(1, 2, 0)},
         PELLIN_ERR_FILE,
         4},
        {"not found", {OpenReply(1, -1)}, PELLIN_ERR_NOT_FOUND, 1},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        CCannedUnit unit;
        for (const Bytes& reply : c.replies)
            unit.Queue(reply);
        uint32_t size = 99;
        EXPECT_FALSE(PellinJBusGetFileSizeA(m_handle, 1, "DATA.BIN", &size, 0));
        EXPECT_EQ(GetLastError(), c.error);
        // A failed query leaves the caller's size untouched.
        EXPECT_EQ(size, 99u);
        std::vector<std::string> requests = HexList(unit.Requests());
        EXPECT_EQ(requests.size(), c.requests);
        // `not found` sends only the open, so there is no close to check.
        if (c.requests > 1) {
            EXPECT_EQ(requests.back(), kClose);
        }
    }
}

} // namespace
