// Helpers of the tests of the unit's families: a unit set up from a unit description (or one
// refused), and one request answered by the handler table as the unit on a serial line answers it.
#pragma once

#include "frames.h"
#include "handlers.h"
#include "testbytes.h"
#include "unitfile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

inline unitsim::CUnitModel UnitFrom(const std::string& text)
{
    unitsim::CUnitModel model;
    std::string error;
    EXPECT_TRUE(unitsim::ParseUnitText(text, model, &error)) << error;
    return model;
}

// A text refused with a message that starts with `error`. The model comes back for more checks;
// a marker word set before shows that the refused text left it as it was.
inline unitsim::CUnitModel RefusedText(const std::string& text, const char* error)
{
    unitsim::CUnitModel model;
    model.words[9] = 99;
    std::string message;
    EXPECT_FALSE(unitsim::ParseUnitText(text, model, &message));
    EXPECT_EQ(message.rfind(error, 0), 0u) << message;
    EXPECT_EQ(model.words[9], 99);
    return model;
}

// The whole RTU reply to an RTU request (with CRC); empty when the unit sends none.
inline std::vector<uint8_t> Exchange(unitsim::CUnitModel& model, const std::vector<uint8_t>& frame)
{
    auto request = unitsim::ParseRequest(unitsim::Transport::Serial, frame);
    if (!request)
        return {};
    unitsim::CRequest view{request->station, request->function, request->data.data(), request->data.size()};
    unitsim::CAnswer answer;
    unitsim::UnitHandlers().Handle(view, model, answer);
    return unitsim::FrameReply(unitsim::Transport::Serial, 0, request->station,
                               answer.Pdu(request->function));
}

// For frames too long to write out: the bytes given and their CRC.
inline std::vector<uint8_t> WithCrc(std::vector<uint8_t> bytes)
{
    uint16_t crc = unitsim::Crc16(bytes.data(), bytes.size());
    bytes.push_back(static_cast<uint8_t>(crc & 0xFF));
    bytes.push_back(static_cast<uint8_t>(crc >> 8));
    return bytes;
}

// The length the unit's stream cutter gives the request from its first bytes; 0 when none.
inline size_t RequestLengthOf(const unitsim::CUnitModel& model, const std::vector<uint8_t>& frame)
{
    for (size_t have = 2; have <= frame.size(); ++have) {
        auto length = unitsim::UnitHandlers().RequestLength(frame.data(), have, model);
        if (length.status == unitsim::CRequestLength::Status::Known)
            return length.bytes;
        if (length.status == unitsim::CRequestLength::Status::NotMine)
            return 0;
    }
    return 0;
}

// A request and the reply the unit owes it, both with their CRCs.
struct CStep
{
    const char* what;
    std::string request;
    std::string reply;
    // A form the unit does not know: the stream cutter leaves it to a silence.
    bool unknownForm = false;
};

// Runs the steps in order against one unit: each request is also cut whole by the stream
// cutter, and each reply is one that the reply-length table frames.
inline void RunSteps(unitsim::CUnitModel& model, const std::vector<CStep>& steps)
{
    for (const CStep& step : steps) {
        SCOPED_TRACE(step.what);
        auto request = Hex(step.request);
        EXPECT_EQ(RequestLengthOf(model, request), step.unknownForm ? 0 : request.size());
        auto reply = Exchange(model, request);
        EXPECT_EQ(reply, Hex(step.reply));
        if (reply.size() >= 2) {
            EXPECT_EQ(unitsim::ReplyLengthByRule(reply.data(), reply.size() - 2), reply.size() - 2);
        }
    }
}
