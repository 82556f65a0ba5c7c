// What a data-bound control learns from its container: the station and connection it hands to
// the engine (CCommRequestChangeCommParams and the settings it carries), and how a tag's
// binding (address, type, format, text length, range) is resolved from the viewer's document
// or the station file's tag browser. CPellinxCtrl's members that use these are defined here too.
#ifndef QX_PELLINX_CONTAINERSERVICES_H
#define QX_PELLINX_CONTAINERSERVICES_H

#include "framework/basectrl.h"
#include "framework/commrequest.h"

#include "archive/cstring.h"
#include "archive/exceptions.h"
#include "com/guid.h"
#include "com/unknwn.h"

#include <atomic>
#include <functional>

class CCommEngine;

// Strings of the module's bundle the tag resolution raises.
enum : UINT {
    IDS_NO_STATION_FILE = 202,    // the station file is empty
    IDS_NO_TAG_BROWSER = 203,     // the tag browser could not be made
    IDS_STATION_NOT_OPENED = 204, // %1 the station file
    IDS_TAG_NOT_FOUND = 205,      // %1 the tag, %2 the station file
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

// Makes the component a ProgID names (the tag browsers); the HRESULT of the creation.
HRESULT CreateTagBrowserObject(IUnknown** object, const CString& progId, IUnknown* outer, DWORD context);
// Tests: makes the tag browsers in CreateTagBrowserObject's place (empty: by ProgID again).
using TagBrowserFactory = std::function<HRESULT(const CString& progId, IUnknown** object)>;
void SetTagBrowserFactoryForTesting(TagBrowserFactory factory);

// The two flags of a cell's binding that a written and accepted value sets, each once.
struct TagBinding
{
    std::atomic<LONG> m_written{0};
    std::atomic<LONG> m_accepted{0};

    static void MarkWritten(TagBinding& binding);
};

// ---- The tag browser's interfaces the controls use
DEFINE_GUID(IID_ITagBrowserOptions, 0x3E96AD21, 0x6F39, 0x4386, 0x9E, 0x45, 0x87, 0xEC, 0x9C, 0x90, 0x5E,
            0xA6);
DEFINE_GUID(IID_ITagBrowserStationFile, 0xC6B5DF40, 0xE911, 0x11D3, 0x89, 0xD9, 0x00, 0x40, 0x05, 0x6E, 0x0E,
            0xB0);

struct ITagBrowserOptions : public IUnknown
{
    QX_INTERFACE(ITagBrowserOptions, IUnknown, IID_ITagBrowserOptions)
    virtual HRESULT Reserved3() = 0;                 // 3
    virtual HRESULT SetSelectionMode(LONG mode) = 0; // 4: -1 before a station file is opened
};

struct ITagBrowserStationFile : public IUnknown
{
    QX_INTERFACE(ITagBrowserStationFile, IUnknown, IID_ITagBrowserStationFile)
    virtual HRESULT OpenStationFile(BSTR path) = 0;     // 3
    virtual HRESULT GetStation(IUnknown** station) = 0; // 4
};

#endif
