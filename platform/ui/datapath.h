// Data path properties: a control's property that names data to fetch (a form, a picture) by an
// address: an http or https URL, a file URL, or a path, relative ones taken against the page the
// control stands in. Open starts the download on a worker thread (HTTP through the http
// layer, files read in pieces); what arrives is handed to the control's thread as
// notifications, in order: OnProgress (connecting, the address after redirects when the body
// begins, downloading), OnDataAvailable for each piece, and a last OnDataAvailable with
// BSCF_LASTDATANOTIFICATION, then OnStopBinding. A download that fails ends the same way: the
// last notification carries the error (GetBindResult, GetBindError).
//
// Limits: at most m_maxBytes (a longer reply fails), the http layer's time-outs; a page loaded
// over http or https reaches http and https addresses only, never the machine's files.
// ResetData and Close stop a download in progress: nothing of it is notified afterwards.
//
// CCachedDataPathProperty keeps everything that arrived in a memory file (m_Cache).
#ifndef QX_UI_DATAPATH_H
#define QX_UI_DATAPATH_H

#include "archive/cstring.h"
#include "archive/file.h"
#include "archive/object.h"
#include "com/hresult.h"

#include <chrono>
#include <memory>
#include <string>

class COleControl;

// Status codes of OnProgress.
#define BINDSTATUS_FINDINGRESOURCE 1
#define BINDSTATUS_CONNECTING 2
#define BINDSTATUS_REDIRECTING 3
#define BINDSTATUS_BEGINDOWNLOADDATA 4
#define BINDSTATUS_DOWNLOADINGDATA 5
#define BINDSTATUS_ENDDOWNLOADDATA 6

// Flags of OnDataAvailable.
#define BSCF_FIRSTDATANOTIFICATION 0x01
#define BSCF_INTERMEDIATEDATANOTIFICATION 0x02
#define BSCF_LASTDATANOTIFICATION 0x04

// Results a download ends with (besides S_OK and the http layer's, as HRESULT_FROM_WIN32).
#define INET_E_INVALID_URL HRESULT(0x800C0002)
#define INET_E_RESOURCE_NOT_FOUND HRESULT(0x800C0005)
#define INET_E_DOWNLOAD_FAILURE HRESULT(0x800C0008)
#define INET_E_DATA_NOT_AVAILABLE HRESULT(0x800C0007)
#define INET_E_SECURITY_PROBLEM HRESULT(0x800C000E)

// Where an address leads.
struct SDataPathTarget
{
    enum EKind { None, Http, File } kind = None;
    std::string location; // the URL (Http) or the file's path (File)
};

// Resolves an address against the page's address (empty: no page; relative paths are then
// taken against the current directory). A page of http or https reaches only http and https
// (INET_E_SECURITY_PROBLEM); schemes other than http, https and file, file URLs of another
// host and empty addresses are INET_E_INVALID_URL. S_OK with the target.
QX_EXPORT HRESULT ResolveDataPath(const std::string& pageUrl, const std::string& path,
                                  SDataPathTarget& target);

class QX_EXPORT CDataPathProperty : public CObject
{
public:
    explicit CDataPathProperty(COleControl* control = nullptr);
    CDataPathProperty(LPCSTR path, COleControl* control);
    ~CDataPathProperty() override;
    CDataPathProperty(const CDataPathProperty&) = delete;
    CDataPathProperty& operator=(const CDataPathProperty&) = delete;

    void SetControl(COleControl* control) { m_pControl = control; }
    COleControl* GetControl() const { return m_pControl; }
    void SetPath(LPCSTR path) { m_strPath = path; }
    CString GetPath() const { return m_strPath; }

    // Starts the download of the path (relative to the control's page, when it stands in one).
    // FALSE, with the reason in the exception record when one is given, when it cannot start
    // (no path, an address that is refused or cannot be understood); nothing is notified then.
    BOOL Open(CFileException* error = nullptr);
    BOOL Open(LPCSTR path, CFileException* error = nullptr);
    // Stops a download in progress (no notification follows) and forgets what arrived.
    virtual void ResetData();
    // Stops a download in progress; what arrived stays readable.
    void Close();

    // Reads up to count bytes of what arrived and was not read yet; 0 when none is left.
    UINT Read(void* buffer, UINT count);
    // Whether a download is running (between Open and its last notification).
    BOOL IsDownloading() const { return m_download != nullptr; }
    // How the last download ended: S_OK, or its failure with a text.
    HRESULT GetBindResult() const { return m_hrResult; }
    CString GetBindError() const { return m_strError; }
    // The address downloaded: the page-relative path resolved, then the address after redirects.
    CString GetURL() const { return m_strUrl; }

    // Limits of a download (read at Open).
    size_t m_maxBytes = 32 * 1024 * 1024;
    std::chrono::milliseconds m_connectTimeout{5000};
    std::chrono::milliseconds m_idleTimeout{15000};
    std::chrono::milliseconds m_totalTimeout{120000};

protected:
    // The notifications, on the thread that called Open. The defaults: OnProgress and
    // OnDataAvailable do nothing; OnStopBinding does nothing.
    virtual void OnProgress(ULONG progress, ULONG progressMax, ULONG statusCode, LPCSTR statusText);
    virtual void OnDataAvailable(DWORD size, DWORD flags);
    virtual void OnStopBinding(HRESULT result, LPCSTR error);

private:
    struct SDownload;
    friend struct SDownload;
    void Stop();
    void ClearData();
    void Deliver(const std::shared_ptr<SDownload>& download);

    COleControl* m_pControl = nullptr;
    CString m_strPath;
    CString m_strUrl;
    CString m_strError;
    HRESULT m_hrResult = S_OK;
    std::string m_data; // arrived; read up to m_readPosition
    size_t m_readPosition = 0;
    size_t m_delivered = 0; // bytes notified in this download
    bool m_dataBegun = false;
    unsigned m_generation = 0; // counts resets and opens
    std::shared_ptr<SDownload> m_download;
    std::shared_ptr<int> m_life = std::make_shared<int>(0); // expires with the object
};

class QX_EXPORT CCachedDataPathProperty : public CDataPathProperty
{
public:
    explicit CCachedDataPathProperty(COleControl* control = nullptr) : CDataPathProperty(control) {}
    CCachedDataPathProperty(LPCSTR path, COleControl* control) : CDataPathProperty(path, control) {}
    ~CCachedDataPathProperty() override;

    // Empties the cache too.
    void ResetData() override;

    // Everything that arrived; its position is where the reader of the cache stands (new data
    // is appended without moving it).
    CMemFile m_Cache{64 * 1024};

protected:
    // Appends what arrived to the cache.
    void OnDataAvailable(DWORD size, DWORD flags) override;
};

#endif
