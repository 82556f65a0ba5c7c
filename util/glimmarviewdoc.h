// What the viewer's control site offers a hosted data-bound control, and what such a control
// offers the viewer. Both modules build against this one declaration: the method order is the
// binary contract between them, so each method names its slot (counted from 0, IUnknown's three
// first). The station, tag and extended-property interfaces the site hands out are in
// quorixdata.h.
#ifndef QX_UTIL_GLIMMARVIEWDOC_H
#define QX_UTIL_GLIMMARVIEWDOC_H

#include "com/quorixdata.h"

#include "com/bstr.h"
#include "com/dispatch.h"
#include "com/guid.h"
#include "com/unknwn.h"

DEFINE_GUID(IID_IGlimmarViewDoc, 0xE3360EC2, 0xEEAD, 0x11D3, 0x89, 0xD9, 0x00, 0x40, 0x05, 0x6E, 0x0E, 0xB0);
DEFINE_GUID(IID_IGlimmarViewDoc2, 0x7FB12035, 0x73F7, 0x46F9, 0x93, 0xF0, 0xD9, 0x1E, 0x02, 0xB5, 0x6C, 0xC2);
DEFINE_GUID(IID_IGMEComponent, 0xD34CC0D7, 0xCA09, 0x4364, 0x84, 0x2D, 0xFF, 0x75, 0x2A, 0x84, 0xE1, 0xEF);
DEFINE_GUID(IID_IGMEUnitAnswers, 0xD354D8F3, 0x4AAC, 0x4037, 0x8B, 0xF5, 0xB2, 0x74, 0x97, 0x8D, 0xE0, 0x1F);

DEFINE_GUID(IID_IDualComManager, 0x5FFB1183, 0xF598, 0x11D3, 0x89, 0xD9, 0x00, 0x40, 0x05, 0x6E, 0x0E, 0xB0);

// The communication manager's dual interface, whose property gets the controls read their
// connection from. Slots 3 to 6 are IDispatch's; then a put and a get per property, each answering S_OK
// (E_POINTER for a get without a result). Texts come back as new BSTRs the caller frees.
struct IDualComManager : public IDispatch
{
    QX_INTERFACE(IDualComManager, IDispatch, IID_IDualComManager)
    virtual HRESULT put_Baudrate(LONG value) = 0;              // 7
    virtual HRESULT get_Baudrate(LONG* value) = 0;             // 8
    virtual HRESULT put_Parity(LONG value) = 0;                // 9
    virtual HRESULT get_Parity(LONG* value) = 0;               // 10
    virtual HRESULT put_PortName(BSTR value) = 0;              // 11
    virtual HRESULT get_PortName(BSTR* value) = 0;             // 12
    virtual HRESULT put_CommMode(SHORT value) = 0;             // 13
    virtual HRESULT get_CommMode(SHORT* value) = 0;            // 14
    virtual HRESULT put_Type(LONG value) = 0;                  // 15
    virtual HRESULT get_Type(LONG* value) = 0;                 // 16
    virtual HRESULT put_TcpIpAddress(BSTR value) = 0;          // 17
    virtual HRESULT get_TcpIpAddress(BSTR* value) = 0;         // 18
    virtual HRESULT put_DefaultSorvikStation(BSTR value) = 0;  // 19
    virtual HRESULT get_DefaultSorvikStation(BSTR* value) = 0; // 20
};

// Named values a hosted control sets through the IProperty of its site's document before it
// points a connection anywhere: the form may reach only what its scripts may (S_OK), else
// E_ACCESSDENIED. The socket's value is its address; the serial line's "PORT,BAUD".
inline constexpr const char* kSiteEngineSocket = "EngineSocket";
inline constexpr const char* kSiteEngineSerial = "EngineSerial";

// The form document of a hosted control, reached by QueryInterface on its client site. Unknown
// ids and names are E_INVALIDARG with the out pointer untouched, unless a slot says otherwise;
// every object handed out carries one reference for the caller.
struct IGlimmarViewDoc : public IUnknown
{
    QX_INTERFACE(IGlimmarViewDoc, IUnknown, IID_IGlimmarViewDoc)
    virtual HRESULT GetCommunicationManager(IUnknown** manager) = 0;     // 3
    virtual HRESULT GetDefaultStation(IUnknown** station) = 0;           // 4: null when none
    virtual HRESULT GetStation(LONG id, IUnknown** station) = 0;         // 5
    virtual HRESULT GetStationByName(BSTR name, IUnknown** station) = 0; // 6
    virtual HRESULT AddStation(BSTR name, BSTR path, LONG slaveAddress, LONG secondAddress, LONG addressWord,
                               LONG* mask, LONG* id) = 0;                    // 7
    virtual HRESULT GetTag(LONG id, IGMETag** tag) = 0;                      // 8: null when none
    virtual HRESULT FindTag(LONG station, BSTR name, IGMETag** tag) = 0;     // 9
    virtual HRESULT FindTextTag(LONG station, BSTR name, IGMETag** tag) = 0; // 10
    virtual HRESULT AddTag(LONG station, BSTR name, LONG address, LONG typeWord, LONG* id) = 0;     // 11
    virtual HRESULT AddTextTag(LONG station, BSTR name, LONG address, LONG typeWord, LONG* id) = 0; // 12
    virtual HRESULT LookupTag(LONG station, BSTR name, LONG* id, LONG* result) = 0;     // 13: not served
    virtual HRESULT LookupTextTag(LONG station, BSTR name, LONG* id, LONG* result) = 0; // 14: not served
    // TRUE while the document reads or writes its form file.
    virtual HRESULT GetDocumentFlag(BYTE* flag) = 0; // 15
    virtual HRESULT Reserved16() = 0;                // 16
};

// The logged tags of the form document (the history controls').
struct IGlimmarViewDoc2 : public IUnknown
{
    QX_INTERFACE(IGlimmarViewDoc2, IUnknown, IID_IGlimmarViewDoc2)
    virtual HRESULT GetLoggedTag(LONG id, IUnknown** tag) = 0; // 3: null when none
    // argument: the kind index of the logged tag.
    virtual HRESULT FindLoggedTag(LONG station, BSTR name, void* argument, IUnknown** tag) = 0; // 4
    // A design-time container registers the logged tag of the key text and type word on the
    // station: it may write the tag's identifier to *id and answers *status 0 (known) or 1 to 3
    // (not resolved). The viewer does not serve it. Slot 5.
    virtual HRESULT RegisterLoggedTag(LONG station, BSTR key, LONG typeWord, ULONG* id, LONG* status) = 0;
};

// What a data-bound control tells its container. Every method answers S_OK.
struct IGMEComponent : public IUnknown
{
    QX_INTERFACE(IGMEComponent, IUnknown, IID_IGMEComponent)
    virtual HRESULT GetTagCount(LONG* count) = 0; // 3
    // count: in the capacity of ids, out the identifiers written.
    virtual HRESULT GetTagIds(LONG* count, LONG* ids) = 0; // 4
    virtual HRESULT SetStationName(BSTR name) = 0;         // 5
    virtual HRESULT StartCommunication() = 0;              // 6
    virtual HRESULT SetAccessLevel(SHORT level) = 0;       // 7
    virtual HRESULT RefreshTags() = 0;                     // 8
};

// What the unit answered, for a container that tells its user why its page or form shows
// nothing of the unit (qxhost): a data-bound control answers for the communication engine it
// reads through (one engine serves the process, so every control answers the same), the viewer
// control for the connection of the form it shows.
enum : LONG {
    kUnitNotAsked = 0, // nothing was asked of the unit (not started, design mode, no tags)
    kUnitAnswered = 1, // a request to the unit succeeded: a read, a logon, a write
    kUnitSilent = 2,   // asked long enough ago, it answered none of them
    kUnitAwaited = 3,  // asked, not answered yet, and too recently to tell or with more to come
    // The connection could not be opened, and the unit answered nothing before: the viewer's
    // (the engine tells it in its box).
    kUnitNotConnected = 4,
};
struct IGMEUnitAnswers : public IUnknown
{
    QX_INTERFACE(IGMEUnitAnswers, IUnknown, IID_IGMEUnitAnswers)
    // *state one of the above; *reason (a new BSTR, null unless kUnitSilent or
    // kUnitNotConnected, or a kUnitAwaited past the silence's bound whose answer may still come)
    // says why, in the module's words: which unit, how long, the last failure met, or why the
    // connection did not open. Slot 3.
    virtual HRESULT GetUnitAnswers(LONG* state, BSTR* reason) = 0;
};

#endif
