/*
 * Tests an in-memory stream and a memory storage through the standard stream and storage
 * interfaces. Each stream test creates one stream from initial bytes, then moves the current
 * position with Seek and checks what Read, Write and SetSize do relative to it. A failed Seek or
 * Write leaves both the position and the content as they were. ReadWholeStream reads from the
 * start whatever the position, and gives up when a byte limit is passed. Storage tests create,
 * replace and open named streams, whose names have a bounded length.
 */
#include "com/objidl.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

// Each test makes at most one stream; TearDown releases it.
class StreamTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        if (m_stream)
            m_stream->Release();
    }
    // The stream starts with the bytes of init, positioned at 0.
    void Make(const std::string& init)
    {
        m_stream = SHCreateMemStream(reinterpret_cast<const BYTE*>(init.data()), UINT(init.size()));
        ASSERT_NE(m_stream, nullptr);
    }
    // at starts with every bit set, so a new position that was never written shows up in the
    // result.
    ULONGLONG Seek(LONGLONG move, DWORD origin, HRESULT expected = S_OK)
    {
        ULARGE_INTEGER at{~0ull};
        EXPECT_EQ(m_stream->Seek(LARGE_INTEGER{move}, origin, &at), expected);
        return at.QuadPart;
    }
    std::string ReadAll()
    {
        Bytes bytes;
        EXPECT_TRUE(ReadWholeStream(m_stream, bytes));
        return std::string(bytes.begin(), bytes.end());
    }
    IStream* m_stream = nullptr;
};

TEST_F(StreamTest, ReadsFromItsPositionAndSaysWhenItRanShort)
{
    Make("abcdef");
    char buffer[8] = {};
    ULONG read = 99;
    EXPECT_EQ(m_stream->Read(buffer, 4, &read), S_OK);
    EXPECT_EQ(std::string(buffer, read), "abcd");
    // Only 2 of the 4 bytes were left, so the read runs short and answers S_FALSE.
    EXPECT_EQ(m_stream->Read(buffer, 4, &read), S_FALSE);
    EXPECT_EQ(std::string(buffer, read), "ef");
    EXPECT_EQ(m_stream->Read(buffer, 4, &read), S_FALSE);
    EXPECT_EQ(read, 0u);
    // A null buffer is refused with STG_E_INVALIDPOINTER.
    EXPECT_EQ(m_stream->Read(nullptr, 1, &read), STG_E_INVALIDPOINTER);
}

TEST_F(StreamTest, SeeksFromEachOriginAndRefusesWhatLiesOutside)
{
    Make("0123456789");
    struct Case
    {
        LONGLONG move;
        DWORD origin;
        HRESULT result;
        ULONGLONG position; // after the call
    };
    // -21 from 20 and -11 from the end of 10 would both land at -1. 0x80000000 lies past the
    // largest position. LLONG_MIN and LLONG_MAX overflow the sum. Origin 3 is unknown. Each of
    // these is refused and the position stays at 20.
    const Case cases[] = {
        {3, STREAM_SEEK_SET, S_OK, 3},
        {2, STREAM_SEEK_CUR, S_OK, 5},
        {-1, STREAM_SEEK_END, S_OK, 9},
        {20, STREAM_SEEK_SET, S_OK, 20}, // past the end is a position; reads give nothing
        {-21, STREAM_SEEK_CUR, STG_E_INVALIDFUNCTION, 20},
        {-11, STREAM_SEEK_END, STG_E_INVALIDFUNCTION, 20},
        {0x80000000LL, STREAM_SEEK_SET, STG_E_INVALIDFUNCTION, 20},
        {LLONG_MIN, STREAM_SEEK_END, STG_E_INVALIDFUNCTION, 20},
        {LLONG_MAX, STREAM_SEEK_CUR, STG_E_INVALIDFUNCTION, 20},
        {0, 3, STG_E_INVALIDFUNCTION, 20},
        {0, STREAM_SEEK_SET, S_OK, 0},
    };
    for (const Case& c : cases) {
        // Seek accepts a null pointer for the new position.
        EXPECT_EQ(m_stream->Seek(LARGE_INTEGER{c.move}, c.origin, nullptr), c.result)
            << c.move << " " << c.origin;
        EXPECT_EQ(Seek(0, STREAM_SEEK_CUR), c.position) << c.move << " " << c.origin;
    }
}

TEST_F(StreamTest, WritesGrowTheStreamAndFillGapsWithZeros)
{
    Make("abc");
    Seek(5, STREAM_SEEK_SET);
    ULONG written = 0;
    EXPECT_EQ(m_stream->Write("xy", 2, &written), S_OK);
    EXPECT_EQ(written, 2u);
    // Writing at 5 into a 3-byte stream fills bytes 3 and 4 with zeros.
    EXPECT_EQ(ReadAll(), std::string("abc\0\0xy", 7));
    // Overwriting inside keeps the size.
    Seek(1, STREAM_SEEK_SET);
    m_stream->Write("B", 1, nullptr);
    EXPECT_EQ(ReadAll(), std::string("aBc\0\0xy", 7));
}

TEST_F(StreamTest, SizeChangesKeepThePosition)
{
    Make("abcdef");
    Seek(4, STREAM_SEEK_SET);
    // Shrinking to 2 leaves the position at 4, past the new end.
    EXPECT_EQ(m_stream->SetSize(ULARGE_INTEGER{2}), S_OK);
    EXPECT_EQ(Seek(0, STREAM_SEEK_CUR), 4u);
    STATSTG stat{};
    EXPECT_EQ(m_stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.cbSize.QuadPart, 2u);
    EXPECT_EQ(m_stream->SetSize(ULARGE_INTEGER{4}), S_OK);
    // Growing back to 4 fills the new bytes with zeros, not with the old "cd".
    EXPECT_EQ(ReadAll(), std::string("ab\0\0", 4));
    // 0x80000000 bytes is over the limit and is refused with STG_E_MEDIUMFULL.
    EXPECT_EQ(m_stream->SetSize(ULARGE_INTEGER{0x80000000ull}), STG_E_MEDIUMFULL);
}

TEST_F(StreamTest, AWriteThatWouldPassTheLimitChangesNothing)
{
    Make("abc");
    Seek(0x7FFFFFFE, STREAM_SEEK_SET);
    ULONG written = 9;
    // 0x7FFFFFFE plus 3 bytes would end at 0x80000001, so nothing is written and written reports
    // 0.
    EXPECT_EQ(m_stream->Write("xyz", 3, &written), STG_E_MEDIUMFULL);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(ReadAll(), "abc");
}

TEST_F(StreamTest, TheWholeContentIsReadWhateverThePositionAndWithinALimit)
{
    Make("hello");
    Seek(3, STREAM_SEEK_SET);
    EXPECT_EQ(ReadAll(), "hello");
    Bytes bytes{1, 2};
    // Five bytes exceed the limit of 4, so the read fails and bytes is emptied rather than left
    // half-filled.
    EXPECT_FALSE(ReadWholeStream(m_stream, bytes, 4));
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(ReadWholeStream(nullptr, bytes));
}

TEST(MemStream, AnEmptyStreamAndOneWithoutInitialBytes)
{
    for (const BYTE* init : {static_cast<const BYTE*>(nullptr), reinterpret_cast<const BYTE*>("x")}) {
        // A null init with size 5 and a real init with size 0 both give an empty stream.
        IStream* stream = SHCreateMemStream(init, init ? 0 : 5);
        ASSERT_NE(stream, nullptr);
        Bytes bytes{9};
        EXPECT_TRUE(ReadWholeStream(stream, bytes));
        EXPECT_TRUE(bytes.empty());
        IPersist* persist = nullptr;
        EXPECT_EQ(ComQuery(stream, &persist), E_NOINTERFACE);
        ISequentialStream* sequential = nullptr;
        ASSERT_EQ(ComQuery(stream, &sequential), S_OK);
        sequential->Release();
        stream->Release();
    }
}

TEST(MemoryStorage, NamedStreamsCreatedReplacedAndOpened)
{
    IStorage* storage = CreateMemoryStorage();
    ASSERT_NE(storage, nullptr);
    IStream* stream = nullptr;
    ASSERT_EQ(storage->CreateStream(u"Contents", STGM_READWRITE, 0, 0, &stream), S_OK);
    stream->Write("abc", 3, nullptr);
    stream->Release();
    // Without STGM_CREATE, an existing name is refused and the out pointer is set to null.
    EXPECT_EQ(storage->CreateStream(u"Contents", STGM_READWRITE, 0, 0, &stream), STG_E_FILEALREADYEXISTS);
    EXPECT_EQ(stream, nullptr);
    struct Case
    {
        const char16_t* name;
        HRESULT open;
    };
    // The empty name and a name of 32 characters are both invalid.
    const Case cases[] = {
        {u"Contents", S_OK},
        {u"Other", STG_E_FILENOTFOUND},
        {u"", STG_E_INVALIDNAME},
        {u"A name of thirty-two characters!", STG_E_INVALIDNAME},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(storage->OpenStream(c.name, nullptr, STGM_READ, 0, &stream), c.open);
        if (stream) {
            // Opened from its start, whatever the writer left.
            char text[4] = {};
            ULONG read = 0;
            EXPECT_EQ(stream->Read(text, 3, &read), S_OK);
            EXPECT_STREQ(text, "abc");
            stream->Release();
            stream = nullptr;
        }
    }
    // STGM_CREATE replaces the existing stream with an empty one.
    ASSERT_EQ(storage->CreateStream(u"Contents", STGM_CREATE, 0, 0, &stream), S_OK);
    stream->Release();
    ASSERT_EQ(storage->OpenStream(u"Contents", nullptr, STGM_READ, 0, &stream), S_OK);
    std::vector<BYTE> bytes;
    EXPECT_TRUE(ReadWholeStream(stream, bytes));
    EXPECT_TRUE(bytes.empty());
    stream->Release();
    storage->Release();
}

} // namespace
