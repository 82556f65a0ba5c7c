// File transfer (0x48): open, close, read, write, seek and tell on the unit's own file system
// by the handles it gives out. Every reply carries the sub-function and one byte (0) ahead of
// its fields; fields are little-endian.
#include "handlers.h"

#include <cstring>

namespace unitsim {

namespace {

constexpr uint8_t FileFunction = 0x48;

namespace sub {
constexpr uint8_t Open = 1;
constexpr uint8_t Close = 2;
constexpr uint8_t Read = 3;
constexpr uint8_t Write = 4;
constexpr uint8_t Seek = 5;
constexpr uint8_t Tell = 6;
} // namespace sub

void Header(uint8_t subFunction, CAnswer& answer)
{
    answer.data = {subFunction, 0};
}

void StatusReply(uint8_t subFunction, uint8_t status, CAnswer& answer)
{
    Header(subFunction, answer);
    answer.data.push_back(status);
}

void ValueReply(uint8_t subFunction, uint32_t value, CAnswer& answer)
{
    Header(subFunction, answer);
    answer.Le32(value);
}

void ReadReply(uint8_t status, const std::vector<uint8_t>& bytes, CAnswer& answer)
{
    StatusReply(sub::Read, status, answer);
    answer.data.push_back(static_cast<uint8_t>(bytes.size()));
    answer.data.insert(answer.data.end(), bytes.begin(), bytes.end());
}

// The request's data size after the sub-function byte; none while it cannot be told yet, or
// for a sub-function the unit does not know (`known` false).
std::optional<size_t> DataSize(const uint8_t* data, size_t size, bool& known)
{
    known = true;
    switch (data[0]) {
    case sub::Open: // mode, name length, name
        return size > 2 ? std::optional<size_t>(2 + data[2]) : std::nullopt;
    case sub::Close:
    case sub::Tell:
        return 4;
    case sub::Read:
        return 5;
    case sub::Write: // handle, count, bytes
        return size > 5 ? std::optional<size_t>(5 + data[5]) : std::nullopt;
    case sub::Seek:
        return 9;
    default:
        known = false;
        return std::nullopt;
    }
}

Claim Open(const CRequest& request, CFileSystem& files, CAnswer& answer)
{
    uint8_t mode = request.data[1];
    size_t length = request.data[2];
    const char* name = reinterpret_cast<const char*>(request.data + 3);
    // The name ends with its NUL, and holds no other: the length byte says where.
    if (length < 2 || length > MaxFileNameBytes || name[length - 1] != '\0' ||
        strnlen(name, length) != length - 1) {
        answer.Fail(exception::IllegalValue);
        return Claim::Answered;
    }
    if (files.TakeScript(sub::Open)) {
        ValueReply(sub::Open, NoFileHandle, answer);
        return Claim::Answered;
    }
    ValueReply(sub::Open, files.Open(std::string(name, length - 1), mode), answer);
    return Claim::Answered;
}

Claim Files(const CRequest& request, CUnitModel& model, CAnswer& answer)
{
    bool known = false;
    auto data = request.size >= 1 ? DataSize(request.data, request.size, known) : std::nullopt;
    if (!known) {
        answer.Fail(exception::IllegalFunction);
        return Claim::Answered;
    }
    // The open request is also taken with one byte more after the name.
    bool openWithSpare = data && request.data[0] == sub::Open && request.size == 2 + *data &&
                         request.data[request.size - 1] == 0;
    if (!data || (request.size != 1 + *data && !openWithSpare)) {
        answer.Fail(exception::IllegalValue);
        return Claim::Answered;
    }
    CFileSystem& files = model.files;
    uint8_t subFunction = request.data[0];
    if (subFunction == sub::Open)
        return Open(request, files, answer);
    uint32_t handle = request.Le32(1);
    auto step = files.TakeScript(subFunction);
    switch (subFunction) {
    case sub::Close:
        StatusReply(sub::Close, step ? step->status : files.Close(handle), answer);
        break;
    case sub::Read: {
        size_t count = request.data[5];
        std::vector<uint8_t> bytes;
        uint8_t status;
        if (step && step->count)
            status = files.ReadForced(handle, *step->count, bytes);
        else if (step)
            status = step->status;
        else if (count > MaxFilePiece)
            status = filestatus::WrongMode;
        else
            status = files.Read(handle, count, bytes);
        if (status != filestatus::Ok && status != filestatus::EndOfFile)
            bytes.clear();
        ReadReply(status, bytes, answer);
        break;
    }
    case sub::Write: {
        size_t count = request.data[5];
        uint8_t status = step                   ? step->status
                         : count > MaxFilePiece ? filestatus::TooLarge
                                                : files.Write(handle, request.data + 6, count);
        StatusReply(sub::Write, status, answer);
        break;
    }
    case sub::Seek: {
        auto offset = static_cast<int32_t>(request.Le32(5));
        StatusReply(sub::Seek, step ? step->status : files.Seek(handle, offset, request.data[9]), answer);
        break;
    }
    default: { // tell
        auto position = step ? std::nullopt : files.Tell(handle);
        ValueReply(sub::Tell, position.value_or(NoFileHandle), answer);
        break;
    }
    }
    return Claim::Answered;
}

CRequestLength FilesLength(const uint8_t* frame, size_t size, const CUnitModel&)
{
    if (size < 3)
        return NeedMore();
    bool known = false;
    auto data = DataSize(frame + 2, size - 2, known);
    if (!known)
        return NotMine();
    if (!data)
        return NeedMore();
    return KnownLength(3 + *data + 2);
}

} // namespace

void RegisterFiles(CHandlerTable& table)
{
    table.Register(FileFunction, FilesLength, Files);
}

} // namespace unitsim
