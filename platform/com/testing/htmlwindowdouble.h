// A page for tests: a window with a host and address of the test's choosing, answers to
// confirm, navigate and open that the test sets, a navigator with a version text, and a
// document with a cookie and elements with attributes; and a record of everything the
// component under test asked of the window. Each object is also callable by name, as a page's
// script would reach it.
#pragma once

#include "com/bstr.h"
#include "com/htmlwindow.h"
#include "com/oleidl.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qxtesting {

// Creates a T through CreateComObject, asking for interface I. Attach then takes over the
// reference the creation returned without adding another. When creation fails, the result is an
// empty pointer: Create checks for this, while AddElement stores it as is. Casting the I* back to
// T* works because T derives from I.
template <class T, class I, class... Args> CComPtr<T> MakePageObject(Args&&... args)
{
    CComPtr<T> made;
    I* object = nullptr;
    if (SUCCEEDED(
            CreateComObject<T>(I::QxIid(), reinterpret_cast<void**>(&object), std::forward<Args>(args)...)))
        made.Attach(static_cast<T*>(object));
    return made;
}

// Holds a host and href that are fixed at construction. Each getter returns a newly allocated BSTR
// copy. CTestHtmlWindow::get_location builds a new one of these on every call.
class CTestHtmlLocation : public CComObjectRoot<CDispatchImpl<CTestHtmlLocation, IHTMLLocation>>
{
public:
    explicit CTestHtmlLocation(std::string host, std::string href = {})
        : m_host(std::move(host)), m_href(std::move(href))
    {
    }

    HRESULT get_host(BSTR* host) override
    {
        if (!host)
            return E_POINTER;
        *host = BstrFromUtf8(m_host);
        return S_OK;
    }
    HRESULT get_href(BSTR* href) override
    {
        if (!href)
            return E_POINTER;
        *href = BstrFromUtf8(m_href);
        return S_OK;
    }

    // Maps each script name to its getter; the number is the id that a call by name reaches it
    // with.
    static std::span<const CDispatchMember> DispatchMembers()
    {
        static const CDispatchMember s_members[] = {
            DispGet<CTestHtmlLocation, &CTestHtmlLocation::get_host>("host", 1),
            DispGet<CTestHtmlLocation, &CTestHtmlLocation::get_href>("href", 2),
        };
        return s_members;
    }

private:
    std::string m_host;
    std::string m_href;
};

// Holds the version text that the window had when get_navigator ran. Changing the window's
// appVersion later does not affect a navigator already handed out.
class CTestHtmlNavigator : public CComObjectRoot<CDispatchImpl<CTestHtmlNavigator, IOmNavigator>>
{
public:
    explicit CTestHtmlNavigator(std::string version) : m_version(std::move(version)) {}

    HRESULT get_appVersion(BSTR* version) override
    {
        if (!version)
            return E_POINTER;
        *version = BstrFromUtf8(m_version);
        return S_OK;
    }

    static std::span<const CDispatchMember> DispatchMembers()
    {
        static const CDispatchMember s_members[] = {
            DispGet<CTestHtmlNavigator, &CTestHtmlNavigator::get_appVersion>("appVersion", 1),
        };
        return s_members;
    }

private:
    std::string m_version;
};

// An attribute's value; nullopt: written without a value (a null BSTR).
using TestAttributes = std::vector<std::pair<std::string, std::optional<std::string>>>;

class CTestHtmlElement : public CComObjectRoot<CDispatchImpl<CTestHtmlElement, IHTMLElement>>
{
public:
    CTestHtmlElement(std::string id, TestAttributes attributes)
        : m_id(std::move(id)), m_attributes(std::move(attributes))
    {
    }
    const std::string& Id() const { return m_id; }

    // The result starts as VT_NULL, so an unknown name returns S_OK with a null variant. The flags
    // argument is ignored. Names match regardless of ASCII case, so "HREF" finds "href". When a
    // name appears twice, the first entry wins.
    HRESULT getAttribute(BSTR name, LONG, VARIANT* value) override
    {
        if (!value)
            return E_POINTER;
        VariantInit(value);
        value->vt = VT_NULL;
        const std::string wanted = Utf8FromBstr(name);
        for (const auto& [attribute, text] : m_attributes) {
            // The size comparison comes first, so std::equal never reads past the end of wanted.
            if (attribute.size() != wanted.size() ||
                !std::equal(attribute.begin(), attribute.end(), wanted.begin(),
                            [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
                continue;
            value->vt = VT_BSTR;
            // An attribute written without a value gives VT_BSTR with a null bstrVal, not VT_NULL.
            value->bstrVal = text ? BstrFromUtf8(*text) : nullptr;
            break;
        }
        return S_OK;
    }

    static std::span<const CDispatchMember> DispatchMembers()
    {
        static const CDispatchMember s_members[] = {
            DispMethod<CTestHtmlElement, &CTestHtmlElement::getAttribute>("getAttribute", 1),
        };
        return s_members;
    }

private:
    std::string m_id;
    TestAttributes m_attributes;
};

// Copies the document's vector of element pointers when get_all runs. Elements added to the
// document later are missing from a collection that was already returned.
class CTestHtmlElements : public CComObjectRoot<CDispatchImpl<CTestHtmlElements, IHTMLElementCollection>>
{
public:
    explicit CTestHtmlElements(std::vector<CComPtr<CTestHtmlElement>> elements)
        : m_elements(std::move(elements))
    {
    }

    HRESULT get_length(LONG* length) override
    {
        if (!length)
            return E_POINTER;
        *length = LONG(m_elements.size());
        return S_OK;
    }
    // A BSTR name finds the first element with that id. A VT_I4 name is used as an index. Any
    // other variant type, or a miss, gives S_OK with a null result rather than an error. For
    // example, with a length of 2, index 2 gives null. The second VARIANT is ignored.
    HRESULT item(VARIANT name, VARIANT, IDispatch** element) override
    {
        if (!element)
            return E_POINTER;
        *element = nullptr;
        CTestHtmlElement* found = nullptr;
        if (name.vt == VT_BSTR) {
            const std::string wanted = Utf8FromBstr(name.bstrVal);
            for (const auto& candidate : m_elements)
                if (!found && candidate->Id() == wanted)
                    found = candidate;
        } else if (name.vt == VT_I4 && name.lVal >= 0 && size_t(name.lVal) < m_elements.size()) {
            found = m_elements[size_t(name.lVal)];
        }
        if (found) {
            *element = static_cast<IHTMLElement*>(found);
            found->AddRef();
        }
        return S_OK;
    }

    static std::span<const CDispatchMember> DispatchMembers()
    {
        static const CDispatchMember s_members[] = {
            DispGet<CTestHtmlElements, &CTestHtmlElements::get_length>("length", 1),
            DispMethod<CTestHtmlElements, &CTestHtmlElements::item>("item", 0),
        };
        return s_members;
    }

private:
    std::vector<CComPtr<CTestHtmlElement>> m_elements;
};

class CTestHtmlWindow;

// The document is also the container of the controls on the page (a client site's GetContainer).
class CTestHtmlDocument
    : public CComObjectRoot<CDispatchImpl<CTestHtmlDocument, IHTMLDocument2>, IOleContainer>
{
public:
    std::string cookie;
    // Rises on LockContainer(TRUE) and falls on FALSE, with no floor. Tests read it to check that
    // locks and unlocks balance.
    int locks = 0;

    HRESULT LockContainer(BOOL lock) override
    {
        locks += lock ? 1 : -1;
        return S_OK;
    }
    // get_all fails with this code when it is a failure code.
    HRESULT allResult = S_OK;

    // Elements keep the order they were added in, so index k is the k-th element added. Duplicate
    // ids are allowed; item by id returns the earliest one.
    void AddElement(std::string id, TestAttributes attributes)
    {
        m_elements.push_back(
            MakePageObject<CTestHtmlElement, IHTMLElement>(std::move(id), std::move(attributes)));
    }

    // Builds a new collection on every call, holding the elements present at that moment.
    HRESULT get_all(IHTMLElementCollection** all) override
    {
        if (!all)
            return E_POINTER;
        *all = nullptr;
        if (FAILED(allResult))
            return allResult;
        return CreateComObject<CTestHtmlElements>(IID_IHTMLElementCollection, reinterpret_cast<void**>(all),
                                                  m_elements);
    }
    HRESULT get_cookie(BSTR* text) override
    {
        if (!text)
            return E_POINTER;
        *text = BstrFromUtf8(cookie);
        return S_OK;
    }
    // Defined after CTestHtmlWindow because both need the window's full definition.
    HRESULT get_location(IHTMLLocation** location) override;
    HRESULT get_parentWindow(IHTMLWindow2** window) override;

    static std::span<const CDispatchMember> DispatchMembers()
    {
        static const CDispatchMember s_members[] = {
            DispGet<CTestHtmlDocument, &CTestHtmlDocument::get_all>("all", 1),
            DispGet<CTestHtmlDocument, &CTestHtmlDocument::get_cookie>("cookie", 2),
            DispGet<CTestHtmlDocument, &CTestHtmlDocument::get_location>("location", 3),
            DispGet<CTestHtmlDocument, &CTestHtmlDocument::get_parentWindow>("parentWindow", 4),
        };
        return s_members;
    }

private:
    friend class CTestHtmlWindow;
    // CTestHtmlWindow's destructor clears this pointer. A document that outlives its window then
    // answers E_FAIL for location and parentWindow.
    CTestHtmlWindow* m_window = nullptr; // not held: the window holds the document
    std::vector<CComPtr<CTestHtmlElement>> m_elements;
};

class CTestHtmlWindow : public CComObjectRoot<CDispatchImpl<CTestHtmlWindow, IHTMLWindow2>>
{
public:
    // With Fail, confirm returns E_FAIL and leaves the result unwritten.
    enum class EConfirm { Ok, Cancel, Fail };

    struct SCall
    {
        std::string kind; // "alert", "confirm", "navigate" or "open"
        std::string text; // the message or the address ("open": the address, a blank and the name)
        // The defaulted comparison lets a test compare calls with an expected vector in one check.
        bool operator==(const SCall&) const = default;
    };

    // A new window with one reference for the caller: its location answers host and href.
    static CComPtr<CTestHtmlWindow> Create(std::string host, std::string href = {})
    {
        // The window is created with no arguments, and its host and href are set afterwards. If
        // the document cannot be created, the window is still returned with a null document, and
        // get_document then answers E_FAIL.
        CComPtr<CTestHtmlWindow> window = MakePageObject<CTestHtmlWindow, IHTMLWindow2>();
        if (window) {
            window->m_host = std::move(host);
            window->m_href = std::move(href);
            window->m_document = MakePageObject<CTestHtmlDocument, IHTMLDocument2>();
            if (window->m_document)
                window->m_document->m_window = window;
        }
        return window;
    }
    // The document may be kept alive by other references, so it must not keep a pointer to this
    // dead window.
    ~CTestHtmlWindow() override
    {
        if (m_document)
            m_document->m_window = nullptr;
    }

    CTestHtmlDocument* Document() const { return m_document; }
    const std::string& Host() const { return m_host; }
    const std::string& Href() const { return m_href; }

    // What the next confirm answers, and what navigate and open return.
    EConfirm confirmAnswer = EConfirm::Ok;
    // Returned exactly as set, failures included, after the call has been recorded.
    HRESULT navigateResult = S_OK;
    HRESULT openResult = S_OK;
    // get_location fails with this code when it is a failure code.
    HRESULT locationResult = S_OK;
    // The navigator's version text.
    std::string appVersion = "5.0 (X11; Linux)";
    // Grows in call order and is never cleared by the window. Confirm is recorded even when it
    // fails or gets a null result pointer.
    std::vector<SCall> calls;

    // Builds a new location on each call from the host and href that Create set.
    HRESULT get_location(IHTMLLocation** location) override
    {
        if (!location)
            return E_POINTER;
        *location = nullptr;
        if (FAILED(locationResult))
            return locationResult;
        return CreateComObject<CTestHtmlLocation>(IID_IHTMLLocation, reinterpret_cast<void**>(location),
                                                  m_host, m_href);
    }
    HRESULT alert(BSTR message) override
    {
        calls.push_back({"alert", Utf8FromBstr(message)});
        return S_OK;
    }
    // The call is recorded first. The Fail check then runs before the pointer check, so Fail with
    // a null result still returns E_FAIL.
    HRESULT confirm(BSTR message, VARIANT_BOOL* result) override
    {
        calls.push_back({"confirm", Utf8FromBstr(message)});
        if (confirmAnswer == EConfirm::Fail)
            return E_FAIL;
        if (!result)
            return E_POINTER;
        *result = confirmAnswer == EConfirm::Ok ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT navigate(BSTR url) override
    {
        calls.push_back({"navigate", Utf8FromBstr(url)});
        return navigateResult;
    }
    // Returns the same document every time, with one added reference per call.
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
        *navigator = nullptr;
        return CreateComObject<CTestHtmlNavigator>(IID_IOmNavigator, reinterpret_cast<void**>(navigator),
                                                   appVersion);
    }
    // The recorded text is the url, a blank and the name: url "a.html" with name "w" gives "a.html
    // w", and a null name gives "a.html ". The new window handed back is this window with an added
    // reference, even when openResult is a failure. The third and fourth arguments are ignored.
    HRESULT open(BSTR url, BSTR name, BSTR, VARIANT_BOOL, IHTMLWindow2** window) override
    {
        calls.push_back({"open", Utf8FromBstr(url) + " " + Utf8FromBstr(name)});
        if (window) {
            *window = this;
            AddRef();
        }
        return openResult;
    }
    // Passes a null window pointer, so no reference is created that script would have to release.
    HRESULT Open(BSTR url, BSTR name) { return open(url, name, nullptr, VARIANT_FALSE, nullptr); }

    // The script name "open" maps to Open, so a call by name passes only the url and the name.
    static std::span<const CDispatchMember> DispatchMembers()
    {
        static const CDispatchMember s_members[] = {
            DispGet<CTestHtmlWindow, &CTestHtmlWindow::get_location>("location", 1),
            DispMethod<CTestHtmlWindow, &CTestHtmlWindow::alert>("alert", 2),
            DispMethod<CTestHtmlWindow, &CTestHtmlWindow::confirm>("confirm", 3, VT_BOOL),
            DispMethod<CTestHtmlWindow, &CTestHtmlWindow::navigate>("navigate", 4),
            DispGet<CTestHtmlWindow, &CTestHtmlWindow::get_document>("document", 5),
            DispGet<CTestHtmlWindow, &CTestHtmlWindow::get_navigator>("navigator", 6),
            DispMethod<CTestHtmlWindow, &CTestHtmlWindow::Open>("open", 7),
        };
        return s_members;
    }

private:
    std::string m_host;
    std::string m_href;
    CComPtr<CTestHtmlDocument> m_document;
};

// Forwards to the window, so the window's locationResult also governs this document. With no
// window, the result is E_FAIL.
inline HRESULT CTestHtmlDocument::get_location(IHTMLLocation** location)
{
    if (!location)
        return E_POINTER;
    *location = nullptr;
    return m_window ? m_window->get_location(location) : E_FAIL;
}

// Once the window is gone, the result is E_FAIL with a null out-pointer.
inline HRESULT CTestHtmlDocument::get_parentWindow(IHTMLWindow2** window)
{
    if (!window)
        return E_POINTER;
    *window = m_window;
    if (m_window)
        m_window->AddRef();
    return m_window ? S_OK : E_FAIL;
}

} // namespace qxtesting
