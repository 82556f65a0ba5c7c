/*
 * Keeps each file as a byte vector in the public map `files`, and each open handle in m_open with
 * its file's name, its mode and its position. Every operation on a handle goes through Find, which
 * fails both for an unknown handle and for one whose file has since been removed from `files`.
 * Results are filestatus codes. A separate list of CFileScriptStep entries is used up per
 * sub-function by TakeScript.
 */
#include "filesystem.h"

#include <algorithm>

namespace unitsim {

namespace {

bool CanRead(uint8_t mode)
{
    return mode == filemode::Read || mode == filemode::ReadWrite;
}

} // namespace

CFileSystem::COpenFile* CFileSystem::Find(uint32_t handle, std::vector<uint8_t>** bytes)
{
    auto it = m_open.find(handle);
    if (it == m_open.end())
        return nullptr;
    auto file = files.find(it->second.name);
    if (file == files.end())
        return nullptr;
    *bytes = &file->second;
    return &it->second;
}

uint32_t CFileSystem::Open(const std::string& name, uint8_t mode)
{
    // At most MaxOpenFiles handles are open at once, and an empty name is never opened.
    if (m_open.size() >= MaxOpenFiles || name.empty())
        return NoFileHandle;
    auto file = files.find(name);
    switch (mode) {
    case filemode::Read:
    case filemode::ReadWrite:
        if (file == files.end())
            return NoFileHandle;
        break;
    // Append keeps the existing bytes, creating an empty file if needed; Write empties the file or
    // creates it.
    case filemode::Append:
        files.try_emplace(name);
        break;
    case filemode::Write:
        files[name].clear();
        break;
    default:
        return NoFileHandle;
    }
    // Never 0 or the "not opened" value, never one still in use.
    while (m_nextHandle == 0 || m_nextHandle == NoFileHandle || m_open.count(m_nextHandle))
        ++m_nextHandle;
    // After handle 0xFFFFFFFE the next one is 1, because the loop above steps past 0xFFFFFFFF and
    // past the wrap to 0.
    uint32_t handle = m_nextHandle++;
    // Append starts at the end of the file, the other modes at 0; Write also moves an Append
    // handle to the end before every write.
    COpenFile open{name, mode, mode == filemode::Append ? files[name].size() : 0};
    m_open.emplace(handle, open);
    return handle;
}

uint8_t CFileSystem::Close(uint32_t handle)
{
    return m_open.erase(handle) ? filestatus::Ok : filestatus::BadHandle;
}

uint8_t CFileSystem::Read(uint32_t handle, size_t count, std::vector<uint8_t>& out)
{
    std::vector<uint8_t>* bytes = nullptr;
    COpenFile* open = Find(handle, &bytes);
    if (!open)
        return filestatus::BadHandle;
    if (!CanRead(open->mode))
        return filestatus::WrongMode;
    // A position past the end, left there by Seek, reads nothing and reports EndOfFile for any
    // count above 0.
    size_t left = open->position < bytes->size() ? bytes->size() - open->position : 0;
    size_t n = std::min(count, left);
    out.assign(bytes->begin() + static_cast<std::ptrdiff_t>(open->position),
               bytes->begin() + static_cast<std::ptrdiff_t>(open->position + n));
    open->position += n;
    return n < count ? filestatus::EndOfFile : filestatus::Ok;
}

uint8_t CFileSystem::ReadForced(uint32_t handle, size_t count, std::vector<uint8_t>& out)
{
    std::vector<uint8_t>* bytes = nullptr;
    COpenFile* open = Find(handle, &bytes);
    if (!open)
        return filestatus::BadHandle;
    // Read's status is ignored: at position 2 of a 4-byte file, a count of 6 gives 2 file bytes
    // followed by 4 zeros.
    Read(handle, count, out);
    out.resize(count, 0);
    return filestatus::Ok;
}

uint8_t CFileSystem::Write(uint32_t handle, const uint8_t* data, size_t size)
{
    std::vector<uint8_t>* bytes = nullptr;
    COpenFile* open = Find(handle, &bytes);
    if (!open)
        return filestatus::BadHandle;
    if (open->mode == filemode::Read)
        return filestatus::WrongMode;
    if (open->mode == filemode::Append)
        open->position = bytes->size();
    // Checked by subtraction so that position plus size cannot overflow; a write that would pass
    // MaxFileSize fails whole and writes nothing.
    if (open->position > MaxFileSize || size > MaxFileSize - open->position)
        return filestatus::TooLarge;
    // Writing past the end, after a seek, fills the gap with zeros.
    if (bytes->size() < open->position + size)
        bytes->resize(open->position + size, 0);
    std::copy(data, data + size, bytes->begin() + static_cast<std::ptrdiff_t>(open->position));
    open->position += size;
    return filestatus::Ok;
}

uint8_t CFileSystem::Seek(uint32_t handle, int32_t offset, uint8_t origin)
{
    std::vector<uint8_t>* bytes = nullptr;
    COpenFile* open = Find(handle, &bytes);
    if (!open)
        return filestatus::BadHandle;
    int64_t base;
    switch (origin) {
    case 0:
        base = 0;
        break;
    case 1:
        base = static_cast<int64_t>(open->position);
        break;
    case 2:
        base = static_cast<int64_t>(bytes->size());
        break;
    default:
        return filestatus::WrongMode;
    }
    // For example, origin 2 with offset -4 on a 10-byte file gives position 6; positions past the
    // end are allowed up to MaxFileSize.
    int64_t position = base + offset;
    if (position < 0 || position > static_cast<int64_t>(MaxFileSize))
        return filestatus::WrongMode;
    open->position = static_cast<size_t>(position);
    return filestatus::Ok;
}

std::optional<uint32_t> CFileSystem::Tell(uint32_t handle) const
{
    auto it = m_open.find(handle);
    // As with Find, a handle whose file is gone gives no position.
    if (it == m_open.end() || !files.count(it->second.name))
        return std::nullopt;
    return static_cast<uint32_t>(it->second.position);
}

std::optional<CFileScriptStep> CFileSystem::TakeScript(uint8_t sub)
{
    // The first step scripted for `sub` is used; a step with times 0 is never removed.
    auto it = std::find_if(m_script.begin(), m_script.end(),
                           [sub](const CFileScriptStep& s) { return s.sub == sub; });
    if (it == m_script.end())
        return std::nullopt;
    CFileScriptStep step = *it;
    if (it->times > 0 && --it->times == 0)
        m_script.erase(it);
    return step;
}

} // namespace unitsim
