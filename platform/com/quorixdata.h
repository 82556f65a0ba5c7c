// The interfaces through which the viewer, the data-bound controls and the tag browser hand one
// another stations, tags, logged tags and the unit data a form uses. Both control modules and
// the tag browser implement or call them, so the method order is fixed here for all: each
// declaration names its slot (counted from 0, after IUnknown's three). A slot that an
// implementer does not serve answers E_NOTIMPL, and callers take that as a missing item.
#ifndef QX_COM_QUORIXDATA_H
#define QX_COM_QUORIXDATA_H

#include "com/guid.h"
#include "com/unknwn.h"
#include "com/variant.h"

DEFINE_GUID(IID_IStationDispatch, 0xCC014EDD, 0x113E, 0x46BA, 0x98, 0x58, 0xA6, 0x45, 0x30, 0x47, 0xC5, 0x0F);
DEFINE_GUID(IID_IStation, 0x4D3B2181, 0xEAD9, 0x11D3, 0x89, 0xD9, 0x00, 0x40, 0x05, 0x6E, 0x0E, 0xB0);
DEFINE_GUID(IID_IStationPortNumbers, 0x9E52F212, 0x252B, 0x4D65, 0xA7, 0xE2, 0x9C, 0xEE, 0xE0, 0xF0, 0xCB,
            0x3B);
DEFINE_GUID(IID_IProperty, 0xB3CD2409, 0x5CEA, 0x4326, 0xAD, 0x5E, 0xF4, 0x06, 0xDE, 0xAE, 0xEC, 0x1B);
DEFINE_GUID(IID_IGMETag, 0xE3360EC4, 0xEEAD, 0x11D3, 0x89, 0xD9, 0x00, 0x40, 0x05, 0x6E, 0x0E, 0xB0);
DEFINE_GUID(IID_ITag, 0x059F27A1, 0xEAAB, 0x11D3, 0x89, 0xD9, 0x00, 0x40, 0x05, 0x6E, 0x0E, 0xB0);
DEFINE_GUID(IID_ITerminalInfo, 0x543DE9FB, 0x27DE, 0x4103, 0xA3, 0x5B, 0x6B, 0xCF, 0x2F, 0xE8, 0x6D, 0xC6);
DEFINE_GUID(IID_ITextTagInfo, 0x93EBEBD6, 0x985E, 0x4704, 0xB7, 0x13, 0x75, 0x92, 0x40, 0xA1, 0xB8, 0xFD);
DEFINE_GUID(IID_IDataLoggingTag, 0xD0E45DB5, 0x021B, 0x45F6, 0xB8, 0x2A, 0x92, 0x87, 0x8A, 0xA7, 0x66, 0xF2);
DEFINE_GUID(IID_IUsedAddress, 0xB8586290, 0xF011, 0x4629, 0x8D, 0x6D, 0xC2, 0xFC, 0x6F, 0xFF, 0x7A, 0x22);
DEFINE_GUID(IID_IUsedDataBase, 0x09F36448, 0x41BC, 0x4569, 0x9F, 0xD2, 0x3F, 0x7B, 0xFD, 0x76, 0x9C, 0x4C);

// The device type of every station this system makes, as IProperty reports it.
constexpr LONG kQuorixDeviceType = 0x500;

// A unit the form talks to. The texts come back as new BSTRs the caller frees.
struct IStation : public IUnknown
{
    QX_INTERFACE(IStation, IUnknown, IID_IStation)
    virtual HRESULT GetName(BSTR* name) = 0;       // 3
    virtual HRESULT Reserved4(void* argument) = 0; // 4
    virtual HRESULT Reserved5(void* argument) = 0; // 5
    // The tag browser's stations: whether the station holds the tag of that name and number,
    // and the tag of a number. The viewer's stations hold no tags of their own (E_NOTIMPL).
    virtual HRESULT HasTag(BSTR name, LONG number, LONG* holds) = 0; // 6
    virtual HRESULT GetTag(LONG number, IUnknown** tag) = 0;         // 7
    virtual HRESULT Reserved8(void* argument) = 0;                   // 8
    virtual HRESULT GetSlaveAddress(LONG* address) = 0;              // 9: 0 to 255
    virtual HRESULT GetSecondAddress(LONG* address) = 0;             // 10: 0 to 255
    virtual HRESULT GetAddressWord(LONG* word) = 0;                  // 11: 0 to 0xFFFF
    virtual HRESULT GetFlags(LONG* flags) = 0;                       // 12
    virtual HRESULT GetStationFile(BSTR* path) = 0;                  // 13
    virtual HRESULT GetId(LONG* id) = 0;                             // 14
    virtual HRESULT SetName(BSTR name) = 0;                          // 15
    virtual HRESULT Reserved16(LONG argument) = 0;                   // 16
    virtual HRESULT Reserved17(LONG argument) = 0;                   // 17
    virtual HRESULT Reserved18(LONG argument) = 0;                   // 18
    virtual HRESULT Reserved19(LONG argument) = 0;                   // 19
    virtual HRESULT Reserved20(LONG argument) = 0;                   // 20
    virtual HRESULT SetSlaveAddress(LONG address) = 0;               // 21: the low 8 bits
    virtual HRESULT SetSecondAddress(LONG address) = 0;              // 22: the low 8 bits
    virtual HRESULT SetAddressWord(LONG word) = 0;                   // 23: the low 16 bits
    virtual HRESULT SetFlags(LONG flags) = 0;                        // 24
    virtual HRESULT SetStationFile(BSTR path) = 0;                   // 25
};

// The TCP port of a station (-1: not set).
struct IStationPortNumbers : public IUnknown
{
    QX_INTERFACE(IStationPortNumbers, IUnknown, IID_IStationPortNumbers)
    virtual HRESULT Reserved3(void* argument) = 0; // 3
    virtual HRESULT Reserved4(void* argument) = 0; // 4
    virtual HRESULT GetTcpPort(LONG* port) = 0;    // 5
    virtual HRESULT Reserved6(void* argument) = 0; // 6
    virtual HRESULT Reserved7(void* argument) = 0; // 7
    virtual HRESULT SetTcpPort(LONG port) = 0;     // 8
    virtual HRESULT Reserved9(LONG argument) = 0;  // 9
    virtual HRESULT Reserved10(LONG argument) = 0; // 10
    virtual HRESULT Reserved11(LONG argument) = 0; // 11
    virtual HRESULT Reserved12(LONG argument) = 0; // 12
};

// Named values of an object ("DeviceType" of a station).
struct IProperty : public IUnknown
{
    QX_INTERFACE(IProperty, IUnknown, IID_IProperty)
    // E_POINTER without value, E_INVALIDARG for a name the object does not know.
    virtual HRESULT GetProperty(BSTR name, VARIANT* value) = 0; // 3
    virtual HRESULT SetProperty(BSTR name, VARIANT value) = 0;  // 4
};

// A tag as the controls first knew it: one value of a unit at an address of a station.
struct IGMETag : public IUnknown
{
    QX_INTERFACE(IGMETag, IUnknown, IID_IGMETag)
    virtual HRESULT GetId(LONG* id) = 0;                    // 3
    virtual HRESULT GetName(BSTR* name) = 0;                // 4
    virtual HRESULT GetAddress(LONG* address) = 0;          // 5
    virtual HRESULT GetStation(IStation** station) = 0;     // 6: null when none
    virtual HRESULT GetTypeWord(LONG* type) = 0;            // 7
    virtual HRESULT GetUnavailable(SHORT* unavailable) = 0; // 8: nonzero: a tag without address
    virtual HRESULT GetKind(SHORT* kind) = 0;               // 9: 0 numeric, 1 text
};

// A tag through its numeric companion (the numeric tag of the same station and name).
struct ITag : public IUnknown
{
    QX_INTERFACE(ITag, IUnknown, IID_ITag)
    virtual HRESULT GetName(BSTR* name) = 0;                // 3: this tag's own
    virtual HRESULT Reserved4(void* argument) = 0;          // 4
    virtual HRESULT GetAddressText(BSTR* text) = 0;         // 5: "%X"; empty without companion
    virtual HRESULT GetAddress(LONG* address) = 0;          // 6: -1 without companion
    virtual HRESULT GetTypeWord(LONG* type) = 0;            // 7: 0 without companion
    virtual HRESULT GetTextCompanion(IUnknown** tag) = 0;   // 8: null without one
    virtual HRESULT GetId(LONG* id) = 0;                    // 9: 0 without companion
    virtual HRESULT GetStation(IUnknown** station) = 0;     // 10
    virtual HRESULT GetUnavailable(SHORT* unavailable) = 0; // 11: 0 without companion
    virtual HRESULT SetName(BSTR name) = 0;                 // 12
    virtual HRESULT Reserved13(LONG argument) = 0;          // 13
    virtual HRESULT SetAddress(LONG address) = 0;           // 14
    virtual HRESULT SetTypeWord(LONG type) = 0;             // 15
};

// A terminal's tag: the terminal number is the address less 0xC600.
struct ITerminalInfo : public IUnknown
{
    QX_INTERFACE(ITerminalInfo, IUnknown, IID_ITerminalInfo)
    virtual HRESULT GetTerminalNumber(LONG* number) = 0;     // 3
    virtual HRESULT Reserved4(void* argument) = 0;           // 4
    virtual HRESULT Reserved5(void* argument) = 0;           // 5
    virtual HRESULT Reserved6(void* argument) = 0;           // 6
    virtual HRESULT Reserved7(void* argument) = 0;           // 7
    virtual HRESULT Reserved8(void* argument) = 0;           // 8
    virtual HRESULT Reserved9(void* argument) = 0;           // 9
    virtual HRESULT Reserved10(void* argument) = 0;          // 10
    virtual HRESULT Reserved11(void* argument) = 0;          // 11
    virtual HRESULT Reserved12(void* argument) = 0;          // 12
    virtual HRESULT Reserved13(void* argument) = 0;          // 13
    virtual HRESULT Reserved14(void* argument) = 0;          // 14
    virtual HRESULT Reserved15(void* argument) = 0;          // 15
    virtual HRESULT GetNumericCompanion(IUnknown** tag) = 0; // 16: null without one
    virtual HRESULT GetAddress(LONG* address) = 0;           // 17
    virtual HRESULT SetTerminalNumber(LONG number) = 0;      // 18
    virtual HRESULT Reserved19(LONG argument) = 0;           // 19
    virtual HRESULT Reserved20(LONG argument) = 0;           // 20
    virtual HRESULT Reserved21(LONG argument) = 0;           // 21
    virtual HRESULT Reserved22(LONG argument) = 0;           // 22
    virtual HRESULT Reserved23(LONG argument) = 0;           // 23
    virtual HRESULT Reserved24(LONG argument) = 0;           // 24
    virtual HRESULT Reserved25(LONG argument) = 0;           // 25
    virtual HRESULT Reserved26(LONG argument) = 0;           // 26
    virtual HRESULT Reserved27(LONG argument) = 0;           // 27
    virtual HRESULT Reserved28(LONG argument) = 0;           // 28
    virtual HRESULT Reserved29(LONG argument) = 0;           // 29
    virtual HRESULT Reserved30(LONG argument) = 0;           // 30
    virtual HRESULT SetAddress(LONG address) = 0;            // 31
};

// The length of a string tag (1 to 246 characters).
struct ITextTagInfo : public IUnknown
{
    QX_INTERFACE(ITextTagInfo, IUnknown, IID_ITextTagInfo)
    virtual HRESULT GetStringLength(LONG* length) = 0; // 3: E_FAIL for a tag of another type
    virtual HRESULT SetStringLength(LONG length) = 0;  // 4: E_FAIL outside 1 to 246
};

// A series of values a unit records.
struct IDataLoggingTag : public IUnknown
{
    QX_INTERFACE(IDataLoggingTag, IUnknown, IID_IDataLoggingTag)
    virtual HRESULT GetTag(IUnknown** tag) = 0;         // 3: null when it logs no tag
    virtual HRESULT GetName(BSTR* name) = 0;            // 4
    virtual HRESULT GetKindWord(LONG* kind) = 0;        // 5
    virtual HRESULT GetNumber(LONG* number) = 0;        // 6
    virtual HRESULT GetStation(IUnknown** station) = 0; // 7: null when none
    virtual HRESULT GetShortValue(SHORT* value) = 0;    // 8
    virtual HRESULT Reserved9(LONG_PTR argument) = 0;   // 9: accepted, changes nothing
    virtual HRESULT SetNumber(LONG number) = 0;         // 10
    virtual HRESULT SetKindWord(LONG kind) = 0;         // 11
};

namespace UsedQuorixData {

// A range of unit addresses a form or control uses.
struct IUsedAddress : public IUnknown
{
    QX_INTERFACE(IUsedAddress, IUnknown, IID_IUsedAddress)
    virtual HRESULT GetSecondText(BSTR* text) = 0;  // 3
    virtual HRESULT GetValue6(LONG* value) = 0;     // 4
    virtual HRESULT GetStationText(BSTR* text) = 0; // 5
    virtual HRESULT GetAddress(LONG* address) = 0;  // 6
    virtual HRESULT GetValue2(LONG* value) = 0;     // 7
    virtual HRESULT GetCount(LONG* count) = 0;      // 8
    virtual HRESULT GetValue4(LONG* value) = 0;     // 9
    virtual HRESULT GetValue5(LONG* value) = 0;     // 10
};

// A unit database a form or control uses.
struct IUsedDataBase : public IUnknown
{
    QX_INTERFACE(IUsedDataBase, IUnknown, IID_IUsedDataBase)
    virtual HRESULT GetText(BSTR* text) = 0;     // 3
    virtual HRESULT GetNumber(LONG* number) = 0; // 4
    virtual HRESULT GetValue2(LONG* value) = 0;  // 5
    virtual HRESULT GetValue3(LONG* value) = 0;  // 6
};

} // namespace UsedQuorixData

#endif
