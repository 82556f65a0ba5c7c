// What a data-bound control learns from its container: the station and connection it hands to
// the engine (CCommRequestChangeCommParams and the settings it carries), and how a tag's
// binding (address, type, format, text length, range) is resolved from the viewer's document
// or the station file's tag browser. CPellinxCtrl's members that use these are defined here too.
#ifndef QX_PELLINX_CONTAINERSERVICES_H
#define QX_PELLINX_CONTAINERSERVICES_H

#include "framework/basectrl.h"
#include "framework/commrequest.h"
#include "framework/tagbrowserlookup.h"

#include "archive/cstring.h"
#include "archive/exceptions.h"
#include "com/guid.h"
#include "com/unknwn.h"
#include "tagbrowse/tagbrowser.h"

#include <atomic>
#include <functional>

class CCommEngine;

// Strings of the module's bundle the tag resolution raises.
enum : UINT {
    IDS_NO_STATION_FILE = 202,    // the station file is empty
    IDS_NO_TAG_BROWSER = 203,     // the tag browser could not be made
    IDS_STATION_NOT_OPENED = 204, // %1 the station file
    IDS_TAG_NOT_FOUND = 205,      // %1 the tag, %2 the station file
    IDS_TAG_NO_REGISTER = 207,    // %1 the tag, %2 the station file, %3 its address
    IDS_NO_TERMINAL_INFO = 252,   // %1 the tag, %2 the station file
};

// The exception a property or method of a control raises to its caller (a script, a page, a
// property exchange): a code of the control and a description.
class CPellinxDispatchException : public CException
{
    DECLARE_DYNAMIC(CPellinxDispatchException)

public:
    CPellinxDispatchException(WORD code, const CString& description)
        : m_wCode(code), m_strDescription(description)
    {
    }
    CString GetErrorText() const override { return m_strDescription; }

    WORD m_wCode;
    CString m_strDescription;
};
[[noreturn]] void ThrowPellinxDispatchException(WORD code, const CString& description);

// ---- The connection a container gives

// A station's communication settings as the container reports them.
struct SCommParams
{
    LONG commMode = 0; // 0: the container does not communicate
    LONG type = 0;     // 0 serial port, 1 socket, 2 the unit's web server
    LONG baudRate = 0;
    CString portName;
    BOOL evenParity = FALSE;
    CString stationName;
    CString address;        // the unit's network address
    CString defaultStation; // the web server's default station
};

// Port names as the port sharing server compares them: a device path (beginning with '/')
// exactly, any other name ("COM2") without regard to case.
bool SamePortName(const CString& a, const CString& b);

// Whether the settings are those the engine works with now (see CCommRequestChangeCommParams).
bool CommParamsUnchanged(const SCommParams& params, CCommEngine& engine);
// Gives the engine the connection of the settings' type (other types change nothing).
void ApplyCommParams(const SCommParams& params, CCommEngine& engine);

// Asks the form a control sits in whether it may reach a connection: a socket to port (a baud
// rate of 0, or the web server's host), else the serial line port, which may ask the operator.
// S_OK, or E_ACCESSDENIED; a container that is no form (a page) answers S_OK: a page is
// trusted code.
HRESULT AskContainerConnection(IOleClientSite* site, const CString& port, DWORD baudRate, bool webServer);

// Carries a station's settings to the engine thread, which applies them when they differ from
// its open connection and then reopens it.
class CCommRequestChangeCommParams : public CCommRequest, public SCommParams
{
public:
    explicit CCommRequestChangeCommParams(CPellinxCtrl& control);
    void Execute() override;
    // Only the engine's settings: served in HTTP mode too, where there is no port.
    BOOL NeedsDriver() const override { return FALSE; }
};

// ---- Tags

// The module's address type of a container's tag type word.
int TagTypeFromFlags(LONG typeWord);
// A form viewer project ("gmk", any case) with a tag name without '.': the designing container
// resolves such tags itself.
bool IsSvpProjectName(const CString& stationFile, const CString& tagName);
// The text length of a text tag (type word of kind 5) through its ITextTagInfo; otherwise the
// length is left as it is.
void ReadTextTagLength(IUnknown* tag, LONG typeWord, LONG& length);

// Resolves a tag of a station file through the file's tag browser. Throws
// CPellinxDispatchException (202 empty station file, 203 no tag browser, 204 the file did not
// open, 205 no such tag, 252 no terminal information) or a COM error. The range outputs may be
// null. TRUE.
BOOL ResolveTagBinding(const CString& stationFile, const CString& tagName, int& format, LONG& address,
                       int& type, LONG& length, LONG* rangeFlag = nullptr, float* minimum = nullptr,
                       float* maximum = nullptr);
// Makes the station file's tag browser, opens the file and selects the tag: both with a
// reference for the caller.
void ResolveTagFromBrowser(const CString& stationFile, const CString& tagName, IUnknown** browser,
                           IUnknown** tag);

// The two flags of a cell's binding that a written and accepted value sets, each once.
struct TagBinding
{
    std::atomic<LONG> m_written{0};
    std::atomic<LONG> m_accepted{0};

    static void MarkWritten(TagBinding& binding);
};

#endif
