// Language resources of a module. Each module's texts (and later its dialogs, menus and
// pictures) are data files beside the module, one per language, named after the module's
// title and the language's three-letter abbreviation: libOrvaneView.so reads
// OrvaneViewFRA.xml. They are read with MarkupDocument and never loaded as code.
//
// The language is chosen once at start: the caller's id, else the profile's "LanguageId"
// (HKCU\Software\<registry key>\<application name>, REG_DWORD), else the user's language from
// the locale environment; then English; then any bundle of the module's title. The state is
// per module: this library is linked statically into each module that uses it.
#ifndef QX_UTIL_LANGUAGE_H
#define QX_UTIL_LANGUAGE_H

#include "archive/cstring.h"
#include "localetable.h"
#include "resstring.h"

#include <memory>
#include <vector>

// Largest bundle file read; anything bigger is not a bundle.
constexpr long kMaxLanguageBundleSize = 16L << 20;

// The strings of one bundle file.
struct SLanguageBundle
{
    LANGID language = 0; // from the file's own "language" attribute, 0 when it has none
    CString path;
    std::shared_ptr<CResourceStringTable> strings;
};

// Reads a bundle file. FALSE, with the reason, when the file is missing, too big, not XML or
// not a bundle; an entry with a bad id is skipped (and traced), a duplicate id keeps the first.
BOOL LoadLanguageBundle(LPCSTR path, SLanguageBundle& bundle, CString& error);
// The same for a bundle's text held in memory (a module's compiled-in bundle); its path stays
// empty.
BOOL ParseLanguageBundle(LPCSTR text, SLanguageBundle& bundle, CString& error);

// What choosing a language gave.
struct SLanguageChoice
{
    BOOL loaded = FALSE;
    LANGID language = 0;  // 0 when nothing loaded
    CString abbreviation; // empty when nothing loaded or the bundle's language is unknown
    CString bundlePath;
    CString message; // when nothing loaded: the message for the user
    std::shared_ptr<const CResourceStringTable> strings;
};

// Chooses and loads the bundle of the module whose file is modulePath (the file itself need
// not exist: its folder and title are what count). languageId -1: the saved or else the
// user's language. Changes no module state.
SLanguageChoice ChooseLanguageBundle(LPCSTR modulePath, int languageId);

// The title of a module file: its name without folder and extension, and for a shared library
// without the "lib" prefix and the ".so" suffix (libOrvaneView.so.1 gives OrvaneView).
CString GetLanguageModuleTitle(LPCSTR modulePath);

// The module's profile, HKCU\Software\<registryKey>\<applicationName>, where "LanguageId"
// and the module's other settings live. By default the registry key is "Quillmark" and the
// application name the module's title; null or empty arguments restore the defaults.
void SetLanguageProfile(LPCSTR registryKey, LPCSTR applicationName);
// The profile key below HKCU, "Software\<registry key>\<application name>".
CString GetLanguageProfileKey();

// For this module.
// Chooses the language, makes its bundle's strings current and its help file the module's.
// FALSE when no bundle loaded: the message is traced and kept (GetLanguageLoadMessage), the
// current language becomes 0 and the module runs with its built-in strings.
BOOL LoadLanguageDll(int languageId = -1);
// The saved "LanguageId", -1 when none (or not a number).
int GetLanguageId();
// Saves "LanguageId" for the next start; FALSE when the profile cannot be written.
BOOL SetLanguageId(int languageId);
// The language of a bundle file from its "language" attribute (0 when none); abbreviation is
// emptied first and set when the language is known.
LANGID GetLanguageOfFile(LPCSTR path, CString& abbreviation);
// Makes "<bundle without extension>.hlp" the module's help file when it exists.
BOOL SetHelpFileFromDll(LPCSTR path);
// The name placed in the module's folder; with the flag the current abbreviation goes before
// the name's last "." (in front when it has none).
CString MakeLanguageFileName(LPCSTR fileName, BOOL withLanguage);

struct SLanguageEntry
{
    CString nativeName;
    LANGID language;
};
// The bundles beside the module whose language is known, with its native name.
void ListLanguageDlls(std::vector<SLanguageEntry>& list);
// The same for the module at modulePath.
void ListLanguageBundles(LPCSTR modulePath, std::vector<SLanguageEntry>& list);

LANGID GetCurrentLanguageId();
CString GetCurrentLanguageAbbreviation();
CString GetCurrentLanguageBundle();
CString GetHelpFilePath();
CString GetLanguageLoadMessage();

// Shows the message of a load that found no bundle. The windowed part of the library
// (util/ui) sets it, so that the message becomes a message box; without it the message is
// only traced and kept (GetLanguageLoadMessage).
typedef void (*LanguageLoadFailureHandler)(const CString& message);
void SetLanguageLoadFailureHandler(LanguageLoadFailureHandler handler);

#endif
