// The 64-bit archive value and the archive text, checked against byte tables written out by
// hand from their layout (little-endian; text count = length + 1, the zero included).
#include "archivetext.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

typedef std::vector<BYTE> Bytes;

// Runs the store callback on a fresh storing archive and returns the bytes it produced.
template <class Store> Bytes Stored(Store store)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        store(ar);
        // Close flushes the archive's buffer into the memory file before CopyData reads it.
        ar.Close();
    }
    return file.CopyData();
}

// A loading archive over a copy of the bytes.
class CLoader
{
public:
    // An empty byte vector is replaced by one zero byte, so the memory file gets a real buffer.
    // The length passed is still the original size, 0, so the archive sees no bytes. m_bytes is
    // declared first, so it is built before m_file points into it.
    explicit CLoader(const Bytes& bytes)
        : m_bytes(bytes.empty() ? Bytes(1) : bytes), m_file(m_bytes.data(), UINT(bytes.size())),
          m_archive(&m_file, CArchive::load)
    {
    }
    CArchive& Archive() { return m_archive; }

private:
    Bytes m_bytes;
    CMemFile m_file;
    CArchive m_archive;
};

// Appends the text and its terminating zero, matching the stored layout after a count prefix.
Bytes Concat(Bytes head, const std::string& text)
{
    head.insert(head.end(), text.begin(), text.end());
    head.push_back(0);
    return head;
}

// Returns the m_cause of a thrown CArchiveException, or -1 when the action completes. Any other
// exception passes through.
int CauseOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (CArchiveException& e) {
        return e.m_cause;
    }
    return -1;
}

} // namespace

TEST(ArchiveText, QWordIsLowDWordFirst)
{
    const Bytes expected = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    // Little-endian order: the lowest byte, 0x11, is stored first.
    EXPECT_EQ(Stored([](CArchive& ar) { ArchiveStoreQWord(ar, 0x8877665544332211ULL); }), expected);
    CLoader loader(expected);
    ULONGLONG value = 0;
    ArchiveLoadQWord(loader.Archive(), value);
    EXPECT_EQ(value, 0x8877665544332211ULL);
}

TEST(ArchiveText, CountPrefixForms)
{
    struct Case
    {
        size_t length;
        Bytes prefix;
    };
    // The count is length + 1. A count of 255 needs the escape byte 0xFF followed by WORD 0x00FF.
    // A count of 65535 needs 0xFF, then the WORD escape 0xFFFF, then DWORD 0x0000FFFF. Each form
    // starts where the shorter one can no longer hold the count.
    const Case cases[] = {
        {0, {0x01}},
        {3, {0x04}},
        {253, {0xFE}},                                       // count 254: one byte
        {254, {0xFF, 0xFF, 0x00}},                           // count 255: 0xFF and a WORD
        {65533, {0xFF, 0xFE, 0xFF}},                         // count 65534
        {65534, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}}, // count 65535: 0xFF, 0xFFFF, DWORD
        {70000, {0xFF, 0xFF, 0xFF, 0x71, 0x11, 0x01, 0x00}}, // count 70001 = 0x00011171
    };
    for (const Case& c : cases) {
        std::string text(c.length, 't');
        Bytes stored = Stored([&text](CArchive& ar) { ArchiveWriteText(ar, text.c_str()); });
        EXPECT_EQ(stored, Concat(c.prefix, text)) << c.length;

        // Read back into a buffer of exactly the count, then stored again: the same bytes.
        std::vector<char> buffer(c.length + 1, 'x');
        CLoader loader(stored);
        EXPECT_EQ(ArchiveReadText(loader.Archive(), buffer.data(), DWORD(buffer.size())),
                  DWORD(c.length + 1));
        EXPECT_EQ(std::string(buffer.data()), text) << c.length;
        EXPECT_EQ(Stored([&buffer](CArchive& ar) { ArchiveWriteText(ar, buffer.data()); }), stored)
            << c.length;
    }
}

TEST(ArchiveText, ReadTextAlwaysEndsInItsZero)
{
    struct Case
    {
        const char* what;
        Bytes bytes;
        DWORD bufferSize;
        int cause; // -1: read
        DWORD count;
        std::string text;
    };
    // Examples: a count of 4 over "abcd" reads four bytes and forces the last to zero, giving
    // "abc". For 0xFF, 0xFFFF, 0x80000000 the DWORD count exceeds the 1024-byte buffer and is
    // refused before any text is read. For 0xFF, 0x0100 only one byte follows the WORD count of
    // 256, so the read hits the end.
    const Case cases[] = {
        {"terminated", {0x04, 'a', 'b', 'c', 0x00}, 16, -1, 4, "abc"},
        {"no zero at the end", {0x04, 'a', 'b', 'c', 'd'}, 16, -1, 4, "abc"},
        {"zero inside", {0x04, 'a', 0x00, 'c', 0x00}, 16, -1, 4, "a"},
        {"count fills the buffer", {0x04, 'a', 'b', 'c', 'd'}, 4, -1, 4, "abc"},
        {"empty count", {0x00}, 16, -1, 0, ""},
        {"count beyond the buffer",
         {0x05, 'a', 'b', 'c', 'd', 0x00},
         4,
         CArchiveException::genericException,
         0,
         ""},
        {"count beyond the data", {0x05, 'a', 'b'}, 16, CArchiveException::endOfFile, 0, ""},
        {"word count beyond the data", {0xFF, 0x00, 0x01, 'a'}, 1024, CArchiveException::endOfFile, 0, ""},
        {"dword count beyond the buffer",
         {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x80},
         1024,
         CArchiveException::genericException,
         0,
         ""},
        {"prefix cut", {0xFF, 0x01}, 16, CArchiveException::endOfFile, 0, ""},
    };
    for (const Case& c : cases) {
        std::vector<char> buffer(c.bufferSize, '#');
        CLoader loader(c.bytes);
        DWORD count = 0;
        // When the read throws, count keeps its 0.
        int cause = CauseOf([&] { count = ArchiveReadText(loader.Archive(), buffer.data(), c.bufferSize); });
        EXPECT_EQ(cause, c.cause) << c.what;
        if (c.cause == -1) {
            EXPECT_EQ(count, c.count) << c.what;
            EXPECT_EQ(std::string(buffer.data()), c.text) << c.what;
        } else if (c.bufferSize > 0) {
            // The buffer started as '#', so a zero here shows the failing read still terminated
            // it.
            EXPECT_EQ(buffer[0], '\0') << c.what; // nothing half-read looks like a text
        }
    }
}

TEST(ArchiveText, WrongDirectionIsRefused)
{
    CMemFile storeFile;
    CArchive storing(&storeFile, CArchive::store);
    char buffer[8];
    ULONGLONG value = 0;
    // A load on a storing archive, and a store on a loading one, are refused with the direction's
    // own cause.
    EXPECT_EQ(CauseOf([&] { ArchiveLoadQWord(storing, value); }), CArchiveException::writeOnly);
    EXPECT_EQ(CauseOf([&] { ArchiveReadText(storing, buffer, sizeof buffer); }),
              CArchiveException::writeOnly);

    CLoader loader({0x01, 0x00});
    EXPECT_EQ(CauseOf([&] { ArchiveStoreQWord(loader.Archive(), 1); }), CArchiveException::readOnly);
    EXPECT_EQ(CauseOf([&] { ArchiveWriteText(loader.Archive(), "x"); }), CArchiveException::readOnly);
}

// Every cut of a record of both formats either reads whole or throws endOfFile, and the text
// buffer is never written past its end nor left without its zero.
TEST(ArchiveText, TruncationAtEveryOffset)
{
    std::string longText(300, 'L');
    Bytes fixture = Stored([&longText](CArchive& ar) {
        ArchiveWriteText(ar, "short");
        ArchiveStoreQWord(ar, 0x0102030405060708ULL);
        ArchiveWriteText(ar, longText.c_str());
    });
    // The fixture has 7 bytes for "short" (prefix plus 6), 8 for the QWORD, and 304 for the long
    // text (0xFF, WORD 301, 301 bytes): 319 in all. Every prefix length from 0 to 319 is tried.
    for (size_t cut = 0; cut <= fixture.size(); ++cut) {
        // The cast to long is for the iterator arithmetic.
        Bytes part(fixture.begin(), fixture.begin() + long(cut));
        CLoader loader(part);
        // Each buffer is exactly its text's count: 6 for "short" and 301 for the 300-character
        // text.
        std::vector<char> first(6), second(301);
        ULONGLONG value = 0;
        int cause = CauseOf([&] {
            ArchiveReadText(loader.Archive(), first.data(), DWORD(first.size()));
            ArchiveLoadQWord(loader.Archive(), value);
            ArchiveReadText(loader.Archive(), second.data(), DWORD(second.size()));
        });
        // Only the full fixture reads without error. Every shorter cut must end in endOfFile,
        // never in another cause.
        if (cut == fixture.size()) {
            EXPECT_EQ(cause, -1);
            EXPECT_EQ(std::string(first.data()), "short");
            EXPECT_EQ(value, 0x0102030405060708ULL);
            EXPECT_EQ(std::string(second.data()), longText);
        } else {
            EXPECT_EQ(cause, CArchiveException::endOfFile) << cut;
        }
    }
}
