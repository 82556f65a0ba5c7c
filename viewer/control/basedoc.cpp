#include "control/basedoc.h"

#include "fileutil.h"
#include "inifile.h"
#include "pathutil.h"
#include "resstring.h"

#include "model/services/runtime.h"

#include "archive/file.h"
#include "base/trace.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

IMPLEMENT_DYNAMIC(CFormRefusedException, CException)
IMPLEMENT_DYNAMIC(CBaseGlimmarDoc, CHyperRunDoc)

namespace {

// What the writer puts where the block length goes until the block is written.
constexpr DWORD kBlockPlaceholder = 1234567;
constexpr DWORD kMaxFormVersion = 1000;

constexpr char kDeclarationsFile[] = "DECLARE.BAS";
// Far above any real declarations file; the script program reads no more than this either.
constexpr off_t kMaxDeclarationsCopy = off_t(1) << 20;

// The user's data folder (pathutil.h), made when missing (CWin32Exception when it cannot be),
// without its final separator, as the run settings keep folders.
CString DataScriptFolder()
{
    CString folder = GetUserDataFolder();
    if (folder.IsEmpty())
        folder = "/.local/share/Sorvik";
    CreateDirectoryPath(folder + "/");
    return folder;
}

bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Copies the script folder's declarations over the data folder's: a whole copy or none (a
// temporary file renamed into place), never the file onto itself.
bool CopyDeclarations(const CString& scriptFolder, const CString& dataFolder)
{
    const std::string source = std::string(scriptFolder.GetString()) + "/" + kDeclarationsFile;
    const std::string target = std::string(dataFolder.GetString()) + "/" + kDeclarationsFile;
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat from = {};
    struct stat to = {};
    bool ok = ::fstat(in, &from) == 0 && S_ISREG(from.st_mode) && from.st_size <= kMaxDeclarationsCopy &&
              !(::stat(target.c_str(), &to) == 0 && to.st_dev == from.st_dev && to.st_ino == from.st_ino);
    std::string temporary = target + ".XXXXXX";
    int out = -1;
    if (ok) {
        out = ::mkstemp(temporary.data());
        ok = out >= 0;
    }
    if (ok) {
        char block[65536];
        off_t total = 0;
        ssize_t n = 0;
        while (ok && (n = ::read(in, block, sizeof block)) != 0) {
            if (n < 0) {
                ok = errno == EINTR;
                continue;
            }
            total += n;
            ok = total <= kMaxDeclarationsCopy && WriteAll(out, block, size_t(n));
        }
        ok = ok && ::fsync(out) == 0;
        ok = ::close(out) == 0 && ok;
        ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
        if (!ok)
            ::unlink(temporary.c_str());
    }
    ::close(in);
    return ok;
}

CString ResourceOr(UINT id, const char* fallback)
{
    CString text;
    return LoadResourceString(id, text) ? text : CString(fallback);
}

[[noreturn]] void ThrowBadBlock(const CArchive& ar)
{
    AfxThrowArchiveException(CArchiveException::genericException, ar.m_strFileName);
}

// Value A, value B and the port flag: a byte each in block version 5, else a DWORD.
void SerializeValue(CArchive& ar, DWORD& value, DWORD blockVersion)
{
    if (blockVersion == 5) {
        if (ar.IsStoring()) {
            ar << BYTE(value);
        } else {
            BYTE small = 0;
            ar >> small;
            value = small;
        }
    } else if (ar.IsStoring()) {
        ar << value;
    } else {
        ar >> value;
    }
}

} // namespace

// ---- CArchiveMark

CArchiveMark::CArchiveMark(CArchive& ar, BOOL enabled) : m_ar(ar), m_enabled(enabled ? 1 : 0)
{
    if (!m_enabled)
        return;
    m_ar.Flush();
    const ULONGLONG start = m_ar.GetPosition();
    // Positions in the block are 32-bit.
    if (start > 0xFFFFFFFFull)
        ThrowBadBlock(m_ar);
    m_start = DWORD(start);
    if (m_ar.IsStoring()) {
        m_ar << kBlockPlaceholder;
        return;
    }
    m_ar >> m_length;
    // The length counts its own four bytes, and the block lies within the file.
    if (m_length < 4 || m_length - 4 > m_ar.GetBytesLeft())
        ThrowBadBlock(m_ar);
}

CArchiveMark::~CArchiveMark() = default;

void CArchiveMark::End()
{
    if (!m_enabled)
        return;
    m_enabled = 0;
    m_ar.Flush();
    if (m_ar.IsLoading()) {
        const ULONGLONG end = ULONGLONG(m_start) + m_length;
        const ULONGLONG position = m_ar.GetPosition();
        // Tables that ran past their block mean a length that is wrong: the body would be
        // read from the middle of a table.
        if (position > end)
            ThrowBadBlock(m_ar);
        // Data a newer writer added to the block is passed over.
        if (position != end)
            m_ar.Seek(LONGLONG(end), CFile::begin);
        return;
    }
    CFile* file = m_ar.GetFile();
    const ULONGLONG end = file->GetPosition();
    if (end - m_start > 0xFFFFFFFFull)
        ThrowBadBlock(m_ar);
    m_length = DWORD(end - m_start);
    const BYTE bytes[4] = {BYTE(m_length), BYTE(m_length >> 8), BYTE(m_length >> 16), BYTE(m_length >> 24)};
    file->Seek(LONGLONG(m_start), CFile::begin);
    file->Write(bytes, sizeof bytes);
    file->Flush();
    file->Seek(LONGLONG(end), CFile::begin);
}

// ---- CBaseGlimmarDoc

CBaseGlimmarDoc::CBaseGlimmarDoc()
{
    m_loggedTags.SetTagList(&m_tags);
}

CBaseGlimmarDoc::~CBaseGlimmarDoc()
{
    // Tags and logged tags hold their stations: they go first.
    m_loggedTags.RemoveAll();
    m_tags.RemoveAll();
    m_stations.RemoveAll();
}

void CBaseGlimmarDoc::DeleteContents()
{
    CHyperRunDoc::DeleteContents();
    m_documentText.Empty();
    m_commAddress.Empty();
    // The logged tags too: a form without their table would otherwise keep the last form's.
    m_loggedTags.RemoveAll();
    m_tags.RemoveAll();
    m_stations.RemoveAll();
    m_usedAddresses.RemoveAll();
    m_usedDatabases.RemoveAll();
    m_linkFile = FALSE;
}

void CBaseGlimmarDoc::OnTypeRead(DWORD type)
{
    // Forms of the data server's side declare their names from the user's own folder, whatever
    // folder the scripts were taken from before.
    if (type == 1)
        GetHyperRuntime().GetRunSettings().m_scriptFolder = DataScriptFolder();
}

void CBaseGlimmarDoc::SerializeBody(CArchive&) {}

void CBaseGlimmarDoc::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        StoreArchiveForm(ar);
        if (m_type == 1)
            StoreDeclarations();
        return;
    }
    DeleteContents();
    if (ReadFormHeader(ar))
        return;
    LoadArchiveForm(ar);
}

BOOL CBaseGlimmarDoc::ReadFormHeader(CArchive& ar)
{
    // The link test reads raw bytes: a gzip file's inflated bytes are always an archive form.
    if (m_compressed)
        return FALSE;
    const ULONGLONG start = ar.GetPosition();
    char head[sizeof kLinkFileText - 1] = {};
    const UINT got = ar.Read(head, sizeof head);
    ar.Seek(LONGLONG(start), CFile::begin);
    if (got != sizeof head || std::memcmp(head, kLinkFileText, sizeof head) != 0)
        return FALSE;

    CIniFile lines(ar.GetFile());
    CString line;
    if (!lines.ParseSection(line) || line != kLinkFileText) {
        ar.Seek(LONGLONG(start), CFile::begin);
        return FALSE;
    }
    unsigned version = 0;
    unsigned type = 0;
    if (!lines.ParseSection(line) || std::sscanf(line.GetString(), "version : %u", &version) != 1)
        ThrowBadVersion(ar);
    if (!lines.ParseSection(line) || std::sscanf(line.GetString(), "type : %u", &type) != 1)
        ThrowBadVersion(ar);
    if (type != 1 && type != 2)
        ThrowBadVersion(ar);
    CString address;
    if (!lines.ParseSection(address))
        ThrowBadVersion(ar);
    CString text;
    if (type == 1 && !lines.ParseSection(text))
        ThrowBadVersion(ar);

    m_version = version;
    m_type = type;
    m_commAddress = address;
    m_documentText = text;
    if (m_stations.GetDefaultStation() == nullptr)
        m_stations.CreateDefaultStation();
    m_linkFile = TRUE;
    return TRUE;
}

void CBaseGlimmarDoc::LoadArchiveForm(CArchive& ar)
{
    DWORD version = 0;
    DWORD blockVersion = 0;
    ar >> version >> blockVersion;
    if (version > kMaxFormVersion || blockVersion > kMaxFormVersion)
        ThrowBadVersion(ar);
    const bool accepted = (blockVersion >= 5 && blockVersion <= 8) ||
                          (version > m_highestPlainVersion && version <= 8) ||
                          (blockVersion <= m_highestPlainVersion && version <= m_highestPlainVersion);
    if (!accepted) {
        CString message =
            ResourceOr(IDS_FORM_NEWER_VERSION, "This form was made by a newer version of the editor.");
        message += " ";
        message += ResourceOr(IDS_FORM_NEWER_VIEWER, "Please install a newer version of the viewer.");
        throw CFormRefusedException(IDS_FORM_NEWER_VERSION, message);
    }
    m_version = version;
    m_blockVersion = blockVersion;
    ar >> m_type;
    OnTypeRead(m_type);
    ar >> m_documentText;
    if (blockVersion > 5 && m_type == 1) {
        BYTE demand = 0;
        ar >> demand;
        m_demandSampling = demand != 0;
    }
    if (blockVersion == 6)
        blockVersion = 4;
    if (version == 6)
        version = 4;
    SerializeTables(ar, blockVersion);
    SerializeBodyAt(ar, version >= 4);
}

void CBaseGlimmarDoc::StoreArchiveForm(CArchive& ar)
{
    const bool typeOne = m_type == 1;
    const DWORD version = typeOne ? 7 : m_highestPlainVersion;
    const DWORD blockVersion = typeOne ? 7 : 4;
    ar << version << blockVersion << m_type << m_documentText;
    if (typeOne)
        ar << BYTE(m_demandSampling ? 1 : 0);
    SerializeTables(ar, blockVersion);
    SerializeBodyAt(ar, TRUE);
}

void CBaseGlimmarDoc::SerializeTables(CArchive& ar, DWORD blockVersion)
{
    CArchiveMark mark(ar, blockVersion > 3);
    m_stations.Serialize(ar);
    m_tags.Serialize(ar, m_stations);
    const ULONGLONG loggedTagsAt = ar.GetPosition();
    m_loggedTags.Serialize(ar, m_stations);
    m_loggedTagsInFile = ar.IsStoring() || ar.GetPosition() != loggedTagsAt;
    if (blockVersion > 2) {
        m_usedAddresses.Serialize(ar);
        m_usedDatabases.Serialize(ar);
        SerializeValue(ar, m_valueA, blockVersion);
        SerializeValue(ar, m_valueB, blockVersion);
    }
    if (blockVersion > 3) {
        SerializeValue(ar, m_stationPortFlag, blockVersion);
        m_stations.SerializeStationExtras(ar);
    }
    m_tags.SerializeTagExtras(ar);
    mark.End();
}

void CBaseGlimmarDoc::SerializeBodyAt(CArchive& ar, BOOL freshMap)
{
    m_bodyMapReset = freshMap;
    if (!freshMap) {
        // Older forms number the body's classes and objects on from the tables'.
        m_bodyOffset = ar.GetPosition();
        SerializeBody(ar);
        return;
    }
    // A fresh map is a new archive over the same file, from where the tables ended.
    ar.Flush();
    CFile* file = ar.GetFile();
    m_bodyOffset = file->GetPosition();
    CArchive body(file, ar.IsLoading() ? CArchive::load : CArchive::store);
    body.m_strFileName = ar.m_strFileName;
    body.m_pDocument = ar.m_pDocument;
    try {
        SerializeBody(body);
        body.Close();
    } catch (...) {
        body.Abort();
        throw;
    }
    if (ar.IsLoading())
        ar.Seek(LONGLONG(file->GetPosition()), CFile::begin);
}

void CBaseGlimmarDoc::StoreDeclarations()
{
    // The form is written: declarations that cannot be copied leave the user's as they were.
    try {
        const CString scriptFolder = GetHyperRuntime().GetRunSettings().m_scriptFolder;
        if (!CopyDeclarations(scriptFolder, DataScriptFolder()))
            Trace("viewer", "the declarations of %s were not copied", scriptFolder.GetString());
    } catch (CException&) {
        Trace("viewer", "no data folder for the declarations");
    }
}

void CBaseGlimmarDoc::ThrowBadVersion(const CArchive& ar) const
{
    CString path = ar.m_strFileName;
    if (path.IsEmpty() && ar.GetFile() != nullptr)
        path = ar.GetFile()->GetFilePath();
    CString message = FormatResourceString(IDS_FORM_BAD_VERSION, path.GetString());
    if (message.IsEmpty())
        message.Format("%s is not a form file of a version this viewer reads.", path.GetString());
    throw CFormRefusedException(IDS_FORM_BAD_VERSION, message);
}
