#include "glimmardoc.h"

#include "compressedfile.h"

#include "comm/commmanager.h"
#include "comm/logoninfo.h"
#include "comm/portmessages.h"
#include "comm/worker.h"

#include "com/bstr.h"
#include "com/dispatch.h"
#include "ui/frame.h"
#include "ui/winthread.h"

#include <algorithm>
#include <memory>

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
    return ReadWorker(m_document, value,
                      [](CComThread* thread) { return SHORT(thread && thread->IsOpen() ? 1 : 0); });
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

HRESULT CDocCommManager::OpenSerial(BSTR port, LONG baudrate, SHORT parity)
{
    SCommSettings& settings = ComManagerInstance().m_settings;
    settings.m_parity = parity;
    settings.m_mode = 1;
    settings.m_type = kCommTypeSerial;
    settings.m_baudrate = baudrate;
    settings.m_portName = Utf8FromBstr(port).c_str();
    Reopen();
    return S_OK;
}

HRESULT CDocCommManager::OpenSocket(BSTR address)
{
    SCommSettings& settings = ComManagerInstance().m_settings;
    settings.m_mode = 1;
    settings.m_type = kCommTypeSocket;
    settings.m_address = Utf8FromBstr(address).c_str();
    Reopen();
    return S_OK;
}

HRESULT CDocCommManager::Close()
{
    ComManagerInstance().m_settings.m_mode = 0;
    Reopen();
    return S_OK;
}

void CDocCommManager::Reopen()
{
    if (!m_document)
        return;
    CRunViewPart* view = m_document->GetRunView();
    if (!view || !view->GetSafeHwnd())
        return;
    m_document->PostMsg(new CMsgOpenCom(view->GetSafeHwnd(), ComManagerInstance().GetSettings(),
                                        m_document->GetDefaultStation(), &GetCurrentLogonInfo(), TRUE));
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
    delete m_thread;
}

void CGlimmarDoc::Serialize(CArchive& ar)
{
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
            CString name = path ? CString(path) : CString();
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
        delete m_thread;
        m_thread = nullptr;
    }
}

void CGlimmarDoc::BeginCommunication(HWND window)
{
    EndCommunication();
    m_thread = new CComThread;
    RegisterOpenDocument(window, m_thread);
    PostMsg(new CMsgOpenCom(window, ComManagerInstance().GetSettings(), GetDefaultStation(), nullptr, TRUE));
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
