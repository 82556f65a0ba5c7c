// A page window for tests: a host of the test's choosing, answers to confirm and navigate that
// the test sets, and a record of everything the component under test asked of it. Each object
// is also callable by name, as a page's script would reach it.
#pragma once

#include "com/bstr.h"
#include "com/htmlwindow.h"

#include <string>
#include <vector>

namespace qxtesting {

class CTestHtmlLocation : public CComObjectRoot<CDispatchImpl<CTestHtmlLocation, IHTMLLocation>>
{
public:
    explicit CTestHtmlLocation(std::string host) : m_host(std::move(host)) {}

    HRESULT get_host(BSTR* host) override
    {
        if (!host)
            return E_POINTER;
        *host = BstrFromUtf8(m_host);
        return S_OK;
    }

    static std::span<const CDispatchMember> DispatchMembers()
    {
        static const CDispatchMember s_members[] = {
            DispGet<CTestHtmlLocation, &CTestHtmlLocation::get_host>("host", 1),
        };
        return s_members;
    }

private:
    std::string m_host;
};

class CTestHtmlWindow : public CComObjectRoot<CDispatchImpl<CTestHtmlWindow, IHTMLWindow2>>
{
public:
    enum class EConfirm { Ok, Cancel, Fail };

    struct SCall
    {
        std::string kind; // "alert", "confirm" or "navigate"
        std::string text; // the message or the address
        bool operator==(const SCall&) const = default;
    };

    // A new window with one reference for the caller.
    static CComPtr<CTestHtmlWindow> Create(std::string host)
    {
        CComPtr<CTestHtmlWindow> window;
        IHTMLWindow2* made = nullptr;
        if (SUCCEEDED(CreateComObject<CTestHtmlWindow>(IID_IHTMLWindow2, reinterpret_cast<void**>(&made))))
            window.Attach(static_cast<CTestHtmlWindow*>(made));
        if (window)
            window->m_host = std::move(host);
        return window;
    }

    // What the next confirm answers, and what navigate returns.
    EConfirm confirmAnswer = EConfirm::Ok;
    HRESULT navigateResult = S_OK;
    // get_location fails with this code when it is a failure code.
    HRESULT locationResult = S_OK;
    std::vector<SCall> calls;

    HRESULT get_location(IHTMLLocation** location) override
    {
        if (!location)
            return E_POINTER;
        *location = nullptr;
        if (FAILED(locationResult))
            return locationResult;
        return CreateComObject<CTestHtmlLocation>(IID_IHTMLLocation, reinterpret_cast<void**>(location),
                                                  m_host);
    }
    HRESULT alert(BSTR message) override
    {
        calls.push_back({"alert", Utf8FromBstr(message)});
        return S_OK;
    }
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

    static std::span<const CDispatchMember> DispatchMembers()
    {
        static const CDispatchMember s_members[] = {
            DispGet<CTestHtmlWindow, &CTestHtmlWindow::get_location>("location", 1),
            DispMethod<CTestHtmlWindow, &CTestHtmlWindow::alert>("alert", 2),
            DispMethod<CTestHtmlWindow, &CTestHtmlWindow::confirm>("confirm", 3, VT_BOOL),
            DispMethod<CTestHtmlWindow, &CTestHtmlWindow::navigate>("navigate", 4),
        };
        return s_members;
    }

private:
    std::string m_host;
};

} // namespace qxtesting
