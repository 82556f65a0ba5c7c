#include "glimmardoc.h"

#include "compressedfile.h"

#include "comm/commmanager.h"
#include "comm/logoninfo.h"
#include "comm/portmessages.h"
#include "comm/worker.h"

#include "resstring.h"

#include "com/bstr.h"
#include "com/dispatch.h"
#include "com/dispatcherror.h"
#include "http/url.h"
#include "script/scriptengine.h"
#include "ui/frame.h"
#include "ui/winthread.h"

#include <algorithm>
#include <memory>

// ---- CGlimmarHyperFrameOb

IMPLEMENT_SERIAL(CGlimmarHyperFrameOb, CHyperFrameOb, 0)

CGlimmarHyperFrameOb::CGlimmarHyperFrameOb()
{
    const CString title = MakeResourceString(IDS_GLIMMAR_FRAME_TITLE);
    if (!title.IsEmpty())
        m_title = title;
}

CHyperFrameOb* CGlimmarHyperFrameOb::Clone()
{
    auto* copy = new CGlimmarHyperFrameOb;
    copy->CopyFrom(this);
    return copy;
}

// ---- CDocCommManager

CDocCommManager::CDocCommManager(CGlimmarDoc* document) : m_document(document)
{
    EnableAutomation();
}

void CDocCommManager::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    using T = CDocCommManager;
    static const CDispatchMember s_members[] = {
        DispGet<T, &T::GetBaudrate>("Baudrate", 1),
        DispGet<T, &T::GetParity>("Parity", 2),
        DispGet<T, &T::GetPortName>("PortName", 3),
        DispGet<T, &T::GetCommMode>("CommMode", 4),
        DispGet<T, &T::GetType>("Type", 5),
        DispGet<T, &T::GetTcpIpAddress>("TcpIpAddress", 6),
        DispPutNotSupported("Baudrate", 1),
        DispPutNotSupported("Parity", 2),
        DispPutNotSupported("PortName", 3),
        DispPutNotSupported("CommMode", 4),
        DispPutNotSupported("Type", 5),
        DispPutNotSupported("TcpIpAddress", 6),
        DispMethod<T, &T::OpenSerial>("OpenSerial", 7),
        DispMethod<T, &T::OpenSocket>("OpenSocket", 8),
        DispMethod<T, &T::Close>("Close", 9),
    };
    parts.push_back(DispatchMapPart<T>(s_members));
    CCmdTarget::GetDispatchMap(parts);
}

namespace {
// Answers from the document's worker; the reader is given null when the document or its worker
// is gone.
template <class V, class F> HRESULT ReadWorker(const CGlimmarDoc* document, V* value, F read)
{
    if (!value)
        return E_POINTER;
    *value = read(document ? document->GetThread() : nullptr);
    return S_OK;
}

BSTR TextOrEmpty(CComThread* thread, CString (CComThread::*get)() const)
{
    return BstrFromUtf8(thread ? (thread->*get)().GetString() : "");
}
} // namespace

HRESULT CDocCommManager::GetBaudrate(LONG* value)
{
    return ReadWorker(m_document, value,
                      [](CComThread* thread) { return LONG(thread ? thread->GetBaudrate() : 0); });
}

HRESULT CDocCommManager::GetParity(LONG* value)
{
    return ReadWorker(m_document, value,
                      [](CComThread* thread) { return LONG(thread ? thread->GetParity() : 0); });
}

HRESULT CDocCommManager::GetPortName(BSTR* value)
{
    return ReadWorker(m_document, value,
                      [](CComThread* thread) { return TextOrEmpty(thread, &CComThread::GetPortName); });
}

HRESULT CDocCommManager::GetCommMode(SHORT* value)
{
    // Closed at once: a script reading its mode right after Close is told so before the worker
    // has taken the message (which it does before anything posted later).
    const bool closing = m_document && m_document->m_commSettings.m_mode == 0;
    return ReadWorker(m_document, value, [closing](CComThread* thread) {
        return SHORT(!closing && thread && thread->IsOpen() ? 1 : 0);
    });
}

HRESULT CDocCommManager::GetType(LONG* value)
{
    return ReadWorker(m_document, value,
                      [](CComThread* thread) { return LONG(thread ? thread->GetConnectionType() : 0); });
}

HRESULT CDocCommManager::GetTcpIpAddress(BSTR* value)
{
    return ReadWorker(m_document, value,
                      [](CComThread* thread) { return TextOrEmpty(thread, &CComThread::GetAddress); });
}

namespace {

// Longest port name or address a script may give; the driver's own limits are smaller.
constexpr int kMaxScriptAddress = 255;

bool IsPlainText(const CString& text)
{
    for (int i = 0; i < text.GetLength(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F)
            return false;
    }
    return true;
}

// A bundle's message, or the English one when the bundle lacks it.
template <class... Args> CString ScriptConnectionText(UINT id, LPCSTR fallback, const Args&... args)
{
    CString text = FormatResourceString(id, args...);
    if (text.IsEmpty())
        text = FormatMessageString(fallback, args...);
    return text;
}

[[noreturn]] void Refuse(HRESULT code, const CString& text)
{
    throw CDispatchErrorException(code, text);
}

// A port name or address as a script gives it: some text, no control characters, not long.
CString CheckedScriptAddress(BSTR given)
{
    const CString text = Utf8FromBstr(given).c_str();
    if (text.IsEmpty() || text.GetLength() > kMaxScriptAddress || !IsPlainText(text))
        Refuse(E_INVALIDARG,
               ScriptConnectionText(IDS_SCRIPT_PORT_INVALID, "The port or address \"%1\" is not valid.",
                                    IsPlainText(text) ? text.Left(64) : CString("?")));
    return text;
}

} // namespace

CString HostOfAddress(const CString& address)
{
    const int colon = address.Find(':');
    return colon < 0 ? address : address.Left(colon);
}

CString OriginOfAddress(const CString& address)
{
    DWORD service = 0;
    CString server;
    CString object;
    INTERNET_PORT port = 0;
    if (!AfxParseURL(address.GetString(), service, server, object, port)) {
        CString lowered = address;
        return lowered.MakeLower();
    }
    const int scheme = address.Find("://");
    CString origin = address.Left(scheme).MakeLower() + "://";
    origin += server.Find(':') >= 0 ? "[" + server + "]" : server;
    origin.AppendFormat(":%u", unsigned(port));
    return origin.MakeLower();
}

SFormAllowances& CDocCommManager::Allowances()
{
    const CString origin = m_document ? m_document->GetFormOrigin() : CString();
    if (origin != m_allowances.m_origin) {
        m_allowances = SFormAllowances();
        m_allowances.m_origin = origin;
        ++m_allowancesGiven;
    }
    return m_allowances;
}

void CDocCommManager::ForgetAllowances()
{
    m_allowances = SFormAllowances();
    m_allowances.m_origin = m_document ? m_document->GetFormOrigin() : CString();
    ++m_allowancesGiven;
}

HRESULT CDocCommManager::MayOpenSerial(const CString& port, LONG baudrate, CString& refusal)
{
    const CString server = m_document ? m_document->GetFormServer() : CString();
    if (server.IsEmpty())
        return S_OK;
    SFormAllowances& allowances = Allowances();
    const unsigned asking = m_allowancesGiven;
    if (port.Compare(allowances.m_serialAllowed) == 0)
        return S_OK;
    // A form from a unit has no business with the machine's devices unless the operator says
    // so; a no stands for the rest of the form's life, so a loop cannot keep asking.
    if (!allowances.m_serialRefused) {
        const CString question = ScriptConnectionText(
            IDS_SCRIPT_SERIAL_ASK, "The form from %1 asks to open the serial port %2 at %3 baud. Allow it?",
            server, port, CString(std::to_string(baudrate).c_str()));
        const int answer = AfxMessageBox(question, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
        // The form's window went under the question (closed meanwhile, as while the form's end
        // asks): there is no form left to answer for, and the script that asked goes no further.
        const CRunViewPart* view = m_document ? m_document->GetRunView() : nullptr;
        if (view == nullptr || view->GetSafeHwnd() == nullptr) {
            refusal = ScriptConnectionText(IDS_SCRIPT_SERIAL_REFUSED, "The form may not open the serial port %1.",
                                           port);
            return SCRIPT_E_STOPPED;
        }
        // The box's loop may have let another form in meanwhile: the answer is the asking
        // form's, and only while it is still the one open.
        Allowances();
        if (m_allowancesGiven == asking) {
            if (answer == IDYES) {
                allowances.m_serialAllowed = port;
                return S_OK;
            }
            allowances.m_serialRefused = true;
        }
    }
    refusal =
        ScriptConnectionText(IDS_SCRIPT_SERIAL_REFUSED, "The form may not open the serial port %1.", port);
    return E_ACCESSDENIED;
}

HRESULT CDocCommManager::MayOpenSocket(const CString& address, CString& refusal)
{
    const CString server = m_document ? m_document->GetFormServer() : CString();
    if (server.IsEmpty())
        return S_OK;
    // The unit that sent the form, on whichever of its ports (its driver's differs from its web
    // server's), or the one the viewer gave the form; nothing else on the network.
    const CString host = HostOfAddress(address);
    if (!host.IsEmpty() &&
        (host.CompareNoCase(server) == 0 || host.CompareNoCase(Allowances().m_startHost) == 0))
        return S_OK;
    refusal = ScriptConnectionText(IDS_SCRIPT_SOCKET_REFUSED,
                                   "The form may connect only to the unit it came from (%2), not to %1.",
                                   address, server);
    return E_ACCESSDENIED;
}

HRESULT CDocCommManager::OpenSerial(BSTR port, LONG baudrate, SHORT parity)
{
    if (!m_document)
        return S_OK;
    const CString name = CheckedScriptAddress(port);
    CString refusal;
    if (const HRESULT allowed = MayOpenSerial(name, baudrate, refusal); FAILED(allowed))
        Refuse(allowed, refusal);
    SCommSettings settings = m_document->m_commSettings;
    settings.m_parity = parity;
    settings.m_mode = 1;
    settings.m_type = kCommTypeSerial;
    settings.m_baudrate = baudrate;
    settings.m_portName = name;
    Reopen(settings);
    return S_OK;
}

HRESULT CDocCommManager::OpenSocket(BSTR address)
{
    if (!m_document)
        return S_OK;
    const CString text = CheckedScriptAddress(address);
    CString refusal;
    if (FAILED(MayOpenSocket(text, refusal)))
        Refuse(E_ACCESSDENIED, refusal);
    SCommSettings settings = m_document->m_commSettings;
    settings.m_mode = 1;
    settings.m_type = kCommTypeSocket;
    settings.m_address = text;
    Reopen(settings);
    return S_OK;
}

HRESULT CDocCommManager::Close()
{
    if (!m_document)
        return S_OK;
    SCommSettings settings = m_document->m_commSettings;
    settings.m_mode = 0;
    Reopen(settings);
    return S_OK;
}

void CDocCommManager::Reopen(const SCommSettings& settings)
{
    CRunViewPart* view = m_document->GetRunView();
    if (!view || !view->GetSafeHwnd())
        return;
    m_document->OpenConnection(view->GetSafeHwnd(), settings, &GetCurrentLogonInfo(), FALSE);
}

// ---- CGlimmarDoc

IMPLEMENT_DYNCREATE(CGlimmarDoc, CBaseGlimmarDoc)

CGlimmarDoc::CGlimmarDoc() : m_commManager(new CDocCommManager(this)) {}

CGlimmarDoc::~CGlimmarDoc()
{
    // A script may still hold the manager: it outlives the document without it.
    m_commManager->m_document = nullptr;
    m_commManager->InternalRelease();
    if (m_thread != nullptr)
        UnregisterOpenDocument(m_thread);
    CComThread::End(m_thread);
}

void CGlimmarDoc::Serialize(CArchive& ar)
{
    // A form read in place of the running one (a navigation) runs its first line inside the read.
    if (ar.IsLoading())
        m_commManager->ForgetAllowances();
    CTempValue<BOOL> serializing(m_serializing, TRUE);
    CBaseGlimmarDoc::Serialize(ar);
    if (!m_linkFile) {
        if (ar.IsStoring())
            ar << m_trailingValue;
        else if (m_version > 2)
            ar >> m_trailingValue;
    }
    m_serialized = TRUE;
}

void CGlimmarDoc::DeleteContents()
{
    // The form's end (its Terminate scripts) still runs under what it was allowed.
    CBaseGlimmarDoc::DeleteContents();
    m_commManager->ForgetAllowances();
}

void CGlimmarDoc::SerializeBody(CArchive& ar)
{
    CHyperRunDoc::Serialize(ar);
}

BOOL CGlimmarDoc::OnOpenDocument(LPCSTR path)
{
    if (!CBaseGlimmarDoc::OnOpenDocument(path))
        return FALSE;
    if (!m_serialized) {
        const CString saved = path ? CString(path) : CString();
        OnNewDocument();
        SetPathName(saved, FALSE);
    }
    if (m_linkFile) {
        CHyperFrameOb* frame = GetFrameOb();
        if (frame != nullptr) {
            CString name = FormAddressOf(path);
            const int slash = std::max(name.ReverseFind('/'), name.ReverseFind('\\'));
            name = name.Mid(slash + 1);
            const int dot = name.ReverseFind('.');
            if (dot >= 0)
                name = name.Left(dot);
            frame->m_title = name;
        }
    }
    return TRUE;
}

CStation* CGlimmarDoc::GetDefaultStation()
{
    return m_stations.GetDefaultStation();
}

void CGlimmarDoc::PostMsg(CThreadMsg* message)
{
    if (m_thread == nullptr) {
        delete message;
        return;
    }
    m_thread->PostMsg(message);
}

CFile* CGlimmarDoc::GetFile(LPCSTR fileName, UINT openFlags, CFileException* error)
{
    auto file = std::make_unique<CGMCompressedFile>(TRUE);
    if (!file->Open(fileName, openFlags, error))
        return nullptr;
    if (!(openFlags & (CFile::modeWrite | CFile::modeReadWrite)))
        m_compressed = file->IsCompressed();
    return file.release();
}

void CGlimmarDoc::EndCommunication()
{
    if (m_thread != nullptr) {
        UnregisterOpenDocument(m_thread);
        CComThread::End(m_thread);
        m_thread = nullptr;
    }
}

void CGlimmarDoc::BeginCommunication(HWND window)
{
    EndCommunication();
    m_thread = new CComThread;
    RegisterOpenDocument(window, m_thread);
    const SCommSettings settings = ComManagerInstance().GetSettings();
    // Only a socket or the web server names a host; a serial line's address is no one's.
    CString& startHost = m_commManager->Allowances().m_startHost;
    startHost.Empty();
    if (settings.m_type == kCommTypeSocket)
        startHost = HostOfAddress(settings.m_baudrate == 0 ? settings.m_portName : settings.m_address);
    else if (settings.m_type == kCommTypeHttp)
        startHost = HostOfAddress(settings.m_address);
    OpenConnection(window, settings, nullptr, TRUE);
}

void CGlimmarDoc::OpenConnection(HWND window, const SCommSettings& settings, const CLogonInfo* logon,
                                 BOOL processWide)
{
    m_commSettings = settings;
    auto* message = new CMsgOpenCom(window, settings, GetDefaultStation(), logon, TRUE);
    message->m_processWide = processWide;
    PostMsg(message);
}

void ListOpenDocuments(std::vector<CDocument*>& documents)
{
    CWinApp* app = AfxGetApp();
    if (app == nullptr)
        return;
    POSITION templates = app->GetFirstDocTemplatePosition();
    while (templates != nullptr) {
        CDocTemplate* docTemplate = app->GetNextDocTemplate(templates);
        if (docTemplate == nullptr)
            continue;
        POSITION position = docTemplate->GetFirstDocPosition();
        while (position != nullptr) {
            if (CDocument* document = docTemplate->GetNextDoc(position))
                documents.push_back(document);
        }
    }
}

void FindDocumentsOfStation(const CStation& station, std::vector<CGlimmarDoc*>& documents)
{
    std::vector<CDocument*> open;
    ListOpenDocuments(open);
    for (CDocument* document : open) {
        auto* viewer = dynamic_cast<CGlimmarDoc*>(document);
        const CStation* own = viewer ? viewer->GetDefaultStation() : nullptr;
        if (own != nullptr && own->IsSameStation(station))
            documents.push_back(viewer);
    }
}
