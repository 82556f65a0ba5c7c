// The viewer module as a whole: its application object (profile, language bundle, the loading
// screen's settings), the factories of its classes and their registration, with the form file
// types a browser hands to the control.
//
// Registration of a form file type (extension, ProgID, content type), under HKEY_CLASSES_ROOT:
//   CLSID\{control}\EnableFullPage\<extension>
//   <extension>                        "Content Type" = content type, @ = ProgID
//   MIME\Database\Content Type\<type>  "Extension" = extension, "CLSID" = {control}
//   <ProgID>\shell\View                @ = "&View", Command\@ = "\"<browser>\" \"%1\"", only when
//                                      the machine's App Paths entry of the browser names one
// Removing a type takes the verb, the MIME entry, the full-page entry and the extension's
// "Content Type"; the extension's key and its ProgID stay.
#ifndef QX_CONTROL_GLIMMARAPP_H
#define QX_CONTROL_GLIMMARAPP_H

#include "glimmarocx.h"

#include "ui/oleregister.h"

#include <memory>

class CHyperRuntime;

// Resources of the language bundle that the module names.
constexpr UINT IDS_GLIMMAR_TYPENAME = 1;
constexpr UINT IDS_GLIMMAR_PROPPAGE_TYPENAME = 2;
constexpr UINT IDS_GLIMMAR_PROPPAGE_CAPTION = 100;
constexpr UINT IDD_GLIMMAR_PROPPAGE = 101;
constexpr UINT IDS_GLIMMAR_LOADING = 1006;
constexpr UINT IDS_GLIMMAR_ABOUT_TITLE = 1010;
constexpr UINT IDB_GLIMMAR_TOOLBOX = 1;

inline constexpr char kGlimmarProgId[] = "Dellora.OrvaneView.1";
inline constexpr char kGlimmarPropPageProgId[] = "GlimmarOcx.GlimmarOcxPropPage.1";
// One type library version for the library, the class's registration and the look-up.
constexpr WORD kGlimmarTypeLibMajor = 1;
constexpr WORD kGlimmarTypeLibMinor = 0;
// Status bits of the control class.
constexpr DWORD kGlimmarMiscStatus = OLEMISC_SETCLIENTSITEFIRST | OLEMISC_ACTIVATEWHENVISIBLE |
                                     OLEMISC_INSIDEOUT | OLEMISC_CANTLINKINSIDE | OLEMISC_RECOMPOSEONRESIZE;

// How long one entry into a form's scripts may run in the viewer (the form's budget follows it),
// unless the profile's "Scripts" section sets "TimeLimit" within the bounds.
constexpr ULONG kViewerScriptTimeLimitMs = 5000;
constexpr ULONG kMinViewerScriptTimeLimitMs = 100;
constexpr ULONG kMaxViewerScriptTimeLimitMs = 600000;

// The machine's entry naming the web browser; the shell verb of the form types opens it.
inline constexpr char kBrowserAppPathKey[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\IEXPLORE.EXE";

struct SFormFileType
{
    LPCSTR extension;
    LPCSTR progId;
    LPCSTR contentType;
};
// ".dfn" (form file), then ".svk" (link file).
extern const SFormFileType kFormFileTypes[2];

// One form file type for the control class (see above). TRUE when the MIME entry was written;
// the other steps' failures are ignored.
BOOL RegisterFormFileType(REFCLSID control, const SFormFileType& type);
void UnregisterFormFileType(REFCLSID control, const SFormFileType& type);

// Chooses the module's language bundle (the saved language, else the user's); FALSE, the user
// told, when none loads. Controls a form hosts take the chosen language as their locale.
BOOL LoadGlimmarLanguage();

// The loading screen's settings from the profile section "LoadingScreen" of the application:
// every value but "Text" that holds its "not set" marker (or is missing) gets the marker written
// back, so that the entry is there to edit, and the default is used.
SLoadingScreenSettings ReadLoadingScreenSettings(CWinApp& app);

// The time limit of an entry into a form's scripts: the profile's "Scripts" "TimeLimit" in
// milliseconds when it lies within the bounds, else kViewerScriptTimeLimitMs. A form comes from a
// unit: no value runs its scripts without a limit.
ULONG ReadScriptTimeLimit(CWinApp& app);

// The control class: registered as a control with the form file types, removed with them.
class CGlimmarCtlFactory : public COleObjectFactory
{
public:
    CGlimmarCtlFactory();
    BOOL UpdateRegistry(BOOL bRegister) override;
};

// The control's property page.
class CGlimmarPropPageFactory : public COleObjectFactory
{
public:
    CGlimmarPropPageFactory();
    BOOL UpdateRegistry(BOOL bRegister) override;
};

// The module's version object: the plain server registration.
class CGlimmarVersionFactory : public COleObjectFactory
{
public:
    CGlimmarVersionFactory();
};

// The module's application object: one per process, in the module library.
class CGlimmarApp : public COleControlModule
{
public:
    CGlimmarApp();
    ~CGlimmarApp() override;
    // Profile under HKCU\Software\Quillmark\<module title>; the language bundle (none: the
    // module does not load); the loading screen's settings; the control site of hosted controls;
    // the form runtime, the logon prompt and the help handler of the process.
    BOOL InitInstance() override;

    // The module's file, by default the library this code is linked into.
    CString m_modulePath;

private:
    void InstallFormRuntime();

    CString m_profileName;
    // Every form view of the process runs its scripts through it.
    std::unique_ptr<CHyperRuntime> m_runtime;
};

#endif
