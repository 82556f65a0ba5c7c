// CHyperServer: the data server of a run view. A registry of typed variables (varget.h) keyed
// by 16-bit ids, through which a form's objects, local lists and script share values. It names
// its variables, lends blocks of temporary ids, runs commands registered under ids, saves and
// loads the variables of a group to a file, and gives the time against which variables age.
//
// Ids: 1 to 0x7FFF are fixed; 0x8000 to 0xFFFE are temporary, lent in blocks to local lists;
// an id whose high byte is 0xFF is relative (its low byte added to a base); id 0 names nothing.
//
// It answers the model's IHyperServer by its names (RunCommand, StoreGroup,
// GetVariableDisplayName …) and keeps the runtime's own (ExecuteCommand, OpenFile,
// GetVariableName …); docs/viewer-runtime.md lists the pairs.
#ifndef QX_RUNTIME_SERVER_HYPERSERVER_H
#define QX_RUNTIME_SERVER_HYPERSERVER_H

#include "server/varget.h"

#include "model/services/server.h"
#include "model/tempids.h"

#include "archive/archive.h"
#include "com/cmdtarget.h"
#include "kernel/sync.h"

#include <map>

class CHyperBaseOb;
class CFile;

// A command of the server: its argument is the form object that asked (or none).
typedef int (*HYPERSERVERCOMMAND)(CHyperServer* server, CHyperBaseOb* object);

// Command ids the server registers itself, and its strings.
enum : UINT {
    ID_SERVER_PRINT = 26657,       // the view's frame window prints the form
    ID_SERVER_REPLAY = 26669,      // the view replays its recorded variables
    IDS_SCRIPT_DELIMITERS = 26638, // the opening and closing quote of a name in a script
};

// The framework's print command, which the print command posts to the view's parent window.
constexpr UINT kIdFilePrint = 57607;

class CHyperServer : public CCmdTarget, public IHyperServer
{
    DECLARE_DYNCREATE(CHyperServer)
public:
    CHyperServer();
    // Lets go of every variable (scripts that still hold one keep it alive, unregistered) and
    // frees the names, commands and temporary-id entries.
    ~CHyperServer() override;

    // ---- The runtime's operations
    // Stores the variables of a group into the archive or loads them from it; TRUE.
    virtual BOOL SerializeVariables(CArchive& ar, DWORD group, BOOL binary);
    // SerializeVariables over an archive on the file, under the lock.
    virtual BOOL SerializeFile(CFile* file, DWORD group, BOOL load, BOOL binary);
    // Saves or loads the group's file (GetFileName in the settings folder; a leading '&' makes
    // it binary). FALSE when the group has no file or it cannot be opened.
    virtual BOOL OpenFile(DWORD group, BOOL load);
    // The file of a group; empty (no file) in this class.
    virtual CString GetFileName(DWORD group);
    // The folder of the group files: the run settings' folder.
    virtual CString GetSettingsFolder();
    void Lock() override;
    void Unlock() override;
    // The callback's answer under the lock (0 without a callback).
    virtual int ExecuteCallback(HYPERSERVERCALLBACK callback);
    // The view's local variable of an index (relative to the view's base); with a type of 0 or
    // more the entry of that index must have that type. None without a page.
    virtual IVarGet* VariableFor(IHyperRunView* view, int index, int type);
    // The name of a variable: for a fixed id the registered name or the string of that number;
    // for a temporary one the name of the view's local entry. FALSE when there is none.
    virtual BOOL GetVariableName(CString& text, UINT id, IHyperRunView* view);
    // A new, unregistered variable of a type: 1 CVarBool, 2 CVarDouble, 4 CVarDword, 8 CVarLong,
    // 16 CVarString; none for another.
    virtual CVarGet* CreateVariable(int type);
    // 0 when the id is 0 or has no command, else the command's answer.
    virtual int ExecuteCommand(UINT id, CHyperBaseOb* object);
    // The server's time: -1 in this class (a variable set then counts as never set); a derived
    // server gives its own.
    virtual LONGLONG Now() { return -1; }
    // The identifier under which scripts see a variable's name: the quotes of string 26638
    // taken off its ends, letters, digits and '_' kept, a blank, '<' or '>' made '_' (once),
    // every other character dropped, no leading '_'.
    static CString MakeScriptIdentifier(LPCTSTR name);

    // ---- Registration
    // Registers the name of an id (an empty name removes it).
    void SetVariableName(UINT id, LPCTSTR name);
    // Registers a command under an id (none removes it).
    void RegisterCommand(UINT id, HYPERSERVERCOMMAND command);
    // The variable under an id, as it is (no relative ids); none when there is none.
    IVarGet* GetVariable(UINT id) const;
    // The registered variables in ascending order of id.
    const std::map<WORD, IVarGet*>& GetVariables() const { return m_variables; }
    // Lets a derived server share its variables with other threads.
    void SetLock(LPCRITICAL_SECTION lock) { m_lock = lock; }

    // ---- The model's names
    IVarGet* FindVariable(UINT id, UINT base) override;
    IVarGet* CreateVariable(IHyperRunView* view, const CLocalOb& entry, BOOL& init) override;
    // Registers the variable under the id; the validity period is (value2 << 32) | value1.
    // A variable already there is let go, and a variable registered under another id leaves
    // that id first: no variable is lost or held twice.
    void AddVariable(IVarGet* variable, UINT id, DWORD storeMask, LONG value1, LONG value2,
                     HYPERSERVERCALLBACK access) override;
    // The variable and, for one of group 0, its registered name go.
    void RemoveVariable(UINT id) override;
    int RunCommand(UINT id, CHyperBaseOb* object) override { return ExecuteCommand(id, object); }
    // The group's file saved or loaded (OpenFile). A group without a file (the viewer's, every
    // group) has nothing to keep: TRUE, so that only a file that cannot be written fails a record.
    BOOL StoreGroup(DWORD maskBit, BOOL load) override
    {
        return OpenFile(maskBit, load) || GetFileName(maskBit).IsEmpty();
    }
    void GetVariableDisplayName(CString& text, UINT id, IHyperRunView* view) override;
    // The registered name of the id.
    BOOL GetCommandName(UINT id, CString& name) override;
    CTempIDObArray& GetTempIDArray() override { return m_tempIds; }

    // The runtime's AddVariable with the validity period in one piece.
    void AddVariable(IVarGet* variable, UINT id, DWORD group, LONGLONG validity,
                     HYPERSERVERCALLBACK permission);

protected:
    // Ids as the maps key them; FALSE for one outside 1 to 0xFFFF.
    static BOOL IsVariableId(UINT id) { return id >= 1 && id <= 0xFFFF; }

private:
    void StoreText(CArchive& ar, DWORD group);
    void LoadText(CArchive& ar, DWORD group);
    void StoreBinary(CArchive& ar, DWORD group);
    void LoadBinary(CArchive& ar, DWORD group);
    // Ends the server's hold on a variable.
    static void Release(IVarGet* variable);

    std::map<WORD, CString> m_names;
    std::map<WORD, HYPERSERVERCOMMAND> m_commands;
    LPCRITICAL_SECTION m_lock = nullptr;
    std::map<WORD, IVarGet*> m_variables;
    CTempIDObArray m_tempIds;
};

// The server's own commands.
int PrintCommand(CHyperServer* server, CHyperBaseOb* object);
int ReplayCommand(CHyperServer* server, CHyperBaseOb* object);

#endif
