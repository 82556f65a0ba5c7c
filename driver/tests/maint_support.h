// Helpers of the maintenance tests: the canned unit of the tag tests, frames written out in
// hex, a recorder of the pauses between program steps (so that nothing sleeps), and a
// recorder of progress callbacks that can stop an operation at a chosen call.
#pragma once

#include "framing_support.h"
#include "maintexchange.h"
#include "tags_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mainttest {

using Bytes = std::vector<uint8_t>;
using framingtest::Hex;
using framingtest::ToHex;
using tagtest::CCannedUnit;
using tagtest::CountedReply;
using tagtest::FixedReply;

constexpr uint8_t kStation = 7;

// A frame written out as its leading bytes, a run of one byte, then its CRC as written.
inline Bytes Frame(const char* head, size_t fill, uint8_t value, const char* crc)
{
    Bytes bytes = Hex(head);
    bytes.insert(bytes.end(), fill, value);
    Bytes tail = Hex(crc);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}

inline std::vector<std::string> HexFrames(const std::vector<Bytes>& frames)
{
    std::vector<std::string> texts;
    for (const Bytes& frame : frames)
        texts.push_back(ToHex(frame));
    return texts;
}

// The OS-C reply with its status byte.
inline Bytes OscReply(uint8_t command, uint8_t status)
{
    return CountedReply(kStation, command, {status});
}

// Pauses are recorded instead of slept for the life of the object.
class CPauseRecorder
{
public:
    CPauseRecorder()
    {
        Pauses().clear();
        maint::SetPauseHook(&Record);
    }
    ~CPauseRecorder() { maint::SetPauseHook(nullptr); }
    CPauseRecorder(const CPauseRecorder&) = delete;
    CPauseRecorder& operator=(const CPauseRecorder&) = delete;

    static std::vector<DWORD>& Pauses()
    {
        static std::vector<DWORD> pauses;
        return pauses;
    }

private:
    static void Record(DWORD milliseconds) { Pauses().push_back(milliseconds); }
};

struct CProgressCall
{
    uint32_t event;
    uintptr_t done;
    uintptr_t total;
    bool operator==(const CProgressCall&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const CProgressCall& call)
{
    return out << "{" << call.event << ", " << call.done << ", " << call.total << "}";
}

// Records every progress call; the call numbered stopAt (from 0) answers 0.
class CProgressRecorder
{
public:
    explicit CProgressRecorder(int stopAt = -1)
    {
        Calls().clear();
        StopAt() = stopAt;
    }
    static PellinProgressCallback Callback() { return &Record; }
    static std::vector<CProgressCall>& Calls()
    {
        static std::vector<CProgressCall> calls;
        return calls;
    }

private:
    static int& StopAt()
    {
        static int stopAt = -1;
        return stopAt;
    }
    static int Record(uint32_t event, uintptr_t done, uintptr_t total)
    {
        Calls().push_back({event, done, total});
        return static_cast<int>(Calls().size()) - 1 == StopAt() ? 0 : 1;
    }
};

#define ASSERT_DRIVER(call) ASSERT_TRUE(call) << #call << ": error 0x" << std::hex << GetLastError()
#define EXPECT_DRIVER(call) EXPECT_TRUE(call) << #call << ": error 0x" << std::hex << GetLastError()

} // namespace mainttest
