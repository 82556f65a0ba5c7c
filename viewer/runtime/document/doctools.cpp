/*
 * Writes a document out as resource-script text and reads one back from a resource, both through a
 * temporary file. SaveDocumentToTempFile serializes the document into a new temporary file.
 * ExportDocumentAsResource asks for a target with the save dialog, saves to that temporary file,
 * converts it with CBinaryRes::WriteRcFile and reports the outcome with strings found at offsets
 * from base. OpenDocumentFromResource copies a resource into a temporary file and opens it through
 * the application. A CHyperRunDoc is handed the file to remove when it closes; otherwise the file
 * is removed at once.
 */
#include "doctools.h"

#include "binaryres.h"
#include "hyperrundoc.h"

#include "model/files.h"

#include "archive/archive.h"
#include "archive/exceptions.h"
#include "archive/file.h"
#include "ui/docview.h"
#include "ui/filedialog.h"
#include "ui/resources.h"
#include "ui/winthread.h"

#include <string>
#include <unistd.h>
#include <vector>

namespace {

CString ResourceString(UINT id)
{
    char text[1024];
    // LoadStringA returns the count of characters copied: 0 for a missing id gives the empty text,
    // and a longer string is cut to fit the buffer.
    return ::LoadStringA(AfxGetResourceHandle(), id, text, int(sizeof text)) > 0 ? CString(text) : CString();
}

// The current folder back as it was however the export ends.
class CFolderKeeper
{
public:
    CFolderKeeper()
    {
        char buffer[4096];
        // When the folder cannot be read, the keeper stays empty and its destructor changes
        // nothing.
        if (::getcwd(buffer, sizeof buffer))
            m_folder = buffer;
    }
    ~CFolderKeeper()
    {
        if (!m_folder.empty() && ::chdir(m_folder.c_str()) != 0)
            m_folder.clear();
    }
    CFolderKeeper(const CFolderKeeper&) = delete;
    CFolderKeeper& operator=(const CFolderKeeper&) = delete;

private:
    std::string m_folder;
};

void RemoveQuietly(const CString& path)
{
    // An empty path is skipped; the result of unlink is not checked.
    if (!path.IsEmpty())
        ::unlink(path);
}

} // namespace

CString SaveDocumentToTempFile(CDocument* document)
{
    if (document == nullptr)
        return CString();
    const CString path = MakeTempFileName(document->GetDocTemplate(), nullptr);
    if (path.IsEmpty())
        return path;
    try {
        CFile file(path, CFile::modeCreate | CFile::modeWrite);
        CArchive ar(&file, CArchive::store, 4096);
        document->Serialize(ar);
        // The archive is closed before the file so that its buffered bytes reach the file first.
        ar.Close();
        file.Close();
    } catch (CException&) {
        // Any failure while writing removes the partly written file, so the caller gets no path
        // and no leftover.
        RemoveQuietly(path);
        return CString();
    }
    return path;
}

int ExportDocumentAsResource(CDocument* document, UINT base)
{
    // Restores the folder on every return below, including after the file dialog moved it.
    CFolderKeeper folder;
    const CString extension = ResourceString(base);
    const CString fileName = ResourceString(base + 1);
    const CString filter = ResourceString(base + 2);
    CFileDialog dialog(FALSE, extension.IsEmpty() ? nullptr : extension.GetString(),
                       fileName.IsEmpty() ? nullptr : fileName.GetString(),
                       OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                       filter.IsEmpty() ? nullptr : filter.GetString());
    // A cancel or an empty choice is not a failure: 1 with no message.
    if (dialog.DoModal() != IDOK || dialog.GetPathName().IsEmpty())
        return 1;
    const CString failed = ResourceString(base + 4);
    const CString temporary = SaveDocumentToTempFile(document);
    if (temporary.IsEmpty()) {
        AfxMessageBox(failed, MB_ICONEXCLAMATION);
        return 0;
    }
    const CString target = dialog.GetPathName();
    // Named from the file name alone, not the full path.
    const CString resourceName = MakeResourceName(dialog.GetFileName());
    BOOL written = FALSE;
    try {
        CFile input(temporary, CFile::modeRead);
        CFile output;
        // Open reports failure by return value, so this path cleans up by hand before answering 0.
        if (!output.Open(target, CFile::modeCreate | CFile::modeWrite)) {
            input.Close();
            RemoveQuietly(temporary);
            AfxMessageBox(failed, MB_ICONEXCLAMATION);
            return 0;
        }
        written = CBinaryRes().WriteRcFile(input, resourceName, output) != 0;
        output.Close();
    } catch (CException&) {
        written = FALSE;
    }
    // The temporary copy is removed whether or not the conversion worked.
    RemoveQuietly(temporary);
    if (!written) {
        AfxMessageBox(failed, MB_ICONEXCLAMATION);
        return 0;
    }
    CString done;
    // The argument order must match the placeholders of string base + 3: resource name, target,
    // target, resource name.
    done.Format(ResourceString(base + 3), resourceName.GetString(), target.GetString(), target.GetString(),
                resourceName.GetString());
    AfxMessageBox(done, MB_ICONINFORMATION);
    return 1;
}

CDocument* OpenDocumentFromResource(LPCTSTR name, CDocument* document)
{
    if (name == nullptr || AfxGetApp() == nullptr)
        return nullptr;
    // The document is used only for its template; without one a null template is passed.
    const CString path = MakeTempFileName(document ? document->GetDocTemplate() : nullptr, nullptr);
    if (path.IsEmpty())
        return nullptr;
    BOOL copied = FALSE;
    try {
        CFile file(path, CFile::modeCreate | CFile::modeWrite);
        copied = CBinaryRes().Load(name, &file, nullptr) != 0;
        file.Close();
    } catch (CException&) {
        copied = FALSE;
    }
    // The temporary file is closed before it is opened as a document, and nothing is opened when
    // the copy failed.
    CDocument* opened = copied ? AfxGetApp()->OpenDocumentFile(path) : nullptr;
    // Only CHyperRunDoc removes its marked copy when destroyed, so for any other document, or no
    // document, the file goes now.
    if (auto* form = dynamic_cast<CHyperRunDoc*>(opened))
        form->MarkTemporary(path);
    else
        RemoveQuietly(path);
    return opened;
}
