// The script part of a run view: it turns the event scripts of a form's page, frame and objects
// into one VBScript program, loads it into the view's script context, publishes the form's
// objects, the view and the data server's variables as named items, and traces a script error's
// program line back to the object and event that wrote it. It works on the model's view
// interface, so any run view (the stand-in's too) can own one.
#ifndef QX_VIEWER_PROGRAM_SCRIPTPROGRAM_H
#define QX_VIEWER_PROGRAM_SCRIPTPROGRAM_H

#include "model/baseob.h"
#include "model/services/runview.h"

#include "hhtextparser.h"
#include "vbscontext.h"

#include "com/guid.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CHyperOb;
class CRunViewAutomation;
struct CRunSettingsRecord;

// Resource strings of the program and its error texts.
enum : UINT {
    IDS_SCRIPT_NO_LOCATION = 26624,   // the location of an error that lies in no block
    IDS_SCRIPT_VIEW_NAME = 27362,     // the named item of the view
    IDS_SCRIPT_ERROR_CAPTION = 27363, // caption of script messages
    IDS_BLOCK_PROCEDURE = 27365,      // event procedure; location: %1 object, %2 event, %3 line
    IDS_BLOCK_DECLARATIONS = 27366,   // shared declarations
    IDS_BLOCK_PAGE_CODE = 27367,      // the page's general code
    IDS_BLOCK_NAMED_OBJECTS = 27368,  // declarations of named objects (always empty)
    IDS_BLOCK_LOCATION = 27369,       // location in another block: %1 the block's caption, %2 line
    IDS_SCRIPT_NO_CONTEXT = 27376,    // the script context cannot be made
};

// Kinds of a declaration.
enum : DWORD {
    DECL_FORM_ELEMENT = 1,
    DECL_SERVER_VARIABLE = 0x4001,
    DECL_NAMED_ITEM = 0x8001,
};

// The longest location text kept.
constexpr int kMaxLocationText = 240;
// The longest shared-declarations file read, and its longest line.
constexpr size_t kMaxDeclarationsFile = size_t(1) << 20;

// One section of the program. Lines are counted from 0; last line is first line - 1 for an empty
// section.
struct CodeBlock
{
    LONG m_firstLine = 0;
    LONG m_lastLine = -1;
    UINT m_captionId = 0;
    // Lines of generated heading before the author's text.
    LONG m_lineOffset = 0;
    CString m_objectName; // empty for shared blocks
    CString m_eventName;  // empty for shared blocks
    UINT m_eventId = 0;
};

// A name to publish as a named item when the form starts.
struct TDeclAuto
{
    CString m_name;
    IDispatch* m_interface = nullptr; // not counted; none when it is found at binding
    BOOL m_late = FALSE;              // the interface may be found at binding
    CHyperBaseOb* m_object = nullptr; // the form element (kind 1)
    DWORD m_kind = 0;
    BOOL m_globalMembers = FALSE;
    BOOL m_source = FALSE;
};

// A named item that the view's owner adds (the viewer's communication manager, its station).
struct TBizObElem
{
    CString m_name;
    CCmdTarget* m_object = nullptr;   // published through its IDispatch
    IDispatch* m_interface = nullptr; // used when there is no object
    const HHOBJECTCODEINFO* m_eventCode = nullptr;
    BOOL m_globalMembers = FALSE;
    GUID m_typeLib = GUID_NULL;
    DWORD m_major = 1;
    DWORD m_minor = 0;
};

// A script error as the program locates it.
struct CScriptErrorReport
{
    LONG m_programLine = 0; // counted from 1; 0 when the engine gave none
    LONG m_lineInBlock = 0; // counted from 1 at the block's first line
    CString m_objectName;   // the block's owner; empty for shared blocks and errors in no block
    CString m_eventName;
    UINT m_eventId = 0;
    CString m_message; // the engine's text
    CString m_text;    // the location, a line feed and the message
    // The engine stopped the entry (its time limit, the form's budget, its boxes): the form is
    // aborted (m_runState 1), and its view closes it as after an abort.
    BOOL m_stopped = FALSE;
};

class CScriptProgram
{
public:
    // The view must outlive the program; the settings record is the runtime's (folders, switches).
    CScriptProgram(IHyperRunView& view, CRunSettingsRecord& settings);
    ~CScriptProgram();
    CScriptProgram(const CScriptProgram&) = delete;
    CScriptProgram& operator=(const CScriptProgram&) = delete;

    // ---- The form's life (the view's StartRun and EndForm call these)
    // With create: builds the program, loads it into a new context and parses it (FALSE when
    // any step fails, a parse error having gone to the error handler first). Without: drops the
    // context, its named items and the blocks; TRUE.
    BOOL CompileScripts(BOOL create);
    // Publishes the collected declarations as named items (after the objects bound their
    // scripts), then empties them and builds the view's automation with the form's parts.
    BOOL BindDeclaredObjects();
    // Runs the program's global code; FALSE on a script error.
    BOOL StartScripts();
    // The form ends while its objects and named items still stand: the script's variables let
    // go of their values, so that the instances they held last run their Class_Terminate, in
    // one entry within the form's limits (an error or a stop there is reported as any entry's).
    // Nothing runs for a form whose scripts were not bound or that the engine stopped.
    void ReleaseScriptVariables();
    // Drops the context and the blocks; with create makes a new context (FALSE, after a
    // message, when it cannot be made).
    BOOL DestroyScriptContext(BOOL create);
    // The new context counts its entries with boxes in the windows its document keeps for the
    // form's origin, or keeps its own there.
    void ShareBoxWindows(CVbsContext* context);
    // Releases every bound interface and empties the named items and declarations.
    void ReleaseNamedItems();

    // ---- Generation, callable on its own (tools print the program)
    // Writes the whole program into text and records its blocks and declarations; FALSE when a
    // step fails.
    BOOL GenerateProgram(std::string& text);
    // The procedure name of an object's script: the caption (with "_" and the index when it is
    // not 0) made an identifier, after the object's name and the separator; the name alone when
    // nothing is left. Empty when the name is blank or not a script name: such an object has no
    // procedures and its scripts stay unbound.
    static CString MakeProcedureName(LPCTSTR objectName, LPCTSTR caption, int index, LPCTSTR separator);
    // The text a script compiles to: text when given, else the script's; empty when it holds
    // only blanks and comments.
    static CString GetScriptText(const CBasicRun& script, LPCTSTR text);
    // Heading, This line, return line and end line of a procedure (Sub for VT_VOID).
    static void GenerateEventProcedure(LPCTSTR objectName, VARTYPE returnType, LPCTSTR procedure,
                                       LPCTSTR arguments, CString& heading, CString& thisLine,
                                       CString& returnLine, CString& endLine);

    // ---- Errors
    // The block that holds the 1-based program line (else the last block; none without blocks),
    // with its location text and the line counted from 1 at the block's first line.
    const CodeBlock* FindCodeBlock(LONG line, CString& text, LONG& lineInBlock) const;
    // Locates an error and hands it to the error handler; an entry the engine stopped (a limit)
    // also aborts the form.
    void ReportScriptError(LPCTSTR message, LONG line, BOOL stopped = FALSE);

    // ---- What the program holds
    CVbsContext* GetContext() const { return m_context; }
    const std::string& GetProgramText() const { return m_programText; }
    const std::vector<CodeBlock>& GetCodeBlocks() const { return m_codeBlocks; }
    const std::vector<TDeclAuto>& GetDeclarations() const { return m_declarations; }
    // Declarations as CollectDeclarations made them (kept after binding empties them).
    const std::vector<TDeclAuto>& GetCollectedDeclarations() const { return m_collected; }
    // One line per block: "FIRST LAST CAPTIONID OFFSET OBJECT EVENT" ("-" for an empty name).
    std::string FormatBlocks() const;
    // One line per collected declaration: "NAME KIND LATE" (kind in hex when above 1).
    std::string FormatDeclarations() const;
    // The names bound, each with the one reference the program holds.
    const std::map<std::string, IDispatch*>& GetDeclarationMap() const { return m_declarationMap; }
    // The view's automation object (its parts as properties); never none.
    IDispatch* GetViewDispatch() const;
    BOOL AreScriptsBound() const { return m_scriptsBound; }
    IHyperRunView& GetView() const { return m_view; }
    // The windows of entries with boxes the form's new context counts in, given its own: those
    // kept for the form's origin, else its own, kept from now on (the view's document). None set:
    // each context counts in its own.
    std::function<IScriptBoxWindows*(IScriptBoxWindows* own)> m_formBoxWindows;

    // ---- What the owner adds
    // Fills the named items of the owner (the viewer's view adds its own) at every generation;
    // FALSE fails it.
    std::function<BOOL(std::vector<TBizObElem>&)> m_addNamedItems;
    // The data server's named variables below 0x8000 (name as the server gives it, its
    // automation), in id order; none until a server offers them.
    std::function<void(std::vector<std::pair<CString, IDispatch*>>&)> m_listVariables;
    // Hears every located script error (the run view leaves errors unshown).
    std::function<void(const CScriptErrorReport&)> m_onScriptError;
    // Name → id answered to the engine's id callback.
    std::map<std::string, int> m_scriptIds;
    // A script error opens a message box with its location.
    BOOL m_showScriptErrors = FALSE;
    // 0 running, 1 aborted (also by a script the engine stopped), 2 cancelled.
    int m_runState = 0;

    // The program whose context it is; none.
    static CScriptProgram* FromContext(CVbsContext* context);

private:
    void AddCodeBlock(UINT captionId, LONG lineOffset = 0, LPCTSTR objectName = "", LPCTSTR eventName = "",
                      UINT eventId = 0);
    void Write(const CString& text);
    void WriteBytes(const char* data, size_t size);
    BOOL AddDeclarations();
    BOOL AddPageScript();
    BOOL WriteObjectProcedures();
    BOOL WriteEventProcedure(CHyperBaseOb& object, CBasicRun& script, VARTYPE returnType, UINT eventId,
                             int index, LPCTSTR text);
    BOOL WriteNamedItemCode();
    BOOL CollectDeclarations();
    BOOL AddNamedItemTypeLibs();
    void WriteCompileFile() const;
    void BuildDispatchMap(BOOL withParts);

    static int ScriptErrorCallback(ScriptErrorInfo* info);
    static int NamedItemIdCallback(CVbsContext* context, LPCTSTR name);

    IHyperRunView& m_view;
    CRunSettingsRecord& m_settings;
    CVbsContext* m_context = nullptr;
    std::string m_programText;
    LONG m_blockStart = 0;
    LONG m_lineCount = 0;
    std::vector<CodeBlock> m_codeBlocks;
    BOOL m_scriptsBound = FALSE;
    std::map<std::string, IDispatch*> m_declarationMap;
    std::vector<TDeclAuto> m_declarations;
    std::vector<TDeclAuto> m_collected;
    std::vector<TBizObElem> m_namedItems;
    CRunViewAutomation* m_automation; // counted; the program holds one reference
};

#endif
