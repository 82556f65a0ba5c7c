// Remote file access through canned replies: every request worked out by hand, reads and
// writes in pieces with progress, and the unit's failures, short counts and silences.
#include "filetransfer_support.h"

#include "commerror.h"
#include "filetransferframes.h"

#include <cstring>
#include <functional>
#include <string>

using namespace filetest;
using framingtest::Hex;
using tagtest::CCannedUnit;

namespace {

// Handle the canned open replies give back; every later request carries it as four bytes, low byte
// first: "05 00 00 00".
constexpr int32_t kFile = 5;

// One hex line per request frame, so a mismatch shows the whole sequence the call sent.
std::string Hexes(const std::vector<Bytes>& frames)
{
    std::string text;
    for (const Bytes& frame : frames)
        text += framingtest::ToHex(frame) + "\n";
    return text;
}

class FileFrames : public testing::Test
{
protected:
    // Each test builds a CCannedUnit in its own scope and reads the requests back from it; this
    // handle is what every call is given.
    PellinHandle m_handle = CCannedUnit::Handle();
};

TEST_F(FileFrames, RequestsWorkedOutByHand)
{
    struct CCase
    {
        const char* name;
        std::function<int(PellinHandle)> call;
        Bytes reply;
        const char* request;
    };
    // The frames follow one layout: station, 0x48, a sub-function (1 open, 2 close, 3 read, 4
    // write, 5 seek, 6 tell), its arguments, then two CRC bytes. Open sends the mode as one byte
    // (101 is 0x65), then the name length counting its NUL ("DATA.BIN" gives 09). The wide name
    // goes out as the same single bytes. Seek sends -2 as FE FF FF FF and the origin as one byte.
    const CCase cases[] = {
        {"open for writing: mode 101, name length with its NUL",
         [](PellinHandle h) { return PellinJBusOpenFileA(h, 1, "DATA.BIN", 101, 0) == kFile; },
         OpenReply(1, kFile), "01 48 01 65 09 44 41 54 41 2E 42 49 4E 00 4C 4A"},
        {"open, wide name",
         [](PellinHandle h) { return PellinJBusOpenFileW(h, 1, u"DATA.BIN", 0, 0) == kFile; },
         OpenReply(1, kFile), "01 48 01 00 09 44 41 54 41 2E 42 49 4E 00 A3 87"},
        {"open, another station and mode",
         [](PellinHandle h) { return PellinJBusOpenFileA(h, 7, "fil", 2, 0) == 9; }, OpenReply(7, 9),
         "07 48 01 02 04 66 69 6C 00 2A 20"},
        {"close", [](PellinHandle h) { return PellinJBusCloseFile(h, 1, kFile, 0); }, StatusReply(1, 2, 0),
         "01 48 02 05 00 00 00 7D 44"},
        {"close: the handle low byte first",
         [](PellinHandle h) { return PellinJBusCloseFile(h, 1, 0x12345678, 0); }, StatusReply(1, 2, 0),
         "01 48 02 78 56 34 12 13 F5"},
        {"read 44 bytes",
         [](PellinHandle h) {
             uint8_t buffer[44];
             uint32_t read = 0;
             return PellinJBusReadFile(h, 1, kFile, buffer, 44, &read, nullptr, 0, 0) && read == 44;
         },
         ReadReply(1, 0, Bytes(44, 0x11)), "01 48 03 05 00 00 00 2C 84 2D"},
        {"write 3 bytes",
         [](PellinHandle h) {
             const uint8_t data[] = {0xAA, 0xBB, 0xCC};
             return PellinJBusWriteFile(h, 1, kFile, data, 3, nullptr, 0, 0);
         },
         StatusReply(1, 4, 0), "01 48 04 05 00 00 00 03 AA BB CC 21 18"},
        {"seek 2 back from the end", [](PellinHandle h) { return PellinJBusSeekFile(h, 1, kFile, -2, 2, 0); },
         StatusReply(1, 5, 0), "01 48 05 05 00 00 00 FE FF FF FF 02 20 E1"},
        {"tell",
         [](PellinHandle h) {
             int32_t position = 0;
             return PellinJBusTellFile(h, 1, kFile, &position, 0) && position == 0x01020304;
         },
         TellReply(1, 0x01020304), "01 48 06 05 00 00 00 8C 84"},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        CCannedUnit unit;
        unit.Queue(c.reply);
        // Each lambda is true only if the call succeeded and gave back the expected value; on
        // failure the last error is printed in hex.
        EXPECT_TRUE(c.call(m_handle)) << "error 0x" << std::hex << GetLastError();
        // Exactly one request is expected, compared byte for byte including the CRC.
        EXPECT_EQ(Hexes(unit.Requests()), std::string(c.request) + "\n");
    }
}

TEST_F(FileFrames, OpenChecksAndRefusals)
{
    {
        // 239 characters plus the NUL make 240 in the length byte at [4]. The frame is five
        // leading bytes, 240 name bytes and two CRC bytes, 247 in all; [244] is the NUL, at 5 +
        // 239.
        SCOPED_TRACE("239 characters go, in a frame of 247 bytes");
        CCannedUnit unit;
        unit.Queue(OpenReply(1, 3));
        std::string name(239, 'n');
        EXPECT_EQ(PellinJBusOpenFileA(m_handle, 1, name.c_str(), 0, 0), 3);
        ASSERT_EQ(unit.Requests().size(), 1u);
        Bytes request = unit.LastRequest();
        ASSERT_EQ(request.size(), 247u);
        EXPECT_EQ(request[4], 240);
        EXPECT_EQ(request[244], 0);
    }
    struct CCase
    {
        const char* name;
        std::string fileName;
        bool null;
        int32_t mode;
        DWORD error;
    };
    const CCase cases[] = {
        {"240 characters", std::string(240, 'n'), false, 0, PELLIN_ERR_INVALID_ARGUMENT},
        {"239 characters that are 240 of the unit's", std::string(238, 'n') + "\xC3\xA9\xC3\xA9", false, 0,
         PELLIN_ERR_INVALID_ARGUMENT},
        {"no name", "", true, 0, PELLIN_ERR_INVALID_ARGUMENT},
        {"a mode past one byte", "f", false, 256, PELLIN_ERR_INVALID_ARGUMENT},
        {"a negative mode", "f", false, -1, PELLIN_ERR_INVALID_ARGUMENT},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        CCannedUnit unit;
        // Always rather than Queue: any request that slipped through would still be answered and
        // recorded, yet Requests must stay empty, because each refusal happens before anything is
        // sent.
        unit.Always(OpenReply(1, 3));
        EXPECT_EQ(PellinJBusOpenFileA(m_handle, 1, c.null ? nullptr : c.fileName.c_str(), c.mode, 0), -1);
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_TRUE(unit.Requests().empty());
    }
    {
        SCOPED_TRACE("the unit refuses: not found");
        CCannedUnit unit;
        // An open reply carrying the handle -1 is reported as PELLIN_ERR_NOT_FOUND.
        unit.Queue(OpenReply(1, -1));
        EXPECT_EQ(PellinJBusOpenFileA(m_handle, 1, "missing", 0, 0), -1);
        EXPECT_EQ(GetLastError(), PELLIN_ERR_NOT_FOUND);
    }
    {
        SCOPED_TRACE("a silent unit");
        CCannedUnit unit;
        // Nothing is queued, so the call gets no answer and fails with PELLIN_ERR_COMMUNICATION.
        // The null-name call after it must overwrite that error with PELLIN_ERR_INVALID_ARGUMENT.
        EXPECT_EQ(PellinJBusOpenFileW(m_handle, 1, u"f", 0, 0), -1);
        EXPECT_EQ(GetLastError(), PELLIN_ERR_COMMUNICATION);
        EXPECT_EQ(PellinJBusOpenFileW(m_handle, 1, nullptr, 0, 0), -1);
        EXPECT_EQ(GetLastError(), PELLIN_ERR_INVALID_ARGUMENT);
    }
}

TEST_F(FileFrames, Reads)
{
    const Bytes file = Pattern(300);
    struct CCase
    {
        const char* name;
        uint32_t size;
        std::vector<Bytes> replies;
        size_t stopAt;
        bool ok;
        DWORD error;
        uint32_t read;
        // Read requests ask for at most 128 bytes, then for the remainder: 200 gives 128, then 72.
        // A short piece is not an end; after 100 of 200 the next request asks for 100. Status 0xFF
        // ends the file, keeping the bytes before it.
        std::vector<uint32_t> askedFor; // the count byte of each request
        // Running totals passed to each progress call. A failed piece adds no call; the cases with
        // an error status show no call for the failed piece.
        std::vector<uint32_t> progress;
    };
    const CCase cases[] = {
        {"exactly the file: no end of file met",
         200,
         {ReadReply(1, 0, Slice(file, 0, 128)), ReadReply(1, 0, Slice(file, 128, 72))},
         SIZE_MAX,
         true,
         0,
         200,
         {128, 72},
         {128, 200}},
        {"more than the file: the end, with what there was",
         200,
         {ReadReply(1, 0, Slice(file, 0, 128)), ReadReply(1, 0xFF, Slice(file, 128, 22))},
         SIZE_MAX,
         false,
         PELLIN_ERR_END_OF_FILE,
         150,
         {128, 72},
         {128, 150}},
        {"a short piece is no end",
         200,
         {ReadReply(1, 0, Slice(file, 0, 100)), ReadReply(1, 0, Slice(file, 100, 100))},
         SIZE_MAX,
         true,
         0,
         200,
         {128, 100},
         {100, 200}},
        {"the end with nothing",
         10,
         {ReadReply(1, 0xFF, {})},
         SIZE_MAX,
         false,
         PELLIN_ERR_END_OF_FILE,
         0,
         {10},
         {0}},
        {"nothing read for a size of 0", 0, {}, SIZE_MAX, true, 0, 0, {}, {}},
        {"the unit's error status",
         200,
         {ReadReply(1, 0, Slice(file, 0, 128)), ReadReply(1, 3, {})},
         SIZE_MAX,
         false,
         PELLIN_ERR_FILE,
         128,
         {128, 72},
         {128}},
        {"more bytes than asked",
         10,
         {ReadReply(1, 0, Slice(file, 0, 11))},
         SIZE_MAX,
         false,
         PELLIN_ERR_FILE,
         0,
         {10},
         {}},
        {"nothing and no end: an error, not another request",
         10,
         {ReadReply(1, 0, {})},
         SIZE_MAX,
         false,
         PELLIN_ERR_FILE,
         0,
         {10},
         {}},
        {"stopped by the callback",
         300,
         {ReadReply(1, 0, Slice(file, 0, 128)), ReadReply(1, 0, Slice(file, 128, 128))},
         1,
         false,
         PELLIN_ERR_USER_BREAK,
         256,
         {128, 128},
         {128, 256}},
    };
    // stopAt is consistent with being the zero-based index of the progress call that asks to stop.
    // A value of 1 here gives two requests and 256 bytes, and 0 for writes gives one request.
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        CCannedUnit unit;
        for (const Bytes& reply : c.replies)
            unit.Queue(reply);
        CProgressLog progress;
        progress.stopAt = c.stopAt;
        // Sixteen 0xEE guard bytes past the size; the check further down shows the read never
        // writes beyond what was asked.
        Bytes buffer(c.size + 16, 0xEE);
        // The count starts at a value no case expects, so each case proves the call set it, on
        // failure as well.
        uint32_t read = 12345;
        BOOL ok = PellinJBusReadFile(m_handle, 1, kFile, buffer.data(), c.size, &read,
                                     &CProgressLog::Callback, progress.UserData(), 0);
        EXPECT_EQ(ok, c.ok ? TRUE : FALSE);
        if (!c.ok) {
            EXPECT_EQ(GetLastError(), c.error);
        }
        EXPECT_EQ(read, c.read);
        EXPECT_EQ(Slice(buffer, 0, read), Slice(file, 0, read));
        EXPECT_EQ(Slice(buffer, c.size, 16), Bytes(16, 0xEE)) << "written past the size";
        std::vector<uint32_t> asked;
        for (const Bytes& request : unit.Requests())
            asked.push_back(request.size() == 10 ? request[7] : 0);
        EXPECT_EQ(asked, c.askedFor);
        EXPECT_EQ(progress.calls, c.progress);
    }
}

TEST_F(FileFrames, Writes)
{
    const Bytes data = Pattern(300);
    {
        // 300 splits into 128 + 128 + 44. Each write frame is 8 leading bytes, the data and a
        // 2-byte CRC, so it is the piece plus 10.
        SCOPED_TRACE("300 bytes: 128, 128 and 44, each reported");
        CCannedUnit unit;
        unit.Always(StatusReply(1, 4, 0));
        CProgressLog progress;
        ASSERT_TRUE(PellinJBusWriteFile(m_handle, 1, kFile, data.data(), 300, &CProgressLog::Callback,
                                        progress.UserData(), 0));
        std::vector<Bytes> requests = unit.Requests();
        ASSERT_EQ(requests.size(), 3u);
        size_t offset = 0;
        for (size_t i = 0; i < 3; ++i) {
            size_t piece = i < 2 ? 128 : 44;
            EXPECT_EQ(requests[i].size(), piece + 10);
            EXPECT_EQ(Slice(requests[i], 0, 8), (Bytes{1, 0x48, 4, 5, 0, 0, 0, uint8_t(piece)}));
            EXPECT_EQ(Slice(requests[i], 8, piece), Slice(data, offset, piece));
            offset += piece;
        }
        EXPECT_EQ(progress.calls, (std::vector<uint32_t>{128, 256, 300}));
    }
    struct CCase
    {
        const char* name;
        const uint8_t* data;
        uint32_t size;
        std::vector<Bytes> replies;
        size_t stopAt;
        bool ok;
        DWORD error;
        size_t requests;
    };
    // A null buffer is refused even with a size of 0, while a real buffer with size 0 succeeds and
    // sends nothing.
    const CCase cases[] = {
        {"0 bytes: nothing sent", data.data(), 0, {}, SIZE_MAX, true, 0, 0},
        {"no data", nullptr, 0, {}, SIZE_MAX, false, PELLIN_ERR_INVALID_ARGUMENT, 0},
        {"the unit's error status",
         data.data(),
         300,
         {StatusReply(1, 4, 0), StatusReply(1, 4, 2)},
         SIZE_MAX,
         false,
         PELLIN_ERR_FILE,
         2},
        {"stopped by the callback",
         data.data(),
         300,
         {StatusReply(1, 4, 0), StatusReply(1, 4, 0)},
         0,
         false,
         PELLIN_ERR_USER_BREAK,
         1},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        CCannedUnit unit;
        for (const Bytes& reply : c.replies)
            unit.Queue(reply);
        CProgressLog progress;
        progress.stopAt = c.stopAt;
        BOOL ok = PellinJBusWriteFile(m_handle, 1, kFile, c.data, c.size, &CProgressLog::Callback,
                                      progress.UserData(), 0);
        EXPECT_EQ(ok, c.ok ? TRUE : FALSE);
        if (!c.ok) {
            EXPECT_EQ(GetLastError(), c.error);
        }
        EXPECT_EQ(unit.Requests().size(), c.requests);
    }
}

TEST_F(FileFrames, StatusesOfCloseSeekAndTell)
{
    struct CCase
    {
        const char* name;
        std::function<int(PellinHandle)> call;
        Bytes reply;
        DWORD error;
        size_t requests;
    };
    // Declared outside the table so the lambda capturing it by reference points at storage that
    // outlives the loop.
    int32_t position = 0;
    // Non-zero statuses such as 1 and 0x80 both give PELLIN_ERR_FILE. An origin of 3 and a null
    // position are refused with no request sent. A tell answering -1 counts as a failure. A reply
    // whose sub-function differs from the request's is a communication error.
    const CCase cases[] = {
        {"close refused", [](PellinHandle h) { return PellinJBusCloseFile(h, 1, kFile, 0); },
         StatusReply(1, 2, 1), PELLIN_ERR_FILE, 1},
        {"seek refused", [](PellinHandle h) { return PellinJBusSeekFile(h, 1, kFile, 10, 0, 0); },
         StatusReply(1, 5, 0x80), PELLIN_ERR_FILE, 1},
        {"seek from origin 3", [](PellinHandle h) { return PellinJBusSeekFile(h, 1, kFile, 0, 3, 0); },
         StatusReply(1, 5, 0), PELLIN_ERR_INVALID_ARGUMENT, 0},
        {"tell gives -1", [&](PellinHandle h) { return PellinJBusTellFile(h, 1, kFile, &position, 0); },
         TellReply(1, -1), PELLIN_ERR_FILE, 1},
        {"tell without a place for the position",
         [](PellinHandle h) { return PellinJBusTellFile(h, 1, kFile, nullptr, 0); }, TellReply(1, 0),
         PELLIN_ERR_INVALID_ARGUMENT, 0},
        {"a reply of the wrong sub-function",
         [](PellinHandle h) { return PellinJBusCloseFile(h, 1, kFile, 0); }, StatusReply(1, 4, 0),
         PELLIN_ERR_COMMUNICATION, 1},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        CCannedUnit unit;
        unit.Queue(c.reply);
        EXPECT_FALSE(c.call(m_handle));
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(unit.Requests().size(), c.requests);
    }
}

// A read reply's count must be what the reply carries, whatever framed it.
TEST_F(FileFrames, ReadReplyCountCheckedAgainstItsBytes)
{
    struct CCase
    {
        const char* name;
        // The count byte is at [5], followed by the data; no CRC bytes are stored.
        Bytes body; // ahead of the CRC
        bool ok;
    };
    const CCase cases[] = {
        {"count 3, three bytes", Hex("01 48 03 00 00 03 AA BB CC"), true},
        {"count 5, three bytes", Hex("01 48 03 00 00 05 AA BB CC"), false},
        {"count 1, three bytes", Hex("01 48 03 00 00 01 AA BB CC"), false},
        {"no count", Hex("01 48 03 00 00"), false},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        tags::CReplyFrame reply;
        std::copy(c.body.begin(), c.body.end(), reply.Buffer());
        // The length counts two CRC bytes on top of the body, matching the frame length a real
        // reply would have.
        reply.SetLengthWithCrc(uint32_t(c.body.size() + 2));
        if (c.ok) {
            jbusfile::CReadPiece piece = jbusfile::DecodeReadReply(reply);
            EXPECT_EQ(Bytes(piece.bytes.begin(), piece.bytes.end()), Hex("AA BB CC"));
        } else {
            // When the count differs from the bytes that follow, or is missing, decoding throws
            // CNonRecoverableError and leaves PELLIN_ERR_ILLEGAL_REPLY_LENGTH as the last error.
            EXPECT_THROW(jbusfile::DecodeReadReply(reply), CNonRecoverableError);
            EXPECT_EQ(GetLastError(), PELLIN_ERR_ILLEGAL_REPLY_LENGTH);
        }
    }
}

} // namespace
