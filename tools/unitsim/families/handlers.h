/* The unit's requests by function code. Each family of requests lives in a file of its own
 * and registers its functions in one table; several families may share a code (function 4
 * reads words, a string variable or a page of a choice list), and the first entry that claims
 * a request answers it, so the families with the narrower forms register first.
 *
 * An entry knows two things: how long its RTU request is (so that a request on a stream is cut
 * the moment its last byte is in, not after a silence), and how to answer it. */
#ifndef QX_UNITSIM_HANDLERS_H
#define QX_UNITSIM_HANDLERS_H

#include "framesource.h"
#include "unitmodel.h"

#include <array>
#include <cstdint>
#include <vector>

namespace unitsim {

// Modbus exception codes the unit answers with.
namespace exception {
constexpr uint8_t IllegalFunction = 1;
constexpr uint8_t IllegalAddress = 2;
constexpr uint8_t IllegalValue = 3; // also a count the unit cannot serve
} // namespace exception

// A request as a handler sees it: the bytes after the function code, without CRC or header.
struct CRequest
{
    uint8_t station = 0;
    uint8_t function = 0;
    const uint8_t* data = nullptr;
    size_t size = 0;

    uint16_t Be16(size_t offset) const { return static_cast<uint16_t>(data[offset] << 8 | data[offset + 1]); }
    uint16_t Le16(size_t offset) const { return static_cast<uint16_t>(data[offset] | data[offset + 1] << 8); }
    uint32_t Le32(size_t offset) const
    {
        return static_cast<uint32_t>(data[offset]) | static_cast<uint32_t>(data[offset + 1]) << 8 |
               static_cast<uint32_t>(data[offset + 2]) << 16 | static_cast<uint32_t>(data[offset + 3]) << 24;
    }
};

// A handler's answer: the bytes after the function code, or an exception.
struct CAnswer
{
    uint8_t exception = 0; // 0: a normal reply with `data`
    std::vector<uint8_t> data;

    void Fail(uint8_t code)
    {
        exception = code;
        data.clear();
    }
    void Be16(uint16_t value)
    {
        data.push_back(static_cast<uint8_t>(value >> 8));
        data.push_back(static_cast<uint8_t>(value & 0xFF));
    }
    void Le16(uint16_t value)
    {
        data.push_back(static_cast<uint8_t>(value & 0xFF));
        data.push_back(static_cast<uint8_t>(value >> 8));
    }
    void Le32(uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            data.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
    // Function code and data (or function | 0x80 and the code): the PDU that goes on the wire.
    std::vector<uint8_t> Pdu(uint8_t function) const;
};

enum class Claim { NotMine, Answered };

// The length of an RTU request from its first bytes (frame[0] is the station). NotMine lets
// the next entry of the same function decide.
using LengthFn = CRequestLength (*)(const uint8_t* frame, size_t size, const CUnitModel& model);
// Answers a request of its form; NotMine for a request of another family's form.
using HandleFn = Claim (*)(const CRequest& request, CUnitModel& model, CAnswer& answer);

class CHandlerTable
{
public:
    void Register(uint8_t function, LengthFn length, HandleFn handle);
    // The length of the request at the front of an RTU stream; Unknown when no entry knows
    // the form, so that only a silence ends it.
    CRequestLength RequestLength(const uint8_t* frame, size_t size, const CUnitModel& model) const;
    // Answers with the first entry that claims the request; exception 1 when none does.
    void Handle(const CRequest& request, CUnitModel& model, CAnswer& answer) const;

private:
    struct CEntry
    {
        LengthFn length;
        HandleFn handle;
    };
    std::array<std::vector<CEntry>, 256> m_entries;
};

// The unit's table, built once with every family.
const CHandlerTable& UnitHandlers();

// The families, one file each.
void RegisterStrings(CHandlerTable& table);      // string variables and OS-C strings
void RegisterChoiceLists(CHandlerTable& table);  // lists of choices
void RegisterBitsAndWords(CHandlerTable& table); // functions 1, 3, 4, 5, 6, 15, 16
void RegisterReferences(CHandlerTable& table);   // functions 93 to 96
void RegisterMemory(CHandlerTable& table);       // function 99
void RegisterPresentation(CHandlerTable& table); // function 69
void RegisterLogon(CHandlerTable& table);        // 0x1F logon, 0x44 secured logon
void RegisterClock(CHandlerTable& table);        // the clock's words (reads 3, 4; writes 6, 16)
void RegisterAlarms(CHandlerTable& table);       // 0x21 alerts, the ring's words
void RegisterMaintenance(CHandlerTable& table);  // family 0: 0x15, 0x16, 0x41, 0x1D, 0x23; the running bit
void RegisterOsc(CHandlerTable& table);          // families 5 to 8: 0x46, 0x47
void RegisterFiles(CHandlerTable& table);        // 0x48 file transfer

// True when [address, address + count) and [from, to) share a word or bit.
inline bool Overlaps(uint32_t address, uint32_t count, uint32_t from, uint32_t to)
{
    return address < to && from < address + count;
}

// Shared by the absolute and the by-reference functions. Each checks the count first
// (exception 3), then the address range (exception 2), and fills the answer.
void ReadBits(const CUnitModel& model, uint32_t address, uint32_t count, CAnswer& answer);
void ReadWords(const CUnitModel& model, uint32_t address, uint32_t count, CAnswer& answer);
// The write form (address, count, byte count, values) is whole and its count one the unit
// serves: the byte count agrees with the count and every value byte is there.
bool WriteFormWhole(const CRequest& request, bool bits);
// Writes from `address` what a request of the write form carries (address or reference,
// count, byte count, values); the answer echoes its address field and count.
void WriteBits(CUnitModel& model, uint32_t address, const CRequest& request, CAnswer& answer);
void WriteWords(CUnitModel& model, uint32_t address, const CRequest& request, CAnswer& answer);

// Bytes of data a presentation reply takes when every parameter the unit knows is asked for.
size_t PresentationReplySize(const CPresentation& presentation);

// Lengths of the common forms: 8 bytes; and the write form with a byte count in its 7th byte.
CRequestLength FixedEight(const uint8_t* frame, size_t size, const CUnitModel& model);
// A request of a fixed length, or one whose length follows from the byte at an offset.
inline CRequestLength KnownLength(size_t bytes)
{
    return {CRequestLength::Status::Known, bytes};
}
inline CRequestLength NeedMore()
{
    return {CRequestLength::Status::NeedMore, 0};
}
inline CRequestLength NotMine()
{
    return {CRequestLength::Status::NotMine, 0};
}
CRequestLength WithByteCount(const uint8_t* frame, size_t size, const CUnitModel& model);

} // namespace unitsim

#endif
