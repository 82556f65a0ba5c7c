// Address validation against the address table, and the argument checks that refuse a
// request before anything is sent.
#include "tags_support.h"

#include <functional>

using namespace tagtest;

namespace {

// The error every refusal in this file is expected to raise. PellinRead and PellinWrite report it
// even for rows whose validation error is something else.
constexpr uint32_t kRefused = PELLIN_ERR_INVALID_ARGUMENT;

// One validation case: the inputs to PellinValidateAddress, then the expected outcome. The
// expected absolute address and unit are checked only when error is 0. Refused rows carry 0 in
// both.
struct CValidation
{
    int32_t deviceType;
    int32_t addressClass;
    int32_t address;
    int32_t count;
    uint32_t error; // 0: valid
    // Expected absolute address. For longs it is the class base plus twice the element address.
    uint16_t absolute;
    int32_t unit;
};

// Block cases work by dividing the element address by 32. Elements 30..32 span blocks 0 and 1, so
// that row is refused, while 32..34 stay in block 1 at 0x0000 + 32 = 0x0020. Long rows: class 40
// address 5 gives 0x5900 + 5*2 = 0x590A. Class 6 has 0x1000 = 4096 elements, so 2496 + 1600 = 4096
// fits and 2504 + 1600 = 4104 does not, though both start on a byte.
const CValidation kValidations[] = {
    // A request never crosses a 32-element block of classes 0, 1 and 20 to 22.
    {-1, 20, 30, 3, kRefused, 0, 0},
    {-1, 20, 32, 3, 0, 0x0020, PELLIN_UNIT_WORD},
    {-1, 0, 31, 1, 0, 0x001F, PELLIN_UNIT_BIT},
    {-1, 0, 31, 2, kRefused, 0, 0},
    {-1, 1, 16, 16, 0, 0x2010, PELLIN_UNIT_BIT},
    {-1, 22, 20, 16, kRefused, 0, 0},
    {-1, 22, 100, 16, 0, 0x2064, PELLIN_UNIT_WORD},
    // Longs take two word addresses each.
    {-1, 40, 5, 1, 0, 0x590A, PELLIN_UNIT_LONG},
    {-1, 41, 63, 1, 0, 0x5A7E, PELLIN_UNIT_LONG},
    {-1, 144, 4, 1, 0, 0x0B08, PELLIN_UNIT_LONG},
    {-1, 144, 0, 5, 0, 0x0B00, PELLIN_UNIT_LONG},
    {-1, 144, 5, 1, kRefused, 0, 0},
    // Classes 2 and 6 take 17 or more only in whole bytes.
    {-1, 2, 3, 16, 0, 0x5003, PELLIN_UNIT_BIT},
    {-1, 2, 3, 24, kRefused, 0, 0},
    {-1, 2, 8, 24, 0, 0x5008, PELLIN_UNIT_BIT},
    {-1, 6, 0, 17, kRefused, 0, 0},
    {-1, 6, 0, 1600, 0, 0x7000, PELLIN_UNIT_BIT},
    {-1, 6, 2496, 1600, 0, 0x79C0, PELLIN_UNIT_BIT},
    {-1, 6, 2504, 1600, kRefused, 0, 0},
    {-1, 6, 0x0FFF, 1, 0, 0x7FFF, PELLIN_UNIT_BIT},
    // Size and maximum count of a row.
    {-1, 3, 0x00FF, 1, 0, 0x58FF, PELLIN_UNIT_BIT},
    {-1, 3, 0x0100, 1, kRefused, 0, 0},
    {-1, 23, 0, 100, 0, 0x5000, PELLIN_UNIT_WORD},
    {-1, 23, 0, 101, kRefused, 0, 0},
    {-1, 23, 156, 100, 0, 0x509C, PELLIN_UNIT_WORD},
    {-1, 23, 157, 100, kRefused, 0, 0},
    {-1, 30, 0x17FF, 1, 0, 0x7FFF, PELLIN_UNIT_WORD},
    {-1, 5, -1, 1, kRefused, 0, 0},
    // A count of 0 counts as 1; a negative count is refused.
    {-1, 24, 255, 0, 0, 0x51FF, PELLIN_UNIT_WORD},
    {-1, 24, 0, -1, kRefused, 0, 0},
    // Device types 1 and 2 reach the first 256 elements of the block classes only.
    {1, 20, 255, 1, 0, 0x00FF, PELLIN_UNIT_WORD},
    {1, 20, 256, 1, kRefused, 0, 0},
    {2, 21, 256, 1, kRefused, 0, 0},
    {0, 20, 256, 1, 0, 0x0100, PELLIN_UNIT_WORD},
    {-1, 20, 256, 1, 0, 0x0100, PELLIN_UNIT_WORD},
    {2, 23, 255, 1, 0, 0x50FF, PELLIN_UNIT_WORD},
    // Families: 0-2 the first, 257 the second, 512 the third, -1 any.
    {0, 100, 0, 1, kRefused, 0, 0},
    {257, 0, 0, 1, kRefused, 0, 0},
    {257, 101, 1, 1, 0, 0x0101, PELLIN_UNIT_BIT},
    {257, 127, 63, 1, 0, 0x4F3F, PELLIN_UNIT_WORD},
    {-1, 143, 3, 1, 0, 0x0706, PELLIN_UNIT_LONG},
    {512, 220, 3, 1, 0, 0x1003, PELLIN_UNIT_WORD},
    {512, 120, 0, 1, kRefused, 0, 0},
    {-1, 202, 3, 1, 0, 0x0203, PELLIN_UNIT_BIT},
    // Device types of no family; an unknown class is refused first.
    {3, 0, 0, 1, PELLIN_ERR_NOT_IMPLEMENTED, 0, 0},
    {256, 100, 0, 1, PELLIN_ERR_NOT_IMPLEMENTED, 0, 0},
    {-2, 20, 0, 1, PELLIN_ERR_NOT_IMPLEMENTED, 0, 0},
    {-1, 7, 0, 1, kRefused, 0, 0},
    {3, 7, 0, 1, kRefused, 0, 0},
    {-1, 300, 0, 1, kRefused, 0, 0},
};

// Each case runs against the same function. ASSERT failures leave the test at the first wrong
// case, since they return from the whole test body.
TEST(TagValidation, AddressTableCases)
{
    for (const CValidation& v : kValidations) {
        // Names the case's inputs in any failure message, as one loop covers every row.
        SCOPED_TRACE(testing::Message() << "device type " << v.deviceType << ", class " << v.addressClass
                                        << ", address " << v.address << ", count " << v.count);
        uint16_t absolute = 0xBEEF;
        int32_t unit = 77;
        int ok = PellinValidateAddress(v.deviceType, v.addressClass, v.address, v.count, &absolute, &unit);
        if (v.error == 0) {
            // Prints the driver's last error in hex, showing why a valid case was refused.
            ASSERT_TRUE(ok) << "error 0x" << std::hex << GetLastError();
            EXPECT_EQ(absolute, v.absolute);
            EXPECT_EQ(unit, v.unit);
        } else {
            ASSERT_FALSE(ok);
            EXPECT_EQ(GetLastError(), v.error);
            EXPECT_EQ(absolute, 0xBEEF) << "written on failure";
            EXPECT_EQ(unit, 77) << "written on failure";
        }
    }
}

// The address table as the protocol documents it: class, unit, base, size, maximum count.
struct CTableRow
{
    // Class number as passed to PellinValidateAddress with device type -1.
    int32_t addressClass;
    int32_t unit;
    // Absolute address of element 0 of the class.
    uint16_t base;
    // Number of elements. Element size - 1 is the last one accepted.
    uint16_t size;
    // Largest count accepted starting at element 0. Larger counts are refused.
    int32_t maxCount;
};

// Some bases are shared between classes, for example 0x5900 by classes 4 and 40. The rows are not
// in class order; the test below does not depend on order.
const CTableRow kTable[] = {
    {0, PELLIN_UNIT_BIT, 0x0000, 0x2000, 16},    {1, PELLIN_UNIT_BIT, 0x2000, 0x2000, 16},
    {2, PELLIN_UNIT_BIT, 0x5000, 0x0800, 1600},  {3, PELLIN_UNIT_BIT, 0x5800, 0x0100, 16},
    {4, PELLIN_UNIT_BIT, 0x5900, 0x0100, 16},    {5, PELLIN_UNIT_BIT, 0x6E00, 0x0100, 16},
    {6, PELLIN_UNIT_BIT, 0x7000, 0x1000, 1600},  {20, PELLIN_UNIT_WORD, 0x0000, 0x2000, 16},
    {21, PELLIN_UNIT_WORD, 0x4000, 0x1000, 16},  {22, PELLIN_UNIT_WORD, 0x2000, 0x2000, 16},
    {23, PELLIN_UNIT_WORD, 0x5000, 0x0100, 100}, {24, PELLIN_UNIT_WORD, 0x5100, 0x0100, 16},
    {25, PELLIN_UNIT_WORD, 0x5200, 0x0100, 16},  {26, PELLIN_UNIT_WORD, 0x5300, 0x0100, 16},
    {27, PELLIN_UNIT_WORD, 0x5400, 0x0100, 16},  {28, PELLIN_UNIT_WORD, 0x5500, 0x0100, 16},
    {29, PELLIN_UNIT_WORD, 0x5600, 0x0100, 16},  {30, PELLIN_UNIT_WORD, 0x6800, 0x1800, 100},
    {31, PELLIN_UNIT_WORD, 0x5700, 0x0100, 100}, {40, PELLIN_UNIT_LONG, 0x5900, 0x0040, 8},
    {41, PELLIN_UNIT_LONG, 0x5A00, 0x0040, 8},   {100, PELLIN_UNIT_BIT, 0x0000, 0x0004, 4},
    {101, PELLIN_UNIT_BIT, 0x0100, 0x0004, 4},   {102, PELLIN_UNIT_BIT, 0x4F00, 0x0040, 16},
    {120, PELLIN_UNIT_WORD, 0x0000, 0x0004, 4},  {121, PELLIN_UNIT_WORD, 0x0100, 0x0004, 4},
    {122, PELLIN_UNIT_WORD, 0x0200, 0x0004, 4},  {123, PELLIN_UNIT_WORD, 0x0300, 0x0004, 4},
    {140, PELLIN_UNIT_LONG, 0x0400, 0x0004, 4},  {141, PELLIN_UNIT_LONG, 0x0500, 0x0004, 4},
    {142, PELLIN_UNIT_LONG, 0x0600, 0x0004, 4},  {143, PELLIN_UNIT_LONG, 0x0700, 0x0004, 4},
    {124, PELLIN_UNIT_WORD, 0x0800, 0x0004, 4},  {125, PELLIN_UNIT_WORD, 0x0900, 0x0004, 4},
    {126, PELLIN_UNIT_WORD, 0x0A00, 0x0004, 4},  {144, PELLIN_UNIT_LONG, 0x0B00, 0x0005, 5},
    {127, PELLIN_UNIT_WORD, 0x4F00, 0x0040, 16}, {200, PELLIN_UNIT_BIT, 0x0000, 0x0004, 4},
    {201, PELLIN_UNIT_BIT, 0x0100, 0x0004, 4},   {202, PELLIN_UNIT_BIT, 0x0200, 0x0004, 4},
    {220, PELLIN_UNIT_WORD, 0x1000, 0x0004, 4},
};

// Every row: its first and last element, one past the end, and its largest count.
TEST(TagValidation, EveryRowOfTheTable)
{
    // Each row gets five calls. Device type -1 is used so that classes of every family are
    // accepted.
    for (const CTableRow& row : kTable) {
        SCOPED_TRACE(testing::Message() << "class " << row.addressClass);
        uint16_t absolute = 0;
        int32_t unit = -1;
        // Long elements take two word addresses. The last long of class 40 is at 0x5900 + 63*2 =
        // 0x597E.
        int step = row.unit == PELLIN_UNIT_LONG ? 2 : 1;
        ASSERT_TRUE(PellinValidateAddress(-1, row.addressClass, 0, 1, &absolute, &unit));
        EXPECT_EQ(absolute, row.base);
        EXPECT_EQ(unit, row.unit);
        ASSERT_TRUE(PellinValidateAddress(-1, row.addressClass, row.size - 1, 1, &absolute, &unit));
        EXPECT_EQ(absolute, row.base + (row.size - 1) * step);
        EXPECT_FALSE(PellinValidateAddress(-1, row.addressClass, row.size, 1, &absolute, &unit));
        EXPECT_TRUE(PellinValidateAddress(-1, row.addressClass, 0, row.maxCount, &absolute, &unit));
        // Where maxCount equals size (class 100: 4 and 4), this refusal also follows from the size
        // alone.
        EXPECT_FALSE(PellinValidateAddress(-1, row.addressClass, 0, row.maxCount + 1, &absolute, &unit));
    }
}

// PellinRead and PellinWrite report every refusal of the validation as an invalid argument
// (the unknown device type too) and send nothing.
TEST(TagValidation, ReadAndWriteRefuseBeforeSending)
{
    CCannedUnit unit;
    // Large enough for the largest count in the case table, 1600.
    int32_t values[1600] = {};
    for (const CValidation& v : kValidations) {
        // Valid rows are skipped: with no queued reply they would reach the unit.
        if (v.error == 0)
            continue;
        SCOPED_TRACE(testing::Message() << "device type " << v.deviceType << ", class " << v.addressClass
                                        << ", address " << v.address << ", count " << v.count);
        EXPECT_FALSE(PellinRead(CCannedUnit::Handle(), v.deviceType, 1, v.addressClass, v.address, v.count,
                                values, 0));
        EXPECT_EQ(GetLastError(), kRefused);
        EXPECT_FALSE(PellinWrite(CCannedUnit::Handle(), v.deviceType, 1, v.addressClass, v.address, v.count,
                                 values, 0));
        EXPECT_EQ(GetLastError(), kRefused);
    }
    // Every refused read and write left the unit without a single request.
    EXPECT_TRUE(unit.Requests().empty());
}

// Namespace-scope buffers can be used by the captureless lambdas below without capture. 2100
// values hold the 2041 bits of the largest refused long read.
int32_t g_values[2100];
char g_text[300];
char16_t g_wide[300];
uint8_t g_memory[300];

// A refusal case: a trace name and a call that takes the canned handle and returns the driver's
// result.
struct CRefusal
{
    const char* name;
    std::function<int(PellinHandle)> call;
};

TEST(TagValidation, ArgumentsRefusedBeforeSending)
{
    // Static, so the inner lambda can reach the record without capturing it.
    static PellinPresentationParams record;
    // Builds a call with a given declared record size and mask. The record is zeroed before each
    // call so only size differs between runs.
    auto presentation = [](uint32_t size, uint32_t mask) {
        return [size, mask](PellinHandle h) {
            record = {};
            record.size = size;
            return PellinReadPresentationParams(h, 1, 0, 1, mask, &record, 0);
        };
    };
    // Uninitialized outputs for the choices calls, captured by reference. Each choices case passes
    // null for only one pointer.
    uint8_t first;
    int32_t count, width;
    char* items;
    // The refused counts sit one above accepted ones. For example, 126 words are refused where 125
    // words (250 bytes) pass in LargestCountsAccepted. For the long reader, 2041 bits round up to
    // 256 bytes, as do 128 words and 64 longs. The presentation cases pair mask 0x200 with another
    // fault or use it alone with a fault elsewhere.
    const CRefusal refusals[] = {
        {"read: unit 3", [](PellinHandle h) { return PellinReadAbsolute(h, 1, 3, 0, 1, g_values, 0); }},
        {"read: count 0", [](PellinHandle h) { return PellinReadAbsolute(h, 1, 1, 0, 0, g_values, 0); }},
        {"read: 1601 bits", [](PellinHandle h) { return PellinReadAbsolute(h, 1, 0, 0, 1601, g_values, 0); }},
        {"read: 126 words", [](PellinHandle h) { return PellinReadAbsolute(h, 1, 1, 0, 126, g_values, 0); }},
        {"read: 63 longs", [](PellinHandle h) { return PellinReadAbsolute(h, 1, 2, 0, 63, g_values, 0); }},
        {"read: no buffer", [](PellinHandle h) { return PellinReadAbsolute(h, 1, 1, 0, 1, nullptr, 0); }},
        {"by reference: 126 words",
         [](PellinHandle h) { return PellinReadByHRef(h, 1, 1, 0, 126, g_values, 0); }},
        // One reply carries 255 data bytes at most: the long reader takes no more.
        {"long reader: 2041 bits",
         [](PellinHandle h) { return PellinReadAbsoluteLong(h, 1, 0, 0, 2041, g_values, 0); }},
        {"long reader: 128 words",
         [](PellinHandle h) { return PellinReadAbsoluteLong(h, 1, 1, 0, 128, g_values, 0); }},
        {"long reader: 64 longs",
         [](PellinHandle h) { return PellinReadAbsoluteLong(h, 1, 2, 0, 64, g_values, 0); }},
        {"write: broadcast", [](PellinHandle h) { return PellinWriteAbsolute(h, 0, 1, 0, 1, g_values, 0); }},
        {"write: unit -1", [](PellinHandle h) { return PellinWriteAbsolute(h, 1, -1, 0, 1, g_values, 0); }},
        {"write: 1601 bits",
         [](PellinHandle h) { return PellinWriteAbsolute(h, 1, 0, 0, 1601, g_values, 0); }},
        // 125 words would make a frame of 257 bytes ahead of the CRC.
        {"write: 125 words",
         [](PellinHandle h) { return PellinWriteAbsolute(h, 1, 1, 0, 125, g_values, 0); }},
        {"write: 63 longs", [](PellinHandle h) { return PellinWriteAbsolute(h, 1, 2, 0, 63, g_values, 0); }},
        {"write: no values", [](PellinHandle h) { return PellinWriteAbsolute(h, 1, 1, 0, 1, nullptr, 0); }},
        {"write by reference: broadcast",
         [](PellinHandle h) { return PellinWriteByHRef(h, 0, 0, 0, 1, g_values, 0); }},
        {"string: no buffer",
         [](PellinHandle h) { return PellinReadStringAbsoluteA(h, 1, 0, nullptr, 10, 0); }},
        {"string: no room for the NUL",
         [](PellinHandle h) { return PellinReadStringAbsoluteA(h, 1, 0, g_text, 0, 0); }},
        {"wide string: no room",
         [](PellinHandle h) { return PellinReadStringAbsoluteOSCW(h, 1, 0, g_wide, 0, 0); }},
        {"write string: broadcast",
         [](PellinHandle h) { return PellinWriteStringAbsoluteA(h, 0, 0, "x", 0); }},
        {"write string: no text",
         [](PellinHandle h) { return PellinWriteStringAbsoluteW(h, 1, 0, nullptr, 0); }},
        {"write OS-C string: broadcast",
         [](PellinHandle h) { return PellinWriteStringAbsoluteOSCA(h, 0, 0, "x", 0); }},
        {"read text: 0 bytes", [](PellinHandle h) { return PellinReadText(h, 1, 0, g_text, 0, 0); }},
        {"read text: 251 bytes", [](PellinHandle h) { return PellinReadText(h, 1, 0, g_text, 251, 0); }},
        {"write text: 249 bytes", [](PellinHandle h) { return PellinWriteText(h, 1, 0, g_text, 249, 0); }},
        {"write text: none", [](PellinHandle h) { return PellinWriteText(h, 1, 0, nullptr, 2, 0); }},
        {"memory: area 252", [](PellinHandle h) { return PellinReadMemory(h, 1, 0, 252, 1, g_memory, 0); }},
        {"memory: size 0", [](PellinHandle h) { return PellinReadMemory(h, 1, 0, 0, 0, g_memory, 0); }},
        {"memory: no buffer", [](PellinHandle h) { return PellinReadMemory(h, 1, 0, 0, 1, nullptr, 0); }},
        {"choices: no count",
         [&](PellinHandle h) {
             return PellinGetListOfChoicesA(h, 1, 0, &first, nullptr, &width, &items, 0);
         }},
        {"choices: no items",
         [&](PellinHandle h) {
             return PellinGetListOfChoicesA(h, 1, 0, &first, &count, &width, nullptr, 0);
         }},
        {"presentation: mask 0", presentation(sizeof record, 0)},
        {"presentation: record too small", presentation(sizeof record - 1, 0x200)},
        {"presentation: bit 0", presentation(sizeof record, 0x201)},
        {"presentation: bit 10", presentation(sizeof record, 0x402)},
        {"presentation: no record",
         [](PellinHandle h) { return PellinReadPresentationParams(h, 1, 0, 1, 0x200, nullptr, 0); }},
    };
    // The unit only needs to exist while the calls run. The table above holds just the calls.
    CCannedUnit unit;
    for (const CRefusal& r : refusals) {
        SCOPED_TRACE(r.name);
        EXPECT_FALSE(r.call(CCannedUnit::Handle()));
        EXPECT_EQ(GetLastError(), kRefused);
    }
    EXPECT_TRUE(unit.Requests().empty());
}

// The largest counts that one frame each way carries go through.
TEST(TagValidation, LargestCountsAccepted)
{
    // One accepted case: the reply queued for the unit and the expected byte length of the request
    // the driver sends.
    struct CCase
    {
        const char* name;
        std::function<int(PellinHandle)> call;
        Bytes reply;
        size_t frameLength;
    };
    // Read requests are 8 bytes long whatever their count. Each write frame is 9 bytes plus its
    // data. 124 words, 62 longs and 248 text bytes each carry 248 data bytes, so 9 + 248 = 257.
    // 1600 bits pack into 200 bytes, giving 209. Reply data sizes follow the same packing: 1600
    // bits are 200 bytes, and 125 words are 250 bytes.
    const CCase cases[] = {
        {"read 1600 bits", [](PellinHandle h) { return PellinReadAbsolute(h, 1, 0, 0, 1600, g_values, 0); },
         CountedReply(1, 0x01, Bytes(200)), 8},
        {"read 125 words", [](PellinHandle h) { return PellinReadAbsolute(h, 1, 1, 0, 125, g_values, 0); },
         CountedReply(1, 0x04, Bytes(250)), 8},
        {"write 124 words", [](PellinHandle h) { return PellinWriteAbsolute(h, 1, 1, 0, 124, g_values, 0); },
         FixedReply(1, 0x10), 257},
        {"write 62 longs", [](PellinHandle h) { return PellinWriteByHRef(h, 1, 2, 0, 62, g_values, 0); },
         FixedReply(1, 0x60), 257},
        {"write 1600 bits", [](PellinHandle h) { return PellinWriteAbsolute(h, 1, 0, 0, 1600, g_values, 0); },
         FixedReply(1, 0x0F), 209},
        {"write text of 248 bytes", [](PellinHandle h) { return PellinWriteText(h, 1, 0, g_text, 248, 0); },
         FixedReply(1, 0x10), 257},
        {"read text of 250 bytes", [](PellinHandle h) { return PellinReadText(h, 1, 0, g_text, 250, 0); },
         CountedReply(1, 0x04, Bytes(250)), 8},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh unit per case keeps LastRequest to this call's frame.
        CCannedUnit unit;
        // Queued before the call, so the driver's single request gets its answer.
        unit.Queue(c.reply);
        EXPECT_TRUE(c.call(CCannedUnit::Handle())) << "error 0x" << std::hex << GetLastError();
        // The length shows the whole count went out in one frame.
        EXPECT_EQ(unit.LastRequest().size(), c.frameLength);
    }
}

} // namespace
