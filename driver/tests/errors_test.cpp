// Error texts: the driver's table, runtime-library codes, system codes, unknown codes, the
// caller's buffer and the per-thread buffers.
#include "base/lasterror.h"
#include "base/sysmessage.h"
#include "base/textconv.h"
#include "base/winerror.h"
#include "pellin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <string>
#include <thread>

namespace {

std::string Narrow(const char16_t* text)
{
    return text ? Utf16ToUtf8(text) : std::string("<null>");
}

struct CodeText
{
    uint32_t code;
    const char* text;
};

// The driver's own table, as documented: code and text of every position.
const CodeText kDriverTexts[] = {
    {0x10000100, "Invalid Device Type"},
    {0x10000101, "Invalid Table"},
    {0x10000102, "Invalid Argument"},
    {0x10000103, "Out of Memory"},
    {0x10000104, "Not Implemented"},
    {0x10000105, "Unknown Answer Version"},
    {0x10000106, "Request not completed"},
    {0x10000107, "Not found"},
    {0x10000108, "Quorix memory is corrupted"},
    {0x10000000, "Communication Error"},
    {0x100000FF, "Disconnected"},
    {0x10000001, "Illegal Function"},
    {0x10000002, "Illegal Data Address"},
    {0x10000003, "Illegal Data Value"},
    {0x10000004, "Slave Device Failure"},
    {0x10000005, "Acknowledge"},
    {0x10000006, "Slave Device Busy"},
    {0x10000007, "Negative Acknowledge"},
    {0x10000008, "Memory Parity Error"},
    {0x10000080, "Illegal Block Length"},
    {0x10000081, "Illegal Frame Length"},
    {0x10000082, "Illegal Byte Count"},
    {0x10000083, "Temporary Error"},
    {0x10000084, "Access denied"},
    {0x10000180, "User Break"},
    {0x10000109, "File Error"},
    {0x1000010A, "End of file"},
    {0x1000010B, "Illegal Reply Length"},
    {0x10000087, "Failed to write to Flash Memory (ROM)."},
    {0x10000086, "Failed to erase Flash Memory (ROM)."},
    {0x10000088, "Flash codes void."},
    {0x1000010C, "Negotiation with device failed"},
    {0x1000010D, "Advanced error code from Quorix with OS-C (Request 0x46)"},
    {0x1000010E, "Unknown error code from Quorix with OS-C (Request 0x47)"},
    // Ours after them: a unit's exception that would read as one of the codes above, and a
    // history table too large for one download.
    {0x10000200, "Exception 0 reported by the device"},
    {0x100002FF, "Exception 255 reported by the device"},
    {0x1000010F, "The table holds more records than one download takes"},
};

// Every form of the lookup gives the table's text for a driver code.
TEST(ErrorTexts, EveryDriverCodeHasItsTextInEveryForm)
{
    for (const CodeText& c : kDriverTexts) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code);
        EXPECT_STREQ(PellinGetErrorStringA(c.code), c.text);
        EXPECT_STREQ(PellinGetErrorString(c.code), c.text);
        EXPECT_EQ(Narrow(PellinGetErrorStringW(c.code)), c.text);

        char text[1024];
        char plain[1024];
        char16_t wide[1024];
        EXPECT_TRUE(PellinGetErrorTextA(c.code, text, sizeof text));
        EXPECT_TRUE(PellinGetErrorText(c.code, plain, sizeof plain));
        EXPECT_TRUE(PellinGetErrorTextW(c.code, wide, 1024));
        EXPECT_STREQ(text, c.text);
        EXPECT_STREQ(plain, c.text);
        EXPECT_EQ(Narrow(wide), c.text);
    }
}

struct OtherCode
{
    const char* what;
    uint32_t code;
    std::string narrow; // PellinGetErrorStringA and both PellinGetErrorText forms
    std::string wide;   // PellinGetErrorStringW, which has no runtime-library step
};

std::string SystemText(uint32_t code)
{
    const char* text = SystemMessageText(code);
    return text ? text : "<no system text>";
}

TEST(ErrorTexts, CodesOutsideTheTableGoToTheRuntimeTheSystemOrTheUnknownText)
{
    const OtherCode cases[] = {
        {"runtime ENOENT", 0x10000402, strerror(2), "Unknown error code 10000402"},
        {"runtime EACCES", 0x10000400 + 13, strerror(13), "Unknown error code 1000040D"},
        {"first of the runtime range", 0x10000400, strerror(0), "Unknown error code 10000400"},
        {"last of the runtime range", 0x100005FF, strerror(0x1FF), "Unknown error code 100005FF"},
        {"just past the runtime range", 0x10000600, "Unknown error code 10000600",
         "Unknown error code 10000600"},
        {"unit code without text", 0x1000000A, "Unknown error code 1000000A", "Unknown error code 1000000A"},
        {"unit code 9", 0x10000009, "Unknown error code 10000009", "Unknown error code 10000009"},
        {"system time-out", ERROR_TIMEOUT, SystemText(ERROR_TIMEOUT), SystemText(ERROR_TIMEOUT)},
        {"system invalid handle", ERROR_INVALID_HANDLE, SystemText(ERROR_INVALID_HANDLE),
         SystemText(ERROR_INVALID_HANDLE)},
        {"socket not a socket", WSAENOTSOCK, SystemText(WSAENOTSOCK), SystemText(WSAENOTSOCK)},
        {"unknown to everyone", 0xFFFFFFFF, "Unknown error code FFFFFFFF", "Unknown error code FFFFFFFF"},
        {"unknown small code", 0x7777, "Unknown error code 7777", "Unknown error code 7777"},
    };
    ASSERT_NE(SystemMessageText(ERROR_TIMEOUT), nullptr) << "the system step needs a text for ERROR_TIMEOUT";
    for (const OtherCode& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PellinGetErrorStringA(c.code), c.narrow);
        EXPECT_EQ(Narrow(PellinGetErrorStringW(c.code)), c.wide);
        char text[1024];
        char16_t wide[1024];
        PellinGetErrorTextA(c.code, text, sizeof text);
        PellinGetErrorTextW(c.code, wide, 1024);
        EXPECT_EQ(std::string(text), c.narrow);
        // The caller's-buffer form has the runtime step in both widths.
        EXPECT_EQ(Narrow(wide), c.narrow);
    }
}

// The text goes into the caller's buffer cut to maxLength characters with the NUL; nothing is
// written beyond, and a null buffer or a length of 0 writes nothing at all.
TEST(ErrorTexts, GetErrorTextKeepsToTheCallersBuffer)
{
    struct Case
    {
        uint32_t maxLength;
        const char* expected; // nullptr: the buffer is untouched
    };
    const uint32_t code = PELLIN_ERR_INVALID_ARGUMENT; // "Invalid Argument", 16 characters
    const Case cases[] = {
        {0, nullptr},
        {1, ""},
        {2, "I"},
        {8, "Invalid"},
        {16, "Invalid Argumen"},
        {17, "Invalid Argument"},
        {18, "Invalid Argument"},
        {0xFFFFFFFFu, "Invalid Argument"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "maxLength " << c.maxLength);
        char text[64];
        memset(text, '#', sizeof text);
        // A huge maxLength is the caller's claim; the text is shorter than our buffer anyway.
        EXPECT_TRUE(PellinGetErrorTextA(code, text, c.maxLength));
        if (!c.expected) {
            EXPECT_EQ(text[0], '#');
        } else {
            EXPECT_STREQ(text, c.expected);
            EXPECT_EQ(text[strlen(c.expected) + 1], '#') << "written beyond the text";
        }

        char16_t wide[64];
        for (char16_t& w : wide)
            w = u'#';
        EXPECT_TRUE(PellinGetErrorTextW(code, wide, c.maxLength));
        if (!c.expected) {
            EXPECT_EQ(wide[0], u'#');
        } else {
            EXPECT_EQ(Narrow(wide), c.expected);
            EXPECT_EQ(wide[strlen(c.expected) + 1], u'#') << "written beyond the text";
        }
    }
    EXPECT_TRUE(PellinGetErrorTextA(code, nullptr, 100));
    EXPECT_TRUE(PellinGetErrorTextW(code, nullptr, 100));
}

// A runtime-library text, longer than the table's, cut the same way.
TEST(ErrorTexts, GetErrorTextCutsARuntimeText)
{
    const std::string full = strerror(2);
    ASSERT_GT(full.size(), 4u);
    for (uint32_t maxLength : {uint32_t(4), uint32_t(full.size()), uint32_t(full.size() + 1)}) {
        SCOPED_TRACE(maxLength);
        char text[256];
        EXPECT_TRUE(PellinGetErrorTextA(0x10000402, text, maxLength));
        EXPECT_EQ(std::string(text), full.substr(0, maxLength - 1));
    }
}

// Two threads that each hold a text see their own, whatever the other asks for meanwhile.
TEST(ErrorTexts, EachThreadHasItsOwnBuffer)
{
    std::promise<void> firstHasText;
    std::promise<void> secondHasText;
    std::shared_future<void> secondDone = secondHasText.get_future().share();
    std::string firstSeesA;
    std::string firstSeesW;

    std::thread first([&] {
        const char* a = PellinGetErrorStringA(PELLIN_ERR_INVALID_ARGUMENT);
        const char16_t* w = PellinGetErrorStringW(PELLIN_ERR_INVALID_ARGUMENT);
        firstHasText.set_value();
        if (secondDone.wait_for(std::chrono::seconds(20)) == std::future_status::ready) {
            firstSeesA = a;
            firstSeesW = Narrow(w);
        }
    });
    std::thread second([&] {
        firstHasText.get_future().wait_for(std::chrono::seconds(20));
        PellinGetErrorStringA(PELLIN_ERR_DISCONNECTED);
        PellinGetErrorStringW(PELLIN_ERR_DISCONNECTED);
        secondHasText.set_value();
    });
    first.join();
    second.join();
    EXPECT_EQ(firstSeesA, "Invalid Argument");
    EXPECT_EQ(firstSeesW, "Invalid Argument");
}

// A text export leaves the caller's last error alone: callers read it after a failing call
// and then ask for its text, often more than once.
TEST(ErrorTexts, AskingForATextKeepsTheLastError)
{
    SetLastError(PELLIN_ERR_DISCONNECTED);
    PellinGetErrorStringA(0xFFFFFFFF);
    PellinGetErrorStringW(0x10000402);
    char text[8];
    PellinGetErrorTextA(0x10000402, text, sizeof text);
    EXPECT_EQ(GetLastError(), PELLIN_ERR_DISCONNECTED);
}

} // namespace
