// CVersionChecker: the one creatable class of the component.
#ifndef QX_DURNOK_VERSIONCHECKER_H
#define QX_DURNOK_VERSIONCHECKER_H

#include "durnok.h"
#include "versiontext.h"

#include "base/windefs.h"
#include "com/htmlwindow.h"
#include "com/objsafe.h"

#include <string>

namespace durnok {

// Longest texts a page may hand to the operations that use them (E_INVALIDARG beyond).
constexpr size_t kMaxProductName = 99;     // characters
// Counted with CharacterCount, so multi-byte UTF-8 characters count once.
constexpr size_t kMaxVersionRequired = 99; // characters
// Compared with size(), so this limit is in bytes, unlike the two above.
constexpr size_t kMaxOriginHost = 1024;    // bytes
// Checked by IsModuleName, which also allows only ASCII letters, digits and "_".
constexpr size_t kMaxModuleName = 64;      // letters, digits and "_"

// Both the scripting dispatch interface and the vtable interface reach the same members; settings
// live in the instance, while the text module and its language are shared by all instances.
class CVersionChecker
    : public CComObjectRoot<CDispatchImpl<CVersionChecker, IVersionChecker>, IObjectSafety, IVersionInfo>
{
public:
    // IVersionChecker
    HRESULT get_ProductName(BSTR* value) override;
    HRESULT put_ProductName(BSTR value) override;
    HRESULT get_VersionRequired(BSTR* value) override;
    HRESULT put_VersionRequired(BSTR value) override;
    HRESULT get_VersionInstalled(BSTR* value) override;
    HRESULT get_URL(BSTR* value) override;
    HRESULT put_URL(BSTR value) override;
    HRESULT get_ErrorMessage(BSTR* value) override;
    HRESULT put_ErrorMessage(BSTR value) override;
    HRESULT get_AutoCheck(LONG* value) override;
    HRESULT put_AutoCheck(LONG value) override;
    HRESULT get_RequiresUpdate(LONG* value) override;
    HRESULT CheckProduct(LONG* requiresUpdate) override;
    HRESULT CheckComponentVersion(ComponentVersionType type, BSTR clsIdOrFileName, BSTR requiredVersion,
                                  BSTR* installedVersion, LONG* requiresUpdate) override;
    HRESULT SetCheckCookie() override;
    HRESULT get_CheckCookie(LONG* value) override;
    HRESULT get_CurrentUrl(BSTR* value) override;
    HRESULT put_CurrentUrl(BSTR value) override;
    HRESULT UpdateProduct() override;
    HRESULT get_HtmlWindow(IDispatch** value) override;
    HRESULT put_HtmlWindow(IDispatch* value) override;
    HRESULT get_Language(BSTR* value) override;
    HRESULT put_Language(BSTR value) override;
    HRESULT get_hWnd(LONG* value) override;
    HRESULT put_hWnd(LONG value) override;
    HRESULT IsModuleRunning(BSTR moduleName, LONG* running) override;
    HRESULT CheckComponentVersion2(ComponentVersionType type, BSTR clsIdOrFileName, BSTR requiredVersion,
                                   VARIANT* installedVersion, LONG* requiresUpdate) override;

    // IObjectSafety
    HRESULT GetInterfaceSafetyOptions(REFIID iid, DWORD* supported, DWORD* enabled) override;
    HRESULT SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD enabled) override;

    // IVersionInfo
    HRESULT get_Major(LONG* value) override;
    HRESULT get_Minor(LONG* value) override;
    HRESULT get_SubMinor(LONG* value) override;
    HRESULT get_Build(LONG* value) override;
    HRESULT get_VersionString(BSTR* value) override;

    static std::span<const CDispatchMember> DispatchMembers();

private:
    // The page's origin host: the page window's location when a window is set ("localhost"
    // for a page without a host), else what CurrentUrl was given.
    std::string GetOriginHost();
    // ProductName, VersionRequired and the origin within their limits.
    bool CookieInputsFit(const std::string& origin) const;
    // Loaded from the process-wide module in whatever language was last set on any instance.
    std::string LoadText(UINT id) const;
    // The window handle kept in m_hWnd, used as owner of message boxes and of the browser launch.
    HWND OwnerWindow() const;
    // Null when the build's version text has no number piece.
    const SVersion* OwnVersion();

    std::string m_language;
    // Used as the origin only while no page window is set.
    std::string m_currentUrl;
    // Filled with a default prompt on the first UpdateProduct that needs one, and kept afterwards.
    std::string m_errorMessage;
    std::string m_url;
    std::string m_versionInstalled;
    std::string m_versionRequired;
    std::string m_productName;
    // Result of the last CheckProduct: 1 only when the installed version is older than the
    // required one.
    LONG m_requiresUpdate = 0;
    LONG m_autoCheck = 0;
    LONG m_hWnd = 0;
    // Null unless the last put_HtmlWindow passed an object that answers IHTMLWindow2; when null,
    // UpdateProduct uses message boxes and ShellExecute.
    CComPtr<IHTMLWindow2> m_window;
    // Bits set through SetInterfaceSafetyOptions, limited to the two untrusted-caller and
    // untrusted-data flags.
    DWORD m_safety = 0;
    // Set on the first OwnVersion call; m_hasOwnVersion and m_ownVersion are valid only after it.
    bool m_ownVersionRead = false;
    bool m_hasOwnVersion = false;
    SVersion m_ownVersion;
};

} // namespace durnok

#endif
