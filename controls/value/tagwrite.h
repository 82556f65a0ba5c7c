// The one way a label's or a grid cell's value reaches the unit, whoever asks: a script's put
// (`Value`, `Cellvalue`), the operator's dialog, a cell typed or picked from its list, a digital
// cell toggled. Every writer goes through WriteToTag, so that each holds the same rules:
// - the value stays the caller's;
// - nothing is sent when the form closed its connection or the value's write level is above the
//   access level;
// - a text for a number is read whole in the operator's decimal sign, and a value the tag's type
//   does not hold is refused with its reason (writtenvalue.h);
// - the write runs on the module's writer while the page goes on, bounded by the stale time
//   (valuewrite.h);
// - a refusal or failure is raised to a script as an automation error with its words, or shown
//   to the operator in a box, the same for every control.
#ifndef QX_PELLINX_VALUE_TAGWRITE_H
#define QX_PELLINX_VALUE_TAGWRITE_H

#include "framework/engine.h"

#include "archive/cstring.h"
#include "base/windefs.h"
#include "com/variant.h"

#include <optional>

class CCommEngine;
class CPellinxCtrl;

// A write refused because the engine still ends a driver call to the unit it talked to before
// (WriteRefused).
enum : UINT { IDS_WRITE_BEHIND_CALL = 5590 };

// Who asked: a script is told by an automation error it can catch, the operator by a box.
enum class EWriteAsker { Script, Operator };

// Where the value goes: a register of the unit as the control binds it, and the unit's tag in
// HTTP mode.
struct STagWriteTarget
{
    WORD address = 0;
    BOOL indirect = FALSE;
    int type = 0;
    int format = 0;
    int length = 0;
    LONG writeLevel = 0; // 0: any access level
    // HTTP mode: the unit's tag identifier, 0 or 0xFFFFFFFF when no reply named it yet.
    DWORD httpTagId = 0;
    // The control's words for a write with nowhere to go (its string id).
    UINT nowhereText = 0;
    // The station and connection the unit described the register over (an engineer-format
    // terminal's state word or text register) or gave the list an entry was picked from: the
    // write goes over that connection or is refused (5560). None: the engine's when it is asked.
    std::optional<SConnectionMark> learnedOver;
};

// The same station over the same connection.
inline bool SameConnection(const SConnectionMark& a, const SConnectionMark& b)
{
    return a.station == b.station && a.generation == b.generation && a.http == b.http;
}
// The engine still talks to the station over the connection `over` marks: what the unit said
// over it holds (a change of station, port, line or host, a close or a reopen since: it does not).
inline bool StillConnectedAs(const SConnectionMark& over)
{
    SConnectionMark now;
    GetCommEngine().MarkConnection(now);
    return SameConnection(now, over);
}

// The connection an operator's dialog or editor opens over, when the engine has one open through
// its port: what he is shown came from that unit, and his entry goes there or nowhere (5560),
// whatever a script makes of the engine while he types. None: his write takes the engine's when it
// is asked (the web server, a first open still to come).
inline std::optional<SConnectionMark> OperatorAskedOver()
{
    SConnectionMark now;
    if (GetCommEngine().MarkConnection(now) && !now.http && !now.awaitsOpen && !now.moved)
        return now;
    return std::nullopt;
}

// The unit's list of choices of a register (CCommEngine::GetListOfChoices), read over the
// station and connection the engine talks to now, which `over` names: an entry picked from it is
// a position in that unit's list, and goes as learnedOver says.
BOOL ReadListOfChoices(WORD address, uint8_t* first, int32_t* count, int32_t* itemWidth, char** items,
                       SConnectionMark& over);

// Writes `value` to the target. True when the unit took it (the caller then makes its read
// due); false when it did not, the operator told. A script's refusal or failure throws
// CDispatchErrorException.
bool WriteToTag(CPellinxCtrl& control, const STagWriteTarget& target, const VARIANT& value,
                EWriteAsker asker);

// The write of an engineer-format terminal's value: the number as the text the unit keeps, with
// the terminal's decimals, to the terminal's text register. `typed` is the operator's entry, in
// the operator's decimal sign, read exactly (no float or double rounds it first).
bool WriteTerminalText(CPellinxCtrl& control, const STagWriteTarget& target, LONG decimals,
                       const CString& typed, EWriteAsker asker);

// The controls' writes go nowhere: the container said it does not communicate or its form
// closed its connection, the engine control's Close (until the engine opens again), or a stop
// under way. Not a stop that left its thread in a driver call before these controls' start: that
// closed the connection of the users before them.
bool ConnectionClosedFor(const CPellinxCtrl& control);

// The engine's station is none the driver addresses (a stored 257, 65536 or abc): nothing of the
// controls reaches a unit.
bool NoStationFor(const CCommEngine& engine);

// What every way to the unit (a write, an alarm's acknowledgement, the operator's dialog before it
// opens) checks before anything is sent or asked: a closed connection (error 70, string 5556),
// an engine station that is none the driver addresses (error 57, string 5583: no dialog opens),
// then `level` against the engine's access level (0: any; error 70 with 5535 for a script, a beep
// for the operator). A way asked before its connection opens waits for it first, serving the
// thread's messages: for the container's start of the engine while it is awaited, and for the
// engine thread's end of a driver call of the connection before (a stop left it there, or a start
// took it back for a new connection) within the write's bound (the stale time); still in that
// call, it is refused as such (error 70, string 5590). True when refused, the asker told (a script
// by the error it can catch).
bool WriteRefused(CPellinxCtrl& control, LONG level, EWriteAsker asker);

// What a script or the operator is told of a write that did not happen; throws for a script.
void TellWriteRefused(HRESULT code, const CString& why, EWriteAsker asker, UINT icon);

#endif
