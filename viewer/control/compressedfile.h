// The file through which every viewer document opens a form: a form that begins with the gzip
// signature is inflated into a temporary copy, which is what the archive then reads; any other
// file is read as it is. Opened to be written, the form goes out gzip-compressed.
#ifndef QX_CONTROL_COMPRESSEDFILE_H
#define QX_CONTROL_COMPRESSEDFILE_H

#include "archive/mirrorfile.h"

class CGMCompressedFile : public CMirrorFile
{
    DECLARE_DYNAMIC(CGMCompressedFile)
public:
    // No real form comes near this; a gzip form that inflates past it is refused while it is
    // inflated, so a crafted one costs no more than this much disk.
    static constexpr ULONGLONG kMaxInflatedSize = 256ull << 20;

    // compressed: look for the gzip signature when reading, compress when writing.
    explicit CGMCompressedFile(BOOL compressed = TRUE);
    ~CGMCompressedFile() override;

    // Reading a gzip form: FALSE, with the reason in *error (file name: the path asked for),
    // when its copy cannot be made or the stream is damaged, cut short or too large; no
    // temporary file is left then. Writing (modeCreate): the target must be writable.
    BOOL Open(LPCTSTR fileName, UINT openFlags, CFileException* error = nullptr) override;
    // Reading: closes and deletes the inflated copy. Writing: puts the form in place,
    // compressed when the flag holds; throws CFileException with the target untouched.
    void Close() override;
    void Abort() override;

    // After an open for reading: TRUE only for a gzip form.
    BOOL IsCompressed() const { return m_compressed; }
    // The temporary copy being read (empty when none); GetFilePath stays the path asked for.
    const CString& GetInflatedPath() const { return m_inflatedPath; }
    const CString& GetRequestedPath() const { return m_requestedPath; }
    void SetMaxInflatedSize(ULONGLONG size) { m_maxInflated = size; }

    // The folder of temporary files: $TMPDIR, else /tmp.
    static CString GetTempFolder();

protected:
    void CommitMirror(LPCTSTR mirrorPath, LPCTSTR targetPath) override;

private:
    BOOL OpenInflated(LPCTSTR fileName, UINT openFlags, CFileException* error);
    void DeleteInflated();

    BOOL m_compress;   // as constructed
    BOOL m_compressed; // as found by the last open
    CString m_inflatedPath;
    CString m_requestedPath;
    ULONGLONG m_maxInflated = kMaxInflatedSize;
};

#endif
