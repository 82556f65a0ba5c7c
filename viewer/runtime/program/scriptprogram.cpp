/*
 * Builds, loads and runs the VBScript program of one form view in a script context of its own.
 * CompileScripts recreates the context and has GenerateProgram write one text: the declarations,
 * the page code, one procedure per object event and the named items' code. While it writes,
 * AddCodeBlock records which program lines came from where. CompileScripts then loads and runs the
 * text, and BindDeclaredObjects hands the engine each collected name's IDispatch. LivePrograms
 * maps an engine context back to its program, so the static error and ID callbacks can report
 * errors by object, event and line through FindCodeBlock.
 */
#include "scriptprogram.h"

#include "hyperruntime.h"
#include "viewdispatch.h"

#include "binaryres.h"
#include "scriptnames.h"

#include "model/basicrun.h"
#include "model/frameob.h"
#include "model/object/groupinfo.h"
#include "model/object/hyperob.h"
#include "model/scripttext.h"
#include "model/services/server.h"
#include "model/viewob.h"

#include "resstring.h"

#include "base/textconv.h"
#include "base/trace.h"
#include "script/scriptengine.h"
#include "ui/winuser.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr char kCrLf[] = "\r\n";
constexpr char kDeclarationsFile[] = "DECLARE.BAS";
constexpr char kCompileFile[] = "COMPILE.BAS";
constexpr char kCallingViewName[] = "gpHyperCallingView";

// The programs with a context, to find the one an engine's callback is about (UI thread only).
std::vector<CScriptProgram*>& LivePrograms()
{
    // Programs join when DestroyScriptContext makes their context and leave when it destroys it.
    // FromContext searches the list linearly.
    static std::vector<CScriptProgram*> programs;
    return programs;
}

// Only line feeds are counted, so CR LF counts as one line, and a final line without a feed adds
// none.
LONG CountLineFeeds(const char* data, size_t size)
{
    return LONG(std::count(data, data + size, '\n'));
}

BOOL IsBlankName(const CString& name)
{
    return IsScriptTextEmpty(name);
}

// A name that may stand in the program: a heading, "Set This = <name>" or a named item.
BOOL IsUsableName(const CString& name)
{
    return !IsBlankName(name) && IsScriptName(name);
}

// Form objects (CHyperOb) give their object dispatch; the page, the frame and other bases give
// their own IDispatch.
LPDISPATCH ScriptDispatchOf(CHyperBaseOb& object)
{
    if (auto* formObject = dynamic_cast<CHyperOb*>(&object))
        return formObject->GetObjectDispatch(FALSE);
    return object.GetIDispatch(FALSE);
}

// A variable's automation interface, when the server's variables have one.
LPDISPATCH VariableDispatch(IVarGet* variable)
{
    // Null when the variable is not a CCmdTarget.
    auto* target = dynamic_cast<CCmdTarget*>(variable);
    return target != nullptr ? target->GetIDispatch(FALSE) : nullptr;
}

CString Keyword(int index)
{
    return GetVbTypeName(index);
}

enum : int {
    VBKEY_ARGSEP = 8,
    VBKEY_OPEN = 9,
    VBKEY_CLOSE = 10,
    VBKEY_DIM = 14,
    VBKEY_SUB = 15,
    VBKEY_FUNCTION = 16,
    VBKEY_END = 17,
};

} // namespace

// The automation object made here is released in the destructor, after the context and named items
// are gone.
CScriptProgram::CScriptProgram(IHyperRunView& view, CRunSettingsRecord& settings)
    : m_view(view), m_settings(settings), m_automation(new CRunViewAutomation)
{
}

CScriptProgram::~CScriptProgram()
{
    // With FALSE it only tears down: named items and the context are released and no new context
    // is made.
    DestroyScriptContext(FALSE);
    m_automation->Release();
}

CScriptProgram* CScriptProgram::FromContext(CVbsContext* context)
{
    if (context == nullptr)
        return nullptr;
    for (CScriptProgram* program : LivePrograms()) {
        if (program->m_context == context)
            return program;
    }
    return nullptr;
}

IDispatch* CScriptProgram::GetViewDispatch() const
{
    return m_automation;
}

// ---- Context

void CScriptProgram::ReleaseNamedItems()
{
    // The map holds one reference per name, taken in BindDeclaredObjects. Afterwards the
    // automation map is rebuilt without parts.
    for (auto& [name, dispatch] : m_declarationMap)
        dispatch->Release();
    m_declarationMap.clear();
    m_namedItems.clear();
    m_declarations.clear();
    BuildDispatchMap(FALSE);
}

void CScriptProgram::ReleaseScriptVariables()
{
    // A form stopped at its limits runs nothing more of its own.
    if (m_context == nullptr || !m_scriptsBound || m_runState == 1)
        return;
    // Nothing is released before BindDeclaredObjects has set m_scriptsBound.
    VbsReleaseVariables(m_context);
}

BOOL CScriptProgram::DestroyScriptContext(BOOL create)
{
    // On a teardown, ReleaseNamedItems also clears the named items and declarations and rebuilds
    // the automation map without parts.
    if (!create)
        ReleaseNamedItems();
    if (m_context != nullptr) {
        auto& live = LivePrograms();
        // The program leaves the live list before its context is destroyed, so FromContext can no
        // longer return it for that context.
        live.erase(std::remove(live.begin(), live.end(), this), live.end());
        VbsDestroyContext(m_context);
        m_context = nullptr;
    }
    // Line counts, code blocks, the bound flag and the run state start over on both a teardown and
    // a rebuild.
    m_blockStart = 0;
    m_lineCount = 0;
    m_codeBlocks.clear();
    m_scriptsBound = FALSE;
    m_runState = 0;
    // Only ReleaseNamedItems lets go of the interfaces.
    if (create) {
        // On a rebuild, the bindings' references are released here, since ReleaseNamedItems did
        // not run.
        for (auto& [name, dispatch] : m_declarationMap)
            dispatch->Release();
    }
    m_declarationMap.clear();
    if (!create)
        return TRUE;

    CVbsContext* context = nullptr;
    // Success needs both a status of 1 and a non-null context. Only then is the program registered
    // for the callbacks.
    if (VbsCreateContext(nullptr, m_view.GetSafeHwnd(), &context) == 1 && context != nullptr) {
        m_context = context;
        LivePrograms().push_back(this);
        // Every entry of the form (events, PumpData and formula scripts, the global code) runs
        // under the run settings' limit.
        VbsSetTimeLimit(context, m_settings.m_scriptTimeLimitMs);
        // The box limit takes its count and window from the run settings. ShareBoxWindows may then
        // swap in the form's shared windows.
        VbsSetBoxWallWindow(context, m_settings.m_boxWallEntries, m_settings.m_boxWallWindowMs);
        ShareBoxWindows(context);
        // A failure to install either callback falls through to the message below and returns
        // FALSE.
        if (VbsSetErrorCallback(context, &ScriptErrorCallback) == 1 &&
            VbsSetIdCallback(context, &NamedItemIdCallback) == 1)
            return TRUE;
    }
    Trace("program", "the script context cannot be made");
    MessageBoxA(m_view.GetSafeHwnd(), MakeResourceString(IDS_SCRIPT_NO_CONTEXT),
                MakeResourceString(IDS_SCRIPT_ERROR_CAPTION), MB_OK | MB_ICONEXCLAMATION);
    return FALSE;
}

void CScriptProgram::ShareBoxWindows(CVbsContext* context)
{
    // Each load of a form has a context of its own: counted in the windows the document's forms
    // of its origin left, a form that opens itself again (a reload, a link, a script's open)
    // meets the budget of one that does not.
    if (!m_formBoxWindows)
        return;
    // Attach adopts the returned pointer without AddRef, and CComPtr releases it when it leaves
    // scope.
    CComPtr<IScriptBoxWindows> own;
    own.Attach(VbsGetBoxWindows(context));
    if (!own)
        return;
    // The callback receives the context's own windows and returns the ones to use. A null result,
    // or the same object, leaves the context unchanged.
    IScriptBoxWindows* shared = m_formBoxWindows(own);
    if (shared != nullptr && shared != own.Get() && VbsSetBoxWindows(context, shared) != 1)
        Trace("program", "the form's windows of boxes cannot be shared");
}

BOOL CScriptProgram::CompileScripts(BOOL create)
{
    // With create FALSE this call only tears the context down.
    if (!DestroyScriptContext(create))
        return FALSE;
    if (!create)
        return TRUE;
    std::string text;
    if (!GenerateProgram(text))
        return FALSE;
    // COMPILE.BAS is written before loading, so a program the engine rejects is still on disk.
    if (m_settings.m_compile)
        WriteCompileFile();
    // The program loads from memory: nothing on disk can change it between writing and reading.
    if (VbsAddCodeFromText(m_context, text.c_str()) != 1)
        return FALSE;
    // Named items' type libraries are added after the code and before VbsRun. Any failure stops
    // the compile.
    if (!AddNamedItemTypeLibs())
        return FALSE;
    // VbsRun, like VbsAddTypeLib, signals success with 0, while VbsAddCodeFromText signals it with
    // 1.
    if (VbsRun(m_context) != 0)
        return FALSE;
    // The calling view is stored last, so NamedItemIdCallback answers 0 until the program has run.
    VbsSetUserData(m_context, kCallingViewName, &m_view);
    return TRUE;
}

void CScriptProgram::WriteCompileFile() const
{
    // An empty folder means no private folder could be made, so nothing is written.
    const std::string folder = m_settings.m_compileFolder.Str();
    if (folder.empty())
        return;
    const std::string path = folder + "/" + kCompileFile;
    // O_NOFOLLOW refuses a symbolic link at the file name, 0600 gives a new file to the user
    // alone, and O_TRUNC drops an earlier copy.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        Trace("program", "%s cannot be written", path.c_str());
        return;
    }
    size_t done = 0;
    // A write may take fewer bytes than asked, so the loop resumes at done. It stops on an error
    // or a zero write, which leaves a shorter file.
    while (done < m_programText.size()) {
        const ssize_t n = write(fd, m_programText.data() + done, m_programText.size() - done);
        if (n <= 0)
            break;
        done += size_t(n);
    }
    close(fd);
}

BOOL CScriptProgram::AddNamedItemTypeLibs()
{
    for (const TBizObElem& item : m_namedItems) {
        // Items without a type library need none.
        if (item.m_typeLib == GUID_NULL)
            continue;
        if (VbsAddTypeLib(m_context, item.m_typeLib, item.m_major, item.m_minor) != 0)
            return FALSE;
    }
    return TRUE;
}

BOOL CScriptProgram::StartScripts()
{
    // Needs the context from a successful CompileScripts(TRUE). Returns TRUE when VbsStart gives
    // 0.
    if (m_context == nullptr)
        return FALSE;
    CScriptWaitCursor busy;
    return VbsStart(m_context) == 0;
}

// ---- Generation

void CScriptProgram::WriteBytes(const char* data, size_t size)
{
    // m_lineCount must follow every byte written, since code blocks and error lines are counted
    // from it.
    m_programText.append(data, size);
    m_lineCount += CountLineFeeds(data, size);
}

void CScriptProgram::Write(const CString& text)
{
    WriteBytes(text.GetString(), size_t(text.GetLength()));
}

void CScriptProgram::AddCodeBlock(UINT captionId, LONG lineOffset, LPCTSTR objectName, LPCTSTR eventName,
                                  UINT eventId)
{
    CodeBlock block;
    // The block spans from m_blockStart, which the caller sets before writing, to the last line
    // written. For example, with m_blockStart 10 and two lines written, m_lineCount is 12 and the
    // block covers 10 to 11. If nothing was written, m_lastLine is m_firstLine - 1 and no line
    // falls in the block.
    block.m_firstLine = m_blockStart;
    block.m_lastLine = m_lineCount - 1;
    block.m_captionId = captionId;
    block.m_lineOffset = lineOffset;
    block.m_objectName = objectName;
    block.m_eventName = eventName;
    block.m_eventId = eventId;
    m_codeBlocks.push_back(std::move(block));
}

BOOL CScriptProgram::GenerateProgram(std::string& text)
{
    // Every generation starts from an empty text and empty bookkeeping, so line numbers begin at 0
    // again.
    m_programText.clear();
    m_blockStart = 0;
    m_lineCount = 0;
    m_codeBlocks.clear();
    m_declarations.clear();
    m_collected.clear();
    m_namedItems.clear();
    // When set, the named-items callback fills m_namedItems, and its failure ends the generation.
    if (m_addNamedItems && !m_addNamedItems(m_namedItems))
        return FALSE;
    if (!CollectDeclarations())
        return FALSE;
    AddCodeBlock(IDS_BLOCK_NAMED_OBJECTS);
    if (!AddDeclarations())
        return FALSE;
    // Covers the lines AddDeclarations wrote after it set m_blockStart.
    AddCodeBlock(IDS_BLOCK_DECLARATIONS);
    // The text's order is declarations, page code, event procedures, then the named items' event
    // code.
    if (!AddPageScript() || !WriteObjectProcedures() || !WriteNamedItemCode())
        return FALSE;
    text = m_programText;
    return TRUE;
}

BOOL CScriptProgram::AddDeclarations()
{
    m_blockStart = m_lineCount;
    // DECLARE.BAS in the script folder takes precedence. The built-in declarations resource is
    // used only when the file cannot be opened.
    const std::string path = std::string(m_settings.m_scriptFolder.Str()) + "/" + kDeclarationsFile;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        // Lines are written without their trailing blanks and with CR LF.
        std::string line;
        size_t total = 0;
        int c;
        // pending marks a last line without a line feed, which is flushed after the loop.
        bool pending = false;
        auto flush = [&] {
            // A CR before the LF is among the blanks trimmed. For example, "Dim a" followed by two
            // spaces and a CR is written as "Dim a" with CR LF.
            const size_t end = line.find_last_not_of(" \t\r\n\v\f");
            line.resize(end == std::string::npos ? 0 : end + 1);
            line += kCrLf;
            WriteBytes(line.data(), line.size());
            line.clear();
        };
        // Reading stops after kMaxDeclarationsFile bytes. A longer file is cut mid-line, and its
        // partial last line is still written.
        while ((c = std::fgetc(file)) != EOF && total < kMaxDeclarationsFile) {
            ++total;
            pending = true;
            if (c == '\n') {
                flush();
                pending = false;
            } else {
                line += char(c);
            }
        }
        if (pending)
            flush();
        if (total >= kMaxDeclarationsFile)
            Trace("program", "%s is cut at %zu bytes", path.c_str(), kMaxDeclarationsFile);
        std::fclose(file);
        return TRUE;
    }
    // Without a file, the resource's bytes go in unchanged. A missing resource adds nothing, and
    // generation continues.
    std::span<const BYTE> data;
    if (CBinaryRes::FindResource(HVW_IDU_VBSDECLS, data))
        WriteBytes(reinterpret_cast<const char*>(data.data()), data.size());
    return TRUE;
}

BOOL CScriptProgram::AddPageScript()
{
    // Set before any early return, so the next block starts here even when the page adds nothing.
    m_blockStart = m_lineCount;
    CHyperViewOb* page = m_view.GetPageObject();
    if (page == nullptr)
        return TRUE;
    const CString text = GetScriptText(page->m_declarations, nullptr);
    if (text.IsEmpty())
        return TRUE;
    Write(text);
    Write(kCrLf);
    AddCodeBlock(IDS_BLOCK_PAGE_CODE, 0, page->m_name, MakeResourceString(IDS_SCRIPT_DECLARATIONS),
                 IDS_SCRIPT_DECLARATIONS);
    return TRUE;
}

BOOL CScriptProgram::WriteObjectProcedures()
{
    // The order is page, frame, then the object list; null entries in the list are skipped.
    std::vector<CHyperBaseOb*> elements;
    if (CHyperViewOb* page = m_view.GetPageObject())
        elements.push_back(page);
    if (CHyperFrameOb* frame = m_view.GetFrameOb())
        elements.push_back(frame);
    CObArray& objects = m_view.GetObjectList();
    for (INT_PTR i = 0; i < objects.GetSize(); ++i) {
        if (auto* object = static_cast<CHyperOb*>(objects.GetAt(i)))
            elements.push_back(object);
    }
    for (CHyperBaseOb* element : elements) {
        CScriptList list;
        element->GetScriptList(list);
        for (const CScriptListEntry& entry : list) {
            // Index 0 and null text make each entry use its script's own text.
            if (!WriteEventProcedure(*element, *entry.script, entry.resultType, entry.captionId, 0, nullptr))
                return FALSE;
        }
    }
    return TRUE;
}

BOOL CScriptProgram::WriteEventProcedure(CHyperBaseOb& object, CBasicRun& script, VARTYPE returnType,
                                         UINT eventId, int index, LPCTSTR text)
{
    // The page's general code is no procedure.
    if (returnType == VT_EMPTY)
        return TRUE;
    // Set before any text is written, so the block covers only this procedure.
    m_blockStart = m_lineCount;
    const CString name = object.m_name;
    // An unusable name drops the object's scripts. A trace is written only when the name is not
    // blank and there is code.
    if (!IsUsableName(name)) {
        if (!IsBlankName(name) && !IsScriptTextEmpty(GetScriptText(script, text)))
            Trace("program", "the scripts of \"%s\" are left out: it is not a script name", name.GetString());
        return TRUE;
    }
    const CString body = GetScriptText(script, text);
    if (body.IsEmpty())
        return TRUE;
    const CString event = script.GetCaption(eventId);
    // The name joins the object name, the separator keyword and the event caption, as in Button1,
    // separator, Click.
    const CString procedure = MakeProcedureName(name, event, index, Keyword(VBKEY_SEPARATOR));
    const CString arguments = script.GetDeclaration(eventId);
    // Such an event is skipped with a trace, and generation still succeeds.
    if (!IsScriptParameterList(arguments)) {
        Trace("program", "%s is left out: its declaration is not an argument list", procedure.GetString());
        return TRUE;
    }
    CString heading, thisLine, returnLine, endLine;
    GenerateEventProcedure(name, returnType, procedure, arguments, heading, thisLine, returnLine, endLine);
    // The heading and the This line each end with CR LF. With one line each, the prelude holds 2
    // line feeds, which becomes the block's offset.
    const CString prelude = heading + kCrLf + thisLine + kCrLf;
    Write(prelude);
    Write(body);
    // The layout is prelude, body, CR LF, the return line, the End line for functions, and a blank
    // line separating procedures.
    CString closing = CString(kCrLf) + returnLine + kCrLf;
    if (!endLine.IsEmpty())
        closing += endLine + kCrLf;
    closing += kCrLf;
    Write(closing);
    // The author's first line is line 1 of the event, whatever the runtime wrote before it.
    AddCodeBlock(IDS_BLOCK_PROCEDURE, CountLineFeeds(prelude.GetString(), size_t(prelude.GetLength())), name,
                 event, eventId);
    return TRUE;
}

void CScriptProgram::GenerateEventProcedure(LPCTSTR objectName, VARTYPE returnType, LPCTSTR procedure,
                                            LPCTSTR arguments, CString& heading, CString& thisLine,
                                            CString& returnLine, CString& endLine)
{
    // VT_VOID makes a Sub; any other type makes a Function, whose return line assigns Retn to the
    // procedure name.
    const BOOL isSub = returnType == VT_VOID;
    // Empty arguments become the open and close keywords, so the heading always has a parameter
    // list.
    const CString list(arguments != nullptr && arguments[0] != '\0'
                           ? CString(arguments)
                           : Keyword(VBKEY_OPEN) + Keyword(VBKEY_CLOSE));
    heading = Keyword(isSub ? VBKEY_SUB : VBKEY_FUNCTION) + procedure + list;
    // Each procedure declares This and sets it to the object's named item.
    thisLine = Keyword(VBKEY_DIM) + "This : Set This = " + objectName;
    if (isSub) {
        // A Sub's return line is its End, and endLine stays empty.
        returnLine = Keyword(VBKEY_END) + Keyword(VBKEY_SUB);
        endLine.Empty();
    } else {
        returnLine = CString(procedure) + " = Retn";
        endLine = Keyword(VBKEY_END) + Keyword(VBKEY_FUNCTION);
    }
}

BOOL CScriptProgram::WriteNamedItemCode()
{
    for (const TBizObElem& item : m_namedItems) {
        const HHOBJECTCODEINFO* code = item.m_eventCode;
        // Items without event code, or whose two totals sum to 0, add no procedures.
        if (code == nullptr || code->bodyTotal + code->textTotal == 0)
            continue;
        for (const HHEVENTCODEINFO& entry : code->procedures) {
            m_blockStart = m_lineCount;
            // Header, body and end are written as given. The header's line feeds form the offset,
            // so errors are counted from the body.
            Write(entry.header + entry.body + entry.end);
            const LONG headerLines =
                CountLineFeeds(entry.header.GetString(), size_t(entry.header.GetLength()));
            AddCodeBlock(IDS_BLOCK_PROCEDURE, headerLines, item.m_name, entry.eventName, 0);
        }
    }
    return TRUE;
}

CString CScriptProgram::GetScriptText(const CBasicRun& script, LPCTSTR text)
{
    CString result;
    // An explicit text wins over the script's own. Text that IsScriptTextEmpty deems empty becomes
    // an empty string.
    if (text != nullptr)
        result = text;
    else if (!script.IsEmpty())
        result = script.m_text;
    if (IsScriptTextEmpty(result))
        result.Empty();
    return result;
}

CString CScriptProgram::MakeProcedureName(LPCTSTR objectName, LPCTSTR caption, int index, LPCTSTR separator)
{
    // For example, object Button1, caption Click and index 2 give Button1, the separator and
    // Click_2. Index 0 adds no suffix.
    const CString name(objectName != nullptr ? objectName : "");
    // An unusable object name gives an empty name.
    if (!IsUsableName(name))
        return CString();
    CString rest(caption != nullptr ? caption : "");
    if (index != 0)
        rest.AppendFormat("_%d", index);
    IsScriptIdentifier(rest);
    // With no caption and index 0, the result is the object name alone.
    if (rest.IsEmpty())
        return name;
    return name + CString(separator != nullptr ? separator : "") + rest;
}

// ---- Declarations and binding

BOOL CScriptProgram::CollectDeclarations()
{
    // Each declaration holds a name, an interface (or null, to be looked up at binding), a late
    // flag, the owning object and a kind.
    auto add = [this](const CString& name, IDispatch* dispatch, BOOL late, CHyperBaseOb* object, DWORD kind) {
        TDeclAuto entry;
        entry.m_name = name;
        entry.m_interface = dispatch;
        entry.m_late = late;
        entry.m_object = object;
        entry.m_kind = kind;
        m_declarations.push_back(std::move(entry));
    };
    CHyperFrameOb* frame = m_view.GetFrameOb();
    CHyperViewOb* page = m_view.GetPageObject();
    CObArray& objects = m_view.GetObjectList();

    // Server variables are declared only when m_scriptSwitchA is clear and both a server and a
    // lister exist. Each name is run through IsScriptIdentifier, and unusable names are skipped.
    if (!m_settings.m_scriptSwitchA && m_view.GetServer() != nullptr && m_listVariables) {
        std::vector<std::pair<CString, IDispatch*>> variables;
        m_listVariables(variables);
        for (auto& [name, dispatch] : variables) {
            CString identifier = name;
            IsScriptIdentifier(identifier);
            if (IsUsableName(identifier))
                add(identifier, dispatch, TRUE, nullptr, DECL_SERVER_VARIABLE);
        }
    }
    if (frame != nullptr) {
        // Frame locals get no interface here; BindDeclaredObjects finds their variables by name.
        for (INT_PTR i = 0; i < frame->m_localLists.GetSize(); ++i) {
            const CLocalOb* local = frame->m_localLists.GetEntry(i);
            if (local != nullptr && IsUsableName(local->m_name))
                add(local->m_name, nullptr, TRUE, nullptr, DECL_SERVER_VARIABLE);
        }
    }
    // The view itself, under a resource name, with its automation object.
    add(MakeResourceString(IDS_SCRIPT_VIEW_NAME), m_automation, TRUE, nullptr, DECL_FORM_ELEMENT);
    for (INT_PTR i = 0; i < objects.GetSize(); ++i) {
        auto* object = static_cast<CHyperOb*>(objects.GetAt(i));
        if (object == nullptr || !IsUsableName(object->m_name))
            continue;
        // Objects that use a control dispatch are late: their interface is fetched at binding
        // through ScriptDispatchOf. Other objects are bound to their object dispatch now.
        if (object->UsesControlDispatch())
            add(object->m_name, nullptr, TRUE, object, DECL_FORM_ELEMENT);
        else
            add(object->m_name, object->GetObjectDispatch(FALSE), FALSE, object, DECL_FORM_ELEMENT);
    }
    if (page != nullptr && IsUsableName(page->m_name))
        add(page->m_name, page->GetIDispatch(FALSE), TRUE, page, DECL_FORM_ELEMENT);
    if (frame != nullptr && IsUsableName(frame->m_name))
        add(frame->m_name, frame->GetIDispatch(FALSE), TRUE, frame, DECL_FORM_ELEMENT);
    // Each grouped object with a usable name declares its group's code. A group is thus declared
    // once per member, and the later binding replaces the earlier.
    CObArray grouped;
    m_view.GetGroupedObjects(grouped);
    for (INT_PTR i = 0; i < grouped.GetSize(); ++i) {
        auto* object = static_cast<CHyperOb*>(grouped.GetAt(i));
        if (!IsUsableName(object->m_name))
            continue;
        CGroupInfo* group = object->GetGroupInfo();
        if (group != nullptr && IsUsableName(group->m_code))
            add(group->m_code, group->GetIDispatch(FALSE), TRUE, nullptr, DECL_FORM_ELEMENT);
    }
    // A named item takes its object's IDispatch when it has an object, otherwise its given
    // interface. It also carries its global members and whether it has event code.
    for (const TBizObElem& item : m_namedItems) {
        IDispatch* dispatch =
            item.m_object != nullptr ? item.m_object->GetIDispatch(FALSE) : item.m_interface;
        if (dispatch == nullptr || !IsUsableName(item.m_name))
            continue;
        TDeclAuto entry;
        entry.m_name = item.m_name;
        entry.m_interface = dispatch;
        entry.m_late = TRUE;
        entry.m_kind = DECL_NAMED_ITEM;
        entry.m_globalMembers = item.m_globalMembers;
        entry.m_source = item.m_eventCode != nullptr;
        m_declarations.push_back(std::move(entry));
    }
    // m_collected keeps the list for FormatDeclarations, since binding clears m_declarations.
    m_collected = m_declarations;
    return TRUE;
}

BOOL CScriptProgram::BindDeclaredObjects()
{
    CHyperFrameOb* frame = m_view.GetFrameOb();
    IHyperServer* server = m_view.GetServer();
    for (TDeclAuto& entry : m_declarations) {
        IDispatch* dispatch = entry.m_interface;
        // Late form elements get their dispatch now. The kind's low 16 bits hold the category that
        // is compared.
        if (entry.m_late && (entry.m_kind & 0xFFFF) == DECL_FORM_ELEMENT && entry.m_object != nullptr) {
            dispatch = ScriptDispatchOf(*entry.m_object);
            entry.m_interface = dispatch;
        }
        // Entries still without an interface, such as frame locals, are matched by name in the
        // frame's local list, ignoring case.
        if (dispatch == nullptr && frame != nullptr && server != nullptr) {
            for (INT_PTR i = 0; i < frame->m_localLists.GetSize(); ++i) {
                const CLocalOb* local = frame->m_localLists.GetEntry(i);
                if (local == nullptr || local->m_name.CompareNoCase(entry.m_name) != 0)
                    continue;
                // The variable's ID is the list's base plus the local's ID. An unbound list leaves
                // the entry without an interface.
                if (frame->m_localLists.IsBound())
                    dispatch = VariableDispatch(
                        server->FindVariable(UINT(frame->m_localLists.GetBase()) + UINT(local->m_id), 0));
                break;
            }
        }
        // Without an interface or a context, the name is skipped and no reference is taken.
        if (dispatch == nullptr || m_context == nullptr)
            continue;
        // The map owns this reference, and ReleaseNamedItems or a rebuild gives it back.
        dispatch->AddRef();
        const std::string key = entry.m_name.Str();
        // A repeated name (a group named by each of its members) replaces the earlier binding.
        auto found = m_declarationMap.find(key);
        if (found != m_declarationMap.end()) {
            found->second->Release();
            found->second = dispatch;
        } else {
            m_declarationMap.emplace(key, dispatch);
        }
        // The engine is told of every binding, repeats included.
        VbsAddNamedItem(m_context, entry.m_name, dispatch, entry.m_globalMembers, entry.m_source);
    }
    // The list is emptied so binding happens once per compile, and the automation map is rebuilt
    // with parts.
    m_declarations.clear();
    BuildDispatchMap(TRUE);
    m_scriptsBound = TRUE;
    return TRUE;
}

void CScriptProgram::BuildDispatchMap(BOOL withParts)
{
    m_automation->Build(m_view, withParts);
}

// ---- Errors

const CodeBlock* CScriptProgram::FindCodeBlock(LONG line, CString& text, LONG& lineInBlock) const
{
    text = MakeResourceString(IDS_SCRIPT_NO_LOCATION);
    lineInBlock = 0;
    if (m_codeBlocks.empty() || line <= 0)
        return nullptr;
    // A line inside no block is attributed to the last block.
    const CodeBlock* found = &m_codeBlocks.back();
    for (const CodeBlock& block : m_codeBlocks) {
        // Engine lines start at 1 and block lines at 0, hence line - 1.
        if (line - 1 >= block.m_firstLine && line - 1 <= block.m_lastLine) {
            found = &block;
            break;
        }
    }
    // Counted from 1 at the author's first line: the lines the runtime wrote before it (a
    // procedure's heading and its This) are no lines of the author's, and an error placed on
    // them is on the first.
    lineInBlock = std::max<LONG>(line - found->m_firstLine - found->m_lineOffset, 1);
    CString formatted;
    if (found->m_captionId == IDS_BLOCK_PROCEDURE)
        formatted = FormatResourceString(IDS_BLOCK_PROCEDURE, found->m_objectName, found->m_eventName,
                                         long(lineInBlock));
    else
        formatted = FormatResourceString(IDS_BLOCK_LOCATION, MakeResourceString(found->m_captionId),
                                         long(lineInBlock));
    const std::string& bytes = formatted.Str();
    // The text is cut to the length Utf8CutLength allows for kMaxLocationText.
    text = CString(bytes.substr(0, Utf8CutLength(bytes, kMaxLocationText)));
    return found;
}

void CScriptProgram::ReportScriptError(LPCTSTR message, LONG line, BOOL stopped)
{
    CScriptErrorReport report;
    report.m_programLine = line;
    report.m_stopped = stopped;
    // A stop sets the run state to 1, after which ReleaseScriptVariables does nothing.
    if (stopped)
        m_runState = 1;
    report.m_message = message != nullptr ? message : "";
    const CodeBlock* block = FindCodeBlock(line, report.m_text, report.m_lineInBlock);
    // Without a block, the report keeps empty object and event fields.
    if (block != nullptr) {
        report.m_objectName = block->m_objectName;
        report.m_eventName = block->m_eventName;
        report.m_eventId = block->m_eventId;
    }
    // The engine's message follows the location on a new line.
    if (!report.m_message.IsEmpty())
        report.m_text += "\n" + report.m_message;
    Trace("program", "script error: %s", report.m_text.GetString());
    // The message box and the error callback are separate, and both may run.
    if (m_showScriptErrors)
        MessageBoxA(m_view.GetSafeHwnd(), report.m_text, MakeResourceString(IDS_SCRIPT_ERROR_CAPTION),
                    MB_OK | MB_ICONEXCLAMATION);
    if (m_onScriptError)
        m_onScriptError(report);
}

int CScriptProgram::ScriptErrorCallback(ScriptErrorInfo* info)
{
    // Errors from a context without a live program are dropped. 0 is returned either way.
    CScriptProgram* program = info != nullptr ? FromContext(info->context) : nullptr;
    if (program != nullptr)
        program->ReportScriptError(info->message, info->line, info->code == SCRIPT_E_STOPPED);
    return 0;
}

int CScriptProgram::NamedItemIdCallback(CVbsContext* context, LPCTSTR name)
{
    void* data = nullptr;
    // The answer is 0 until CompileScripts has stored the calling view after VbsRun, and for a
    // context without a program.
    if (context == nullptr || name == nullptr || VbsGetUserData(context, kCallingViewName, &data) != 1 ||
        data == nullptr)
        return 0;
    CScriptProgram* program = FromContext(context);
    if (program == nullptr)
        return 0;
    // Unknown names get 0.
    auto found = program->m_scriptIds.find(name);
    return found == program->m_scriptIds.end() ? 0 : found->second;
}

// ---- Printing

std::string CScriptProgram::FormatBlocks() const
{
    // Empty names print as a dash, so each line keeps six fields.
    auto orDash = [](const CString& text) {
        return text.IsEmpty() ? std::string("-") : std::string(text.Str());
    };
    std::string out;
    for (const CodeBlock& block : m_codeBlocks) {
        char numbers[64];
        // Each line gives first line, last line, caption ID, offset, object and event.
        std::snprintf(numbers, sizeof numbers, "%ld %ld %u %ld ", long(block.m_firstLine),
                      long(block.m_lastLine), block.m_captionId, long(block.m_lineOffset));
        out += numbers + orDash(block.m_objectName) + " " + orDash(block.m_eventName) + "\n";
    }
    return out;
}

std::string CScriptProgram::FormatDeclarations() const
{
    std::string out;
    for (const TDeclAuto& entry : m_collected) {
        char tail[32];
        // A form element's kind prints as 1 and other kinds print in hex, each followed by the
        // late flag.
        if (entry.m_kind == DECL_FORM_ELEMENT)
            std::snprintf(tail, sizeof tail, " 1 %d\n", entry.m_late ? 1 : 0);
        else
            std::snprintf(tail, sizeof tail, " 0x%X %d\n", unsigned(entry.m_kind), entry.m_late ? 1 : 0);
        out += std::string(entry.m_name.Str()) + tail;
    }
    return out;
}
