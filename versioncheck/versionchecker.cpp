// CVersionChecker.
#include "versionchecker.h"

#include "checkstore.h"
#include "fileversion.h"
#include "intlmodule.h"
#include "updateurl.h"

#include "com/bstr.h"
#include "com/comserver.h"
#include "com/objbase.h"
#include "kernel/handles.h"
#include "kernel/sync.h"
#include "ui/winuser.h"

// Version text of this build, parsed lazily by OwnVersion; it needs at least one number piece or
// every IVersionInfo getter reports zeros and an empty string.
extern "C" const char qx_version_durnok[];

namespace durnok {

namespace {

// One module object for the whole process, built from the module path on first call; because it is
// shared, put_Language on any checker changes the language that every checker's LoadText uses.
CInternationalComModule& Module()
{
    static CInternationalComModule s_module(ComModulePath());
    return s_module;
}

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx): "é" is two bytes but counts
// once, so the product and version limits are in characters while the origin limit stays in bytes.
size_t CharacterCount(const std::string& text)
{
    size_t count = 0;
    for (const char c : text)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

// An empty text may come back as a null BSTR and still counts as success; a null result for
// non-empty text is taken as an allocation failure.
HRESULT CopyOut(const std::string& text, BSTR* out)
{
    if (!out)
        return E_POINTER;
    *out = BstrFromUtf8(text);
    return *out || text.empty() ? S_OK : E_OUTOFMEMORY;
}

HRESULT CopyOut(LONG value, LONG* out)
{
    if (!out)
        return E_POINTER;
    *out = value;
    return S_OK;
}

// Allows 1 to kMaxModuleName ASCII letters, digits and "_", because IsModuleRunning puts the name
// inside a named-object name; "", "a b" and "a\\b" are rejected.
bool IsModuleName(const std::string& name)
{
    if (name.empty() || name.size() > kMaxModuleName)
        return false;
    for (const char c : name) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    }
    return true;
}

} // namespace

HRESULT CVersionChecker::get_ProductName(BSTR* value)
{
    return CopyOut(m_productName, value);
}

HRESULT CVersionChecker::put_ProductName(BSTR value)
{
    m_productName = Utf8FromBstr(value);
    return S_OK;
}

HRESULT CVersionChecker::get_VersionRequired(BSTR* value)
{
    return CopyOut(m_versionRequired, value);
}

HRESULT CVersionChecker::put_VersionRequired(BSTR value)
{
    m_versionRequired = Utf8FromBstr(value);
    return S_OK;
}

HRESULT CVersionChecker::get_VersionInstalled(BSTR* value)
{
    return CopyOut(m_versionInstalled, value);
}

HRESULT CVersionChecker::get_URL(BSTR* value)
{
    return CopyOut(m_url, value);
}

HRESULT CVersionChecker::put_URL(BSTR value)
{
    m_url = Utf8FromBstr(value);
    return S_OK;
}

HRESULT CVersionChecker::get_ErrorMessage(BSTR* value)
{
    return CopyOut(m_errorMessage, value);
}

HRESULT CVersionChecker::put_ErrorMessage(BSTR value)
{
    m_errorMessage = Utf8FromBstr(value);
    return S_OK;
}

HRESULT CVersionChecker::get_AutoCheck(LONG* value)
{
    return CopyOut(m_autoCheck, value);
}

HRESULT CVersionChecker::put_AutoCheck(LONG value)
{
    m_autoCheck = value;
    return S_OK;
}

HRESULT CVersionChecker::get_RequiresUpdate(LONG* value)
{
    return CopyOut(m_requiresUpdate, value);
}

// With a page window set, this returns that page's host rather than the text put_CurrentUrl
// stored.
HRESULT CVersionChecker::get_CurrentUrl(BSTR* value)
{
    return CopyOut(GetOriginHost(), value);
}

HRESULT CVersionChecker::put_CurrentUrl(BSTR value)
{
    m_currentUrl = Utf8FromBstr(value);
    return S_OK;
}

HRESULT CVersionChecker::get_HtmlWindow(IDispatch** value)
{
    if (!value)
        return E_POINTER;
    *value = m_window.Get();
    if (*value)
        (*value)->AddRef();
    return S_OK;
}

HRESULT CVersionChecker::put_HtmlWindow(IDispatch* value)
{
    // Releasing first means a null argument or a failed QueryInterface leaves no window, so later
    // prompts fall back to message boxes.
    m_window.Release();
    // Anything that is not a page window leaves none: the message boxes speak instead.
    if (value)
        value->QueryInterface(IID_IHTMLWindow2, m_window.ReleaseAndGetVoidAddress());
    return S_OK;
}

HRESULT CVersionChecker::get_Language(BSTR* value)
{
    return CopyOut(m_language, value);
}

HRESULT CVersionChecker::put_Language(BSTR value)
{
    m_language = Utf8FromBstr(value);
    // The shared module's language changes for every checker in the process, not only this one.
    Module().SetLanguage(m_language);
    return S_OK;
}

HRESULT CVersionChecker::get_hWnd(LONG* value)
{
    return CopyOut(m_hWnd, value);
}

HRESULT CVersionChecker::put_hWnd(LONG value)
{
    m_hWnd = value;
    return S_OK;
}

std::string CVersionChecker::GetOriginHost()
{
    if (!m_window)
        return m_currentUrl;
    // The real page's host wins over anything a script stored.
    std::string host;
    CComPtr<IHTMLLocation> location;
    // A failing get_location or get_host leaves host empty, which becomes "localhost" below.
    if (SUCCEEDED(m_window->get_location(&location)) && location) {
        BSTR text = nullptr;
        if (SUCCEEDED(location->get_host(&text)))
            host = Utf8FromBstr(text);
        SysFreeString(text);
    }
    return host.empty() ? "localhost" : host;
}

// Applies the same limits that CheckProduct enforces, plus the byte limit on the origin, before
// the origin is used as part of a cookie key.
bool CVersionChecker::CookieInputsFit(const std::string& origin) const
{
    return CharacterCount(m_productName) <= kMaxProductName &&
           CharacterCount(m_versionRequired) <= kMaxVersionRequired && origin.size() <= kMaxOriginHost;
}

HRESULT CVersionChecker::CheckProduct(LONG* requiresUpdate)
{
    if (!requiresUpdate)
        return E_POINTER;
    // An empty required version is accepted: CompareVersionTexts puts a numberless text first, so
    // an installed version with a number never needs an update against it.
    if (m_productName.empty() || CharacterCount(m_productName) > kMaxProductName ||
        CharacterCount(m_versionRequired) > kMaxVersionRequired)
        return E_INVALIDARG;
    m_versionInstalled = ReadInstalledVersion(m_productName);
    // Example: nothing installed ("") against required "2.0" compares -1, so the result is 1;
    // "1.10" against "1.9" compares 1, so the result is 0.
    m_requiresUpdate = CompareVersionTexts(m_versionInstalled, m_versionRequired) < 0 ? 1 : 0;
    *requiresUpdate = m_requiresUpdate;
    return S_OK;
}

HRESULT CVersionChecker::CheckComponentVersion(ComponentVersionType type, BSTR clsIdOrFileName,
                                               BSTR requiredVersion, BSTR* installedVersion,
                                               LONG* requiresUpdate)
{
    // Both outputs are then preset to 1 and null, so every early S_OK return below reports an
    // update as needed, with no installed version.
    if (!installedVersion || !requiresUpdate)
        return E_POINTER;
    *requiresUpdate = 1;
    *installedVersion = nullptr;
    const std::string name = Utf8FromBstr(clsIdOrFileName);
    std::string file;
    std::string clsidText;
    switch (type) {
    case cvtFileName: {
        // A file name is resolved against the install place of this module; clsidText stays empty,
        // so the registry lookup below is skipped.
        const HRESULT hr = ResolvePageFile(name, InstallPlaceOf(ComModulePath()), file);
        if (FAILED(hr))
            return hr;
        break;
    }
    case cvtProgId: {
        CLSID clsid{};
        // An unknown ProgID is not an error: S_OK with requiresUpdate still 1.
        if (FAILED(CLSIDFromProgID(name.c_str(), &clsid)))
            return S_OK;
        clsidText = GuidToString(clsid);
        break;
    }
    case cvtClsid: {
        // The text becomes a key name: only a class identifier may.
        const std::optional<GUID> clsid = GuidFromString(name);
        if (!clsid)
            return E_INVALIDARG;
        // Going through GuidFromString and back to text gives the key name one canonical form
        // whatever spelling the page passed.
        clsidText = GuidToString(*clsid);
        break;
    }
    default:
        return E_INVALIDARG;
    }
    if (!clsidText.empty()) {
        // NoServer fails the call; Unreadable returns S_OK with an update reported as needed and
        // no installed version.
        switch (ReadClassServerPath(clsidText, file)) {
        case EServerLookup::Found:
            break;
        case EServerLookup::NoServer:
            return E_FAIL;
        case EServerLookup::Unreadable:
            return S_OK;
        }
    }
    const SVersion installed = ReadFileVersion(file);
    *installedVersion = BstrFromUtf8(FormatVersion(installed));
    if (!*installedVersion)
        return E_OUTOFMEMORY;
    SVersion required;
    // The required version needs at least three pieces: "1.2" fails here, but installedVersion has
    // already been filled, so the caller owns and frees it even on this failure.
    const HRESULT hr = ParseVersion(Utf8FromBstr(requiredVersion), 3, required);
    if (FAILED(hr))
        return hr;
    *requiresUpdate = VersionLessThan(installed, required) ? 1 : 0;
    return S_OK;
}

HRESULT CVersionChecker::CheckComponentVersion2(ComponentVersionType type, BSTR clsIdOrFileName,
                                                BSTR requiredVersion, VARIANT* installedVersion,
                                                LONG* requiresUpdate)
{
    if (!installedVersion)
        return E_POINTER;
    // Clears the caller's variant first so that a failure leaves it empty rather than holding an
    // old value.
    VariantClear(installedVersion);
    BSTR installed = nullptr;
    const HRESULT hr =
        CheckComponentVersion(type, clsIdOrFileName, requiredVersion, &installed, requiresUpdate);
    if (SUCCEEDED(hr)) {
        installedVersion->vt = VT_BSTR;
        installedVersion->bstrVal = installed;
    } else {
        // Frees the text that a late failure in CheckComponentVersion may already have allocated.
        SysFreeString(installed);
    }
    return hr;
}

HRESULT CVersionChecker::SetCheckCookie()
{
    const std::string origin = GetOriginHost();
    // Product, origin and required version must all be non-empty and within their limits; a cookie
    // is never written with a missing part.
    if (m_productName.empty() || origin.empty() || m_versionRequired.empty() || !CookieInputsFit(origin))
        return E_INVALIDARG;
    return WriteCheckCookie(m_productName, origin, m_versionRequired);
}

HRESULT CVersionChecker::get_CheckCookie(LONG* value)
{
    if (!value)
        return E_POINTER;
    *value = 0;
    const std::string origin = GetOriginHost();
    // Over-long inputs are an error, while a missing product name or no stored cookie just reports
    // 0.
    if (!CookieInputsFit(origin))
        return E_INVALIDARG;
    std::string noted;
    if (m_productName.empty() || origin.empty() || !ReadCheckCookie(m_productName, origin, noted))
        return S_OK;
    *value = CompareVersionTexts(noted, m_versionRequired) >= 0 ? 1 : 0;
    return S_OK;
}

std::string CVersionChecker::LoadText(UINT id) const
{
    std::string text;
    Module().LoadString(id, text);
    return text;
}

HWND CVersionChecker::OwnerWindow() const
{
    // Going through ULONG zero-extends the stored value, so -1 becomes 0xFFFFFFFF instead of an
    // all-ones 64-bit handle.
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(static_cast<ULONG>(m_hWnd)));
}

HRESULT CVersionChecker::UpdateProduct()
{
    const std::string origin = GetOriginHost();
    LONG told = 0;
    // A failed cookie read does not stop the check; only a successful read of 1 skips it.
    HRESULT hr = get_CheckCookie(&told);
    if (SUCCEEDED(hr) && told)
        return S_OK;
    LONG requiresUpdate = 0;
    hr = CheckProduct(&requiresUpdate);
    if (FAILED(hr))
        return hr;
    if (!requiresUpdate)
        return S_OK;

    bool setCookie = true;
    const bool hasUrl = !m_url.empty();
    std::string updateUrl;
    if (hasUrl) {
        // Decided before the user is asked: an address that may not be opened is the page's
        // mistake, and the user is not asked to agree to something that cannot happen.
        updateUrl = BuildUpdateUrl(m_url, UrlLanguageCode(LanguageCodeFor(m_language)), origin);
        // A relative address is allowed only with a page window, because only window->navigate has
        // a page to resolve it against.
        if (!IsAllowedUpdateUrl(updateUrl, bool(m_window)))
            return E_INVALIDARG;
    }
    // The default text is stored in m_errorMessage, so later calls reuse it even after ProductName
    // or Language change, unless the page sets ErrorMessage again.
    if (m_errorMessage.empty())
        m_errorMessage = FormatText(LoadText(hasUrl ? IDS_UPDATE_REDIRECT : IDS_UPDATE_CONTACT),
                                    {m_productName, m_versionRequired});

    bool accepted = false;
    if (m_window) {
        // The local reference keeps the window alive through the script calls below even if
        // m_window is replaced in the meantime.
        CComPtr<IHTMLWindow2> window = m_window;
        BSTR message = BstrFromUtf8(m_errorMessage);
        if (hasUrl) {
            // Only an answer given is consent: a confirm that failed counts as Cancel.
            VARIANT_BOOL answer = VARIANT_FALSE;
            accepted = SUCCEEDED(window->confirm(message, &answer)) && answer != VARIANT_FALSE;
        } else {
            window->alert(message);
            // With no address there is nothing to agree to, so the alert alone counts as accepted.
            accepted = true;
        }
        SysFreeString(message);
        if (accepted && hasUrl) {
            BSTR url = BstrFromUtf8(updateUrl);
            if (SUCCEEDED(window->navigate(url))) {
                // The cookie is skipped only when navigation started; a decline or a failed
                // navigation still records it, so the user is not asked again for the same
                // required version.
                setCookie = false;
            } else {
                BSTR failure = BstrFromUtf8(FormatText(LoadText(IDS_CONNECT_FAILED), {updateUrl}));
                window->alert(failure);
                SysFreeString(failure);
            }
            SysFreeString(url);
        }
    } else {
        // OK/Cancel is offered only when there is an address to open; only IDOK counts as
        // acceptance.
        accepted = MessageBoxA(OwnerWindow(), m_errorMessage.c_str(), m_productName.c_str(),
                               (hasUrl ? MB_OKCANCEL : MB_OK) | MB_ICONEXCLAMATION) == IDOK;
        if (accepted && hasUrl) {
            const auto started = reinterpret_cast<uintptr_t>(
                ShellExecuteA(OwnerWindow(), "open", updateUrl.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
            // ShellExecute reports success with a value above 32; anything lower leaves setCookie
            // true and shows the browser-failure text.
            if (started > 32)
                setCookie = false;
            else
                MessageBoxA(OwnerWindow(), LoadText(IDS_BROWSER_FAILED).c_str(), m_productName.c_str(),
                            MB_OK | MB_ICONERROR);
        }
    }
    if (setCookie)
        SetCheckCookie();
    return S_OK;
}

HRESULT CVersionChecker::IsModuleRunning(BSTR moduleName, LONG* running)
{
    if (!running)
        return E_POINTER;
    *running = 0;
    const std::string name = Utf8FromBstr(moduleName);
    // The name becomes a named object's name.
    if (!IsModuleName(name))
        return E_INVALIDARG;
    // Example: "Viewer" gives "QM_Viewer_Running"; only whether that mutex exists matters, so the
    // handle is closed at once.
    const std::string marker = "QM_" + name + "_Running";
    if (HANDLE mutex = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, marker.c_str())) {
        CloseHandle(mutex);
        *running = 1;
    }
    return S_OK;
}

HRESULT CVersionChecker::GetInterfaceSafetyOptions(REFIID iid, DWORD* supported, DWORD* enabled)
{
    if (!supported || !enabled)
        return E_POINTER;
    *supported = 0;
    *enabled = 0;
    CComPtr<IUnknown> answer;
    // Options are reported only for interfaces this object answers to; for any other, both outputs
    // stay 0.
    if (FAILED(QueryInterface(iid, answer.ReleaseAndGetVoidAddress())))
        return E_NOINTERFACE;
    *supported = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;
    *enabled = m_safety;
    return S_OK;
}

HRESULT CVersionChecker::SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD enabled)
{
    if (mask & ~(INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA))
        return E_FAIL;
    CComPtr<IUnknown> answer;
    if (FAILED(QueryInterface(iid, answer.ReleaseAndGetVoidAddress())))
        return E_NOINTERFACE;
    // Only the bits in mask change: with m_safety 1, mask 3 and enabled 2, the result is 2.
    m_safety = (m_safety & ~mask) | (enabled & mask);
    return S_OK;
}

const SVersion* CVersionChecker::OwnVersion()
{
    if (!m_ownVersionRead) {
        m_ownVersionRead = true;
        // The parse runs once; a failure is cached too, so later calls return null without parsing
        // again.
        m_hasOwnVersion = SUCCEEDED(ParseVersion(qx_version_durnok, 1, m_ownVersion));
    }
    return m_hasOwnVersion ? &m_ownVersion : nullptr;
}

HRESULT CVersionChecker::get_Major(LONG* value)
{
    const SVersion* own = OwnVersion();
    // Each number is 0 when the build's version text could not be parsed.
    return CopyOut(own ? own->major : 0, value);
}

HRESULT CVersionChecker::get_Minor(LONG* value)
{
    const SVersion* own = OwnVersion();
    return CopyOut(own ? own->minor : 0, value);
}

HRESULT CVersionChecker::get_SubMinor(LONG* value)
{
    const SVersion* own = OwnVersion();
    return CopyOut(own ? own->third : 0, value);
}

HRESULT CVersionChecker::get_Build(LONG* value)
{
    const SVersion* own = OwnVersion();
    return CopyOut(own ? own->fourth : 0, value);
}

HRESULT CVersionChecker::get_VersionString(BSTR* value)
{
    const SVersion* own = OwnVersion();
    return CopyOut(own ? FormatVersion(*own) : std::string(), value);
}

} // namespace durnok
