// CUnitSim's calls for logged tables. Each takes the memory's lock, so a test may append
// records while a client downloads.
#include "unitsim.h"

namespace unitsim {

// Holds m_modelMutex for the whole setup, so another caller that takes the lock sees the table
// either before it is replaced or with all its records written.
bool CUnitSim::AddLoggedTable(const CTableSpec& spec, std::string* error)
{
    std::lock_guard lock(m_modelMutex);
    return unitsim::AddLoggedTable(m_model, spec, error);
}

// Gives Held(): the records the unit holds now, with raw entries left out. An unknown key gives an
// empty list, the same as a table holding nothing.
std::vector<CLoggedRecord> CUnitSim::LoggedRecords(CTableKey table) const
{
    std::lock_guard lock(m_modelMutex);
    const CLoggedTable* t = m_model.logged.Find(table);
    return t ? t->Held() : std::vector<CLoggedRecord>{};
}

// Unlike LoggedRecords, gives the generator's whole written list, oldest first, raw entries
// included.
std::vector<CLoggedRecord> CUnitSim::WrittenRecords(CTableKey table) const
{
    std::lock_guard lock(m_modelMutex);
    const CLoggedTable* t = m_model.logged.Find(table);
    return t ? t->written : std::vector<CLoggedRecord>{};
}

// Returns a copy taken under the lock, so the caller can read it after the lock is released while
// appends go on. Gives nullopt for an unknown key.
std::optional<CLoggedTable> CUnitSim::LoggedTable(CTableKey table) const
{
    std::lock_guard lock(m_modelMutex);
    const CLoggedTable* t = m_model.logged.Find(table);
    return t ? std::optional<CLoggedTable>(*t) : std::nullopt;
}

// The lock stays held until all `count` records are written, so another caller holding the lock
// sees none or all of them.
bool CUnitSim::AppendLogged(CTableKey table, size_t count, std::optional<int64_t> atMs, uint32_t spacingMs,
                            std::string* error)
{
    std::lock_guard lock(m_modelMutex);
    return unitsim::AppendLogged(m_model, table, count, atMs, spacingMs, error);
}

bool CUnitSim::AppendLogged(CTableKey table, const CAppendSpec& asked, std::string* error)
{
    std::lock_guard lock(m_modelMutex);
    return unitsim::AppendLogged(m_model, table, asked, error);
}

bool CUnitSim::AppendLoggedRecord(CTableKey table, const CLoggedRecord& record, std::string* error)
{
    std::lock_guard lock(m_modelMutex);
    return unitsim::AppendLoggedRecord(m_model, table, record, error);
}

bool CUnitSim::AppendLoggedEntry(CTableKey table, const std::vector<uint8_t>& bytes, std::string* error)
{
    std::lock_guard lock(m_modelMutex);
    return unitsim::AppendLoggedEntry(m_model, table, bytes, error);
}

// Counts the sessions open now. Per MaxHistorySessions, opening one more past 16 closes the
// oldest.
size_t CUnitSim::OpenHistorySessions() const
{
    std::lock_guard lock(m_modelMutex);
    return m_model.logged.sessions.size();
}

} // namespace unitsim
