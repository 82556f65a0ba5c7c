// The viewer's form document: the form file's header and tables in front of the run-time body,
// the document's worker thread and the communication manager its scripts see.
#ifndef QX_CONTROL_GLIMMARDOC_H
#define QX_CONTROL_GLIMMARDOC_H

#include "basedoc.h"

#include "comm/commmanager.h"

#include "com/cmdtarget.h"

#include <vector>

class CComThread;
class CGlimmarDoc;
struct CLogonInfo;
class CThreadMsg;

// Strings of the viewer's bundle for what a form's scripts ask of the connection.
enum : UINT {
    IDS_SCRIPT_SOCKET_REFUSED = 3120, // %1 the address asked for, %2 the form's server
    IDS_SCRIPT_SERIAL_ASK = 3121,     // %1 the form's server, %2 the port, %3 the baud rate
    IDS_SCRIPT_SERIAL_REFUSED = 3122, // %1 the port
    IDS_SCRIPT_PORT_INVALID = 3123,   // %1 what the script gave (cut)
};

// The viewer's frame title, for a form that has none of its own.
constexpr UINT IDS_GLIMMAR_FRAME_TITLE = 3053;

// The frame object of viewer forms: a frame whose title starts as the viewer's (string 3053).
class CGlimmarHyperFrameOb : public CHyperFrameOb
{
    DECLARE_SERIAL(CGlimmarHyperFrameOb)
public:
    CGlimmarHyperFrameOb();
    CHyperFrameOb* Clone() override;
};

// The host of a connection's address: the text before its first ":" (the port), as the driver
// reads it.
CString HostOfAddress(const CString& address);
// Where a form came from: "scheme://host:port" of its address, in lower case, the scheme's port
// when it names none; the address itself, lowered, when it is no such URL.
CString OriginOfAddress(const CString& address);

// What the viewer and the operator allowed the form now open. It belongs to that form and the
// place it came from: every open (a reload too) and every navigation starts without it, and a
// form whose origin differs from the one it was given to never finds it.
struct SFormAllowances
{
    CString m_origin;
    // The host the viewer connected the form to when its communication began.
    CString m_startHost;
    // The serial port the operator said yes to, which is not asked again.
    CString m_serialAllowed;
    // The operator said no to a serial port: later requests are refused unasked.
    bool m_serialRefused = false;
};

// Saves a variable, gives it a new value and puts the saved one back when it leaves scope (also
// when an exception passes).
template <class T> class CTempValue
{
public:
    CTempValue(T& variable, T value) : m_variable(variable), m_saved(variable) { m_variable = value; }
    ~CTempValue() { m_variable = m_saved; }
    CTempValue(const CTempValue&) = delete;
    CTempValue& operator=(const CTempValue&) = delete;

private:
    T& m_variable;
    T m_saved;
};

// The script's "CommunicationManager": the connection the document's worker holds, read only,
// and what the form may ask of it. The changes are the document's alone (never the process's
// settings); a form that came over HTTP reaches only the host it came from (any port) or the
// one the viewer connected it to, and a serial port only when the operator says yes.
class CDocCommManager : public CCmdTarget
{
public:
    explicit CDocCommManager(CGlimmarDoc* document);

    // The form's reach, for its scripts and the controls it hosts alike: S_OK, or
    // E_ACCESSDENIED with the text that says why. A serial port of a form from a unit asks the
    // operator first; a no stands for the rest of the form's life, a yes for that port; the
    // form's window gone under the question: SCRIPT_E_STOPPED (the script that asked stops).
    HRESULT MayOpenSocket(const CString& address, CString& refusal);
    HRESULT MayOpenSerial(const CString& port, LONG baudrate, CString& refusal);

    // The allowances of the form the document holds now: those given to another origin are
    // dropped first.
    SFormAllowances& Allowances();
    // A form is about to be read into the document: nothing it did not earn itself.
    void ForgetAllowances();

    CGlimmarDoc* m_document;

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;

private:
    HRESULT GetBaudrate(LONG* value);
    HRESULT GetParity(LONG* value);
    HRESULT GetPortName(BSTR* value);
    HRESULT GetCommMode(SHORT* value);
    HRESULT GetType(LONG* value);
    HRESULT GetTcpIpAddress(BSTR* value);
    // The document's settings changed, then its worker reopens with them (nothing is saved to
    // the registry). A refusal is a script error (E_ACCESSDENIED, E_INVALIDARG) with its text.
    HRESULT OpenSerial(BSTR port, LONG baudrate, SHORT parity);
    HRESULT OpenSocket(BSTR address);
    // The worker closes its connection and opens nothing.
    HRESULT Close();
    void Reopen(const SCommSettings& settings);

    // The one record of what the form now open was allowed, and how many records were begun
    // (an answer that comes after another began is the last form's).
    SFormAllowances m_allowances;
    unsigned m_allowancesGiven = 0;
};

class CGlimmarDoc : public CBaseGlimmarDoc
{
    DECLARE_DYNCREATE(CGlimmarDoc)
public:
    CGlimmarDoc();
    ~CGlimmarDoc() override;

    // The base's, then the trailing value (V1 above 2); the serializing flag meanwhile. A load
    // starts a form: the allowances of the one before it go.
    void Serialize(CArchive& ar) override;
    // Every open and every new document: the allowances of the form before go.
    void DeleteContents() override;
    void SerializeBody(CArchive& ar) override;
    // A file that held nothing (no Serialize ran) leaves a new document under that path.
    BOOL OnOpenDocument(LPCSTR path) override;
    // Form files are read through CGMCompressedFile: a gzip form is read inflated (and is then
    // never a link file).
    CFile* GetFile(LPCSTR fileName, UINT openFlags, CFileException* error) override;

    // The worker takes the message; without a worker it is deleted.
    void PostMsg(CThreadMsg* message);
    // A new worker in place of the last, opening the process's connection for the window.
    void BeginCommunication(HWND window);
    // Posts an open message with these settings, which become the document's. processWide:
    // the operator's choice, which the completion records as the process's active connection;
    // what a form's script asks stays the document's.
    void OpenConnection(HWND window, const SCommSettings& settings, const CLogonInfo* logon,
                        BOOL processWide);
    // The host that delivered the form over HTTP; empty for a form read from a file.
    virtual CString GetFormServer() const { return CString(); }
    // What messages call the form file read from path (the path itself here).
    virtual CString FormAddressOf(LPCSTR path) const { return CString(path ? path : ""); }
    // The worker ends (its connection with it); nothing more comes of the messages it held.
    void EndCommunication();

    CComThread* GetThread() const { return m_thread; }
    CDocCommManager* GetCommManager() const { return m_commManager; }
    // The station with id 1, or null.
    CStation* GetDefaultStation();

    BOOL m_serializing = FALSE;
    BOOL m_serialized = FALSE;
    // What the document last asked its worker to open.
    SCommSettings m_commSettings;

protected:
    // The viewer's frame, when the document makes one (its forms bring theirs).
    CHyperFrameOb* NewFrameOb() const override { return new CGlimmarHyperFrameOb; }

private:
    CDocCommManager* m_commManager = nullptr;
    CComThread* m_thread = nullptr;
};

// Every open document of every document template of the application, in template order and
// document order.
void ListOpenDocuments(std::vector<CDocument*>& documents);
// The open viewer documents whose default station is that station (when a station's address
// changes, these reopen).
void FindDocumentsOfStation(const CStation& station, std::vector<CGlimmarDoc*>& documents);

#endif
