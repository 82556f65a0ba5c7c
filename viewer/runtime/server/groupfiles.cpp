// Group files: the variables of one group saved to and loaded from a file, as text lines
// ("id<TAB>text") or as records (a 2-byte id, then the variable as an archive object).
#include "server/hyperserver.h"

#include "model/services/runtime.h"
#include "model/textforms.h"

#include "archive/exceptions.h"
#include "archive/mirrorfile.h"
#include "base/trace.h"

#include <cstdlib>
#include <memory>

namespace {

// The longest text line, without its line feed; a longer one ends the load.
constexpr size_t kMaxTextLine = 399;

// The id at the start of a line and the text after its tab: FALSE for a line of another shape.
// The text is taken as it stands (blanks at its start too), and may be empty.
bool SplitLine(const std::string& line, long& id, std::string& text)
{
    const char* start = line.c_str();
    char* end = nullptr;
    id = std::strtol(start, &end, 10);
    if (end == start || *end != '\t')
        return false;
    text.assign(end + 1);
    const size_t cut = text.find_first_of("\r\n");
    if (cut != std::string::npos)
        text.resize(cut);
    return true;
}

} // namespace

CString CHyperServer::GetFileName(DWORD)
{
    return CString();
}

CString CHyperServer::GetSettingsFolder()
{
    return GetHyperRuntime().GetRunSettings().m_formsFolder;
}

BOOL CHyperServer::SerializeVariables(CArchive& ar, DWORD group, BOOL binary)
{
    ar.Flush();
    if (ar.IsStoring()) {
        if (binary)
            StoreBinary(ar, group);
        else
            StoreText(ar, group);
    } else {
        if (binary)
            LoadBinary(ar, group);
        else
            LoadText(ar, group);
    }
    return TRUE;
}

void CHyperServer::StoreText(CArchive& ar, DWORD group)
{
    for (auto& [id, variable] : m_variables) {
        if (variable->GetStoreMask() != group)
            continue;
        // A value never set has no text: its placeholder would come back as a value.
        auto* own = dynamic_cast<CVarGet*>(variable);
        if (own != nullptr && !own->IsSetWithin(TRUE))
            continue;
        CString text;
        variable->GetText(text, "");
        if (variable->GetType() == VARTYPE_STRING)
            EscapeNewlines(text);
        CString line;
        line.Format("%d\t", int(id));
        line += text;
        line += "\r\n";
        ar.WriteString(line);
    }
}

void CHyperServer::LoadText(CArchive& ar, DWORD group)
{
    std::string line;
    char c = 0;
    while (ar.Read(&c, 1) == 1) {
        if (c != '\n') {
            if (line.size() >= kMaxTextLine) {
                Trace("server", "group file: a line passes %zu characters; the load ends there",
                      kMaxTextLine);
                return;
            }
            line += c;
            continue;
        }
        long id = 0;
        std::string text;
        if (SplitLine(line, id, text) && id >= 1 && id <= 0xFFFF) {
            IVarGet* variable = GetVariable(UINT(id));
            if (variable != nullptr && variable->GetStoreMask() == group) {
                CString value(text.c_str());
                if (variable->GetType() == VARTYPE_STRING)
                    UnescapeNewlines(value);
                variable->SetText(value);
            }
        }
        line.clear();
    }
}

void CHyperServer::StoreBinary(CArchive& ar, DWORD group)
{
    for (auto& [id, variable] : m_variables) {
        auto* own = dynamic_cast<CVarGet*>(variable);
        if (own == nullptr || variable->GetStoreMask() != group)
            continue;
        ar << WORD(id);
        ar.WriteObject(own);
    }
}

void CHyperServer::LoadBinary(CArchive& ar, DWORD group)
{
    for (;;) {
        std::unique_ptr<CVarGet> loaded;
        WORD id = 0;
        try {
            ar >> id;
            // Owned: a reference to a record loaded (and deleted) before is refused.
            loaded.reset(static_cast<CVarGet*>(ar.ReadOwnedObject(RUNTIME_CLASS(CVarGet))));
        } catch (CException&) {
            // The end of the file, or a record that cannot be read, ends the load.
            return;
        }
        if (loaded == nullptr)
            continue;
        auto* target = dynamic_cast<CVarSet*>(GetVariable(id));
        if (target != nullptr && target->GetStoreMask() == group && loaded->CanSet() &&
            target->GetType() == loaded->GetType())
            target->CopyFrom(*loaded);
    }
}

BOOL CHyperServer::SerializeFile(CFile* file, DWORD group, BOOL load, BOOL binary)
{
    CArchive ar(file, load ? CArchive::load : CArchive::store, 4096);
    Lock();
    BOOL result = FALSE;
    try {
        result = SerializeVariables(ar, group, binary);
    } catch (...) {
        Unlock();
        ar.Abort();
        throw;
    }
    Unlock();
    ar.Close();
    return result;
}

BOOL CHyperServer::OpenFile(DWORD group, BOOL load)
{
    CString name = GetFileName(group);
    BOOL binary = FALSE;
    if (!name.IsEmpty() && name[0] == '&') {
        binary = TRUE;
        name = name.Mid(1);
    }
    // The name is a file in the settings folder, never a path.
    if (name.IsEmpty() || name == "." || name == ".." || name.Find('/') >= 0 || name.Find('\\') >= 0)
        return FALSE;
    const CString path = GetSettingsFolder() + "/" + name;
    // A save goes to a mirror put in place only when whole: a failed or cut-off save keeps the
    // values stored before.
    CMirrorFile file;
    const UINT mode =
        load ? CFile::modeRead | CFile::typeBinary : CFile::modeCreate | CFile::modeWrite | CFile::typeBinary;
    if (!file.Open(path, mode))
        return FALSE;
    try {
        const BOOL result = SerializeFile(&file, group, load, binary);
        file.Close();
        return result;
    } catch (CException& e) {
        Trace("server", "group file %s: %s", path.GetString(), e.GetErrorText().GetString());
        file.Abort();
        return FALSE;
    }
}
