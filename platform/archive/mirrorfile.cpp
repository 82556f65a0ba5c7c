#include "archive/mirrorfile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

IMPLEMENT_DYNAMIC(CMirrorFile, CFile)

CMirrorFile::~CMirrorFile()
{
    if (!m_mirrorPath.IsEmpty())
        CMirrorFile::Abort();
}

CString CMirrorFile::CreateMirrorName(LPCTSTR target)
{
    CString path = target != nullptr ? target : "";
    int slash = path.ReverseFind('/');
    CString folder = slash < 0 ? CString() : path.Left(slash + 1);
    CString name = slash < 0 ? path : path.Mid(slash + 1);
    std::string pattern = std::string(folder.GetString()) + "." + name.GetString() + ".XXXXXX";
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC); // mode 0600
    if (fd < 0)
        CFileException::ThrowErrno(errno, target);
    ::close(fd);
    return CString(pattern.c_str());
}

BOOL CMirrorFile::Open(LPCTSTR fileName, UINT openFlags, CFileException* error)
{
    if (!m_mirrorPath.IsEmpty())
        Abort();
    if ((openFlags & modeCreate) == 0 || (openFlags & modeNoTruncate) != 0)
        return CFile::Open(fileName, openFlags, error);
    CString mirror;
    try {
        mirror = CreateMirrorName(fileName);
    } catch (CFileException& e) {
        if (error != nullptr)
            *error = e;
        return FALSE;
    }
    struct stat st;
    if (::stat(fileName, &st) == 0 && S_ISREG(st.st_mode))
        ::chmod(mirror, st.st_mode & 07777);
    if (!CFile::Open(mirror, openFlags, error)) {
        ::unlink(mirror);
        if (error != nullptr)
            error->m_strFileName = fileName;
        return FALSE;
    }
    m_mirrorPath = mirror;
    SetFilePath(fileName);
    return TRUE;
}

void CMirrorFile::Close()
{
    if (m_mirrorPath.IsEmpty()) {
        CFile::Close();
        return;
    }
    try {
        if (IsOpen()) {
            Flush();
            CFile::Close();
        }
        CommitMirror(m_mirrorPath, GetFilePath());
    } catch (...) {
        DropMirror();
        throw;
    }
    m_mirrorPath.Empty();
}

void CMirrorFile::Abort()
{
    CFile::Abort();
    DropMirror();
}

void CMirrorFile::DropMirror()
{
    if (m_mirrorPath.IsEmpty())
        return;
    CFile::Abort();
    ::unlink(m_mirrorPath);
    m_mirrorPath.Empty();
}

void CMirrorFile::CommitMirror(LPCTSTR mirrorPath, LPCTSTR targetPath)
{
    CFile::Rename(mirrorPath, targetPath);
}
