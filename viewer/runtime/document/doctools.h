// A form document kept as resource-script text, and opened again from a resource: the run-time
// document's tools for forms built into a program.
#ifndef QX_RUNTIME_DOCUMENT_DOCTOOLS_H
#define QX_RUNTIME_DOCUMENT_DOCTOOLS_H

#include "archive/cstring.h"

class CDocument;

// Stores the document into a new temporary file with its template's extension; the file's path,
// or the empty text when it could not be made or written (then no file is left).
CString SaveDocumentToTempFile(CDocument* document);
// Asks for a file with the save dialog (default extension, file name and filter from strings
// base, base + 1 and base + 2) and writes the document there as resource-script text named after
// the file; string base + 3 tells where (formatted with the resource name, the file name twice
// and the resource name), base + 4 that it failed. 1 when written or cancelled, 0 when it failed.
// The current folder is as it was before.
int ExportDocumentAsResource(CDocument* document, UINT base);
// Copies the resource into a temporary file and opens it as the application's document, which
// removes the file when it closes; none when any step fails.
CDocument* OpenDocumentFromResource(LPCTSTR name, CDocument* document);

#endif
