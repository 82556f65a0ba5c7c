#include "value/tagwrite.h"

#include "value/terminalvalue.h"
#include "value/writelevel.h"

#include "framework/basectrl.h"
#include "framework/engine.h"
#include "framework/modulehelpers.h"
#include "framework/valuewrite.h"
#include "framework/writtenvalue.h"

#include "operatornumber.h"
#include "resstring.h"

#include "base/lasterror.h"
#include "base/textconv.h"
#include "base/timebase.h"
#include "base/trace.h"
#include "com/bstr.h"
#include "com/dispatcherror.h"
#include "ui/winthread.h"
#include "ui/winuser.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// The HTTP write's value: the wide string's first character holds the length the unit keeps,
// the text cut to it, counted in the unit's bytes as through the port.
void WideStringForm(const STagWriteTarget& target, VARIANT& sent)
{
    if (target.format != 10 || sent.vt != VT_BSTR)
        return;
    const size_t length = target.length > 0 ? size_t(target.length) : 0;
    std::u16string wide;
    wide.push_back(char16_t(WORD(target.length)));
    wide += Utf8ToUtf16(CodePageToUtf8(Utf8ToUnitBytes(Utf8FromBstr(sent.bstrVal), length), CP_OEMCP));
    VariantClear(&sent);
    sent.vt = VT_BSTR;
    sent.bstrVal = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(wide.data()), UINT(wide.size()));
}

// The control's window went while its write waited (the page closed): nobody is left to tell.
bool Gone(const CPellinxCtrl& control)
{
    return !control.m_hWnd || !::IsWindow(control.m_hWnd);
}

// A write asked before its connection opens waits for it, serving the thread's messages as the
// writer's wait does: for the container's start while it is awaited (a form's global code or its
// page's Initialize run before the form's connection is open; until the stale time from the
// form's load), and for the engine thread's end of a driver call of the connection before (a stop
// left it there, a start took it back for a new one: until the write's bound from its ask). The
// open after it is awaited as any write's. False when the control's window went meanwhile.
bool AwaitConnection(CPellinxCtrl& control)
{
    CCommEngine& engine = GetCommEngine();
    const ULONGLONG askedUntil = GetTickCount64() + engine.GetWriteBoundMs();
    // A stop's thread left in its call opens the next connection only after a start: the start is
    // what is awaited then.
    const auto awaited = [&](ULONGLONG& until) {
        if (!engine.StopLeftThread() && engine.EndsCallOfAnother()) {
            until = askedUntil;
            return true;
        }
        SConnectionMark mark;
        return !engine.MarkConnection(mark) && control.AwaitsContainerStart(until);
    };
    ULONGLONG deadline = 0;
    if (!awaited(deadline))
        return true;
    Trace("pellinx", "a write waits for its connection to open");
    for (ULONGLONG now = GetTickCount64(); now < deadline; now = GetTickCount64()) {
        // The thread's end of its call posts nothing here: looked at again every 50 ms.
        if (MsgWaitForMultipleObjects(0, nullptr, FALSE, DWORD(std::min<ULONGLONG>(deadline - now, 50)),
                                      QS_ALLINPUT) == WAIT_OBJECT_0) {
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message == WM_QUIT) {
                    PostQuitMessage(int(msg.wParam));
                    return !Gone(control);
                }
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
        }
        if (Gone(control))
            return false;
        if (!awaited(deadline))
            break;
    }
    return !Gone(control);
}

// What every writer checks before anything is sent.
bool Refused(CPellinxCtrl& control, const STagWriteTarget& target, EWriteAsker asker)
{
    return WriteRefused(control, target.writeLevel, asker);
}

// The engine has its port open, or its thread opens one: a write asked before the engine's first
// open waits for it (within the write's bound) as one waiting for the port does. No thread after
// the container's start (AwaitContainerStart) or without one to come: the unit cannot be reached.
bool ReachesUnit(const CCommEngine& engine)
{
    SConnectionMark mark;
    return engine.MarkConnection(mark);
}

// The end of a driver write, as its last error tells it.
bool EndOfDriverWrite(CPellinxCtrl& control, BOOL written, EWriteAsker asker)
{
    const DWORD error = ::GetLastError();
    if (written)
        return true;
    if (asker == EWriteAsker::Operator && Gone(control))
        return false;
    // A pointer that leads past the last register names no register, as a binding that names
    // none: 68, nothing sent.
    const HRESULT code = error == kWritePointsNowhereError ? CTL_E_DEVICEUNAVAILABLE : CTL_E_DEVICEIOERROR;
    TellWriteRefused(code, WriteFailedText(error), asker, MB_ICONERROR);
    return false;
}

} // namespace

BOOL ReadListOfChoices(WORD address, uint8_t* first, int32_t* count, int32_t* itemWidth, char** items,
                       SConnectionMark& over)
{
    // Marked before the read marks its own: a connection that changes between the two leaves
    // this mark behind the one the list was read over, so a pick is refused, never sent elsewhere.
    CCommEngine& engine = GetCommEngine();
    engine.MarkConnection(over);
    return engine.GetListOfChoices(address, first, count, itemWidth, items);
}

bool ConnectionClosedFor(const CPellinxCtrl& control)
{
    const CCommEngine& engine = GetCommEngine();
    return engine.IsCommunicationOff() || (engine.IsClosing() && !engine.StopLeftThread()) ||
           engine.IsClosedByAsk() || control.ContainerConnectionClosed();
}

bool NoStationFor(const CCommEngine& engine)
{
    return !engine.IsHttpMode() && !IsDriverStation(LONG(engine.GetSlaveAddress()));
}

bool WriteRefused(CPellinxCtrl& control, LONG level, EWriteAsker asker)
{
    if (!AwaitConnection(control)) {
        // The page or form closed under the wait: nobody is left to tell but a script.
        if (asker == EWriteAsker::Script)
            TellWriteRefused(CTL_E_PERMISSIONDENIED, LoadResString(IDS_WRITE_CLOSED), asker, MB_ICONEXCLAMATION);
        return true;
    }
    if (ConnectionClosedFor(control)) {
        TellWriteRefused(CTL_E_PERMISSIONDENIED, LoadResString(IDS_WRITE_CLOSED), asker, MB_ICONEXCLAMATION);
        return true;
    }
    // Its connection opens only once the engine thread ends the call it is in: nothing goes to the
    // unit of that call, nor is it "closed" or "changed", which nobody asked.
    if (GetCommEngine().EndsCallOfAnother()) {
        TellWriteRefused(CTL_E_PERMISSIONDENIED, LoadResString(IDS_WRITE_BEHIND_CALL), asker, MB_ICONEXCLAMATION);
        return true;
    }
    // As a closed connection: told before the operator's dialog opens, never after the entry.
    if (NoStationFor(GetCommEngine())) {
        TellWriteRefused(CTL_E_DEVICEIOERROR, WriteFailedText(kWriteNoStationError), asker, MB_ICONERROR);
        return true;
    }
    // A stored level no access level reaches is told as such, to the operator too: no logon
    // mends it, only a level that is one.
    if (!WriteLevelTaken(level)) {
        TellWriteRefused(CTL_E_PERMISSIONDENIED, WriteLevelStoredText(level), asker, MB_ICONEXCLAMATION);
        return true;
    }
    if (level != 0 && !GetCommEngine().ReachesAccessLevel(level)) {
        if (asker == EWriteAsker::Script)
            ThrowWriteLevelRefused(level);
        // The operator below the level hears it, as a click below it does.
        ::MessageBeep(MB_ICONEXCLAMATION);
        return true;
    }
    return false;
}

void TellWriteRefused(HRESULT code, const CString& why, EWriteAsker asker, UINT icon)
{
    if (asker == EWriteAsker::Script)
        throw CDispatchErrorException(code, why);
    AfxMessageBox(why, MB_OK | icon);
}

bool WriteToTag(CPellinxCtrl& control, const STagWriteTarget& target, const VARIANT& value, EWriteAsker asker)
{
    // Its wait ends when the control's window goes: a page or form that closes waits for no unit.
    const CWriteAsker askedFor(control.m_hWnd);
    if (Refused(control, target, asker))
        return false;
    CCommEngine& engine = GetCommEngine();
    CString why;
    // A register the unit described over the port is no tag of its web server's.
    if (target.learnedOver && engine.IsHttpMode()) {
        SetLastError(kWriteMovedError);
        return EndOfDriverWrite(control, FALSE, asker);
    }
    if (engine.IsHttpMode()) {
        VARIANT sent;
        const HRESULT prepared = PrepareHttpValue(value, target.type, target.format, sent, why);
        if (FAILED(prepared)) {
            TellWriteRefused(prepared, why, asker, MB_ICONEXCLAMATION);
            return false;
        }
        if (target.httpTagId == 0 || target.httpTagId == 0xFFFFFFFF) {
            VariantClear(&sent);
            if (asker == EWriteAsker::Script)
                throw CDispatchErrorException(CTL_E_DEVICEUNAVAILABLE, LoadResString(target.nowhereText));
            ::MessageBeep(MB_ICONEXCLAMATION);
            return false;
        }
        WideStringForm(target, sent);
        // The web server the engine talks to now: a write waits for nothing else.
        const SWriteOutcome outcome = engine.WriteHttpTag(target.httpTagId, sent);
        VariantClear(&sent);
        if (outcome.end == EWriteEnd::Written)
            return true;
        if (asker == EWriteAsker::Operator && Gone(control))
            return false;
        TellWriteRefused(CTL_E_DEVICEIOERROR, HttpWriteFailedText(outcome), asker, MB_ICONERROR);
        return false;
    }
    SWrittenValue written;
    const HRESULT prepared =
        PrepareWrittenValue(value, target.type, target.format, target.length, written, why);
    if (FAILED(prepared)) {
        TellWriteRefused(prepared, why, asker, MB_ICONEXCLAMATION);
        return false;
    }
    if (!ReachesUnit(engine)) {
        TellWriteRefused(CTL_E_PERMISSIONDENIED, LoadResString(IDS_WRITE_NO_PORT), asker, MB_ICONERROR);
        return false;
    }
    const BOOL done =
        engine.WriteValue(target.address, target.indirect, target.type, target.format, target.length, written,
                          target.learnedOver ? &*target.learnedOver : nullptr);
    return EndOfDriverWrite(control, done, asker);
}

bool WriteTerminalText(CPellinxCtrl& control, const STagWriteTarget& target, LONG decimals,
                       const CString& typed, EWriteAsker asker)
{
    const CWriteAsker askedFor(control.m_hWnd);
    if (Refused(control, target, asker))
        return false;
    SOperatorNumber read;
    ReadOperatorNumber(std::string_view(typed.GetString(), size_t(typed.GetLength())), read);
    // A terminal's value is a float of the unit's: what one cannot hold is no value of it (the
    // whole text rounded once to the float, as a Float tag's).
    if (!std::isfinite(read.single)) {
        TellWriteRefused(CTL_E_OVERFLOW,
                         FormatResourceMessage(IDS_WRITE_OUT_OF_RANGE,
                                               typed,
                                               CString(OperatorNumberText(-double(FLT_MAX)).c_str()),
                                               CString(OperatorNumberText(double(FLT_MAX)).c_str())),
                         asker, MB_ICONEXCLAMATION);
        return false;
    }
    CString text;
    if (!TerminalValueText(typed, decimals, text)) {
        if (asker == EWriteAsker::Script)
            throw CDispatchErrorException(CTL_E_INVALIDPROPERTYVALUE,
                                          TerminalDecimalsRefusedText(typed, decimals, text));
        ShowTerminalDecimalsRefused(typed, decimals, text);
        return false;
    }
    CCommEngine& engine = GetCommEngine();
    if (!ReachesUnit(engine)) {
        TellWriteRefused(CTL_E_PERMISSIONDENIED, LoadResString(IDS_WRITE_NO_PORT), asker, MB_ICONERROR);
        return false;
    }
    const BOOL done =
        engine.WriteStringAbsolute(target.address, text, target.indirect, kAddressString, kEngineerFormat, 0,
                                   target.learnedOver ? &*target.learnedOver : nullptr);
    return EndOfDriverWrite(control, done, asker);
}
