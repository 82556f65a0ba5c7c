// File transfer (0x48): each sub-function and its errors byte by byte, whole files moved in
// pieces, scripted failures, and the file system's limits.
#include "familytest.h"
#include "testclient.h"
#include "unitsim.h"

using namespace unitsim;

namespace {

// Layout as OpenRequest builds it: station 1, function 0x48, sub-function 1, mode, a name length
// that counts the trailing NUL, the name, the NUL and the CRC.
const char* OpenA = "01 48 01 00 06 61 2E 74 78 74 00 B6 28"; // a.txt, mode 0
// An open's reply carries the handle little-endian in bytes 4 to 7, where HandleOf reads it; here
// that handle is 1.
const char* Handle1 = "01 48 01 00 01 00 00 00 49 EE";
// The reply every refused open gives in these tests, with the handle all ones.
const char* NotOpened = "01 48 01 00 FF FF FF FF 49 86";
const char* Tell1 = "01 48 06 01 00 00 00 8D B4";
const char* Close1 = "01 48 02 01 00 00 00 7C 74";
// The status is byte 4 of a close's reply, as the refused close with status 5 shows; 0 here.
const char* StatusOk = "01 48 02 00 00 AF A0";

// Little-endian 32 bits as the requests carry them.
std::vector<uint8_t> Le32(uint32_t value)
{
    // Low byte first: 0x12345678 gives 78 56 34 12.
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 24)};
}

std::vector<uint8_t> OpenRequest(const std::string& name, uint8_t mode)
{
    // Adding one for the NUL gives "a.txt" a length of 6, as in OpenA.
    std::vector<uint8_t> bytes{0x01, 0x48, 0x01, mode, static_cast<uint8_t>(name.size() + 1)};
    bytes.insert(bytes.end(), name.begin(), name.end());
    bytes.push_back(0);
    return WithCrc(bytes);
}

uint32_t HandleOf(const std::vector<uint8_t>& reply)
{
    EXPECT_EQ(reply.size(), 10u);
    // An open's reply is 10 bytes. The top byte is widened to uint32_t before shifting by 24,
    // because a byte of 0x80 or more would overflow int. A reply of the wrong size gives 0, after
    // the check above has already failed.
    return reply.size() == 10u ? reply[4] | reply[5] << 8 | reply[6] << 16 | uint32_t(reply[7]) << 24 : 0;
}

} // namespace

TEST(Files, SubFunctionsByteForByte)
{
    // a.txt holds "hello", five bytes, which every offset below counts against.
    CUnitModel model = UnitFrom("file a.txt text=hello\n");
    // Reads return status 00 with data until fewer bytes are left than asked. At that point 4
    // asked with 1 left gives FF and "o", and at the end gives FF with none. A seek to offset -10
    // gives status 02, as do origin 3, writing to a read handle and asking 129 bytes. Origin 2
    // with 0 puts tell at 5. A second close gives status 01. New opens get handles 2 and 3, so
    // closed handle 1 is not reused.
    RunSteps(
        model,
        {
            {"open for reading", OpenA, Handle1},
            {"read 4", "01 48 03 01 00 00 00 04 75 F3", "01 48 03 00 00 04 68 65 6C 6C E7 46"},
            {"tell", Tell1, "01 48 06 00 04 00 00 00 48 95"},
            {"read 4, 1 left: end of file", "01 48 03 01 00 00 00 04 75 F3", "01 48 03 00 FF 01 6F 31 C4"},
            {"read at the end", "01 48 03 01 00 00 00 04 75 F3", "01 48 03 00 FF 00 A0 70"},
            {"seek to 1", "01 48 05 01 00 00 00 01 00 00 00 00 C6 20", "01 48 05 00 00 1E 61"},
            {"read 2", "01 48 03 01 00 00 00 02 F5 F1", "01 48 03 00 00 02 65 6C C3 4D"},
            {"seek before the start", "01 48 05 01 00 00 00 F6 FF FF FF 01 B3 E1", "01 48 05 00 02 9F A0"},
            {"seek to the end", "01 48 05 01 00 00 00 00 00 00 00 02 7A 21", "01 48 05 00 00 1E 61"},
            {"tell the size", Tell1, "01 48 06 00 05 00 00 00 49 69"},
            {"origin 3", "01 48 05 01 00 00 00 00 00 00 00 03 BB E1", "01 48 05 00 02 9F A0"},
            {"write to a file open for reading", "01 48 04 01 00 00 00 01 41 87 47", "01 48 04 00 02 CE 60"},
            {"read 129", "01 48 03 01 00 00 00 81 B4 50", "01 48 03 00 02 00 E0 E0"},
            {"close", Close1, StatusOk},
            {"close again", Close1, "01 48 02 00 01 6E 60"},
            {"read a closed handle", "01 48 03 01 00 00 00 04 75 F3", "01 48 03 00 01 00 E0 10"},
            {"tell a closed handle", Tell1, "01 48 06 00 FF FF FF FF 48 31"},
            {"open a missing file", "01 48 01 00 0C 6D 69 73 73 69 6E 67 2E 74 78 74 00 EC BE", NotOpened},
            {"open in mode 7", "01 48 01 07 06 61 2E 74 78 74 00 F7 CE", NotOpened},
            {"create b for writing (101)", "01 48 01 65 02 62 00 AF E4", "01 48 01 00 02 00 00 00 49 AA"},
            {"write ABC", "01 48 04 02 00 00 00 03 41 42 43 13 3E", "01 48 04 00 00 4F A1"},
            {"read a file open for writing", "01 48 03 02 00 00 00 01 F1 F0", "01 48 03 00 02 00 E0 E0"},
            {"append (mode 2)", "01 48 01 02 06 61 2E 74 78 74 00 37 F1", "01 48 01 00 03 00 00 00 48 56"},
            {"append !", "01 48 04 03 00 00 00 01 21 86 8D", "01 48 04 00 00 4F A1"},
            {"sub-function 7", "01 48 07 57 C2", "01 C8 01 B6 00", true},
        });
    // b got "ABC" through its create-mode handle, and a.txt got "!" added after "hello" through
    // the mode 2 handle.
    EXPECT_EQ(model.files.files.at("b"), Hex("41 42 43"));
    EXPECT_EQ(model.files.files.at("a.txt"), Hex("68 65 6C 6C 6F 21"));

    // Malformed opens; and the open with a spare byte after the name.
    const struct
    {
        const char* name;
        const char* request;
        const char* reply;
    } opens[] = {
        {"length byte past the name", "01 48 01 00 07 61 2E 74 78 74 00 A6 E8", "01 C8 03 37 C1"},
        {"a NUL inside the name", "01 48 01 00 06 61 00 74 78 74 00 5E 2E", "01 C8 03 37 C1"},
        {"one byte more", "01 48 01 00 06 61 2E 74 78 74 00 00 A9 B6", "01 48 01 00 04 00 00 00 49 22"},
    };
    // A length byte past the NUL and a NUL inside the name both draw exception 3. A spare byte
    // after the name is accepted, and the open gets handle 4.
    for (const auto& o : opens) {
        SCOPED_TRACE(o.name);
        EXPECT_EQ(Exchange(model, Hex(o.request)), Hex(o.reply));
    }
}

TEST(Files, WholeFilesInPieces)
{
    // The test below expects byte i of big.bin to equal i % 251.
    CUnitModel model = UnitFrom("file big.bin size=1500\n");

    // A 300-byte put: 128, 128 and 44 bytes.
    uint32_t w = HandleOf(Exchange(model, OpenRequest("put.bin", 101)));
    std::vector<uint8_t> data(300);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7 + 1);
    for (size_t done = 0; done < data.size();) {
        // At most 128 bytes a piece: 300 goes as 128, 128 and 44.
        size_t piece = std::min<size_t>(128, data.size() - done);
        std::vector<uint8_t> request{0x01, 0x48, 0x04};
        auto h = Le32(w);
        request.insert(request.end(), h.begin(), h.end());
        request.push_back(static_cast<uint8_t>(piece));
        request.insert(request.end(), data.begin() + static_cast<std::ptrdiff_t>(done),
                       data.begin() + static_cast<std::ptrdiff_t>(done + piece));
        request = WithCrc(request);
        // RequestLengthOf must work out each write's whole length from its own bytes: 8 bytes of
        // head and count, the data and 2 CRC bytes.
        EXPECT_EQ(RequestLengthOf(model, request), request.size());
        EXPECT_EQ(Exchange(model, request), Hex("01 48 04 00 00 4F A1"));
        done += piece;
    }
    EXPECT_EQ(model.files.files.at("put.bin"), data);

    // A 1500-byte get: eleven full pieces, then 92 bytes and the end of the file.
    uint32_t r = HandleOf(Exchange(model, OpenRequest("big.bin", 0)));
    std::vector<uint8_t> got;
    // 11 pieces of 128 make 1408 bytes. The twelfth read asks 128, gets the last 92 and status FF
    // for the end of the file.
    for (int piece = 0; piece < 12; ++piece) {
        std::vector<uint8_t> request{0x01, 0x48, 0x03};
        auto h = Le32(r);
        request.insert(request.end(), h.begin(), h.end());
        request.push_back(128);
        auto reply = Exchange(model, WithCrc(request));
        // 6 bytes of head, the count of data bytes at offset 5, then 2 CRC bytes: 8 plus the
        // count.
        ASSERT_GE(reply.size(), 8u);
        EXPECT_EQ(reply[4], piece < 11 ? 0x00 : 0xFF) << piece;
        EXPECT_EQ(reply[5], piece < 11 ? 128 : 92) << piece;
        ASSERT_EQ(reply.size(), 8u + reply[5]);
        // The data sits between the 6-byte head and the 2 CRC bytes.
        got.insert(got.end(), reply.begin() + 6, reply.end() - 2);
    }
    ASSERT_EQ(got.size(), 1500u);
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], i % 251) << i;
}

TEST(Files, ScriptedFailures)
{
    // Each filefail line scripts a failure for one sub-function, with status, count and times
    // where given. The open failure is used up by the first open, which then leaves handle 1 free.
    // The write is refused with status 9 rather than the read-mode status 2.
    CUnitModel model = UnitFrom("file a.txt text=hello\n"
                                "filefail close status=5\n"
                                "filefail read count=3\n"
                                "filefail write status=9 times=2\n"
                                "filefail tell\n"
                                "filefail open times=1\n");
    // The read of 1 answers "hel" because count=3 overrides the size asked. Tell and close each
    // fail once, and then answer normally; tell gives 3, the bytes read.
    RunSteps(model, {
                        {"open refused", OpenA, NotOpened},
                        {"open: the refusal used no handle", OpenA, Handle1},
                        {"read answers 3 bytes whatever was asked", "01 48 03 01 00 00 00 01 B5 F0",
                         "01 48 03 00 00 03 68 65 6C 9B 13"},
                        {"write refused", "01 48 04 01 00 00 00 03 41 42 43 53 2B", "01 48 04 00 09 8F A7"},
                        {"tell refused", Tell1, "01 48 06 00 FF FF FF FF 48 31"},
                        {"tell", Tell1, "01 48 06 00 03 00 00 00 49 E1"},
                        {"close refused", Close1, "01 48 02 00 05 6F A3"},
                        {"close", Close1, StatusOk},
                    });
    // The refused write left a.txt as it was.
    EXPECT_EQ(model.files.files.at("a.txt"), Hex("68 65 6C 6C 6F"));
    // The refused close did not close the handle; only the second close did.
    EXPECT_EQ(model.files.OpenCount(), 0u);
}

TEST(Files, Limits)
{
    // The file system is used directly here, without frames.
    CFileSystem fs;
    fs.files["f"] = {};
    // At most eight open at once; a closed handle makes room, and handles are not reused.
    std::vector<uint32_t> handles;
    // MaxOpenFiles handles fill every slot, so the next open gets NoFileHandle.
    for (size_t i = 0; i < MaxOpenFiles; ++i)
        handles.push_back(fs.Open("f", filemode::Read));
    EXPECT_EQ(fs.Open("f", filemode::Read), NoFileHandle);
    EXPECT_EQ(fs.Close(handles[3]), filestatus::Ok);
    uint32_t again = fs.Open("f", filemode::Read);
    EXPECT_NE(again, NoFileHandle);
    // A freed slot takes a new handle rather than the closed one.
    EXPECT_NE(again, handles[3]);
    for (uint32_t h : handles)
        fs.Close(h);
    fs.Close(again);

    // MaxFileSize - 10 plus 10 bytes lands exactly on the limit, and one byte more is TooLarge. A
    // seek to the limit itself is allowed, but any write from there is refused. A seek past the
    // limit is refused with WrongMode, and a write of 0 bytes is still Ok.
    const struct
    {
        const char* name;
        int32_t seek;
        size_t write;
        uint8_t seekStatus;
        uint8_t writeStatus;
    } cases[] = {
        {"up to the limit", static_cast<int32_t>(MaxFileSize - 10), 10, filestatus::Ok, filestatus::Ok},
        {"one byte past it", static_cast<int32_t>(MaxFileSize - 10), 11, filestatus::Ok,
         filestatus::TooLarge},
        {"seek to the limit", static_cast<int32_t>(MaxFileSize), 1, filestatus::Ok, filestatus::TooLarge},
        {"seek past it", static_cast<int32_t>(MaxFileSize + 1), 0, filestatus::WrongMode, filestatus::Ok},
    };
    std::vector<uint8_t> bytes(16, 0xEE);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Opening g for writing makes it, which is why fs.files.at("g") finds it in the first
        // case.
        uint32_t h = fs.Open("g", filemode::Write);
        // Origin 0 counts from the start, as "seek to 1" did in the byte-for-byte test.
        EXPECT_EQ(fs.Seek(h, c.seek, 0), c.seekStatus);
        EXPECT_EQ(fs.Write(h, bytes.data(), c.write), c.writeStatus);
        // Even a refused write must leave g no larger than the limit.
        EXPECT_LE(fs.files.at("g").size(), MaxFileSize);
        fs.Close(h);
    }
    // A file removed while open: its handle answers "unknown".
    uint32_t h = fs.Open("g", filemode::Read);
    // The handle outlives its file: the entry is erased while still open.
    fs.files.erase("g");
    std::vector<uint8_t> out;
    EXPECT_EQ(fs.Read(h, 1, out), filestatus::BadHandle);
    // Tell gives no position for a handle whose file is gone.
    EXPECT_FALSE(fs.Tell(h));
}

TEST(Files, AccessorsOfTheRunningUnit)
{
    // The same file system, reached through a running unit and a Modbus/TCP client.
    CUnitSim sim;
    CUnitSimOptions options;
    options.unitText = "file a.txt text=hello\n";
    ASSERT_TRUE(sim.Start(options)) << sim.Error();
    CTestClient client(sim, Transport::ModbusTcp);
    ASSERT_TRUE(client.IsOpen());
    sim.SetFile("new.txt", Hex("01 02"));
    ASSERT_TRUE(client.Send(client.Wire("01 48 01 65 02 62 00 AF E4"))); // create b
    // The open's reply without its CRC is 8 bytes, after the 6-byte Modbus/TCP header.
    auto reply = client.Receive(6 + 8, std::chrono::milliseconds(2000));
    EXPECT_EQ(reply.size(), 14u);
    // The create in mode 101 leaves b open and empty.
    EXPECT_EQ(sim.OpenFiles(), 1u);
    EXPECT_EQ(sim.File("b"), std::vector<uint8_t>());
    EXPECT_EQ(sim.File("new.txt"), Hex("01 02"));
    EXPECT_TRUE(sim.RemoveFile("new.txt"));
    EXPECT_FALSE(sim.File("new.txt"));
    // a.txt and b remain once new.txt is removed.
    EXPECT_EQ(sim.Files().size(), 2u);
    sim.Stop();
}
