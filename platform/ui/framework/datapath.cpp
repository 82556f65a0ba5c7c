// Data path properties: address resolution, the download worker and the notifications on the
// control's thread.
#include "ui/datapath.h"

#include "ui/olectl.h"
#include "ui/uicore.h"

#include "archive/exceptions.h"
#include "archive/internetexception.h"
#include "base/lasterror.h"
#include "base/trace.h"
#include "http/httpclient.h"
#include "http/url.h"
#include "kernel/sync.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kFileChunk = 64 * 1024;

std::string LowerScheme(const std::string& text, size_t* schemeEnd)
{
    // scheme = letter *( letter / digit / "+" / "-" / "." ) ":"; a one-letter scheme is a drive.
    size_t i = 0;
    while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '+' ||
                               text[i] == '-' || text[i] == '.'))
        ++i;
    if (i < 2 || i >= text.size() || text[i] != ':' || !std::isalpha(static_cast<unsigned char>(text[0])))
        return {};
    std::string scheme = text.substr(0, i);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (schemeEnd)
        *schemeEnd = i;
    return scheme;
}

// Removes "." and ".." segments of an absolute path ("/a/b/../c" → "/a/c"); ".." never climbs
// above the root.
std::string RemoveDotSegments(const std::string& path)
{
    std::vector<std::string> parts;
    size_t start = 1;
    bool trailing = false;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(start, end - start);
        trailing = part == "." || part == ".." || (end == path.size() && part.empty());
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (part != "." && !(part.empty() && end != path.size())) {
            if (!part.empty())
                parts.push_back(part);
        }
        start = end + 1;
    }
    std::string result;
    for (const auto& part : parts)
        result += "/" + part;
    if (result.empty() || trailing)
        result += "/";
    return result;
}

bool PercentDecode(const std::string& text, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
            return false;
        const char value = char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
        if (value == '\0')
            return false;
        out += value;
        i += 2;
    }
    return true;
}

bool ValidHttpUrl(const std::string& url)
{
    DWORD service = 0;
    CString server, object;
    INTERNET_PORT port = 0;
    return AfxParseURL(url.c_str(), service, server, object, port) &&
           (service == AFX_INET_SERVICE_HTTP || service == AFX_INET_SERVICE_HTTPS);
}

// The file path of a file URL ("file:///path", "file://localhost/path"), or empty.
std::string FileUrlPath(const std::string& url, size_t schemeEnd)
{
    std::string rest = url.substr(schemeEnd + 1);
    if (rest.rfind("//", 0) != 0)
        return {};
    rest.erase(0, 2);
    const size_t slash = rest.find('/');
    if (slash == std::string::npos)
        return {};
    std::string host = rest.substr(0, slash);
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (!host.empty() && host != "localhost")
        return {};
    std::string path;
    if (!PercentDecode(rest.substr(slash), path))
        return {};
    return path;
}

std::string Normalised(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

} // namespace

HRESULT ResolveDataPath(const std::string& pageUrl, const std::string& pathGiven, SDataPathTarget& target)
{
    target = SDataPathTarget();
    if (pathGiven.empty() || pathGiven.find('\0') != std::string::npos)
        return INET_E_INVALID_URL;
    size_t pageSchemeEnd = 0;
    const std::string pageScheme = pageUrl.empty() ? std::string() : LowerScheme(pageUrl, &pageSchemeEnd);
    // Only a page of our own machine (a file, or none) reaches its files.
    const bool remotePage = !pageUrl.empty() && pageScheme != "file";

    size_t schemeEnd = 0;
    const std::string scheme = LowerScheme(pathGiven, &schemeEnd);
    if (scheme == "http" || scheme == "https") {
        if (!ValidHttpUrl(pathGiven))
            return INET_E_INVALID_URL;
        target = {SDataPathTarget::Http, pathGiven};
        return S_OK;
    }
    if (scheme == "file") {
        if (remotePage)
            return INET_E_SECURITY_PROBLEM;
        std::string path = FileUrlPath(pathGiven, schemeEnd);
        if (path.empty())
            return INET_E_INVALID_URL;
        target = {SDataPathTarget::File, RemoveDotSegments(path)};
        return S_OK;
    }
    if (!scheme.empty())
        return INET_E_INVALID_URL;

    const std::string path = Normalised(pathGiven);
    if (remotePage) {
        if (pageScheme != "http" && pageScheme != "https")
            return INET_E_SECURITY_PROBLEM;
        // The page's origin and folder; its query and fragment are not part of them.
        std::string base = pageUrl.substr(0, pageUrl.find_first_of("?#"));
        const size_t authority = pageSchemeEnd + 3;
        const size_t pathStart = base.find('/', authority);
        const std::string origin = base.substr(0, pathStart);
        std::string basePath = pathStart == std::string::npos ? "/" : base.substr(pathStart);
        std::string reference = path;
        std::string suffix;
        const size_t query = reference.find_first_of("?#");
        if (query != std::string::npos) {
            suffix = reference.substr(query);
            reference.erase(query);
        }
        std::string url;
        if (reference.rfind("//", 0) == 0) {
            url = pageScheme + ":" + reference;
        } else {
            std::string merged = reference.rfind('/', 0) == 0
                                     ? reference
                                     : basePath.substr(0, basePath.rfind('/') + 1) + reference;
            url = origin + RemoveDotSegments(merged);
        }
        url += suffix;
        // A blank in a form's name travels encoded.
        std::string encoded;
        for (char c : url)
            encoded += c == ' ' ? std::string("%20") : std::string(1, c);
        if (!ValidHttpUrl(encoded))
            return INET_E_INVALID_URL;
        target = {SDataPathTarget::Http, encoded};
        return S_OK;
    }
    std::string folder;
    if (pageScheme == "file") {
        const std::string pagePath = FileUrlPath(pageUrl, pageSchemeEnd);
        if (pagePath.empty())
            return INET_E_INVALID_URL;
        folder = pagePath.substr(0, pagePath.rfind('/') + 1);
    } else {
        std::error_code error;
        folder = std::filesystem::current_path(error).string() + "/";
        if (error)
            return INET_E_INVALID_URL;
    }
    target = {SDataPathTarget::File, RemoveDotSegments(path[0] == '/' ? path : folder + path)};
    return S_OK;
}

// ---- The download ---------------------------------------------------------------------------

struct CDataPathProperty::SDownload
{
    struct SEvent
    {
        enum EKind { Progress, Data, End } kind = Progress;
        ULONG status = 0;
        std::string text; // status text, data bytes, or the error
        HRESULT result = S_OK;
    };

    DWORD threadId = 0;
    CDataPathProperty* owner = nullptr; // on the owner's thread only; null once stopped
    CHttpStop stop;
    std::atomic<bool> stopped{false};
    size_t maxBytes = 0;

    std::mutex lock;
    std::deque<SEvent> events;
    bool posted = false;
    long long length = -1;

    void Push(const std::shared_ptr<SDownload>& self, SEvent event)
    {
        bool post = false;
        {
            std::lock_guard<std::mutex> guard(lock);
            if (event.kind == SEvent::Data && !events.empty() && events.back().kind == SEvent::Data)
                events.back().text += event.text;
            else
                events.push_back(std::move(event));
            post = !std::exchange(posted, true);
        }
        if (post)
            qxui::PostTask(threadId, [self] {
                if (self->owner)
                    self->owner->Deliver(self);
            });
    }
};

namespace {

HRESULT HResultOfInternetError(const CInternetException& e)
{
    // An HTTP status, else a Win32 or internet error code (a reply too long is the one Win32
    // code the http layer gives, and it falls among the statuses' numbers).
    if (e.m_dwError == ERROR_MORE_DATA)
        return HRESULT_FROM_WIN32(ERROR_MORE_DATA);
    if (e.m_dwError == 404 || e.m_dwError == 410)
        return INET_E_RESOURCE_NOT_FOUND;
    if (e.m_dwError >= 100 && e.m_dwError < 600)
        return INET_E_DOWNLOAD_FAILURE;
    return HRESULT_FROM_WIN32(e.m_dwError);
}

} // namespace

CDataPathProperty::CDataPathProperty(COleControl* control) : m_pControl(control) {}

CDataPathProperty::CDataPathProperty(LPCSTR path, COleControl* control) : m_pControl(control), m_strPath(path)
{
}

CDataPathProperty::~CDataPathProperty()
{
    Stop();
}

void CDataPathProperty::Stop()
{
    if (std::shared_ptr<SDownload> download = std::exchange(m_download, nullptr)) {
        download->owner = nullptr;
        download->stopped = true;
        download->stop.Stop();
    }
}

void CDataPathProperty::ClearData()
{
    ++m_generation;
    m_data.clear();
    m_data.shrink_to_fit();
    m_readPosition = 0;
    m_delivered = 0;
    m_dataBegun = false;
}

void CDataPathProperty::ResetData()
{
    Stop();
    ClearData();
    m_hrResult = S_OK;
    m_strError.Empty();
    m_strUrl.Empty();
}

void CDataPathProperty::Close()
{
    Stop();
}

BOOL CDataPathProperty::Open(LPCSTR path, CFileException* error)
{
    SetPath(path);
    return Open(error);
}

BOOL CDataPathProperty::Open(CFileException* error)
{
    Stop();
    ClearData();
    m_hrResult = S_OK;
    m_strError.Empty();
    std::string pageUrl;
    if (m_pControl) {
        if (IHTMLDocument2* document = m_pControl->GetContainerDocument()) {
            // A page that does not tell where it came from is taken as a remote one.
            pageUrl = "about:blank";
            IHTMLLocation* location = nullptr;
            if (SUCCEEDED(document->get_location(&location)) && location) {
                BSTR href = nullptr;
                if (SUCCEEDED(location->get_href(&href)) && SysStringLen(href) > 0)
                    pageUrl = Utf8FromBstr(href);
                SysFreeString(href);
                location->Release();
            }
            document->Release();
        }
    }
    SDataPathTarget target;
    const HRESULT resolved = ResolveDataPath(pageUrl, m_strPath.GetString(), target);
    if (FAILED(resolved)) {
        Trace("ui", "data path \"%s\" (page \"%s\"): refused (0x%08X)", m_strPath.GetString(),
              pageUrl.c_str(), unsigned(resolved));
        if (error) {
            error->m_cause =
                resolved == INET_E_SECURITY_PROBLEM ? CFileException::accessDenied : CFileException::badPath;
            error->m_lOsError =
                resolved == INET_E_SECURITY_PROBLEM ? ERROR_ACCESS_DENIED : ERROR_BAD_PATHNAME;
            error->m_strFileName = m_strPath;
        }
        return FALSE;
    }
    m_strUrl = target.location.c_str();
    // The notifications come back through this thread's queue.
    qxui::CurrentQueue();
    auto download = std::make_shared<SDownload>();
    download->threadId = GetCurrentThreadId();
    download->owner = this;
    download->maxBytes = m_maxBytes;
    CHttpTimeouts timeouts;
    timeouts.connect = m_connectTimeout;
    timeouts.idle = m_idleTimeout;
    timeouts.total = m_totalTimeout;
    try {
        std::thread([download, target, timeouts] {
            using SEvent = SDownload::SEvent;
            auto data = [&](const char* bytes, size_t size) {
                if (download->stopped)
                    return false;
                download->Push(download, {SEvent::Data, 0, std::string(bytes, size)});
                return true;
            };
            SEvent end;
            end.kind = SEvent::End;
            try {
                if (target.kind == SDataPathTarget::Http) {
                    DWORD service = 0;
                    CString server, object;
                    INTERNET_PORT port = 0;
                    AfxParseURL(target.location.c_str(), service, server, object, port);
                    download->Push(download, {SEvent::Progress, BINDSTATUS_CONNECTING, server.GetString()});
                    CHttpRequest request;
                    request.url = target.location;
                    request.followRedirects = true;
                    request.maxReplyBytes = download->maxBytes;
                    request.timeouts = timeouts;
                    request.stop = &download->stop;
                    bool begun = false;
                    request.onBody = [&](const std::string& url, long long length) {
                        begun = true;
                        {
                            std::lock_guard<std::mutex> guard(download->lock);
                            download->length = length;
                        }
                        download->Push(download, {SEvent::Progress, BINDSTATUS_BEGINDOWNLOADDATA, url});
                    };
                    const CHttpReply reply = HttpRequest(request, data);
                    if (!begun)
                        download->Push(download,
                                       {SEvent::Progress, BINDSTATUS_BEGINDOWNLOADDATA, reply.finalUrl});
                    download->Push(download, {SEvent::Progress, BINDSTATUS_ENDDOWNLOADDATA, reply.finalUrl});
                } else {
                    const int fd = ::open(target.location.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
                    struct stat info
                    {
                    };
                    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
                        const int err = fd < 0 ? errno : EINVAL;
                        if (fd >= 0)
                            ::close(fd);
                        throw CFileException(CFileException::ErrnoToException(err), LONG(Win32FromErrno(err)),
                                             target.location.c_str());
                    }
                    {
                        std::lock_guard<std::mutex> guard(download->lock);
                        download->length = info.st_size;
                    }
                    download->Push(download,
                                   {SEvent::Progress, BINDSTATUS_BEGINDOWNLOADDATA, target.location});
                    std::vector<char> buffer(kFileChunk);
                    size_t total = 0;
                    int err = 0;
                    for (;;) {
                        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
                        if (got < 0 && errno == EINTR)
                            continue;
                        if (got <= 0) {
                            err = got < 0 ? errno : 0;
                            break;
                        }
                        total += size_t(got);
                        if (total > download->maxBytes) {
                            err = EFBIG;
                            break;
                        }
                        if (!data(buffer.data(), size_t(got)))
                            break;
                    }
                    ::close(fd);
                    if (err == EFBIG)
                        throw CInternetException(ERROR_MORE_DATA);
                    if (err)
                        throw CFileException(CFileException::ErrnoToException(err), LONG(Win32FromErrno(err)),
                                             target.location.c_str());
                    download->Push(download, {SEvent::Progress, BINDSTATUS_ENDDOWNLOADDATA, target.location});
                }
            } catch (const CInternetException& e) {
                end.result = HResultOfInternetError(e);
                end.text = e.GetErrorText().GetString();
            } catch (const CFileException& e) {
                end.result = e.m_cause == CFileException::fileNotFound ? INET_E_RESOURCE_NOT_FOUND
                                                                       : INET_E_DATA_NOT_AVAILABLE;
                end.text = e.GetErrorText().GetString();
            } catch (const CException& e) {
                end.result = INET_E_DOWNLOAD_FAILURE;
                end.text = e.GetErrorText().GetString();
            } catch (const std::exception& e) {
                end.result = E_OUTOFMEMORY;
                end.text = e.what();
            }
            if (!download->stopped)
                download->Push(download, std::move(end));
        }).detach();
    } catch (const std::system_error&) {
        if (error) {
            error->m_cause = CFileException::tooManyOpenFiles;
            error->m_lOsError = ERROR_NOT_ENOUGH_MEMORY;
            error->m_strFileName = m_strPath;
        }
        return FALSE;
    }
    m_download = download;
    return TRUE;
}

void CDataPathProperty::Deliver(const std::shared_ptr<SDownload>& download)
{
    std::deque<SDownload::SEvent> events;
    ULONG maximum = 0;
    {
        std::lock_guard<std::mutex> guard(download->lock);
        events.swap(download->events);
        download->posted = false;
        if (download->length > 0)
            maximum = ULONG(std::min<long long>(download->length, LONG_MAX));
    }
    // A notification may reset, reopen or destroy the property: nothing of this download is
    // delivered after that, and nothing of the object is touched once it is gone.
    const std::weak_ptr<int> life = m_life;
    auto current = [&] { return !life.expired() && download->owner == this; };
    for (auto& event : events) {
        if (!current())
            return;
        switch (event.kind) {
        case SDownload::SEvent::Progress:
            if (event.status == BINDSTATUS_BEGINDOWNLOADDATA && !event.text.empty())
                m_strUrl = event.text.c_str();
            OnProgress(ULONG(std::min<size_t>(m_delivered, LONG_MAX)), maximum, event.status,
                       event.text.c_str());
            break;
        case SDownload::SEvent::Data: {
            const bool first = !std::exchange(m_dataBegun, true);
            m_data += event.text;
            m_delivered += event.text.size();
            const ULONG sofar = ULONG(std::min<size_t>(m_delivered, LONG_MAX));
            OnProgress(sofar, maximum, BINDSTATUS_DOWNLOADINGDATA, m_strUrl.GetString());
            if (current())
                OnDataAvailable(sofar,
                                first ? BSCF_FIRSTDATANOTIFICATION : BSCF_INTERMEDIATEDATANOTIFICATION);
            break;
        }
        case SDownload::SEvent::End: {
            m_download.reset();
            download->owner = nullptr;
            m_hrResult = event.result;
            m_strError = event.text.c_str();
            if (FAILED(event.result))
                Trace("ui", "data path \"%s\": 0x%08X %s", m_strUrl.GetString(), unsigned(event.result),
                      event.text.c_str());
            const DWORD flags = BSCF_LASTDATANOTIFICATION | (m_dataBegun ? 0 : BSCF_FIRSTDATANOTIFICATION);
            const unsigned generation = m_generation;
            OnDataAvailable(DWORD(std::min<size_t>(m_delivered, LONG_MAX)), flags);
            if (!life.expired() && generation == m_generation && !m_download)
                OnStopBinding(event.result, event.text.c_str());
            return;
        }
        }
    }
}

UINT CDataPathProperty::Read(void* buffer, UINT count)
{
    const size_t done = std::min<size_t>(count, m_data.size() - m_readPosition);
    if (done) {
        std::memcpy(buffer, m_data.data() + m_readPosition, done);
        m_readPosition += done;
    }
    // What was read goes once it is the larger part, so reading in small pieces stays linear.
    if (m_readPosition > 0 && m_readPosition * 2 >= m_data.size()) {
        m_data.erase(0, m_readPosition);
        m_readPosition = 0;
    }
    return UINT(done);
}

void CDataPathProperty::OnProgress(ULONG, ULONG, ULONG, LPCSTR) {}

void CDataPathProperty::OnDataAvailable(DWORD, DWORD) {}

void CDataPathProperty::OnStopBinding(HRESULT, LPCSTR) {}

// ---- CCachedDataPathProperty -----------------------------------------------------------------

void CCachedDataPathProperty::ResetData()
{
    CDataPathProperty::ResetData();
    m_Cache.SetLength(0);
}

void CCachedDataPathProperty::OnDataAvailable(DWORD, DWORD)
{
    const ULONGLONG position = m_Cache.GetPosition();
    m_Cache.SeekToEnd();
    char buffer[16 * 1024];
    for (UINT got; (got = Read(buffer, sizeof buffer)) > 0;)
        m_Cache.Write(buffer, got);
    m_Cache.Seek(LONGLONG(position), CFile::begin);
}

CCachedDataPathProperty::~CCachedDataPathProperty() = default;
