// The section shared by every process of the user that has the driver loaded. On the old
// platform it was a shared data section of the library; here it is named shared memory, which
// the kernel layer keeps private to the user, zero-fills for the first process and wipes after
// the last one, so that no credentials outlive the processes that used them.
#include "shareddata.h"

#include "attach.h"
#include "base/lasterror.h"
#include "base/trace.h"
#include "kernel/handles.h"
#include "kernel/sharedmem.h"

#include <atomic>
#include <cstring>

namespace {

// Everything here is constant-initialised and trivially destructible: attach may run before
// the dynamic initialisers of other files, and detach after the destructors of statics.
PellinSharedData g_localBlock{};
std::atomic<PellinSharedData*> g_section{nullptr};
HANDLE g_mapping = nullptr;

} // namespace

PellinSharedData* SharedData()
{
    PellinSharedData* section = g_section.load(std::memory_order_acquire);
    return section ? section : &g_localBlock;
}

bool SharedDataIsShared()
{
    return g_section.load(std::memory_order_acquire) != nullptr;
}

void SharedDataAttach()
{
    LastErrorKeeper keep;
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kSharedDataSize,
                                        kSharedDataName);
    if (!mapping) {
        // The driver still works for this process alone: no shared log name, no shared logon.
        Trace("driver", "shared section unavailable (error %u): using a block of this process",
              unsigned(GetLastError()));
        return;
    }
    void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, kSharedDataSize);
    if (!view) {
        Trace("driver", "shared section cannot be mapped (error %u): using a block of this process",
              unsigned(GetLastError()));
        CloseHandle(mapping);
        return;
    }
    g_mapping = mapping;
    g_section.store(static_cast<PellinSharedData*>(view), std::memory_order_release);
}

void SharedDataDetach()
{
    PellinSharedData* section = g_section.load(std::memory_order_acquire);
    if (!section)
        return;
    LastErrorKeeper keep;
    // A line logged by a late destructor still reaches the same file; nothing else is kept.
    std::memset(&g_localBlock, 0, sizeof g_localBlock);
    std::memcpy(g_localBlock.logFileName, section->logFileName, sizeof g_localBlock.logFileName);
    g_localBlock.logFileName[sizeof g_localBlock.logFileName - 1] = '\0';
    g_section.store(nullptr, std::memory_order_release);
    UnmapViewOfFile(section);
    CloseHandle(g_mapping);
    g_mapping = nullptr;
}
