// The page qxhost plays: each object is also callable by name, as a page's script reaches it.
#include "hostpage.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

namespace qxhost {

namespace {

// Converts UTF-8 text to a new BSTR that the caller then owns; a null out pointer gives E_POINTER
// and makes no string.
HRESULT GiveText(const std::string& text, BSTR* out)
{
    if (!out)
        return E_POINTER;
    *out = BstrFromUtf8(text);
    return S_OK;
}

// The page's location: it keeps only the address, and the host is derived from it again by
// HostOfUrl on each read.
class CHostLocation : public CComObjectRoot<CDispatchImpl<CHostLocation, IHTMLLocation>>
{
public:
    explicit CHostLocation(std::string href) : m_href(std::move(href)) {}

    HRESULT get_host(BSTR* host) override { return GiveText(HostOfUrl(m_href), host); }
    HRESULT get_href(BSTR* href) override { return GiveText(m_href, href); }

    // The names and dispatch ids under which a page's script reaches these getters; the table is
    // built once and shared by every instance.
    static std::span<const CDispatchMember> DispatchMembers()
    {
        static const CDispatchMember s_members[] = {
            DispGet<CHostLocation, &CHostLocation::get_host>("host", 1),
            DispGet<CHostLocation, &CHostLocation::get_href>("href", 2),
        };
        return s_members;
    }

private:
    std::string m_href;
};

class CHostNavigator : public CComObjectRoot<CDispatchImpl<CHostNavigator, IOmNavigator>>
{
public:
    // A fixed version text, the same on every call, whatever the page's settings are.
    HRESULT get_appVersion(BSTR* version) override { return GiveText("5.0 (X11; Linux) qxhost", version); }

    static std::span<const CDispatchMember> DispatchMembers()
    {
        static const CDispatchMember s_members[] = {
            DispGet<CHostNavigator, &CHostNavigator::get_appVersion>("appVersion", 1),
        };
        return s_members;
    }
};

// The viewer's element: only its border attribute.
class CHostElement : public CComObjectRoot<CDispatchImpl<CHostElement, IHTMLElement>>
{
public:
    explicit CHostElement(std::string border) : m_border(std::move(border)) {}

    // The flags argument is ignored. Any name other than "border" still succeeds, with VT_NULL, as
    // an absent attribute reads.
    HRESULT getAttribute(BSTR name, LONG, VARIANT* value) override
    {
        if (!value)
            return E_POINTER;
        VariantInit(value);
        value->vt = VT_NULL;
        std::string wanted = Utf8FromBstr(name);
        // The name is compared without regard to case, so "BORDER" and "Border" both find the
        // attribute.
        std::transform(wanted.begin(), wanted.end(), wanted.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        if (wanted == "border") {
            value->vt = VT_BSTR;
            // Written without a value, as <object border>: a null text.
            value->bstrVal = m_border.empty() ? nullptr : BstrFromUtf8(m_border);
        }
        return S_OK;
    }

    static std::span<const CDispatchMember> DispatchMembers()
    {
        static const CDispatchMember s_members[] = {
            DispMethod<CHostElement, &CHostElement::getAttribute>("getAttribute", 1),
        };
        return s_members;
    }

private:
    std::string m_border;
};

class CHostElements : public CComObjectRoot<CDispatchImpl<CHostElements, IHTMLElementCollection>>
{
public:
    explicit CHostElements(IHTMLElement* viewer) : m_viewer(viewer) {}

    // The collection holds either the viewer element alone or nothing, so its length is only ever
    // 1 or 0.
    HRESULT get_length(LONG* length) override
    {
        if (!length)
            return E_POINTER;
        *length = m_viewer ? 1 : 0;
        return S_OK;
    }
    HRESULT item(VARIANT name, VARIANT, IDispatch** element) override
    {
        if (!element)
            return E_POINTER;
        *element = nullptr;
        // The viewer is found by its name or by index 0. For example, item("Orvane") and item(0)
        // give the element, while item(1) or item("x") leave a null element and still return S_OK.
        const bool viewer = (name.vt == VT_BSTR && Utf8FromBstr(name.bstrVal) == "Orvane") ||
                            (name.vt == VT_I4 && name.lVal == 0);
        if (viewer && m_viewer) {
            *element = m_viewer;
            m_viewer->AddRef();
        }
        return S_OK;
    }

    static std::span<const CDispatchMember> DispatchMembers()
    {
        static const CDispatchMember s_members[] = {
            DispGet<CHostElements, &CHostElements::get_length>("length", 1),
            DispMethod<CHostElements, &CHostElements::item>("item", 0),
        };
        return s_members;
    }

private:
    CComPtr<IHTMLElement> m_viewer;
};

} // namespace

// The document is both the script's document object and the container the control's site is given;
// LockContainer accepts every call and does nothing.
class CHostDocument : public CComObjectRoot<CDispatchImpl<CHostDocument, IHTMLDocument2>, IOleContainer>
{
public:
    // The element exists only when a border was given. If it cannot be made, m_viewer stays null
    // and the collection reports a length of 0.
    CHostDocument(const SPageSettings& settings) : m_settings(settings)
    {
        if (settings.border) {
            IHTMLElement* element = nullptr;
            if (SUCCEEDED(CreateComObject<CHostElement>(IID_IHTMLElement, reinterpret_cast<void**>(&element),
                                                        *settings.border)))
                m_viewer.Attach(element);
        }
    }

    HRESULT LockContainer(BOOL) override { return S_OK; }
    HRESULT get_all(IHTMLElementCollection** all) override
    {
        if (!all)
            return E_POINTER;
        // Each read of all makes a new collection that shares the one viewer element.
        return CreateComObject<CHostElements>(IID_IHTMLElementCollection, reinterpret_cast<void**>(all),
                                              m_viewer.Get());
    }
    HRESULT get_cookie(BSTR* text) override { return GiveText(m_settings.cookie, text); }
    HRESULT get_location(IHTMLLocation** location) override
    {
        if (!location)
            return E_POINTER;
        return CreateComObject<CHostLocation>(IID_IHTMLLocation, reinterpret_cast<void**>(location),
                                              m_settings.href);
    }
    HRESULT get_parentWindow(IHTMLWindow2** window) override;

    static std::span<const CDispatchMember> DispatchMembers()
    {
        static const CDispatchMember s_members[] = {
            DispGet<CHostDocument, &CHostDocument::get_all>("all", 1),
            DispGet<CHostDocument, &CHostDocument::get_cookie>("cookie", 2),
            DispGet<CHostDocument, &CHostDocument::get_location>("location", 3),
            DispGet<CHostDocument, &CHostDocument::get_parentWindow>("parentWindow", 4),
        };
        return s_members;
    }

    CHostWindow* m_window = nullptr; // not held: the window holds the document

private:
    SPageSettings m_settings;
    CComPtr<IHTMLElement> m_viewer;
};

class CHostWindow : public CComObjectRoot<CDispatchImpl<CHostWindow, IHTMLWindow2>>
{
public:
    CHostWindow(const SPageSettings& settings, PageCallback callback)
        : m_settings(settings), m_callback(std::move(callback))
    {
    }
    // Clears the document's back pointer, so a document that outlives its window answers
    // parentWindow with E_FAIL.
    ~CHostWindow() override
    {
        if (m_document)
            m_document->m_window = nullptr;
    }

    HRESULT get_location(IHTMLLocation** location) override
    {
        return m_document ? m_document->get_location(location) : E_FAIL;
    }
    HRESULT alert(BSTR message) override
    {
        Tell("alert", Utf8FromBstr(message));
        return S_OK;
    }
    // The text is reported before the result pointer is checked, so the callback hears of it even
    // when the call then fails; the answer always comes from settings.answerOk.
    HRESULT confirm(BSTR message, VARIANT_BOOL* result) override
    {
        Tell("confirm", Utf8FromBstr(message));
        if (!result)
            return E_POINTER;
        *result = m_settings.answerOk ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT navigate(BSTR url) override
    {
        Tell("navigate", Utf8FromBstr(url));
        return S_OK;
    }
    HRESULT get_document(IHTMLDocument2** document) override
    {
        if (!document)
            return E_POINTER;
        *document = m_document;
        if (m_document)
            m_document->AddRef();
        return m_document ? S_OK : E_FAIL;
    }
    HRESULT get_navigator(IOmNavigator** navigator) override
    {
        if (!navigator)
            return E_POINTER;
        return CreateComObject<CHostNavigator>(IID_IOmNavigator, reinterpret_cast<void**>(navigator));
    }
    // Nothing is opened: the address is only passed to the callback, and no new window is handed
    // back.
    HRESULT open(BSTR url, BSTR, BSTR, VARIANT_BOOL, IHTMLWindow2** window) override
    {
        if (window)
            *window = nullptr;
        Tell("open", Utf8FromBstr(url));
        return S_OK;
    }
    // The two-argument form that is registered as the script's "open", so a script passes only the
    // address and a name.
    HRESULT Open(BSTR url, BSTR name) { return open(url, name, nullptr, VARIANT_FALSE, nullptr); }

    static std::span<const CDispatchMember> DispatchMembers()
    {
        static const CDispatchMember s_members[] = {
            DispGet<CHostWindow, &CHostWindow::get_location>("location", 1),
            DispMethod<CHostWindow, &CHostWindow::alert>("alert", 2),
            DispMethod<CHostWindow, &CHostWindow::confirm>("confirm", 3, VT_BOOL),
            DispMethod<CHostWindow, &CHostWindow::navigate>("navigate", 4),
            DispGet<CHostWindow, &CHostWindow::get_document>("document", 5),
            DispGet<CHostWindow, &CHostWindow::get_navigator>("navigator", 6),
            DispMethod<CHostWindow, &CHostWindow::Open>("open", 7),
        };
        return s_members;
    }

    CComPtr<CHostDocument> m_document;

private:
    void Tell(const char* kind, const std::string& text)
    {
        if (m_callback)
            m_callback(kind, text);
    }

    SPageSettings m_settings;
    PageCallback m_callback;
};

// This is defined here, after CHostWindow is complete, because it needs the window's AddRef.
HRESULT CHostDocument::get_parentWindow(IHTMLWindow2** window)
{
    if (!window)
        return E_POINTER;
    *window = m_window;
    if (m_window)
        m_window->AddRef();
    return m_window ? S_OK : E_FAIL;
}

// The window is made first and keeps its creation reference for the caller, to be released by
// ReleaseHostPage. The document's creation reference is attached to the window, while the document
// points back without holding a reference, so the two do not keep each other alive.
CHostWindow* CreateHostPage(const SPageSettings& settings, PageCallback callback)
{
    IHTMLWindow2* made = nullptr;
    if (FAILED(CreateComObject<CHostWindow>(IID_IHTMLWindow2, reinterpret_cast<void**>(&made), settings,
                                            std::move(callback))))
        return nullptr;
    auto* window = static_cast<CHostWindow*>(made);
    IHTMLDocument2* document = nullptr;
    if (FAILED(CreateComObject<CHostDocument>(IID_IHTMLDocument2, reinterpret_cast<void**>(&document),
                                              settings))) {
        // If the document cannot be made, the window is released so that nothing half-built is
        // returned.
        window->Release();
        return nullptr;
    }
    window->m_document.Attach(static_cast<CHostDocument*>(document));
    window->m_document->m_window = window;
    return window;
}

// The caller receives its own reference and must release it; a window without a document gives
// null.
IOleContainer* HostPageContainer(CHostWindow* window)
{
    if (!window || !window->m_document)
        return nullptr;
    IOleContainer* container = window->m_document;
    container->AddRef();
    return container;
}

void ReleaseHostPage(CHostWindow* window)
{
    if (window)
        window->Release();
}

std::string HostOfUrl(const std::string& url)
{
    const size_t scheme = url.find("://");
    // An address without "://", or one whose scheme is exactly "file", has no host.
    if (scheme == std::string::npos || url.compare(0, scheme, "file") == 0)
        return {};
    const size_t start = scheme + 3;
    const size_t end = url.find_first_of("/?#", start);
    // When no '/', '?' or '#' follows the scheme, the rest of the address is the host.
    std::string host = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const size_t at = host.rfind('@');
    return at == std::string::npos ? host : host.substr(at + 1);
}

} // namespace qxhost
