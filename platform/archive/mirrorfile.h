/* CMirrorFile: a file that, opened to be created, is written to a mirror beside the target
 * and put in its place only when it closes successfully, so a failed save loses nothing.
 *
 * The mirror is a new owner-only file in the target's folder (renamed over the target, so on
 * the same file system), given the target's permissions when the target exists (else those a
 * file created in its place would have, the umask applied). A symbolic
 * link is followed to the file it names, whose folder takes the mirror: the link stays a link.
 * A target that is neither absent nor a regular file (a device, a pipe) cannot be replaced:
 * its mirror is in the temporary folder and is copied into it on Close, whose write errors
 * Close throws. Abort, a failed Close, and destroying the object without Close remove the
 * mirror and leave the target as it was. Opened any other way (reading, or modeCreate with
 * modeNoTruncate) it is a plain CFile. GetFilePath is always the target's. */
#ifndef QX_ARCHIVE_MIRRORFILE_H
#define QX_ARCHIVE_MIRRORFILE_H

#include "archive/file.h"

#include <cstddef>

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

    /* The file a save of target reaches: the end of its chain of symbolic links, else target. */
    static CString ResolveTarget(LPCTSTR target);

protected:
    /* Puts the closed mirror in the target's place (PutInPlace). An override may write the
     * target another way; it must leave the target whole or untouched. */
    virtual void CommitMirror(LPCTSTR mirrorPath, LPCTSTR targetPath);

    /* Puts the closed file source in target's place: renamed over the file target resolves to,
     * or copied into a device or pipe and then removed. Throws CFileException, source left for
     * the caller to remove. */
    static void PutInPlace(LPCTSTR source, LPCTSTR target);

private:
    void DropMirror();

    CString m_mirrorPath;
};

/* Writes size bytes as the whole file path through a CMirrorFile (a failure leaves the file as
 * it was; a link's target or a device is written as above). Throws CFileException. */
QX_EXPORT void WriteWholeFile(LPCTSTR path, const void* data, size_t size);

#endif
