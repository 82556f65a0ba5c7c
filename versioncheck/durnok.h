// The version checker component: its class, interfaces, identifiers and ProgIDs. A page or the
// viewer creates "Quillmark.VersionChecker" by ProgID and asks whether the installed product or
// a component is older than it needs; UpdateProduct tells the user and leads to the update page.
#ifndef QX_DURNOK_H
#define QX_DURNOK_H

#include "com/dispatch.h"

DEFINE_GUID(LIBID_DURNOKLib, 0x23D12C2E, 0x80ED, 0x4E03, 0xA2, 0xBD, 0x4D, 0x17, 0x5F, 0x5D, 0xD1, 0x7F);
DEFINE_GUID(CLSID_VersionChecker, 0x27DC2E8E, 0xCB91, 0x4065, 0xBD, 0x0E, 0xEC, 0x0F, 0x5B, 0x70, 0x18, 0x2C);
DEFINE_GUID(IID_IVersionChecker, 0x09243BE0, 0x45FA, 0x461C, 0xB5, 0x2A, 0x24, 0x63, 0xAD, 0x38, 0xA6, 0xF2);
DEFINE_GUID(IID_IVersionInfo, 0xA3F3F739, 0x87B3, 0x47B7, 0x8F, 0xF6, 0x7F, 0x10, 0x5C, 0x9C, 0x6A, 0x52);

#define DURNOK_VERSIONCHECKER_PROGID "Quillmark.VersionChecker"

// How CheckComponentVersion finds the file whose version it reads.
typedef enum _ComponentVersionType {
    cvtFileName = 0, // a file under the product's install prefix ("%sys32%" and "%commonqm%" allowed)
    cvtProgId = 1,   // the library of a registered class, by ProgID
    cvtClsid = 2,    // the library of a registered class, by its braced class identifier
} ComponentVersionType;

// The version checker (dual: every member is also reachable by name and dispatch id 1 to 18).
// Texts are BSTRs; getters hand out copies. Every member returns S_OK unless said otherwise.
struct IVersionChecker : public IDispatch
{
    QX_INTERFACE(IVersionChecker, IDispatch, IID_IVersionChecker)

    virtual HRESULT get_ProductName(BSTR* value) = 0;
    virtual HRESULT put_ProductName(BSTR value) = 0;
    virtual HRESULT get_VersionRequired(BSTR* value) = 0;
    virtual HRESULT put_VersionRequired(BSTR value) = 0;
    // The installed version found by the last CheckProduct.
    virtual HRESULT get_VersionInstalled(BSTR* value) = 0;
    // The update page; "__language__" in it stands for the user's language ("fr", "de", ...).
    virtual HRESULT get_URL(BSTR* value) = 0;
    virtual HRESULT put_URL(BSTR value) = 0;
    // Shown instead of the built-in message; UpdateProduct fills it when it is empty.
    virtual HRESULT get_ErrorMessage(BSTR* value) = 0;
    virtual HRESULT put_ErrorMessage(BSTR value) = 0;
    virtual HRESULT get_AutoCheck(LONG* value) = 0;
    virtual HRESULT put_AutoCheck(LONG value) = 0;
    virtual HRESULT get_RequiresUpdate(LONG* value) = 0;
    // 1 when the installed product is older than VersionRequired. E_INVALIDARG without a product
    // name, or with a product name or required version longer than 99 characters.
    virtual HRESULT CheckProduct(LONG* requiresUpdate) = 0;
    // 1 when the component's version is below requiredVersion (at least three numbers).
    // E_INVALIDARG for an unknown type, a required version of fewer than three numbers, a class
    // text that is no braced identifier; E_ACCESSDENIED for a file outside the install prefix;
    // E_FAIL when the class has no server entry.
    virtual HRESULT CheckComponentVersion(ComponentVersionType type, BSTR clsIdOrFileName,
                                          BSTR requiredVersion, BSTR* installedVersion,
                                          LONG* requiresUpdate) = 0;
    // Notes that the user was told about VersionRequired on this page's origin.
    virtual HRESULT SetCheckCookie() = 0;
    // 1 when the user was told already about this or a higher required version on this origin.
    virtual HRESULT get_CheckCookie(LONG* value) = 0;
    // The page's origin host: the page window's when one is set, else what was stored.
    virtual HRESULT get_CurrentUrl(BSTR* value) = 0;
    virtual HRESULT put_CurrentUrl(BSTR value) = 0;
    // Checks the product and, when it is too old and the user was not told yet, tells the user
    // and offers the update page.
    virtual HRESULT UpdateProduct() = 0;
    virtual HRESULT get_HtmlWindow(IDispatch** value) = 0;
    virtual HRESULT put_HtmlWindow(IDispatch* value) = 0;
    virtual HRESULT get_Language(BSTR* value) = 0;
    virtual HRESULT put_Language(BSTR value) = 0;
    virtual HRESULT get_hWnd(LONG* value) = 0;
    virtual HRESULT put_hWnd(LONG value) = 0;
    // 1 while some process runs the module (it holds the marker "QM_<name>_Running"). The name
    // is 1 to 64 letters, digits or "_", else E_INVALIDARG.
    virtual HRESULT IsModuleRunning(BSTR moduleName, LONG* running) = 0;
    // CheckComponentVersion with the installed version in a VARIANT (a string on success).
    virtual HRESULT CheckComponentVersion2(ComponentVersionType type, BSTR clsIdOrFileName,
                                           BSTR requiredVersion, VARIANT* installedVersion,
                                           LONG* requiresUpdate) = 0;
};

// The component's own version (also declared by the control module).
struct IVersionInfo : public IUnknown
{
    QX_INTERFACE(IVersionInfo, IUnknown, IID_IVersionInfo)

    virtual HRESULT get_Major(LONG* value) = 0;
    virtual HRESULT get_Minor(LONG* value) = 0;
    virtual HRESULT get_SubMinor(LONG* value) = 0;
    virtual HRESULT get_Build(LONG* value) = 0;
    // "major.minor.subminor.build"; empty when the library carries no version.
    virtual HRESULT get_VersionString(BSTR* value) = 0;
};

#endif
