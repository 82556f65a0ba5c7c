// The one rule of a value's own register, for the label's `Address`, a grid column's `Address`
// and a cell's `CellAddress`, whether a script puts it or a page or form stores it:
//  - 0 to 65535 is a register of the unit (0xFFFF included), and is read;
//  - -1 (0xFFFFFFFF) is no register: nothing is read, and a value put is only shown (the
//    label's and the cell's "unbound" address, a column's cells that read nothing);
//  - anything else names nothing: nothing is read, nothing is written, and the control shows
//    "?" (the label with status 3, BadAddress) until a put gives it a register. A stored text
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

#endif
