/*
 * Reads a viewer form file for the tool, deciding first from its head whether it is a whole viewer
 * form (gzip, link text, or two small little-endian words) or a bare body. A whole form is opened
 * through the compressed-file class and serialized into a CToolFormDoc, whose SerializeBody passes
 * the body either to a CFormStage or to a BodyReader, in the same archive or in a memory copy of
 * its own. A bare body is read from disk into memory and given to the reader in a fresh archive.
 * Failures are reported as text in the error string, and a body failure is kept in m_bodyError
 * until OpenViewerForm reports it.
 */
#include "viewerform.h"

#include "../common/toolsupport.h"
#include "control/compressedfile.h"
#include "pathutil.h"

#include "archive/gzipfile.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace qxform {

namespace {

// The archive runs over the vector's own bytes; the document is null for a bare body read from
// disk. The archive is closed before Detach, and Detach makes the memory file let go of the
// buffer, which the vector still owns.
bool ReadBody(CDocument* document, const BodyReader& reader, std::vector<BYTE>& body, std::string& error)
{
    CMemFile file(body.data(), UINT(body.size()));
    CArchive ar(&file, CArchive::load);
    // A form document's body: set points carry their station and target.
    ar.m_pDocument = document;
    const bool read = reader(ar, error);
    ar.Close();
    file.Detach();
    return read;
}

// Why the form file cannot be read, as "cannot read PATH: reason", empty when it can: a missing
// file, a folder or one without leave are told with their reason before any reader opens them.
std::string FormFileProblem(const std::string& path)
{
    // Empty when the tool's input check finds nothing; otherwise its reason is prefixed with the
    // path.
    const std::string problem = qxtool::InputFileProblem(path);
    return problem.empty() ? problem : "cannot read " + path + ": " + problem;
}

} // namespace

void CToolFormDoc::SerializeBody(CArchive& ar)
{
    if (ar.IsStoring()) {
        if (m_bodyWriter)
            m_bodyWriter(ar);
        // What the viewer's document writes after the body.
        ar << m_trailingValue;
        return;
    }
    if (m_stage == nullptr && !m_bodyReader)
        return;
    // Without a map reset the body is read in place from the header's archive; with one, the rest
    // of the archive is copied out and read in an archive of its own.
    if (!m_bodyMapReset) {
        // Older forms number the body's classes on from the tables': the body is read in the
        // tables' own archive.
        const bool read = m_stage != nullptr ? m_stage->LoadArchive(ar, m_bodyError) != FALSE
                                             : m_bodyReader(ar, m_bodyError);
        // A failed read that gave no reason still gets a message, so a failed body can never pass
        // as a success.
        if (!read && m_bodyError.empty())
            m_bodyError = "the form's body cannot be read";
        return;
    }
    std::vector<BYTE> body;
    BYTE block[65536];
    UINT n = 0;
    // The rest of the archive is drained in 64 KiB blocks; as soon as the gathered bytes pass
    // kMaxFormBytes the load stops, and the message gives the limit in whole MiB, since shifting
    // right by 20 divides by 1048576.
    while ((n = ar.Read(block, sizeof block)) > 0) {
        body.insert(body.end(), block, block + n);
        if (body.size() > CFormStage::kMaxFormBytes) {
            m_bodyError =
                "the form is larger than " + std::to_string(CFormStage::kMaxFormBytes >> 20) + " MiB";
            return;
        }
    }
    // The stage reads what the body holds; the trailing value after it is left.
    if (m_stage != nullptr)
        m_stage->m_document = this;
    const bool read = m_stage != nullptr ? m_stage->Load(body.data(), body.size(), m_bodyError) != FALSE
                                         : ReadBody(this, m_bodyReader, body, m_bodyError);
    if (!read && m_bodyError.empty())
        m_bodyError = "the form's body cannot be read";
}

bool OpenViewerForm(const std::string& path, CToolFormDoc& doc, std::string& error)
{
    // The file checks come first, so a missing file or a folder is reported with its reason rather
    // than as a failed open.
    if (error = FormFileProblem(path); !error.empty())
        return false;
    // Station files are made absolute against the form's own folder.
    CString full = GetFullPath(path.c_str());
    // An empty full path falls back to the path as given; the result is also set as the archive's
    // file name below.
    if (full.IsEmpty())
        full = path.c_str();
    CGMCompressedFile file(TRUE);
    CFileException fileError;
    if (!file.Open(full.GetString(), CFile::modeRead | CFile::shareDenyWrite, &fileError)) {
        error = std::string(fileError.GetErrorText());
        if (error.empty())
            error = "cannot open " + path;
        return false;
    }
    doc.m_compressed = file.IsCompressed();
    try {
        CArchive ar(&file, CArchive::load);
        ar.m_strFileName = full;
        ar.m_pDocument = &doc;
        // Serialize reads the header and tables and then calls SerializeBody; any exception on the
        // way is turned into error from its text.
        doc.Serialize(ar);
        ar.Close();
    } catch (CException& e) {
        error = std::string(e.GetErrorText());
        if (error.empty())
            error = "the form cannot be read";
    }
    file.Close();
    // A body error is reported only when the archive raised none, so an exception's text takes
    // precedence.
    if (error.empty() && !doc.m_bodyError.empty())
        error = doc.m_bodyError;
    return error.empty();
}

bool IsViewerForm(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    // The head is as long as the link text without its terminator; a short file leaves got below
    // that.
    BYTE head[sizeof kLinkFileText - 1] = {};
    const size_t got = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    if (CGzipFile::HasSignature(head, got))
        return true;
    if (got == sizeof head && std::memcmp(head, kLinkFileText, sizeof head) == 0)
        return true;
    if (got < 8)
        return false;
    // Assembles four bytes little-endian: 02 00 00 00 05 00 00 00 gives words 2 and 5, both within
    // 1000, so the file counts as a whole form.
    auto word = [&head](int at) {
        return DWORD(head[at]) | DWORD(head[at + 1]) << 8 | DWORD(head[at + 2]) << 16 |
               DWORD(head[at + 3]) << 24;
    };
    return word(0) <= 1000 && word(4) <= 1000;
}

bool LoadFormFile(CFormStage& stage, const std::string& path, std::string& error)
{
    if (error = FormFileProblem(path); !error.empty())
        return false;
    if (!IsViewerForm(path))
        return stage.LoadFile(path.c_str(), error);
    CToolFormDoc doc;
    doc.m_stage = &stage;
    return LoadViewerForm(doc, path, error);
}

bool LoadFormFile(const BodyReader& reader, const std::string& path, std::string& error)
{
    if (error = FormFileProblem(path); !error.empty())
        return false;
    if (IsViewerForm(path)) {
        CToolFormDoc doc;
        doc.m_bodyReader = reader;
        return LoadViewerForm(doc, path, error);
    }
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = "cannot open " + path;
        return false;
    }
    std::vector<BYTE> body;
    BYTE block[65536];
    size_t n = 0;
    // The loop stops once the body is past the limit, so at most one block beyond it is read
    // before the size check refuses the file.
    while ((n = std::fread(block, 1, sizeof block, file)) > 0 && body.size() <= CFormStage::kMaxFormBytes)
        body.insert(body.end(), block, block + n);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (body.size() > CFormStage::kMaxFormBytes) {
        error = "the form is larger than " + std::to_string(CFormStage::kMaxFormBytes >> 20) + " MiB";
        return false;
    }
    if (failed) {
        error = "cannot read " + path;
        return false;
    }
    // A bare body has no document behind it, so the reader gets a null one.
    return ReadBody(nullptr, reader, body, error);
}

bool LoadViewerForm(CToolFormDoc& doc, const std::string& path, std::string& error)
{
    if (!OpenViewerForm(path, doc, error))
        return false;
    // The link-file check comes after a successful open, so a header that cannot be read is
    // reported first.
    if (doc.m_linkFile) {
        error = "a link file names a unit and holds no form to run";
        return false;
    }
    return true;
}

} // namespace qxform
