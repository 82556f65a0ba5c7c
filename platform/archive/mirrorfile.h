/* CMirrorFile: a file that, opened to be created, is written to a mirror beside the target
 * and put in its place only when it closes successfully, so a failed save loses nothing.
 *
 * The mirror is a new owner-only file in the target's folder (renamed over the target, so on
 * the same file system), given the target's permissions when the target exists. Abort, a
 * failed Close, and destroying the object without Close remove the mirror and leave the
 * target as it was. Opened any other way (reading, or modeCreate with modeNoTruncate) it is
 * a plain CFile. GetFilePath is always the target's. */
#ifndef QX_ARCHIVE_MIRRORFILE_H
#define QX_ARCHIVE_MIRRORFILE_H

#include "archive/file.h"

class QX_EXPORT CMirrorFile : public CFile
{
    DECLARE_DYNAMIC(CMirrorFile)
public:
    CMirrorFile() = default;
    ~CMirrorFile() override;

    BOOL Open(LPCTSTR fileName, UINT openFlags, CFileException* error = nullptr) override;
    /* Syncs and closes the mirror, then puts it in place; throws CFileException when any step
     * fails, the mirror removed and the target untouched. */
    void Close() override;
    void Abort() override;

    /* The mirror being written; empty when the file is not mirrored. */
    const CString& GetMirrorPath() const { return m_mirrorPath; }

    /* A new empty file of a unique name in the folder of target, readable and writable by
     * its owner only; its name, or throws CFileException. */
    static CString CreateMirrorName(LPCTSTR target);

protected:
    /* Puts the closed mirror in the target's place (a rename). An override may write the
     * target another way; it must leave the target whole or untouched. */
    virtual void CommitMirror(LPCTSTR mirrorPath, LPCTSTR targetPath);

private:
    void DropMirror();

    CString m_mirrorPath;
};

#endif
