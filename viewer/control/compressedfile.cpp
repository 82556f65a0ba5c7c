#include "control/compressedfile.h"

#include "archive/gzipfile.h"
#include "base/winerror.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

IMPLEMENT_DYNAMIC(CGMCompressedFile, CMirrorFile)

CGMCompressedFile::CGMCompressedFile(BOOL compressed) : m_compress(compressed), m_compressed(compressed) {}

CGMCompressedFile::~CGMCompressedFile()
{
    CFile::Abort();
    DeleteInflated();
}

CString CGMCompressedFile::GetTempFolder()
{
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? CString(folder) : CString("/tmp");
}

void CGMCompressedFile::DeleteInflated()
{
    if (m_inflatedPath.IsEmpty())
        return;
    ::unlink(m_inflatedPath);
    m_inflatedPath.Empty();
}

BOOL CGMCompressedFile::Open(LPCTSTR fileName, UINT openFlags, CFileException* error)
{
    if (IsOpen() || !GetMirrorPath().IsEmpty())
        Abort();
    DeleteInflated();
    m_requestedPath = fileName;
    m_compressed = m_compress;

    if (openFlags & modeCreate) {
        // Whether the target can be written at all, before anything is written beside it. A
        // device or pipe is not opened twice (a pipe's reader would take the probe's close for
        // the end): the copy into it tells its failure.
        struct stat st;
        const bool existed = ::stat(fileName, &st) == 0;
        if (existed && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
            return CMirrorFile::Open(fileName, openFlags, error);
        CFile probe;
        if (!probe.Open(fileName, modeCreate | modeNoTruncate | modeWrite, error))
            return FALSE;
        probe.Abort();
        if (CMirrorFile::Open(fileName, openFlags, error))
            return TRUE;
        if (!existed)
            ::unlink(ResolveTarget(fileName)); // the file the probe made, not a link to it
        return FALSE;
    }

    if (!CMirrorFile::Open(fileName, openFlags, error))
        return FALSE;
    if (!m_compressed)
        return TRUE;
    BYTE signature[2] = {};
    UINT got = 0;
    try {
        got = Read(signature, 2);
    } catch (CFileException&) {
        got = 0;
    }
    if (!CGzipFile::HasSignature(signature, got)) {
        try {
            SeekToBegin();
        } catch (CFileException& e) {
            if (error != nullptr)
                *error = e;
            CFile::Abort();
            return FALSE;
        }
        m_compressed = FALSE;
        return TRUE;
    }
    CFile::Abort();
    return OpenInflated(fileName, openFlags, error);
}

BOOL CGMCompressedFile::OpenInflated(LPCTSTR fileName, UINT openFlags, CFileException* error)
{
    std::string pattern = std::string(GetTempFolder().GetString()) + "/QXRXXXXXX";
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC); // owner-only
    if (fd < 0) {
        if (error != nullptr)
            *error = CFileException(CFileException::ErrnoToException(errno), -1, fileName);
        return FALSE;
    }
    ::close(fd);
    m_inflatedPath = pattern.c_str();
    try {
        CFile source(fileName, modeRead | shareDenyWrite);
        CFile target(m_inflatedPath, modeWrite);
        CGzipFile::Inflate(source, target, m_maxInflated);
        target.Close();
    } catch (CFileException& e) {
        DeleteInflated();
        if (error != nullptr) {
            *error = e;
            error->m_strFileName = fileName;
        }
        return FALSE;
    } catch (CException&) {
        DeleteInflated();
        if (error != nullptr)
            *error = CFileException(CFileException::genericException, -1, fileName);
        return FALSE;
    }
    // The inflated copy is opened as the caller asked, but never created anew.
    if (!CMirrorFile::Open(m_inflatedPath, openFlags & ~(modeCreate | modeNoTruncate), error)) {
        DeleteInflated();
        if (error != nullptr)
            error->m_strFileName = fileName;
        return FALSE;
    }
    // Messages about the form name the file that was asked for, not its copy.
    SetFilePath(fileName);
    return TRUE;
}

void CGMCompressedFile::Close()
{
    try {
        CMirrorFile::Close();
    } catch (...) {
        DeleteInflated();
        throw;
    }
    DeleteInflated();
}

void CGMCompressedFile::Abort()
{
    CMirrorFile::Abort();
    DeleteInflated();
    m_requestedPath.Empty();
}

void CGMCompressedFile::CommitMirror(LPCTSTR mirrorPath, LPCTSTR targetPath)
{
    if (!m_compressed) {
        CMirrorFile::CommitMirror(mirrorPath, targetPath);
        return;
    }
    // Compressed beside the target too, so that a failure leaves the target as it was.
    CString packed = CreateMirrorName(targetPath);
    try {
        struct stat st;
        if (::stat(mirrorPath, &st) == 0)
            ::chmod(packed, st.st_mode & 07777);
        CFile source(mirrorPath, modeRead);
        CFile target(packed, modeWrite);
        CGzipFile::Deflate(source, target);
        target.Flush();
        target.Close();
        PutInPlace(packed, targetPath);
    } catch (...) {
        ::unlink(packed);
        throw;
    }
    ::unlink(mirrorPath);
}
