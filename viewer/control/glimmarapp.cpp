// The viewer module's application object, its factories and the registration of its classes.
#include "glimmarapp.h"

#include "action.h"
#include "controlsite.h"
#include "glimmarctl.h"
#include "glimmarhelp.h"
#include "glimmarproppage.h"
#include "glimmarview.h"
#include "moduleversion.h"

#include "bundleresources.h"
#include "fileutil.h"
#include "language.h"
#include "resstring.h"

#include "comm/savedlogon.h"
#include "model/object/hotspots.h"
#include "objects/viewerbundle.h"
#include "program/hyperruntime.h"

#include "base/trace.h"
#include "registry/registry.h"

#include <string>

const SFormFileType kFormFileTypes[2] = {
    {".dfn", "Dellora.Orvane", "application/orvane"},
    {".svk", "Sorvik.Orvane", "application/sorvik.orvane"},
};

namespace {

constexpr char kLoadingSection[] = "LoadingScreen";
constexpr char kScriptsSection[] = "Scripts";

bool SetStringValue(HKEY key, LPCSTR name, const std::string& text)
{
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          DWORD(text.size() + 1)) == ERROR_SUCCESS;
}

// The browser's path from the machine's App Paths entry, read only; empty when there is none or
// it could not stand in a quoted command.
std::string BrowserPath()
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kBrowserAppPathKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    char buffer[1024] = {};
    DWORD size = sizeof buffer - 1;
    DWORD type = 0;
    const LONG result =
        RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
        return {};
    std::string path(buffer);
    for (unsigned char c : path) {
        if (c < 0x20 || c == '"')
            return {};
    }
    return path;
}

} // namespace

BOOL RegisterFormFileType(REFCLSID control, const SFormFileType& type)
{
    const std::string clsid = GuidToString(control);
    HKEY key = nullptr;
    const std::string fullPage = "CLSID\\" + clsid + "\\EnableFullPage\\" + type.extension;
    if (RegCreateKeyA(HKEY_CLASSES_ROOT, fullPage.c_str(), &key) == ERROR_SUCCESS)
        RegCloseKey(key);

    if (RegCreateKeyA(HKEY_CLASSES_ROOT, type.extension, &key) == ERROR_SUCCESS) {
        if (SetStringValue(key, "Content Type", type.contentType))
            SetStringValue(key, nullptr, type.progId);
        RegCloseKey(key);
    }

    const std::string mime = std::string("MIME\\Database\\Content Type\\") + type.contentType;
    if (RegCreateKeyA(HKEY_CLASSES_ROOT, mime.c_str(), &key) != ERROR_SUCCESS)
        return FALSE;
    const BOOL result =
        SetStringValue(key, "Extension", type.extension) && SetStringValue(key, "CLSID", clsid);
    RegCloseKey(key);

    // The verb opens the file in the browser, which shows it full-page in the control. The path
    // and the file are quoted: either may hold spaces.
    const std::string browser = BrowserPath();
    if (!browser.empty()) {
        const std::string command = "\"" + browser + "\" \"%1\"";
        const LPCSTR symbols[] = {type.progId, command.c_str()};
        static const LPCSTR entries[] = {"%1\\shell\\View\0&View", "%1\\shell\\View\\Command\0%2", nullptr};
        AfxOleRegisterHelper(entries, symbols, 2, TRUE);
    }
    return result;
}

void UnregisterFormFileType(REFCLSID control, const SFormFileType& type)
{
    const std::string progId = type.progId;
    RegDeleteKeyA(HKEY_CLASSES_ROOT, (progId + "\\shell\\View\\Command").c_str());
    RegDeleteKeyA(HKEY_CLASSES_ROOT, (progId + "\\shell\\View").c_str());
    RegDeleteTreeA(HKEY_CLASSES_ROOT,
                   (std::string("MIME\\Database\\Content Type\\") + type.contentType).c_str());
    RegDeleteTreeA(HKEY_CLASSES_ROOT,
                   ("CLSID\\" + GuidToString(control) + "\\EnableFullPage\\" + type.extension).c_str());
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, type.extension, 0, KEY_READ | KEY_WRITE, &key) == ERROR_SUCCESS) {
        RegDeleteValueA(key, "Content Type");
        RegCloseKey(key);
    }
}

SLoadingScreenSettings ReadLoadingScreenSettings(CWinApp& app)
{
    SLoadingScreenSettings settings;
    const CString font = app.GetProfileString(kLoadingSection, "Font", "");
    if (font.IsEmpty())
        app.WriteProfileString(kLoadingSection, "Font", "");
    else
        settings.m_fontFace = font;

    const int fontSize = int(app.GetProfileInt(kLoadingSection, "FontSize", -1));
    if (fontSize < 0)
        app.WriteProfileInt(kLoadingSection, "FontSize", fontSize);
    else
        settings.m_fontHeight = fontSize;

    settings.m_text = app.GetProfileString(kLoadingSection, "Text", "");

    const int size = int(app.GetProfileInt(kLoadingSection, "Size", -1));
    DWORD box = 0x00C80032;
    if (size < 0)
        app.WriteProfileInt(kLoadingSection, "Size", size);
    else
        box = DWORD(size);
    settings.m_boxWidth = int(box >> 16);
    settings.m_boxHeight = int(box & 0xFFFF);

    // Only -1 means "not set": any other value is a colour the control translates.
    const DWORD back = app.GetProfileInt(kLoadingSection, "BackColor", -1);
    if (back == 0xFFFFFFFF)
        app.WriteProfileInt(kLoadingSection, "BackColor", -1);
    else
        settings.m_backColor = back;
    const DWORD fore = app.GetProfileInt(kLoadingSection, "ForeColor", -1);
    if (fore == 0xFFFFFFFF)
        app.WriteProfileInt(kLoadingSection, "ForeColor", -1);
    else
        settings.m_foreColor = fore;
    return settings;
}

ULONG ReadScriptTimeLimit(CWinApp& app)
{
    const UINT limit = app.GetProfileInt(kScriptsSection, "TimeLimit", kViewerScriptTimeLimitMs);
    if (limit >= kMinViewerScriptTimeLimitMs && limit <= kMaxViewerScriptTimeLimitMs)
        return limit;
    Trace("viewer", "the scripts' time limit %u ms is out of bounds: %lu ms", limit,
          static_cast<unsigned long>(kViewerScriptTimeLimitMs));
    return kViewerScriptTimeLimitMs;
}

// ---- Factories ----------------------------------------------------------------------------------

CGlimmarCtlFactory::CGlimmarCtlFactory()
    : COleObjectFactory(CLSID_GlimmarOcx, &COleControlFactory<CGlimmarCtl>::Create, kGlimmarProgId)
{
}

BOOL CGlimmarCtlFactory::UpdateRegistry(BOOL bRegister)
{
    if (!bRegister) {
        if (!AfxOleUnregisterClass(m_clsid, m_progId))
            return FALSE;
        for (const SFormFileType& type : kFormFileTypes)
            UnregisterFormFileType(m_clsid, type);
        return TRUE;
    }
    if (!AfxOleRegisterControlClass(m_module, m_clsid, m_progId, MakeResourceString(IDS_GLIMMAR_TYPENAME),
                                    IDB_GLIMMAR_TOOLBOX, afxRegApartmentThreading, kGlimmarMiscStatus,
                                    LIBID_GlimmarOCXLib, kGlimmarTypeLibMajor, kGlimmarTypeLibMinor))
        return FALSE;
    for (const SFormFileType& type : kFormFileTypes) {
        if (!RegisterFormFileType(m_clsid, type))
            return FALSE;
    }
    return TRUE;
}

CGlimmarPropPageFactory::CGlimmarPropPageFactory()
    : COleObjectFactory(CLSID_GlimmarOcxPropPage, &COleControlFactory<GlimmarOcxPropPage>::Create,
                        kGlimmarPropPageProgId)
{
}

BOOL CGlimmarPropPageFactory::UpdateRegistry(BOOL bRegister)
{
    if (!bRegister)
        return AfxOleUnregisterClass(m_clsid, nullptr);
    return AfxOleRegisterPropertyPageClass(m_module, m_clsid,
                                           MakeResourceString(IDS_GLIMMAR_PROPPAGE_TYPENAME));
}

CGlimmarVersionFactory::CGlimmarVersionFactory()
    : COleObjectFactory(CLSID_ModuleVersionInfo, &COleControlFactory<CModuleVersionInfo>::Create,
                        kModuleVersionProgId)
{
}

// ---- Application --------------------------------------------------------------------------------

BOOL LoadGlimmarLanguage()
{
    if (!LoadLanguageDll(-1)) {
        AfxMessageBox(GetLanguageLoadMessage(), MB_OK | MB_ICONSTOP);
        return FALSE;
    }
    // A bundle of an unknown language leaves the locale as it was.
    if (const LANGID language = GetCurrentLanguageId())
        SetResourceLanguage(language);
    return TRUE;
}

CGlimmarApp::CGlimmarApp() : m_modulePath(GetModuleFileNameLong()) {}

CGlimmarApp::~CGlimmarApp() = default;

void CGlimmarApp::InstallFormRuntime()
{
    // Installs itself, with the window layer as its scripts' message boxes and input boxes.
    m_runtime = std::make_unique<CHyperRuntime>();
    CRunSettingsRecord& settings = m_runtime->GetRunSettingsRecord();
    settings.LoadFonts();
    // A downloaded form names other forms and pictures: they are looked for only in the user's
    // own data folder, never in whatever folder the host program runs in.
    settings.m_formsFolder = UserDataFolder().c_str();
    settings.m_pictureFolder = settings.m_formsFolder;
    // A form comes from a unit: no entry into its scripts may hold the window for long, and no
    // form all of its time.
    settings.m_scriptTimeLimitMs = ReadScriptTimeLimit(*this);
}

BOOL CGlimmarApp::InitInstance()
{
    const BOOL result = COleControlModule::InitInstance();
    SetRegistryKey("Quillmark");
    m_profileName = GetLanguageModuleTitle(m_modulePath);
    m_pszProfileName = m_profileName.GetString();
    SetLanguageProfile("Quillmark", m_profileName);
    if (!LoadGlimmarLanguage())
        return FALSE;
    // The bundle's dialogs, menus and accelerators serve the module's windows; its pictures are
    // the form objects' hot spots (help, zoom), which show nothing without a loader.
    AfxSetResourceHandle(GetModuleResources());
    SetModuleBitmapLoader(&LoadViewerBitmap);
    SetLoadingScreenSettings(ReadLoadingScreenSettings(*this));
    // Every control a form hosts gets the viewer's site.
    InstallGlimmarOccManager();
    // The form's links open through the page hosting the control.
    SetHostPageFinder(FindControlHostPage);
    InstallFormRuntime();
    // Protected ports ask the operator for a user and password.
    InstallLogonDialog();
    // Help buttons, help hot spots and property pages open the language's help file.
    InstallGlimmarHelp();
    return result;
}
