// CHyperServer: the registry of variables, their names, temporary ids and commands.
#include "server/hyperserver.h"

#include "model/frameob.h"
#include "model/locallists.h"
#include "model/services/runview.h"
#include "model/viewob.h"

#include "base/trace.h"
#include "resstring.h"

#include <cctype>

IMPLEMENT_DYNCREATE(CHyperServer, CCmdTarget)

CHyperServer::CHyperServer()
{
    // Command ids use the variable id range; RegisterCommand ignores any id outside it.
    RegisterCommand(ID_SERVER_PRINT, PrintCommand);
    RegisterCommand(ID_SERVER_REPLAY, ReplayCommand);
    EnableAutomation();
}

CHyperServer::~CHyperServer()
{
    // Each stored variable is released through Release, which handles the two kinds of variable.
    for (auto& [id, variable] : m_variables)
        Release(variable);
    m_variables.clear();
}

void CHyperServer::Release(IVarGet* variable)
{
    // A script may still hold the variable's IDispatch: the last reference deletes it, and
    // until then it asks no server.
    if (auto* own = dynamic_cast<CVarGet*>(variable)) {
        own->Unregister();
        own->InternalRelease();
    } else {
        // Variables that are not CVarGet are owned outright and deleted here.
        delete variable;
    }
}

// ---- Registration

void CHyperServer::SetVariableName(UINT id, LPCTSTR name)
{
    if (!IsVariableId(id))
        return;
    // A null or empty name removes the id's name instead of storing an empty one.
    if (name == nullptr || *name == '\0')
        m_names.erase(WORD(id));
    else
        m_names[WORD(id)] = name;
}

void CHyperServer::RegisterCommand(UINT id, HYPERSERVERCOMMAND command)
{
    if (!IsVariableId(id))
        return;
    if (command == nullptr)
        m_commands.erase(WORD(id));
    else
        m_commands[WORD(id)] = command;
}

IVarGet* CHyperServer::GetVariable(UINT id) const
{
    if (!IsVariableId(id))
        return nullptr;
    auto it = m_variables.find(WORD(id));
    return it == m_variables.end() ? nullptr : it->second;
}

IVarGet* CHyperServer::FindVariable(UINT id, UINT base)
{
    // A relative id keeps only its low byte, which is added to the base: a low byte of 5 with base
    // 300 gives id 305.
    if (IsRelativeVariableId(id))
        id = (id & 0xFF) + base;
    return GetVariable(id);
}

CVarGet* CHyperServer::CreateVariable(int type)
{
    switch (type) {
    case VARTYPE_BOOL:
        return new CVarBool;
    case VARTYPE_DOUBLE:
        return new CVarDouble;
    case VARTYPE_DWORD:
        return new CVarDword;
    case VARTYPE_LONG:
        return new CVarLong;
    case VARTYPE_STRING:
        return new CVarString;
    default:
        return nullptr;
    }
}

IVarGet* CHyperServer::CreateVariable(IHyperRunView*, const CLocalOb& entry, BOOL& init)
{
    // init is always set to TRUE; an entry type without a class gives null.
    init = TRUE;
    return CreateVariable(int(entry.m_type));
}

void CHyperServer::AddVariable(IVarGet* variable, UINT id, DWORD storeMask, LONG value1, LONG value2,
                               HYPERSERVERCALLBACK access)
{
    // value2 fills the high 32 bits and value1 the low: value1 -1 with value2 0 gives
    // 0x00000000FFFFFFFF.
    const LONGLONG validity = LONGLONG(ULONGLONG(DWORD(value2)) << 32 | DWORD(value1));
    AddVariable(variable, id, storeMask, validity, access);
}

void CHyperServer::AddVariable(IVarGet* variable, UINT id, DWORD group, LONGLONG validity,
                               HYPERSERVERCALLBACK permission)
{
    if (variable == nullptr)
        return;
    if (!IsVariableId(id)) {
        // The server owns what it is given, also when it cannot keep it.
        Trace("server", "variable id %u refused: ids lie from 1 to 0xFFFF", id);
        Release(variable);
        return;
    }
    // An object already stored under another id is unlinked from there, so one object never sits
    // under two ids and is never released twice by the destructor.
    for (auto it = m_variables.begin(); it != m_variables.end(); ++it) {
        if (it->second == variable && it->first != WORD(id)) {
            m_variables.erase(it);
            break;
        }
    }
    IVarGet*& slot = m_variables[WORD(id)];
    // A different object already at this id is released; adding the same object again at its own
    // id keeps it.
    if (slot != nullptr && slot != variable)
        Release(slot);
    slot = variable;
    if (auto* own = dynamic_cast<CVarGet*>(variable))
        own->Register(this, id, group, validity, permission);
}

void CHyperServer::RemoveVariable(UINT id)
{
    if (!IsVariableId(id))
        return;
    auto it = m_variables.find(WORD(id));
    if (it == m_variables.end())
        return;
    IVarGet* variable = it->second;
    // Only a variable with store mask 0 loses its name; names of variables in a group stay
    // registered.
    if (variable->GetStoreMask() == 0)
        m_names.erase(WORD(id));
    m_variables.erase(it);
    Release(variable);
}

// ---- Lock, callbacks and commands

void CHyperServer::Lock()
{
    // Without a critical section, locking and unlocking do nothing.
    if (m_lock != nullptr)
        EnterCriticalSection(m_lock);
}

void CHyperServer::Unlock()
{
    if (m_lock != nullptr)
        LeaveCriticalSection(m_lock);
}

int CHyperServer::ExecuteCallback(HYPERSERVERCALLBACK callback)
{
    Lock();
    int result = 0;
    // The lock is released before any exception goes on, so a throwing callback never leaves the
    // server locked; a null callback returns 0.
    try {
        if (callback != nullptr)
            result = callback(this);
    } catch (...) {
        Unlock();
        throw;
    }
    Unlock();
    return result;
}

int CHyperServer::ExecuteCommand(UINT id, CHyperBaseOb* object)
{
    if (!IsVariableId(id))
        return 0;
    auto it = m_commands.find(WORD(id));
    if (it == m_commands.end())
        return 0;
    // An unknown or out-of-range id returns 0, the same as a command that returns 0.
    return it->second(this, object);
}

// ---- Names

namespace {

// The local entry of an index in the view's list; none when the list has none.
const CLocalOb* FindLocalEntry(IHyperRunView* view, UINT index)
{
    CHyperFrameOb* frame = view ? view->GetFrameOb() : nullptr;
    if (frame == nullptr)
        return nullptr;
    const CLocalFmt& list = frame->m_localLists;
    // The first entry whose id is non-negative and equal to the index wins; entries with negative
    // ids never match.
    for (INT_PTR i = 0; i < list.GetSize(); ++i) {
        const CLocalOb* entry = list.GetEntry(i);
        if (entry->m_id >= 0 && UINT(entry->m_id) == index)
            return entry;
    }
    return nullptr;
}

} // namespace

IVarGet* CHyperServer::VariableFor(IHyperRunView* view, int index, int type)
{
    CHyperViewOb* page = view ? view->GetPageObject() : nullptr;
    // The index must fit in the low byte, where relative ids carry it.
    if (page == nullptr || index < 0 || index > 0xFF)
        return nullptr;
    IVarGet* variable = FindVariable(UINT(index) | kRelativeIdMask, page->GetVariableBase());
    // A negative type skips the check; otherwise the view's local entry must exist and have that
    // type, or the result is null.
    if (variable == nullptr || type < 0)
        return variable;
    const CLocalOb* entry = FindLocalEntry(view, UINT(index));
    return entry != nullptr && entry->m_type == type ? variable : nullptr;
}

BOOL CHyperServer::GetVariableName(CString& text, UINT id, IHyperRunView* view)
{
    // Below the temporary range, a registered name comes first, then the resource string with the
    // same id.
    if (id < kTempIdsLow) {
        auto it = m_names.find(WORD(id));
        if (it != m_names.end()) {
            text = it->second;
            return TRUE;
        }
        return LoadResourceString(id, text);
    }
    CHyperViewOb* page = view ? view->GetPageObject() : nullptr;
    if (page == nullptr)
        return FALSE;
    UINT index = 0;
    if (IsRelativeVariableId(id)) {
        index = id & 0xFF;
    } else {
        // For an absolute id, the index is the distance from the page's base: base 0x1000 and id
        // 0x1005 give index 5, and an id below the base has no name.
        const UINT base = page->GetVariableBase();
        if (id < base)
            return FALSE;
        index = id - base;
    }
    const CLocalOb* entry = FindLocalEntry(view, index);
    if (entry == nullptr)
        return FALSE;
    text = entry->m_name;
    return TRUE;
}

void CHyperServer::GetVariableDisplayName(CString& text, UINT id, IHyperRunView* view)
{
    // Failing to find a name leaves the text empty rather than unchanged.
    if (!GetVariableName(text, id, view))
        text.Empty();
}

BOOL CHyperServer::GetCommandName(UINT id, CString& name)
{
    if (!IsVariableId(id))
        return FALSE;
    // Command names are read from the same table as variable names.
    auto it = m_names.find(WORD(id));
    if (it == m_names.end())
        return FALSE;
    name = it->second;
    return TRUE;
}

CString CHyperServer::MakeScriptIdentifier(LPCTSTR name)
{
    std::string text = name ? name : "";
    const CString quotes = MakeResourceString(IDS_SCRIPT_DELIMITERS);
    // The delimiter string must have at least two characters: the first is stripped once from the
    // front, the second once from the back.
    if (quotes.GetLength() >= 2) {
        if (!text.empty() && text.front() == quotes[0])
            text.erase(0, 1);
        if (!text.empty() && text.back() == quotes[1])
            text.pop_back();
    }
    std::string identifier;
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        // ASCII letters, digits and '_' are kept; each run of spaces, '<' and '>' becomes one '_';
        // all other characters are dropped, so "a-b" gives "ab".
        if (u < 0x80 && (std::isalnum(u) || c == '_')) {
            identifier += c;
        } else if (c == ' ' || c == '<' || c == '>') {
            if (identifier.empty() || identifier.back() != '_')
                identifier += '_';
        }
    }
    // One leading '_' is removed and a trailing one stays: "Tank  <1>" becomes "Tank_1_" and " a"
    // becomes "a".
    if (!identifier.empty() && identifier.front() == '_')
        identifier.erase(0, 1);
    return CString(identifier.c_str());
}
