#include "archive/mirrorfile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What a save of path reaches, resolved; throws when the links go round.
std::string ResolvedOrThrow(LPCTSTR target)
{
    const CString path = CMirrorFile::ResolveTarget(target);
    struct stat st;
    if (::lstat(path, &st) == 0 && S_ISLNK(st.st_mode))
        CFileException::ThrowErrno(ELOOP, target);
    return path.GetString();
}

// A device or a pipe (or a folder, refused when written): there, not a regular file.
bool IsPlaceNotFile(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

// The process's file creation mask, read without setting it (umask() would, racing other threads).
mode_t CreationMask()
{
    std::FILE* status = std::fopen("/proc/self/status", "re");
    unsigned mask = 022;
    if (status != nullptr) {
        char line[256];
        while (std::fgets(line, sizeof line, status) != nullptr)
            if (std::sscanf(line, "Umask: %o", &mask) == 1)
                break;
        std::fclose(status);
    }
    return mode_t(mask & 0777);
}

} // namespace

IMPLEMENT_DYNAMIC(CMirrorFile, CFile)

CMirrorFile::~CMirrorFile()
{
    if (!m_mirrorPath.IsEmpty())
        CMirrorFile::Abort();
}

CString CMirrorFile::ResolveTarget(LPCTSTR target)
{
    std::string path = target != nullptr ? target : "";
    // As many links as the system itself follows; more is a loop, left for the caller to meet.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            break;
        std::string link(PATH_MAX, '\0');
        const ssize_t got = ::readlink(path.c_str(), link.data(), link.size());
        if (got <= 0 || size_t(got) >= link.size())
            break;
        link.resize(size_t(got));
        const size_t slash = path.rfind('/');
        if (link[0] != '/' && slash != std::string::npos)
            link = path.substr(0, slash + 1) + link;
        path = link;
    }
    return CString(path.c_str());
}

CString CMirrorFile::CreateMirrorName(LPCTSTR target)
{
    const std::string path = ResolvedOrThrow(target);
    const size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (IsPlaceNotFile(path)) {
        // Not beside a device: its folder is no place for files (and as root, /dev takes them).
        const char* temporary = std::getenv("TMPDIR");
        folder = std::string(temporary != nullptr && *temporary != '\0' ? temporary : "/tmp") + "/";
    }
    std::string pattern = folder + "." + name + ".XXXXXX";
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
    if (::stat(fileName, &st) == 0) {
        if (S_ISREG(st.st_mode))
            ::chmod(mirror, st.st_mode & 07777);
    } else {
        // A new file gets what creating it in place would have given it.
        ::chmod(mirror, 0666 & ~CreationMask());
    }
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
    PutInPlace(mirrorPath, targetPath);
}

void CMirrorFile::PutInPlace(LPCTSTR source, LPCTSTR target)
{
    const std::string path = ResolvedOrThrow(target);
    if (!IsPlaceNotFile(path)) {
        CFile::Rename(source, path.c_str());
        return;
    }
    // Renamed over, a device or pipe would become a file: it takes the bytes instead, and a
    // write it refuses (a full disk behind it) is the save's failure.
    CFile from(source, modeRead);
    CFileException error;
    CFile to;
    if (!to.Open(path.c_str(), modeWrite, &error)) {
        error.m_strFileName = target;
        throw error;
    }
    std::vector<char> buffer(1 << 16);
    try {
        for (UINT got; (got = from.Read(buffer.data(), UINT(buffer.size()))) != 0;)
            to.Write(buffer.data(), got);
        to.Close();
    } catch (CFileException& e) {
        e.m_strFileName = target;
        throw;
    }
    from.Close();
    ::unlink(source);
}

void WriteWholeFile(LPCTSTR path, const void* data, size_t size)
{
    CMirrorFile file;
    CFileException error;
    if (!file.Open(path, CFile::modeCreate | CFile::modeWrite, &error))
        throw error;
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const UINT part = UINT(std::min<size_t>(size, 1u << 30));
        file.Write(bytes, part);
        bytes += part;
        size -= part;
    }
    file.Close();
}
