/* The script engines of this layer and the two interfaces of our own that go with them: limits
 * and a watchdog for a run (IScriptRunLimits, on the engine), and the message and input boxes
 * that scripts may show (IScriptSiteUserInterface, asked of the site).
 *
 * Engines are not component libraries found through the registry: the only engine is the
 * VBScript interpreter of this library, created here, so that no registry entry can put another
 * library's code in its place. */
#ifndef QX_SCRIPT_SCRIPTENGINE_H
#define QX_SCRIPT_SCRIPTENGINE_H

#include "base/modalobserver.h"
#include "script/scripthost.h"

DEFINE_GUID(CLSID_VBScript, 0x750fe218, 0xc5e3, 0x48c3, 0x8e, 0xdd, 0xaf, 0xa9, 0xc7, 0xf8, 0x4f, 0x89);
DEFINE_GUID(IID_IScriptRunLimits, 0x33908955, 0x8349, 0x4ccb, 0x83, 0x4c, 0xf2, 0x23, 0x0c, 0x51, 0xd1, 0x97);
DEFINE_GUID(IID_IScriptBoxWindows, 0x5b0f3c2e, 0x7d41, 0x4a8e, 0x9c, 0x16, 0x2e, 0x83, 0xa4, 0x5d, 0x61,
            0x0b);
DEFINE_GUID(IID_IScriptSiteUserInterface, 0xccb4d679, 0xc191, 0x4a07, 0x8e, 0xf4, 0x42, 0x31, 0xf9, 0xdb, 0x23,
            0x24);

/* What one run of script code may use. A limit that is reached is a run-time error of the script
 * (28 for the depth, 7 for sizes and memory, the stop error for time), never a crash. */
struct SCRIPTLIMITS
{
    ULONG maxCallDepth;      /* nested procedure calls within one entry */
    ULONG maxStackBytes;     /* machine stack one entry may use, nested entries included */
    ULONG maxStringLength;   /* characters of one string */
    ULONG maxArrayElements;  /* elements of one array, all dimensions together */
    ULONG runTimeLimitMs;    /* 0: none; else an entry that runs longer is stopped */
    ULONG maxMemoryBytes;    /* the engine's strings and arrays together (its program's texts too) */
    /* 0: none; else the engine's entries together may run at most this long within any
     * budgetWindowMs (at least as long), or the one running is stopped */
    ULONG budgetMs;
    ULONG budgetWindowMs;
    /* 0: none; else the box after these in one entry stops it. A box is a MsgBox, an InputBox, or
     * any modal loop the host's code begins on the entry's thread (base/modalobserver.h), which
     * is refused when it is one too many, the entry stopping as soon as the script runs again. */
    ULONG maxBoxesPerEntry;
    /* 0: none; else entries that show boxes (one an entry, however many it shows): the one
     * after these within any boxWindowMs stops at its first box. The window's clock stands
     * while a box waits for its user, so that it counts the time left to the user between
     * boxes. At most kScriptMaxBoxEntries. */
    ULONG maxBoxEntries;
    ULONG boxWindowMs;
    /* 0: none; else the same count over wall time, a box's wait included: the entry after
     * maxBoxWallEntries within any boxWallWindowMs stops at its first box, however long each
     * box waited (a timer that asks at a pace its user keeps up with). At most
     * kScriptMaxBoxEntries. */
    ULONG maxBoxWallEntries;
    ULONG boxWallWindowMs;
};

/* The largest maxBoxEntries and maxBoxWallEntries (the engine keeps a time for each). */
constexpr ULONG kScriptMaxBoxEntries = 4096;

/* The defaults: 1000 calls, 1 MiB of stack, 16 Mi characters, 4 Mi elements, no time limit,
 * 128 MiB of strings and arrays, no budget, boxes without a count. Time a box waits for its user
 * counts neither for the time limit nor for the budget nor for the boxes' window (only for
 * their window of wall time). */
QX_EXPORT SCRIPTLIMITS ScriptDefaultLimits();

/* Error number and HRESULT of a run stopped by its host (InterruptScriptThread) or a limit of
 * time or boxes (the time limit, the budget, the boxes of an entry, the entries with boxes in
 * the window). */
#define SCRIPT_E_STOPPED ((HRESULT)0x80004004L)

/* The two windows of entries with boxes (maxBoxEntries, maxBoxWallEntries) and the boxes' clock,
 * kept apart from the engine so that a host may hand them to the engine that runs the same
 * program's next load: a form that loads itself again meets the windows it left. Made only by
 * engines of this layer; it has no members of its own. */
struct IScriptBoxWindows : public IUnknown
{
    QX_INTERFACE(IScriptBoxWindows, IUnknown, IID_IScriptBoxWindows)
};

struct IScriptRunLimits : public IUnknown
{
    QX_INTERFACE(IScriptRunLimits, IUnknown, IID_IScriptRunLimits)

    virtual HRESULT SetLimits(const SCRIPTLIMITS* limits) = 0;
    virtual HRESULT GetLimits(SCRIPTLIMITS* limits) = 0;
    /* The host's program ends while everything the host gave it still stands: the script's
     * variables let go of their values in an entry of its own, under the limits of any entry, so
     * that the instances whose last reference goes run their Class_Terminate (Close runs none).
     * S_OK, or the entry's failure (SCRIPT_E_STOPPED, SCRIPT_E_REPORTED); E_UNEXPECTED while a
     * script runs or when the engine does not run. */
    virtual HRESULT ReleaseVariables() = 0;
    /* The engine's windows of entries with boxes, with a reference for the caller. */
    virtual HRESULT GetBoxWindows(IScriptBoxWindows** windows) = 0;
    /* Counts the engine's entries with boxes in windows (another engine's GetBoxWindows) from
     * now on, in place of its own; the times already there stay. E_INVALIDARG for windows no
     * engine of this layer made; E_UNEXPECTED while a box of the engine waits. */
    virtual HRESULT SetBoxWindows(IScriptBoxWindows* windows) = 0;
    /* A token (base/modalobserver.h) for the boxes the program's load shows on behalf of whoever
     * asked for it, outside any entry (the failure of the connection a form opens as it starts,
     * when another form's script asked for the form): each counts as an entry with boxes of its
     * own in the engine's windows, and the one too many is refused and stops the program at no
     * statement. With a reference for the caller; E_UNEXPECTED once the engine is closed. */
    virtual HRESULT TakeLoadLoopToken(IModalLoopToken** token) = 0;
};

/* Answered by a site that lets scripts show boxes (MsgBox, InputBox). Without it the two
 * functions are a run-time error 70. */
struct IScriptSiteUserInterface : public IUnknown
{
    QX_INTERFACE(IScriptSiteUserInterface, IUnknown, IID_IScriptSiteUserInterface)

    /* type: the MsgBox buttons and icon flags; *result: the button pressed (1 OK ... 7 No). */
    virtual HRESULT MessageBox(LPCOLESTR text, LPCOLESTR title, UINT type, int* result) = 0;
    /* x and y are -1 when the script gives none. *result null: cancelled. */
    virtual HRESULT InputBox(LPCOLESTR prompt, LPCOLESTR title, LPCOLESTR defaultText, int x, int y,
                             BSTR* result) = 0;
};

/* CLSID_VBScript for "VBScript" (any case) or its text form; CO_E_CLASSSTRING otherwise. */
QX_EXPORT HRESULT ScriptEngineCLSIDFromProgID(LPCOLESTR progId, CLSID* clsid);
/* A new engine of class clsid, interface iid; REGDB_E_CLASSNOTREG for a class this layer does
 * not have. */
QX_EXPORT HRESULT ScriptEngineCreate(REFCLSID clsid, REFIID iid, void** object);

#endif
