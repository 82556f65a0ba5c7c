// Exports of the small named files a family-0 unit keeps in its flash behind one directory.
#include "commerror.h"
#include "diaglog.h"
#include "maintexchange.h"
#include "maintframes.h"
#include "maintops.h"

#include <algorithm>
#include <ctime>
#include <random>

using namespace maint;

namespace {

// The flash files belong to units of family 0.
constexpr int32_t kFilesDeviceType = 0;

CDirectory ReadDirectory(HANDLE handle, uint8_t station, uint32_t flags)
{
    std::array<uint8_t, kDirectorySize> bytes{};
    CRequestFrame frame = BuildMemoryRead(station, 0, kFilesArea, kDirectorySize);
    CReplyFrame reply = Exchange(handle, frame, flags);
    DecodeMemoryBlock(reply, bytes);
    return ParseDirectory(bytes);
}

// A directory with a commit mark names whole files only when its trailer came after them.
bool Committed(HANDLE handle, uint8_t station, const CDirectory& directory, uint32_t flags)
{
    if (!directory.commit)
        return true;
    CommitMark trailer{};
    uint32_t at = CommitTrailerAt(directory.entries);
    if (at + kCommitSize > kFilesRegion)
        return false;
    ReadBlocks(handle, station, PlanFileRead(static_cast<uint16_t>(at), kCommitSize), trailer.data(), nullptr,
               flags);
    if (trailer == EncodeCommit(directory.commit))
        return true;
    WriteDiagnosticLog(1, "Flash files: the directory was written, its files were not (write cut short)");
    return false;
}

uint32_t DrawCommit()
{
    std::random_device device;
    uint32_t commit = 0;
    while (commit == 0)
        commit = device();
    return commit;
}

} // namespace

extern "C" {

PELLIN_API int PellinCreateFile(PellinHandle handle, uint8_t station, const char* name, const uint8_t* data,
                                uint32_t size, uint32_t flags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        if (!name || !data || size == 0 || size > kFilesCapacity)
            RefuseArgument();
        UnitFileName unitName = ToUnitFileName(name);
        uint32_t now = DirectoryTime(static_cast<int64_t>(std::time(nullptr)));

        // The directory and the data share the flash sectors the unit erases as they are
        // written: the files kept are read back and written again with the new one, and the
        // commit trailer goes last, so that a write cut short is seen for what it is.
        CDirectory stored = ReadDirectory(handle, station, flags);
        if (!Committed(handle, station, stored, flags)) {
            // Their data went with the write that was cut short: nothing whole to carry over.
            WriteDiagnosticLog(1, "Flash files: %d files of an unfinished write dropped",
                               static_cast<int>(stored.entries.size()));
            stored.entries.clear();
        }
        std::vector<CPlacedFile> files = PlaceFiles(stored, unitName, size, now);
        std::vector<CFileEntry> entries;
        for (const CPlacedFile& file : files)
            entries.push_back(file.entry);
        const uint32_t commit = DrawCommit();
        const uint32_t trailerAt = CommitTrailerAt(entries);
        std::vector<uint8_t> image(trailerAt + kCommitSize, 0);
        std::array<uint8_t, kDirectorySize> directory = EncodeDirectory(entries, commit);
        std::copy(directory.begin(), directory.end(), image.begin());
        CommitMark trailer = EncodeCommit(commit);
        std::copy(trailer.begin(), trailer.end(), image.begin() + trailerAt);
        for (const CPlacedFile& file : files) {
            uint8_t* at = image.data() + file.entry.offset;
            if (file.from)
                ReadBlocks(handle, station, PlanFileRead(*file.from, file.entry.size), at, nullptr, flags);
            else
                std::copy_n(data, size, at);
        }

        SendFlashCodes(handle, kFilesDeviceType, station, flags);
        WriteFlash(handle, kFilesDeviceType, station, kFilesFlashAddress, image.data(),
                   static_cast<uint32_t>(image.size()), nullptr, flags);
        return TRUE;
    });
}

PELLIN_API int PellinReadFile(PellinHandle handle, uint8_t station, const char* name, uint8_t* buffer,
                              uint32_t bufferSize, int64_t* time, uint32_t* size, uint32_t flags,
                              PellinProgressCallback callback)
{
    return PellinGuarded(FALSE, [&]() -> int {
        if (!name || (bufferSize != 0 && !buffer))
            RefuseArgument();
        UnitFileName unitName = ToUnitFileName(name);
        CDirectory directory = ReadDirectory(handle, station, flags);
        std::optional<CFileEntry> entry = FindFile(directory, unitName);
        if (!entry)
            throw CError(PELLIN_ERR_NOT_FOUND);
        if (!IsSoundEntry(*entry) || !Committed(handle, station, directory, flags))
            throw CError(PELLIN_ERR_MEMORY_CORRUPTED);
        if (time)
            *time = entry->time;
        if (size)
            *size = entry->size;
        if (bufferSize == 0)
            return TRUE;

        uint32_t wanted = std::min<uint32_t>(entry->size, bufferSize);
        uint32_t got = 0;
        try {
            ReadBlocks(handle, station, PlanFileRead(entry->offset, wanted), buffer, callback, flags, &got);
        } catch (const CCommError&) {
            if (size)
                *size = got;
            throw;
        }
        return TRUE;
    });
}

} // extern "C"
