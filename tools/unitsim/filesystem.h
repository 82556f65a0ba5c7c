/* The unit's own file system, as the file-transfer requests reach it: a flat set of named
 * files in memory, opened by handles the unit gives out. */
#ifndef QX_UNITSIM_FILESYSTEM_H
#define QX_UNITSIM_FILESYSTEM_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace unitsim {

constexpr size_t MaxFileSize = 1024 * 1024;
constexpr size_t MaxOpenFiles = 8;
// Bytes one read or write request carries at most.
constexpr size_t MaxFilePiece = 128;
// A name with its NUL.
constexpr size_t MaxFileNameBytes = 240;

namespace filemode {
constexpr uint8_t Read = 0;
constexpr uint8_t ReadWrite = 1;
constexpr uint8_t Append = 2;
constexpr uint8_t Write = 101;
} // namespace filemode

namespace filestatus {
constexpr uint8_t Ok = 0;
constexpr uint8_t BadHandle = 1;
constexpr uint8_t WrongMode = 2; // also a position below 0 or past the size limit for seek
constexpr uint8_t TooLarge = 3;
constexpr uint8_t EndOfFile = 0xFF;
} // namespace filestatus

constexpr uint32_t NoFileHandle = 0xFFFFFFFF;

// A scripted failure of one sub-function (1 open to 6 tell).
struct CFileScriptStep
{
    uint8_t sub = 0;
    uint8_t status = 1;
    std::optional<uint8_t> count; // read: answer status 0 with this many bytes
    unsigned times = 1;           // 0: every request
};

class CFileSystem
{
public:
    std::map<std::string, std::vector<uint8_t>> files;

    // The handle, or NoFileHandle.
    uint32_t Open(const std::string& name, uint8_t mode);
    uint8_t Close(uint32_t handle);
    // Up to `count` bytes from the position; EndOfFile when fewer were there.
    uint8_t Read(uint32_t handle, size_t count, std::vector<uint8_t>& out);
    // Exactly `count` bytes, whatever the file holds (zeros past its end): a scripted read.
    uint8_t ReadForced(uint32_t handle, size_t count, std::vector<uint8_t>& out);
    uint8_t Write(uint32_t handle, const uint8_t* data, size_t size);
    uint8_t Seek(uint32_t handle, int32_t offset, uint8_t origin);
    // The position, or none for an unknown handle.
    std::optional<uint32_t> Tell(uint32_t handle) const;
    size_t OpenCount() const { return m_open.size(); }

    void PushScript(const CFileScriptStep& step) { m_script.push_back(step); }
    std::optional<CFileScriptStep> TakeScript(uint8_t sub);

private:
    struct COpenFile
    {
        std::string name;
        uint8_t mode = 0;
        size_t position = 0;
    };
    // The open file and its bytes; nullptr when the handle is unknown or its file went away.
    COpenFile* Find(uint32_t handle, std::vector<uint8_t>** bytes);

    std::map<uint32_t, COpenFile> m_open;
    uint32_t m_nextHandle = 1;
    std::vector<CFileScriptStep> m_script;
};

} // namespace unitsim

#endif
