// The viewer control and its data path (see glimmarctl.h).
#include "glimmarctl.h"

#include "action.h"
#include "glimmarocx.h"

#include "durnok.h"

#include "base/trace.h"
#include "http/url.h"
#include "ui/resources.h"
#include "ui/winthread.h"

#include "com/objbase.h"
#include "com/variant.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <utility>

namespace {

// The text names the path the control was asked to load, not the address the download ended at, so
// a redirect does not change the message.
CString DownloadFailedText(const CString& path)
{
    return GlimmarText(IDS_GLIMMAR_DOWNLOAD_FAILED, "The form %s cannot be loaded.", path.GetString());
}

// The unfilled markers of a page template stand for nothing.
void ClearMarker(CString& value, LPCSTR marker)
{
    // The comparison is exact and case-sensitive: a value that only resembles the marker, say with
    // a trailing space, is kept as it is.
    if (value == marker)
        value.Empty();
}

bool EndsWithNoCase(const CString& text, LPCSTR end)
{
    // The end is matched without regard to case. "FORM.SVK" ends with ".svk". A text shorter than
    // the end, such as "vk" against ".svk", never matches because the length test runs first.
    const int length = int(strlen(end));
    return text.GetLength() >= length && text.Right(length).CompareNoCase(end) == 0;
}

BSTR Bstr(const CString& text)
{
    return BstrFromUtf8(text.GetString());
}

// A text property of a page object; empty when it cannot be read.
template <class I> CString TextOf(I* object, HRESULT (I::*get)(BSTR*))
{
    // The BSTR is freed whatever the getter returned, and it is converted only on success. A
    // failed or missing object therefore gives an empty text rather than a partial one.
    BSTR text = nullptr;
    CString result;
    if (object && SUCCEEDED((object->*get)(&text)))
        result = Utf8FromBstr(text).c_str();
    SysFreeString(text);
    return result;
}

// The location's text of a page's document.
CString LocationText(IHTMLDocument2* document, HRESULT (IHTMLLocation::*get)(BSTR*))
{
    // The document must not be null; every caller checks it first. The location reference that
    // get_location adds is released here, and only the text is returned.
    IHTMLLocation* location = nullptr;
    if (FAILED(document->get_location(&location)) || !location)
        return CString();
    const CString text = TextOf(location, get);
    location->Release();
    return text;
}

bool IsPersistence(REFIID iid)
{
    // These are the four persistence interfaces whose safety answers concern data.
    // GlimmarSafetyOptions and GlimmarSetSafetyOptions both use this one list, so their answers
    // agree.
    return IsEqualIID(iid, IID_IPersistPropertyBag) || IsEqualIID(iid, IID_IPersistStreamInit) ||
           IsEqualIID(iid, IID_IPersistStorage) || IsEqualIID(iid, IID_IPersistMemory);
}

} // namespace

// ---- Page helpers -----------------------------------------------------------------------------

CString DecodeUrlEscapes(const CString& text)
{
    const std::string in = text.GetString();
    std::string out;
    out.reserve(in.size());
    // Each "%" followed by two hex digits becomes one byte, and anything else is copied as it is.
    // For example, "a%3Db%2" gives "a=b%2": the trailing "%2" has only one digit after it, so it
    // stays literal.
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '%' && i + 2 < in.size() + 0 && std::isxdigit(static_cast<unsigned char>(in[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(in[i + 2]))) {
            // The substring holds exactly two hex digits, so the value lies in 0..255 and stoi
            // cannot throw here.
            out.push_back(char(std::stoi(in.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(in[i]);
        }
    }
    return CString(out.c_str());
}

CString UserIdOfCookie(const CString& cookie)
{
    // The whole cookie is decoded before it is split. For "lang=en; UserId=Ann%20B" the parts are
    // "lang=en" and "UserId=Ann B", and the result is "Ann B".
    const CString decoded = DecodeUrlEscapes(cookie);
    int position = 0;
    for (;;) {
        const int end = decoded.Find(';', position);
        CString part = decoded.Mid(position, end < 0 ? decoded.GetLength() - position : end - position);
        part.Trim();
        const int equals = part.Find('=');
        CString name = equals < 0 ? part : part.Left(equals);
        name.Trim();
        // The name is compared without case after trimming, so " USERID = x" matches and gives
        // "x". A part without "=" is skipped even when it reads "userid".
        if (equals >= 0 && name.CompareNoCase("userid") == 0) {
            CString user = part.Mid(equals + 1);
            user.Trim();
            return user;
        }
        // The last part has been examined with no match, so the cookie carries no user id and the
        // result is empty.
        if (end < 0)
            return CString();
        position = end + 1;
    }
}

double BrowserVersionOfText(const CString& appVersion)
{
    // The version follows the first "MSIE" in the text. For "Mozilla/4.0 (compatible; MSIE 6.0;
    // Windows NT 5.1)" the scan starts at " 6.0;" and reads 6.0.
    const int at = appVersion.Find("MSIE");
    if (appVersion.IsEmpty() || at < 0)
        return -1;
    double version = -1;
    // The leading space in the format skips blanks. A text such as "MSIE;" reads no number and
    // gives -1, the same answer as a text without "MSIE".
    if (std::sscanf(appVersion.Mid(at + 4).GetString(), " %lf", &version) != 1)
        return -1;
    return version;
}

CString QueryOfUrl(const CString& url)
{
    const int mark = url.Find('?');
    if (mark < 0)
        return CString();
    const int fragment = url.Find('#', mark);
    return fragment < 0 ? url.Mid(mark) : url.Mid(mark, fragment - mark);
}

CString HostNameOfQuery(const CString& query, LPCSTR name)
{
    CString lowered = query;
    lowered.MakeLower();
    CString key = name;
    key.MakeLower();
    // The name is searched without case in a lowered copy, and the indexes are reused on the
    // original query. This works because lowering keeps the length, so the value comes back in its
    // own case.
    const int at = lowered.Find(key);
    if (at < 0)
        return CString();
    // The value is whatever lies between the first "='" after the name and the next quote. With
    // the name "server", the query "?Server='Db1'&x=2" gives "Db1". A value without quotes gives
    // an empty text.
    const int open = query.Find("='", at + key.GetLength());
    if (open < 0)
        return CString();
    const int close = query.Find('\'', open + 2);
    if (close < 0)
        return CString();
    return query.Mid(open + 2, close - open - 2);
}

HRESULT GlimmarSafetyOptions(REFIID iid, DWORD* enabled)
{
    // IDispatch is reported with the caller bit and each persistence interface with the data bit.
    // Any other interface gives E_NOINTERFACE and leaves *enabled untouched.
    if (IsEqualIID(iid, IID_IDispatch)) {
        *enabled = INTERFACESAFE_FOR_UNTRUSTED_CALLER;
        return S_OK;
    }
    if (IsPersistence(iid)) {
        *enabled = INTERFACESAFE_FOR_UNTRUSTED_DATA;
        return S_OK;
    }
    return E_NOINTERFACE;
}

HRESULT GlimmarSetSafetyOptions(REFIID iid, DWORD mask, DWORD enabled)
{
    // Only the exact pairs are accepted. For example, IDispatch with both bits in the mask gives
    // E_FAIL, as does a persistence interface asked for the caller bit.
    if (IsEqualIID(iid, IID_IDispatch) && mask == INTERFACESAFE_FOR_UNTRUSTED_CALLER &&
        enabled == INTERFACESAFE_FOR_UNTRUSTED_CALLER)
        return S_OK;
    if (IsPersistence(iid) && mask == INTERFACESAFE_FOR_UNTRUSTED_DATA &&
        enabled == INTERFACESAFE_FOR_UNTRUSTED_DATA)
        return S_OK;
    return E_FAIL;
}

CString ProtocolOfUrl(const CString& url)
{
    const int colon = url.Find(':');
    if (colon <= 0)
        return CString();
    // Every character before the first colon must be a letter, a digit, "+", "-" or ".". Otherwise
    // the address has no protocol: "a b:c" gives an empty text, and a colon in the first place
    // does too.
    for (int i = 0; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(url[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
            return CString();
    }
    return url.Left(colon + 1);
}

CString PathnameOfUrl(const CString& url)
{
    CString rest = url.Mid(ProtocolOfUrl(url).GetLength());
    if (rest.Left(2) == "//") {
        const int slash = rest.Find('/', 2);
        rest = slash < 0 ? CString() : rest.Mid(slash);
    }
    const int end = rest.FindOneOf("?#");
    return end < 0 ? rest : rest.Left(end);
}

namespace {

// The page's window, read again at each use: the page may have moved on.
class CPageWindowHost : public IHostPage
{
public:
    // The reference handed in is taken over without an AddRef, so the caller passes the one it got
    // from GetPageWindowDispatch.
    void Attach(IHTMLWindow2* window) { m_window.Attach(window); }

    CString GetProtocol() override { return ProtocolOfUrl(Location(&IHTMLLocation::get_href)); }
    CString GetHost() override { return Location(&IHTMLLocation::get_host); }
    CString GetPathname() override { return PathnameOfUrl(Location(&IHTMLLocation::get_href)); }
    void Navigate(const CString& url, const CString& target) override
    {
        if (!m_window)
            return;
        BSTR address = Bstr(url);
        BSTR name = Bstr(target);
        BSTR features = Bstr(CString());
        // A null target name and empty features let the page's window open the address the way the
        // page itself would.
        m_window->open(address, name, features, VARIANT_FALSE, nullptr);
        SysFreeString(address);
        SysFreeString(name);
        SysFreeString(features);
    }

private:
    CString Location(HRESULT (IHTMLLocation::*get)(BSTR*))
    {
        IHTMLLocation* location = nullptr;
        // The location is read on each call and not kept, so the protocol, host and path follow
        // the page as it navigates.
        if (!m_window || FAILED(m_window->get_location(&location)) || !location)
            return CString();
        const CString text = TextOf(location, get);
        location->Release();
        return text;
    }

    CComPtr<IHTMLWindow2> m_window;
};

} // namespace

IHostPage* FindControlHostPage(HWND view)
{
    // Only a permanent MFC object of the viewer's own view type answers. Any other window, or one
    // that has no page window, gives null.
    auto* ocxView = dynamic_cast<CGlimmarOcxView*>(CWnd::FromHandlePermanent(view));
    if (ocxView == nullptr)
        return nullptr;
    auto* window = static_cast<IHTMLWindow2*>(ocxView->GetPageWindowDispatch());
    if (window == nullptr)
        return nullptr;
    // There is one host per thread, re-attached on each call. The pointer returned stays valid,
    // but a later call on the same thread points it at that call's window.
    thread_local CPageWindowHost host;
    host.Attach(window);
    return &host;
}

// ---- The data path ----------------------------------------------------------------------------

COrvaneDataPath::COrvaneDataPath(CGlimmarCtl* control) : CCachedDataPathProperty(control), m_owner(control) {}

COrvaneDataPath::~COrvaneDataPath()
{
    // The temporary copy of the form goes with the data path, so no file is left behind by a
    // control that is destroyed.
    DeleteTempFile();
}

void COrvaneDataPath::SetOwner(CGlimmarCtl* control)
{
    m_owner = control;
    // The owner kept here receives the progress, failure and completion calls, and the base class
    // receives the control it binds for. Passing null stops the owner calls.
    SetControl(control);
}

void COrvaneDataPath::DeleteTempFile()
{
    // Errors of unlink are ignored. The name is cleared either way, so a second call does nothing.
    if (!m_tempFile.IsEmpty()) {
        ::unlink(m_tempFile.GetString());
        m_tempFile.Empty();
    }
}

void COrvaneDataPath::ResetData()
{
    DeleteTempFile();
    // Clearing m_downloaded makes MakeTempFile and HasDownload report nothing until the next
    // download completes.
    m_downloaded = FALSE;
    m_server.Empty();
    m_url.Empty();
    m_port = 80;
    CCachedDataPathProperty::ResetData();
}

CString COrvaneDataPath::GetServerName()
{
    DWORD service = 0;
    CString server;
    CString object;
    INTERNET_PORT port = 0;
    // The server and port come from the address the download reported, not from the path asked
    // for. This means a redirect to another server is what GetServerAddress returns.
    if (AfxParseURL(m_url.GetString(), service, server, object, port)) {
        m_server = server;
        m_port = port;
    } else {
        // A form read from a file came from no server.
        m_server.Empty();
        m_port = 80;
    }
    return m_server;
}

CString COrvaneDataPath::GetServerAddress()
{
    CString address = GetServerName();
    // The port is shown only when it is not 80. Server "forms.example" on port 8080 gives
    // "forms.example:8080", and on port 80 it gives "forms.example", which is the shape a page
    // location's host takes.
    if (!address.IsEmpty() && m_port != 80)
        address.AppendFormat(":%u", unsigned(m_port));
    return address;
}

void COrvaneDataPath::OnProgress(ULONG progress, ULONG progressMax, ULONG statusCode, LPCSTR statusText)
{
    // The connecting status gives the server being reached, and the begin-data status gives the
    // address the data comes from. That address is what GetServerName later parses.
    if (statusCode == BINDSTATUS_CONNECTING)
        m_server = statusText ? statusText : "";
    else if (statusCode == BINDSTATUS_BEGINDOWNLOADDATA)
        m_url = statusText ? statusText : "";
    if (m_owner)
        m_owner->SetProgress(progress, progressMax);
    CCachedDataPathProperty::OnProgress(progress, progressMax, statusCode, statusText);
}

void COrvaneDataPath::OnDataAvailable(DWORD size, DWORD flags)
{
    // The base class appends this block to its cache first, so the last block is in m_Cache before
    // the temporary file is written from it.
    CCachedDataPathProperty::OnDataAvailable(size, flags);
    // Only the final notification completes a download. Without an owner, the data stays cached
    // and nothing is opened.
    if (!(flags & BSCF_LASTDATANOTIFICATION) || !m_owner)
        return;
    // A failed binding reports its own result and error text. In that case no temporary file is
    // written and m_downloaded stays FALSE.
    if (FAILED(GetBindResult())) {
        m_owner->OnDownloadFailed(GetBindResult(), GetBindError());
        return;
    }
    if (!WriteTempFile()) {
        m_owner->OnDownloadFailed(E_FAIL,
                                  CString("the downloaded form could not be kept in a temporary file"));
        return;
    }
    m_downloaded = TRUE;
    m_owner->OnFormDownloaded();
}

CString COrvaneDataPath::MakeTempFile()
{
    // Before a completed download there is no form to hand out, and the result is empty.
    if (!m_downloaded)
        return CString();
    // A temporary file that was removed behind the control's back is written again from the cache.
    // If that fails, an empty name comes back.
    if (m_tempFile.IsEmpty() || ::access(m_tempFile.GetString(), F_OK) != 0)
        WriteTempFile();
    return m_tempFile;
}

BOOL COrvaneDataPath::WriteTempFile()
{
    // Any earlier copy is removed first, so at most one temporary file exists per data path.
    DeleteTempFile();
    // The cache's position is at its end after the download, so it is rewound, or nothing would be
    // read.
    m_Cache.SeekToBegin();
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error)
        return FALSE;
    // mkstemp replaces the six X's with a unique suffix and opens the file exclusively. The name
    // is then taken from the changed buffer.
    std::string name = (folder / "OVXXXXXX").string();
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        return FALSE;
    bool written = true;
    char block[1023];
    for (UINT read; written && (read = m_Cache.Read(block, sizeof block)) > 0;) {
        for (size_t done = 0; done < read;) {
            // write may take only part of a block. The inner loop goes on from where it stopped,
            // and a return of zero or less ends the copy as a failure.
            const ssize_t n = ::write(fd, block + done, read - done);
            if (n <= 0) {
                written = false;
                break;
            }
            done += size_t(n);
        }
    }
    // An error reported by close also counts as a failed copy, since data may not have reached the
    // file.
    if (::close(fd) != 0)
        written = false;
    // A partial file is removed and m_tempFile stays empty, so a failure leaves no file and no
    // name behind.
    if (!written) {
        ::unlink(name.c_str());
        return FALSE;
    }
    m_tempFile = name.c_str();
    return TRUE;
}

// ---- The control ------------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CGlimmarCtl, CActiveXDocControl)

BEGIN_MESSAGE_MAP(CGlimmarCtl, CActiveXDocControl)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_SETFOCUS()
ON_MESSAGE(WM_GLIMMAR_START, &CGlimmarCtl::OnStart)
ON_COMMAND(ID_GLIMMAR_RELOAD, &CGlimmarCtl::OnReload)
END_MESSAGE_MAP()

CGlimmarCtl::CGlimmarCtl()
{
    InitializeIIDs(&DIID__DGlimmarOcx, &DIID__DGlimmarOcxEvents);
    SetInitialSize(200, 200);
    // These are the same bits as kGlimmarMiscStatus. They include OLEMISC_SETCLIENTSITEFIRST, so
    // the site, and with it the page, is known before the properties load.
    SetMiscStatus(OLEMISC_SETCLIENTSITEFIRST | OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_INSIDEOUT |
                  OLEMISC_CANTLINKINSIDE | OLEMISC_RECOMPOSEONRESIZE);
    // The nested interface objects reach the control through m_outer; it must be set before either
    // can be queried.
    m_xObjectSafety.m_outer = this;
    m_xUnitAnswers.m_outer = this;
    // The data path is a member, so the owner must be set to this control before any download
    // reports back.
    m_dataPath.SetOwner(this);
    auto* docTemplate = new CGlimmarActiveXDocTemplate;
    docTemplate->m_control = this;
    AddDocTemplate(docTemplate);
}

CGlimmarCtl::~CGlimmarCtl()
{
    // The download's notifications end here, before the members they reach go.
    m_dataPath.ResetData();
    // Without an owner, the data path's later callbacks stop at its own null check and never reach
    // a control being destroyed.
    m_dataPath.SetOwner(nullptr);
    if (m_accelerators)
        ::DestroyAcceleratorTable(m_accelerators);
    if (m_identity)
        std::exchange(m_identity, nullptr)->Release();
}

HRESULT CGlimmarCtl::GetClassID(LPCLSID clsid)
{
    if (!clsid)
        return E_POINTER;
    *clsid = CLSID_GlimmarOcx;
    return S_OK;
}

void CGlimmarCtl::DoPropExchange(CPropExchange* px)
{
    // MAKELONG(0, 2) is the version stamped on saved properties. Values saved under it are read
    // back with the same layout.
    ExchangeVersion(px, MAKELONG(0, 2));
    COleControl::DoPropExchange(px);
    PX_Bool(px, "Durnok", m_checkVersion, TRUE);
    PX_String(px, "VersionRequired", m_versionRequired, CString());
    PX_String(px, "UpdateMessage", m_updateMessage, CString());
    PX_String(px, "UpdateURL", m_updateUrl, CString());
    // When saving, the path is written only under "src", and the function returns before the
    // loading-only steps below.
    if (!px->IsLoading()) {
        PX_String(px, "src", m_documentPath, CString());
        return;
    }
    // Page templates leave these markers when their placeholder was not filled. Cleared, they
    // count as no message and no address.
    ClearMarker(m_updateMessage, "__OVR_UPDATE_MESSAGE__");
    ClearMarker(m_updateUrl, "__OVR_UPDATE_URL__");
    // "DocumentPath" takes precedence over "src", and the page's own address is the last resort.
    PX_String(px, "DocumentPath", m_documentPath, CString());
    if (m_documentPath.IsEmpty())
        PX_String(px, "src", m_documentPath, CString());
    if (m_documentPath.IsEmpty()) {
        // A browser showing a link file itself: the page is the form.
        const CString page = GetPageUrl();
        // Any page address ending in "svk", case ignored, becomes the form.
        if (EndsWithNoCase(page, "svk"))
            m_documentPath = page;
    }
    PX_String(px, "NoBorder", m_noBorderParam, CString());
    // The data path gets the path before the border is decided, and DecideBorder reads
    // m_documentPath. The window created later takes the border chosen here.
    m_dataPath.SetPath(m_documentPath.GetString());
    DecideBorder();
}

void CGlimmarCtl::DecideBorder()
{
    // The border is kept unless one of three rules drops it, checked in order: a link file path,
    // the "NoBorder" parameter equal to "true" in any case, or the page element named "Orvane"
    // with an empty or zero "border" attribute.
    m_noBorder = FALSE;
    if (EndsWithNoCase(m_documentPath, ".svk")) {
        m_noBorder = TRUE;
        return;
    }
    if (m_noBorderParam.CompareNoCase("true") == 0) {
        m_noBorder = TRUE;
        return;
    }
    IHTMLDocument2* document = GetContainerDocument();
    if (!document)
        return;
    IHTMLElementCollection* all = nullptr;
    if (SUCCEEDED(document->get_all(&all)) && all) {
        VARIANT name;
        VariantInit(&name);
        name.vt = VT_BSTR;
        // The element is looked up by its name or id "Orvane" in the page's collection of all
        // elements; a missing element keeps the border.
        name.bstrVal = BstrFromUtf8("Orvane");
        VARIANT index;
        VariantInit(&index);
        IDispatch* item = nullptr;
        if (SUCCEEDED(all->item(name, index, &item)) && item) {
            IHTMLElement* element = nullptr;
            if (SUCCEEDED(item->QueryInterface(IID_IHTMLElement, reinterpret_cast<void**>(&element))) &&
                element) {
                VARIANT value;
                VariantInit(&value);
                BSTR attribute = BstrFromUtf8("border");
                if (SUCCEEDED(element->getAttribute(attribute, 0, &value))) {
                    // border="" drops the border, and so does a string value with no characters at
                    // all.
                    if (value.vt == VT_BSTR && (!value.bstrVal || SysStringLen(value.bstrVal) == 0)) {
                        m_noBorder = TRUE;
                    } else if (value.vt != VT_NULL && value.vt != VT_EMPTY) {
                        // A value that is not a number keeps the border.
                        VARIANT number;
                        VariantInit(&number);
                        // The value is converted to a number, so border="0" drops the border while
                        // border="2" or border="thin" keeps it. An attribute that is absent (null
                        // or empty variant) keeps it as well.
                        if (SUCCEEDED(VariantChangeType(&number, &value, 0, VT_I4)) && number.lVal == 0)
                            m_noBorder = TRUE;
                    }
                }
                SysFreeString(attribute);
                VariantClear(&value);
                element->Release();
            }
            item->Release();
        }
        VariantClear(&name);
        all->Release();
    }
    document->Release();
}

BOOL CGlimmarCtl::PreCreateWindow(CREATESTRUCT& create)
{
    if (!CActiveXDocControl::PreCreateWindow(create))
        return FALSE;
    // The window style follows the m_noBorder that DecideBorder last set.
    RemoveBorder(m_noBorder, create);
    return TRUE;
}

int CGlimmarCtl::OnCreate(LPCREATESTRUCT create)
{
    // The start message is posted rather than handled now, so the load begins from the message
    // loop once creation has returned to the container.
    if (CActiveXDocControl::OnCreate(create) == -1)
        return -1;
    ::PostMessageA(m_hWnd, WM_GLIMMAR_START, 0, 0);
    // The hook is released in OnDestroy only when it was acquired here.
    m_hooked = CThreadMessageHook::Acquire() != FALSE;
    return 0;
}

void CGlimmarCtl::OnDestroy()
{
    // The identity component goes with the window, before the view and its form are torn down by
    // the base class.
    if (m_identity)
        std::exchange(m_identity, nullptr)->Release();
    CActiveXDocControl::OnDestroy();
    // The exchange clears the flag, so a second OnDestroy cannot release the hook twice.
    if (std::exchange(m_hooked, false))
        CThreadMessageHook::Release();
}

void CGlimmarCtl::OnSetFocus(CWnd* old)
{
    CActiveXDocControl::OnSetFocus(old);
    // Focus given to the control passes on to the form's view, which handles the keys.
    if (CView* view = GetActiveView())
        view->SetFocus();
}

LRESULT CGlimmarCtl::OnStart(WPARAM, LPARAM)
{
    // The version check runs before anything loads and never stops the load.
    CheckViewerVersion();
    if (m_documentPath.IsEmpty()) {
        InternalSetReadyState(READYSTATE_COMPLETE);
        return 0;
    }
    // OnStart is the first load, so a box shown for an earlier path does not suppress this one.
    m_failureReported = false;
    CFileException error;
    // A path the data path cannot even open fails at once, with the box shown here.
    // m_failureReported keeps a later OnDownloadFailed from showing a second box.
    if (!m_dataPath.Open(m_documentPath.GetString(), &error)) {
        const CString text = DownloadFailedText(m_documentPath);
        m_failureReported = true;
        InternalSetReadyState(READYSTATE_COMPLETE);
        InvalidateControl();
        // Any token of a script that asked for this load is held only while the box is up, and is
        // then cleared.
        CModalLoopTokenScope asked(std::exchange(m_downloadAsker, CModalLoopToken()));
        ShowMessage(text, MB_ICONSTOP | MB_OK);
    }
    return 0;
}

void CGlimmarCtl::CheckViewerVersion()
{
    // The check is skipped when the page turned it off with "Durnok" or named no required version.
    if (!m_checkVersion || m_versionRequired.IsEmpty())
        return;
    CLSID clsid;
    if (FAILED(CLSIDFromProgID(GLIMMAR_VERSIONCHECKER_PROGID, &clsid)))
        return;
    IVersionChecker* checker = nullptr;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IVersionChecker,
                                reinterpret_cast<void**>(&checker))) ||
        !checker)
        return;
    // Any failure ends the check: it never keeps the form from loading.
    auto put = [&](HRESULT (IVersionChecker::*method)(BSTR), const CString& value) {
        BSTR text = Bstr(value);
        const HRESULT hr = (checker->*method)(text);
        SysFreeString(text);
        return SUCCEEDED(hr);
    };
    // The puts run in order and stop at the first failure. UpdateProduct is called only when all
    // of them and the page window were accepted.
    if (put(&IVersionChecker::put_ProductName, GLIMMAR_PRODUCT_NAME) &&
        put(&IVersionChecker::put_VersionRequired, m_versionRequired) &&
        put(&IVersionChecker::put_ErrorMessage, m_updateMessage) &&
        put(&IVersionChecker::put_URL, m_updateUrl)) {
        IHTMLWindow2* window = GetPageWindow();
        const HRESULT hr = checker->put_HtmlWindow(window);
        if (window)
            window->Release();
        if (SUCCEEDED(hr))
            checker->UpdateProduct();
    }
    checker->Release();
}

void CGlimmarCtl::SetProgress(ULONG progress, ULONG progressMax)
{
    m_progress = progress;
    m_progressMax = progressMax;
    // A total of zero means the size is unknown. The counter still changes with each such
    // notification, so the control is redrawn with new state.
    if (progressMax == 0)
        ++m_progressCounter;
    InvalidateControl();
}

namespace {

// The control of a window, while that window stands.
CGlimmarCtl* ControlOfWindow(HWND window)
{
    // IsWindow comes first, so a handle that no longer names a window is never looked up.
    // dynamic_cast then rejects a window that now belongs to another kind of object.
    return window != nullptr && ::IsWindow(window) ? dynamic_cast<CGlimmarCtl*>(CWnd::FromHandlePermanent(window))
                                                   : nullptr;
}

} // namespace

bool CGlimmarCtl::PutOffWhileBusy(std::function<void(CGlimmarCtl&)> act)
{
    // The task holds the window handle, not this pointer. A task run after the control has gone
    // finds no control and does nothing.
    const HWND window = m_hWnd;
    if (window == nullptr)
        return false;
    auto later = [window, act] {
        if (CGlimmarCtl* control = ControlOfWindow(window))
            act(*control);
    };
    // During an open, tasks wait in m_afterOpen and are posted when the outermost open ends; see
    // COpening.
    if (m_opening > 0) {
        m_afterOpen.push_back(later);
        return true;
    }
    // Otherwise the running form view may take the task until its script entries end. False means
    // nothing is busy, and the caller acts at once.
    auto* view = dynamic_cast<CHyperRunView*>(GetActiveView());
    return view != nullptr && view->WhenEntriesEnd(later);
}

CGlimmarCtl::COpening::~COpening()
{
    // Opens may nest. Only the outermost one, when m_opening returns to zero, hands the waiting
    // tasks on.
    if (--m_control.m_opening == 0) {
        std::vector<std::function<void()>> after;
        // The list is swapped out before posting, so tasks added while these are posted wait for a
        // later open instead of being lost in this loop.
        after.swap(m_control.m_afterOpen);
        for (std::function<void()>& task : after)
            if (!AfxPostUiThreadTask(task))
                Trace("viewer", "a reload that waited for an open was dropped: no loop takes it");
    }
    // The last: it may let the control go.
    m_control.ExternalRelease();
}

void CGlimmarCtl::OnFormDownloaded()
{
    // The download counter at this moment ties the deferred task to this download. For example, if
    // this is download 3 and a new path raises it to 4, the task sees 4 and does nothing.
    const unsigned download = m_downloads;
    if (PutOffWhileBusy([download](CGlimmarCtl& control) {
            // A newer download tells of itself.
            if (control.m_downloads == download && control.m_dataPath.HasDownload())
                control.OnFormDownloaded();
        }))
        return;
    OpenDownload();
}

unsigned CGlimmarCtl::RunningLoad() const
{
    auto* view = dynamic_cast<CGlimmarOcxView*>(GetActiveView());
    return view ? view->RunningLoad() : 0;
}

void CGlimmarCtl::OpenDownload()
{
    // Both values are taken out here, so a later open does not inherit this load's asker or asking
    // form.
    const bool askedByScript = bool(std::exchange(m_downloadAsker, CModalLoopToken()));
    // Zero means no running form asked for the load, as with the operator or the page setting the
    // path.
    const unsigned askingLoad = std::exchange(m_askingLoad, 0u);
    SetProgress(100, 100);
    InternalSetReadyState(READYSTATE_COMPLETE);
    // The form that asked was stopped (its budget, its boxes, any stop) or ended while the
    // download ran: nothing of it opens. A form whose global code opens itself asks before its
    // start's box is refused; opened regardless, it went on loading, stopped, for ever.
    if (askingLoad != 0 && RunningLoad() != askingLoad) {
        Trace("viewer", "a load asked by a form that no longer runs was dropped: %s",
              GetFormAddress().GetString());
        // Not the form shown: a reload asks for that one again.
        m_dataPath.ResetData();
        // The form shown stays on screen; only the download it no longer matches is dropped.
        InvalidateControl();
        return;
    }
    CActiveXDocTemplate* docTemplate = GetDocTemplate();
    if (!docTemplate)
        return;
    // The identity's box after the open is part of it: nothing opens another form inside.
    const COpening opening(*this);
    // The guard clears m_loadAskedByScript on every way out of this function. It is declared after
    // the opening, so the flag is cleared before the opening ends and its waiting tasks are
    // posted.
    struct SAsked
    {
        bool& flag;
        ~SAsked() { flag = false; }
    } const asked{m_loadAskedByScript = askedByScript};
    // The form opens from the temporary copy, not from its address; the address is known through
    // GetFormAddress.
    CDocument* document = docTemplate->OpenDocumentFile(m_dataPath.m_tempFile.GetString(), TRUE);
    auto* form = dynamic_cast<CGlimmarOcxDoc*>(document);
    // Only an open that produced a form records an address to reload. A failed open leaves it
    // empty, so OnReload has no address to ask for again.
    m_shownAddress = form && form->HasForm() ? GetFormAddress() : CString();
    // The identity is handed over only for a form whose m_type is 1.
    if (form && form->HasForm() && form->m_type == 1)
        HandOverIdentity();
    InvalidateControl();
}

CString CGlimmarCtl::GetFormAddress() const
{
    // The address the download reported is used when there is one, and otherwise the path asked
    // for, as with a path that never reached a download.
    const CString url = m_dataPath.GetURL();
    return url.IsEmpty() ? m_documentPath : url;
}

void CGlimmarCtl::OnDownloadFailed(HRESULT result, const CString& error)
{
    InternalSetReadyState(READYSTATE_COMPLETE);
    InvalidateControl();
    // Only the first failure of a load shows a box. SetDocumentPath and OnStart clear the flag for
    // the next load.
    if (std::exchange(m_failureReported, true))
        return;
    // The cast keeps the code to its 32 bits, so the text always has eight hex digits after "0x".
    CString text = DownloadFailedText(m_documentPath);
    // The code's 32 bits: widened as a signed value it read 0xffffffff800c0005.
    text.AppendFormat("\n%s (0x%08x)", error.GetString(), static_cast<unsigned>(result));
    // A script that asks for a missing form at every tick meets its budget of boxes.
    CModalLoopTokenScope asked(std::exchange(m_downloadAsker, CModalLoopToken()));
    ShowMessage(text, MB_ICONSTOP | MB_OK);
}

void CGlimmarCtl::ShowMessage(const CString& text, UINT type)
{
    const CModal modal(*this);
    ::MessageBoxA(m_hWnd, text.GetString(), "OrvaneView", type);
}

void CGlimmarCtl::SetDocumentPath(LPCSTR path)
{
    // The token is taken at once, whatever happens next, so this load cannot pass it on to a later
    // one.
    CModalLoopToken asker = TakeModalLoopToken();
    // A script's load is asked once its entry returned: a form stopped or ended by then asks for
    // nothing, and the form shown stays with its download.
    unsigned askingLoad = 0;
    // Without a view no form runs, so a script's load is not tied to one and goes ahead.
    if (asker && GetActiveView() != nullptr) {
        askingLoad = RunningLoad();
        if (askingLoad == 0) {
            Trace("viewer", "a load asked by a form that no longer runs was dropped: %s", path ? path : "");
            return;
        }
    }
    // The counter goes up before anything else changes. Deferred tasks of earlier downloads
    // compare against it and end.
    ++m_downloads;
    m_downloadAsker = std::move(asker);
    m_askingLoad = askingLoad;
    m_documentPath = path ? path : "";
    // The old download and its temporary file go before the new path is set. A later failure of
    // the new open therefore leaves no old download behind.
    m_dataPath.ResetData();
    m_dataPath.SetPath(m_documentPath.GetString());
    // The progress starts again at zero for the new load.
    m_progress = m_progressMax = m_progressCounter = 0;
    m_failureReported = false;
    // An empty path only clears the control: nothing is opened and the ready state is left as it
    // was.
    if (!m_documentPath.IsEmpty()) {
        InternalSetReadyState(READYSTATE_LOADING);
        CFileException error;
        // Failing to start is reported at once as an invalid address, with the reason the data
        // path gave.
        if (!m_dataPath.Open(m_documentPath.GetString(), &error))
            OnDownloadFailed(INET_E_INVALID_URL, error.GetErrorText());
    }
    InvalidateControl();
    // The change marks the control's properties as modified for the container.
    SetModifiedFlag();
}

void CGlimmarCtl::HandOverIdentity()
{
    // The cookie and host are read from the page that holds the control, not from the form.
    IHTMLDocument2* document = GetContainerDocument();
    if (!document)
        return;
    const CString cookie = TextOf(document, &IHTMLDocument2::get_cookie);
    const CString host = LocationText(document, &IHTMLLocation::get_host);
    document->Release();
    // The user's identity goes to the form's own server only: a page elsewhere could otherwise
    // learn it by embedding a form.
    if (host.IsEmpty() || host.CompareNoCase(GetServerAddress()) != 0)
        return;
    // The user id is taken only after the host check has passed.
    const CString user = UserIdOfCookie(cookie);

    // Any earlier identity component is released first, so the control holds at most one.
    if (m_identity)
        std::exchange(m_identity, nullptr)->Release();
    IDispatch* identity = nullptr;
    if (FAILED(CoCreateInstance(CLSID_IdentityComponent, nullptr, CLSCTX_ALL, IID_IIdentityComponent,
                                reinterpret_cast<void**>(&identity))) ||
        !identity)
        return; // outside the system: its absence is no fault
    // The component is kept for the life of the form shown and is released by the next handover,
    // OnDestroy or the destructor.
    m_identity = identity;
    VARIANT args[2];
    VariantInit(&args[0]);
    VariantInit(&args[1]);
    // Arguments are passed in reverse order, so the method receives the host first and the user id
    // second.
    args[0].vt = VT_BSTR; // the last argument first
    args[0].bstrVal = Bstr(user);
    args[1].vt = VT_BSTR;
    args[1].bstrVal = Bstr(host);
    // The parameters are positional, with no named arguments. DISPID 1 is called as a method with
    // no result wanted.
    DISPPARAMS params{args, nullptr, 2, 0};
    EXCEPINFO exception{};
    const HRESULT hr =
        identity->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, &exception, nullptr);
    VariantClear(&args[0]);
    VariantClear(&args[1]);
    if (FAILED(hr)) {
        // When the component raised an exception with its own code, that code is shown; otherwise
        // the call's own result is shown.
        const SCODE code = hr == DISP_E_EXCEPTION && exception.scode ? exception.scode : hr;
        CString message = exception.bstrDescription ? CString(Utf8FromBstr(exception.bstrDescription).c_str())
                                                    : CString("The identity component failed.");
        message.AppendFormat("\n(0x%x)", static_cast<unsigned>(code));
        ShowMessage(message, MB_ICONEXCLAMATION | MB_OK);
    }
    // SysFreeString ignores null, so the exception fields are freed whether or not the call filled
    // them.
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrHelpFile);
}

CView* CGlimmarCtl::GetActiveView() const
{
    CFrameWnd* frame = GetFrame();
    return frame ? frame->GetActiveView() : nullptr;
}

void CGlimmarCtl::OnDraw(CDC*, const CRect&, const CRect&)
{
    // The view is redrawn and updated now, so a container's draw request is answered by the view's
    // own paint and not by the control's device context.
    if (CView* view = GetActiveView())
        view->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void CGlimmarCtl::OnClose(DWORD saveOption)
{
    // The form is asked to end once its scripts are free, before the base class closes the
    // control.
    if (auto* view = dynamic_cast<CHyperRunView*>(GetActiveView()))
        view->EndFormWhenFree();
    CActiveXDocControl::OnClose(saveOption);
}

void CGlimmarCtl::OnGetControlInfo(LPCONTROLINFO info)
{
    // The table is loaded on the first request and kept until the destructor destroys it.
    if (!m_accelerators)
        m_accelerators =
            ::LoadAcceleratorsA(AfxGetResourceHandle(), MAKEINTRESOURCEA(IDR_GLIMMAR_ACCELERATORS));
    // A null buffer makes CopyAcceleratorTableA return the number of entries. If the table is
    // missing or empty, the base class answers instead.
    const int count = m_accelerators ? ::CopyAcceleratorTableA(m_accelerators, nullptr, 0) : 0;
    if (!info || count <= 0) {
        CActiveXDocControl::OnGetControlInfo(info);
        return;
    }
    // The container gets the control's own table and is told that the control handles Return and
    // Escape itself.
    info->hAccel = m_accelerators;
    info->cAccel = USHORT(count);
    info->dwFlags = CTRLINFO_EATS_RETURN | CTRLINFO_EATS_ESCAPE;
}

void CGlimmarCtl::OnMnemonic(LPMSG msg)
{
    // A key that matches the table is sent as a command to the form's view. All other keys go to
    // the base class.
    if (CView* view = GetActiveView();
        view && m_accelerators && msg && ::TranslateAcceleratorA(view->m_hWnd, m_accelerators, msg))
        return;
    CActiveXDocControl::OnMnemonic(msg);
}

void CGlimmarCtl::OnFormEvent(EFormEvent event, int code)
{
    switch (event) {
    case EFormEvent::Open:
        if (code == 0)
            Trace("viewer", "form opened: %s", GetFormAddress().GetString());
        else
            Trace("viewer", "form event %d: %s", code, GetFormAddress().GetString());
        break;
    case EFormEvent::Ended:
        Trace("viewer", "form ended: %s", GetFormAddress().GetString());
        break;
    case EFormEvent::ExchangeError:
        Trace("viewer", "a record of the form failed: %s", GetFormAddress().GetString());
        break;
    }
    // The trace is written before the callback, so a callback that changes the form does not
    // change what is logged.
    if (m_onFormEvent)
        m_onFormEvent(event, code);
}

void CGlimmarCtl::OnReload()
{
    // A reload while busy is run later through the same method. When it runs, it may be deferred
    // again if the form is still busy.
    if (PutOffWhileBusy([](CGlimmarCtl& control) { control.OnReload(); }))
        return;
    // The form shown came from a download the control no longer holds (a later open failed, or
    // was dropped): its address is asked for again, the operator's own load.
    if (!m_dataPath.HasDownload() && !m_shownAddress.IsEmpty()) {
        // The address is copied because SetDocumentPath changes members of the control.
        const CString address = m_shownAddress;
        SetDocumentPath(address.GetString());
        return;
    }
    if (CView* view = GetActiveView())
        if (auto* document = dynamic_cast<CGlimmarOcxDoc*>(view->GetDocument())) {
            // The reload counts as an open, so reloads asked for during it wait until it ends.
            COpening opening(*this);
            document->Reload();
        }
}

IDispatch* CGlimmarCtl::GetContainerDispatch() const
{
    // The container reference is released here. The dispatch, if any, carries the reference its
    // QueryInterface added, and the caller releases it.
    IOleContainer* container = GetContainer();
    if (!container)
        return nullptr;
    IDispatch* dispatch = nullptr;
    if (FAILED(container->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))))
        dispatch = nullptr;
    container->Release();
    return dispatch;
}

double CGlimmarCtl::GetBrowserVersion() const
{
    IHTMLWindow2* window = GetPageWindow();
    if (!window)
        return -1;
    CString version;
    IOmNavigator* navigator = nullptr;
    if (SUCCEEDED(window->get_navigator(&navigator)) && navigator) {
        version = TextOf(navigator, &IOmNavigator::get_appVersion);
        navigator->Release();
    }
    window->Release();
    // The result is -1 when no page window can be had or its version text names no "MSIE".
    return BrowserVersionOfText(version);
}

CString CGlimmarCtl::GetPageUrl() const
{
    IHTMLDocument2* document = GetContainerDocument();
    if (!document)
        return CString();
    const CString url = LocationText(document, &IHTMLLocation::get_href);
    document->Release();
    return url;
}

// ---- Automation and safety ----------------------------------------------------------------

HRESULT CGlimmarCtl::GetDocumentPathProperty(BSTR* path)
{
    *path = Bstr(m_documentPath);
    return S_OK;
}

HRESULT CGlimmarCtl::PutDocumentPathProperty(BSTR path)
{
    SetDocumentPath(Utf8FromBstr(path).c_str());
    return S_OK;
}

HRESULT CGlimmarCtl::GetFormProperty(IDispatch** form)
{
    *form = nullptr;
    // The view's dispatch comes with a reference added for the caller. Without a view the result
    // is S_OK with a null form.
    if (CView* view = GetActiveView())
        *form = view->GetIDispatch(TRUE);
    return S_OK;
}

void CGlimmarCtl::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    using T = CGlimmarCtl;
    // "DocumentPath" and "src" are two names for the same property, and both go through
    // SetDocumentPath. "Form" can be read but not set.
    static const CDispatchMember s_members[] = {
        DispGet<T, &T::GetDocumentPathProperty>("DocumentPath", kGlimmarDocumentPath),
        DispPut<T, &T::PutDocumentPathProperty>("DocumentPath", kGlimmarDocumentPath),
        DispGet<T, &T::GetFormProperty>("Form", kGlimmarForm),
        DispPutNotSupported("Form", kGlimmarForm),
        DispGet<T, &T::GetDocumentPathProperty>("src", kGlimmarSrc),
        DispPut<T, &T::PutDocumentPathProperty>("src", kGlimmarSrc),
    };
    // The control's own members come before the base class's in the list of parts.
    parts.push_back(DispatchMapPart<T>(s_members));
    CActiveXDocControl::GetDispatchMap(parts);
}

void* CGlimmarCtl::GetInterfaceOf(REFIID iid)
{
    // The two nested objects are answered here, and every other interface goes to the base class.
    if (InterfaceAnswers<IObjectSafety>(iid))
        return static_cast<IObjectSafety*>(&m_xObjectSafety);
    if (InterfaceAnswers<IGMEUnitAnswers>(iid))
        return static_cast<IGMEUnitAnswers*>(&m_xUnitAnswers);
    return CActiveXDocControl::GetInterfaceOf(iid);
}

HRESULT CGlimmarCtl::XUnitAnswers::GetUnitAnswers(LONG* state, BSTR* reason)
{
    // Both outputs are set before any check of the form, so each early return still gives "not
    // asked" and no reason.
    if (!state || !reason)
        return E_POINTER;
    *state = kUnitNotAsked;
    *reason = nullptr;
    // The form shown now, as its view holds it: the document last opened may have gone with a
    // frame a form's script closed.
    const CView* view = static_cast<CGlimmarCtl*>(m_outer)->GetActiveView();
    const auto* document = view ? dynamic_cast<const CGlimmarOcxDoc*>(view->GetDocument()) : nullptr;
    // A form with no tags, or without a thread, has nothing to answer.
    if (!document || !document->HasForm() || document->m_tags.GetCount() == 0 || !document->GetThread())
        return S_OK;
    CString text;
    *state = document->GetThread()->GetUnitAnswers(text);
    // The reason is returned only when the thread gave one; otherwise it stays null.
    if (!text.IsEmpty())
        *reason = BstrFromUtf8(text.GetString());
    return S_OK;
}

HRESULT CGlimmarCtl::XObjectSafety::GetInterfaceSafetyOptions(REFIID iid, DWORD* supported, DWORD* enabled)
{
    // Both bits are always reported as supported. The enabled bits start at zero and stay so for
    // an interface the control does not expose.
    if (!supported || !enabled)
        return E_POINTER;
    *supported = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;
    *enabled = 0;
    if (!static_cast<CGlimmarCtl*>(m_outer)->ExposesInterface(iid))
        return E_NOINTERFACE;
    return GlimmarSafetyOptions(iid, enabled);
}

HRESULT CGlimmarCtl::XObjectSafety::SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD enabled)
{
    // Asking for no change is accepted for any interface, even one the control does not expose.
    if (mask == 0 && enabled == 0)
        return S_OK;
    // Other requests must name an interface the control exposes, and then must match exactly one
    // of the pairs GlimmarSetSafetyOptions accepts.
    if (!static_cast<CGlimmarCtl*>(m_outer)->ExposesInterface(iid))
        return E_FAIL;
    return GlimmarSetSafetyOptions(iid, mask, enabled);
}
