// One cell of the grid control (and the template cell of a grid column): the register it reads,
// how its value is shown and written, its value and its read state.
//
// A read is due when the binding changed: read pending marks that the next value must come from
// a read issued after the change (a batch collected before it is dropped), refresh due that the
// next value is shown even when equal and read even when the cell does not poll.
#ifndef QX_PELLINX_VALUE_DYNGRIDCELL_H
#define QX_PELLINX_VALUE_DYNGRIDCELL_H

#include "framework/engine.h"
#include "framework/tagvalueformatting.h"
#include "value/labelformat.h"
#include "value/valueaddress.h"

#include "archive/cstring.h"
#include "com/variant.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// The address of a cell that reads nothing.
constexpr DWORD kGridCellUnbound = 0xFFFFFFFF;
// The HTTP tag id of a cell no reply has named yet.
constexpr DWORD kGridNoHttpTag = 0xFFFFFFFF;
// A cell's status: 0 a value is shown, 1 "?".
enum : LONG { kGridCellValid = 0, kGridCellNoValue = 1 };
// What an EngineerFormat cell knows of its terminal: nothing yet, a request on its way, the
// unit's answer (terminalValid and the fields after it).
enum : BYTE { kTerminalNotAsked = 0, kTerminalAsked = 1, kTerminalAnswered = 2 };

struct CCell
{
    CCell() { VariantInit(&value); }
    CCell(const CCell& other) : CCell() { *this = other; }
    CCell& operator=(const CCell& other);
    ~CCell() { VariantClear(&value); }

    // Both read words from 0 to 1.
    void MakeReadDue();
    // A word from 1 to 0; true when it was 1.
    static bool Consume(std::atomic<LONG>& word)
    {
        LONG expected = 1;
        return word.compare_exchange_strong(expected, 0);
    }
    // Reads and writes its register: it has one, and its value ends on or before the last one
    // (valueaddress.h). One whose extent passes it names nothing: "?", nothing asked of the unit.
    bool IsBound() const { return address != kGridCellUnbound && !ExtentRefused(); }
    bool ExtentRefused() const
    {
        return address != kGridCellUnbound &&
               ClassifyValueAddress(LONG(address), {type, format, lengthMax, indirect != FALSE}) ==
                   EValueAddress::Refused;
    }
    // Communicates, and polls or has a read due.
    bool TakesPartInCycle() const { return doCommunication && (doPolling || refreshDue.load() == 1); }
    WORD Register() const { return WORD(address & 0xFFFF); }
    // The unit answered for the cell's terminal, and the terminal takes a value: only then is an
    // EngineerFormat value written (its decimals, or its two states and their register, known).
    bool TerminalKnown() const { return terminalAnswer == kTerminalAnswered && terminalValid; }

    VARIANT value;
    CString formatString = "%d";
    uint64_t timeStamp = 0;
    // When the driver cycle's road last delivered the value (GetTickCount64), 0 before the first.
    ULONGLONG valueTick = 0;
    LONG format = kFormatDefault;
    LONG status = kGridCellNoValue;
    LONG type = 2;
    SHORT writeLevel = 0;
    BOOL checkRange = FALSE;
    LONG rangeMin = 0;
    LONG rangeMax = 100;
    std::vector<CString> choices;
    // A Choice cell's: the station and connection the unit gave its list over; over another the
    // list is read again, and an entry picked goes over this one or nowhere.
    SConnectionMark choicesOver;
    BOOL checkLength = FALSE;
    LONG lengthMax = 1;
    BOOL terminalValid = TRUE;
    // The register a terminal's value goes to: a two-state terminal's word C, a numeric one's own
    // register, an indirect cell's pointer followed when the unit was asked.
    WORD terminalValue = 0;
    // An indirect cell's: the terminal its pointer named when the unit was asked. A poll that
    // finds the pointer moved has the new terminal asked for.
    WORD terminalPointed = 0;
    bool terminalHasTexts = false;
    LONG terminalDecimals = 0;
    CString terminalTexts[2];
    BYTE terminalAnswer = kTerminalNotAsked;
    // The station and connection the unit answered over: its answer holds for them alone.
    SConnectionMark terminalOver;
    CString unit;
    CString description;
    CTagValueFormatting formatting;
    DWORD httpTagId = kGridNoHttpTag;
    std::unique_ptr<PresentationTexts> texts;
    BOOL doCommunication = TRUE;
    BOOL doPolling = TRUE;
    std::atomic<LONG> readPending{0};
    std::atomic<LONG> refreshDue{0};
    DWORD address = 0x5600;
    BOOL indirect = FALSE;
    // Which cell this is: the grid gives each cell it makes a number of its own, which copies
    // keep (a column's cells move as it grows), so that a frame that held the cell across a wait
    // or an event finds it again only when it is still this one. 0: none given.
    uint64_t serial = 0;
};

// A cell as a frame holds it across a wait (a write, the unit's list, a dialog, a box) or a
// handler of one of the grid's events: a script or the operator may resize the grid, remove,
// move or bind anew its column meanwhile, so neither a pointer nor the indexes hold after it. The
// grid finds the key's cell again only when it is the same cell, bound as it was: its register,
// type, format and length, all a write's extent is made of (CDynGridCtrl::FindCell).
struct SCellKey
{
    long row = -1;
    uint64_t serial = 0; // 0: no cell
    DWORD address = kGridCellUnbound;
    BOOL indirect = FALSE;
    LONG type = 0;
    LONG format = 0;
    // A wide string's registers, a text tag's bytes: an entry typed for 2 is never written over 20.
    LONG lengthMax = 0;
};

#endif
