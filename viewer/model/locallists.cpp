/*
 * Holds local-variable entries and choice entries with their records, and ties a local list to
 * variables of a data server while a form runs. Bind checks the entry ids, reserves a block of
 * temporary ids, gives the frame object the block's base, and creates and registers one variable
 * per entry at base + id with the entry's value. CaptureChangedValues reads the changed values of
 * kept entries back while the list is bound. Unbind frees the block and removes the variables. A
 * non-null m_server is the bound state that all three methods test.
 */
#include "model/locallists.h"

#include "model/frameob.h"
#include "model/services/runview.h"
#include "model/services/server.h"
#include "model/tempids.h"

#include "base/trace.h"

#include <vector>

IMPLEMENT_DYNCREATE(CLocalOb, CObject)

CLocalOb::CLocalOb() = default;
CLocalOb::~CLocalOb() = default;

void CLocalOb::Serialize(CArchive& ar)
{
    // Both directions use the same field order, so a stored record reads back field for field.
    if (ar.IsStoring())
        ar << m_id << m_type << m_name << m_value << m_keep;
    else
        ar >> m_id >> m_type >> m_name >> m_value >> m_keep;
}

void CLocalOb::CopyFrom(const CLocalOb& other)
{
    m_id = other.m_id;
    m_type = other.m_type;
    m_name = other.m_name;
    m_value = other.m_value;
    m_keep = other.m_keep;
}

BOOL CLocalOb::IsEqual(const CLocalOb& other) const
{
    return m_id == other.m_id && m_type == other.m_type && m_name == other.m_name &&
           m_value == other.m_value && m_keep == other.m_keep;
}

IMPLEMENT_DYNCREATE(CLocalFmt, CHyperListFmt)

CLocalFmt::CLocalFmt() = default;
CLocalFmt::~CLocalFmt() = default;

namespace {

// A local variable can always be set from the user interface.
int AlwaysAllowed(IHyperServer*)
{
    return TRUE;
}

} // namespace

BOOL CLocalFmt::HasValidIds() const
{
    // Each entry needs its own id inside the block, or its variable would land on another
    // entry's or outside the block among the form's other variables.
    std::vector<bool> used(size_t(GetSize()), false);
    for (INT_PTR i = 0; i < GetSize(); ++i) {
        const LONG id = GetEntry(i)->m_id;
        // Ids 2, 0, 1 pass. Ids 0, 0, 1 fail at the second entry, and id 3 in a list of three
        // fails. An empty list passes.
        if (id < 0 || id >= GetSize() || used[size_t(id)]) {
            Trace("model", "local list: entry %d has the id %d, outside 0 to %d or listed twice", int(i),
                  int(id), int(GetSize() - 1));
            return FALSE;
        }
        used[size_t(id)] = true;
    }
    return TRUE;
}

BOOL CLocalFmt::Bind(IHyperRunView* view, BOOL reset)
{
    // Only the state is cleared here and nothing is released, so the check below no longer treats
    // the list as bound.
    if (reset) {
        m_view = nullptr;
        m_server = nullptr;
    }
    IHyperServer* server = view ? view->GetServer() : nullptr;
    // An already-bound list returns TRUE without reserving a second block.
    if (GetSize() == 0 || server == nullptr || m_server != nullptr)
        return TRUE;
    if (!HasValidIds())
        return FALSE;
    // A base of 0 means no block of that size was free.
    const WORD base = AllocateTempIds(server->GetTempIDArray(), this, int(GetSize()));
    if (base == 0) {
        Trace("model", "local list: no block of %d temporary ids is free", int(GetSize()));
        return FALSE;
    }
    m_view = view;
    m_server = server;
    m_base = base;
    // The frame receives the base before any variable exists. CaptureChangedValues later looks
    // variables up through this base.
    if (CHyperFrameOb* frame = view->GetFrameOb())
        frame->SetVariableBase(base);
    for (INT_PTR i = 0; i < GetSize(); ++i) {
        const CLocalOb& entry = *GetEntry(i);
        BOOL init = TRUE;
        IVarGet* variable = server->CreateVariable(view, entry, init);
        if (variable == nullptr)
            return FALSE;
        // The id is base + entry id. For example, base 500 with entry id 2 gives 502. A failed
        // CreateVariable above leaves the earlier entries registered.
        server->AddVariable(variable, UINT(base) + UINT(entry.m_id), kLocalStoreMask, -1, -1, AlwaysAllowed);
        // The value is set after registration, so the variable starts with the entry's stored
        // value.
        variable->SetText(entry.m_value);
    }
    return TRUE;
}

BOOL CLocalFmt::Unbind()
{
    if (m_server == nullptr)
        return TRUE;
    // Frees the block first, then removes each variable at the same base + id used by Bind.
    FreeTempIds(m_server->GetTempIDArray(), this);
    for (INT_PTR i = 0; i < GetSize(); ++i)
        m_server->RemoveVariable(UINT(m_base) + UINT(GetEntry(i)->m_id));
    m_view = nullptr;
    m_server = nullptr;
    return TRUE;
}

BOOL CLocalFmt::CaptureChangedValues()
{
    if (m_server == nullptr)
        return FALSE;
    BOOL captured = FALSE;
    for (INT_PTR i = 0; i < GetSize(); ++i) {
        CLocalOb& entry = *GetEntry(i);
        // The lookup uses the frame's current base rather than m_base.
        const CHyperFrameOb* frame = m_view->GetFrameOb();
        if (!entry.m_keep || frame == nullptr)
            continue;
        IVarGet* variable = m_server->FindVariable(frame->GetVariableBase() + UINT(entry.m_id), 0);
        // A change age of 0 marks a variable changed in the current update. Any other age is
        // skipped.
        if (variable == nullptr || variable->GetChangeAge() != 0)
            continue;
        variable->GetText(entry.m_value, "");
        m_view->PrepareObjectDC(nullptr, 1);
        captured = TRUE;
    }
    return captured;
}

IMPLEMENT_DYNCREATE(CChoiceOb, CObject)

CChoiceOb::CChoiceOb() = default;
CChoiceOb::~CChoiceOb() = default;

void CChoiceOb::Serialize(CArchive& ar)
{
    if (ar.IsStoring())
        ar << m_text << m_value;
    else
        ar >> m_text >> m_value;
}

void CChoiceOb::CopyFrom(const CChoiceOb& other)
{
    m_text = other.m_text;
    m_value = other.m_value;
}

BOOL CChoiceOb::IsEqual(const CChoiceOb& other) const
{
    return m_text == other.m_text && m_value == other.m_value;
}

IMPLEMENT_DYNCREATE(CChoiceFmt, CHyperListFmt)

CChoiceFmt::CChoiceFmt() = default;
CChoiceFmt::~CChoiceFmt() = default;
