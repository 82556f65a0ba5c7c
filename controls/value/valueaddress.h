// The one rule of a value's own register, for the label's `Address`, a grid column's `Address`
// and a cell's `CellAddress`, whether a script puts it or a page or form stores it:
//  - 0 to 65535 is a register of the unit (0xFFFF included), and is read;
//  - -1 (0xFFFFFFFF) is no register: nothing is read, and a value put is only shown (the
//    label's and the cell's "unbound" address, a column's cells that read nothing);
//  - anything else names nothing: nothing is read, nothing is written, and the control shows
//    "?" (the label with status 3, BadAddress) until a put gives it a register; so does a
//    register whose value would pass 65535 (its extent, below), and an engineer-format address
//    past the last terminal. A stored text
//    that is no number ("abc", "", "0x50", "80.7", "2147483648") is such an address: it is kept
//    as kValueAddressNoNumber, so that it reads back, and saves, as no register.
// An address a container's tag brings (the viewer's) is the container's, not held to this.
#ifndef QX_PELLINX_VALUE_VALUEADDRESS_H
#define QX_PELLINX_VALUE_VALUEADDRESS_H

#include "ui/olectl.h"

enum class EValueAddress { Register, Unbound, Refused };

constexpr LONG kValueAddressUnbound = -1;
// A stored address that did not read as a number: one no put takes and no register is.
constexpr LONG kValueAddressNoNumber = LONG(0x80000000);

constexpr EValueAddress ClassifyValueAddress(LONG address)
{
    if (address >= 0 && address <= 0xFFFF)
        return EValueAddress::Register;
    return address == kValueAddressUnbound ? EValueAddress::Unbound : EValueAddress::Refused;
}

// Exchanges an address key. Loading, a key the state lacks stores defaultValue (none given:
// the address stays), and one it holds as no number of 32 bits stores kValueAddressNoNumber,
// never the default: a default register would be read and shown as good where the page asked
// for none.
void ExchangeValueAddress(CPropExchange* px, LPCSTR name, LONG& address);
void ExchangeValueAddress(CPropExchange* px, LPCSTR name, LONG& address, LONG defaultValue);

// The one rule of a text's length in characters (the label's `LengthMax`, a column's
// `LengthMax` and `ColLengthMax`, a cell's `CellLengthMax`), as the property pages keep it:
// 1 to 246, whether a script puts it, a script's column brings it or a page or form stores it.
// A put outside it is refused, nothing changed; a stored one is kept (it reads back and saves
// as stored) while the control reads and writes nothing and shows "?" (the label with status 4,
// BadValue). A wide string's registers and a text tag's bytes are as many: 70000 would have
// sent 700 requests for one write.
constexpr LONG kTextLengthLeast = 1;
constexpr LONG kTextLengthMost = 246;

constexpr bool TextLengthTaken(LONG length)
{
    return length >= kTextLengthLeast && length <= kTextLengthMost;
}

// What a binding reads and writes from its address: its type (the type library's 0 to 12), its
// display format and its text length, and whether the address is a pointer to the value.
struct SValueShape
{
    LONG type = 3;
    LONG format = 0;
    LONG lengthMax = 1;
    bool indirect = false;
};

// The registers (bits, for a digital) a value takes from its address: two for a Long, a DWord
// and a Float; a wide string's LengthMax (one a character); a text tag's LengthMax bytes two to a
// register; one for the rest (a string variable and a list of choices are the unit's one
// variable at the address). A pointer is one register: where it points is the unit's. A length
// the length rule refuses is that rule's fault, not the extent's.
constexpr LONG ValueExtent(const SValueShape& shape)
{
    if (shape.indirect)
        return 1;
    const LONG length = TextLengthTaken(shape.lengthMax) ? shape.lengthMax : 1;
    if (shape.format == 10)
        return length;
    switch (shape.type) {
    case 4:  // Long
    case 5:  // Float
    case 10: // DWord
        return 2;
    case 12: // text tag
        return (length + 1) / 2;
    default:
        return 1;
    }
}

// The unit's last terminal. An engineer-format value's address (display format 9) is also its
// terminal's number, whose description and state register the operator's write reads: one past
// it names no terminal (300 would be read and written as terminal 44).
constexpr LONG kLastTerminal = 255;

// The one rule with the value's extent: a register whose value passes the last one (a Float at
// 65535, a wide string of 200 at 65436) names nothing, as an address past 16 bits does; nothing
// of it is asked of the unit, where its later registers would be refused or wrap onto 0. So does
// an engineer-format address past the last terminal.
constexpr EValueAddress ClassifyValueAddress(LONG address, const SValueShape& shape)
{
    const EValueAddress kind = ClassifyValueAddress(address);
    if (kind != EValueAddress::Register)
        return kind;
    if (shape.format == 9 && address > kLastTerminal)
        return EValueAddress::Refused;
    return address + ValueExtent(shape) <= 0x10000 ? EValueAddress::Register : EValueAddress::Refused;
}

// Where an indirect binding's pointer leads (the unit's word, read anew for every read and
// write): the value there held to the same rule with its own extent. A Float the pointer puts at
// 65535, or a wide string of 100 at 65500, names nothing as one bound there does: "?" with
// status 3, nothing of it read or written.
constexpr EValueAddress ClassifyPointedAddress(LONG pointed, SValueShape shape)
{
    shape.indirect = false;
    // The terminal is the binding's own address, not where its pointer leads.
    if (shape.format == 9)
        shape.format = 0;
    return ClassifyValueAddress(pointed, shape);
}

// The shape of a text the engine reads or writes by the driver's kind of it (253 a text tag of
// `length` bytes, 254 a wide string of `length` registers, 255 a string variable or a list of
// choices, one register).
constexpr SValueShape TextKindShape(LONG kind, LONG length)
{
    if (kind == 253)
        return {12, 0, length, false};
    if (kind == 254)
        return {3, 10, length, false};
    return {7, 0, 1, false};
}

#endif
