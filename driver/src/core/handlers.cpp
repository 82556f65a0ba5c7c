// Handlers of driver events: a table for the whole process and one per thread. The driver keeps
// the tables and their matching rule (kind 0 would match every event, kind k the events of
// kind k; only kind 1 can be registered); none of its operations raises an event yet.
#include "commerror.h"
#include "kernel/sync.h"
#include "pellin.h"

#include <memory>
#include <new>

namespace {

constexpr uint32_t kHandlerKind = 1;
constexpr int kHandlerSlots = 30;

struct HandlerEntry
{
    uint32_t kind;
    PellinExceptionHandler handler; // null: the entry is free
    uintptr_t userValue;
};

struct HandlerTable
{
    HandlerEntry entries[kHandlerSlots];
};

// Constant-initialised, so usable whatever the order of attach and static initialisation.
constinit HandlerTable g_globalTable{};
constinit CRITICAL_SECTION g_globalLock{};
// Allocated on the thread's first registration, freed when the thread ends.
thread_local std::unique_ptr<HandlerTable> t_threadTable;

void CheckArguments(uint32_t kind, PellinExceptionHandler handler)
{
    if (kind != kHandlerKind || !handler)
        throw CError(PELLIN_ERR_INVALID_ARGUMENT);
}

bool Insert(HandlerTable& table, uint32_t kind, PellinExceptionHandler handler, uintptr_t userValue)
{
    for (HandlerEntry& entry : table.entries) {
        if (!entry.handler) {
            entry = {kind, handler, userValue};
            return true;
        }
    }
    return false;
}

bool RemoveMatching(HandlerTable& table, uint32_t kind, PellinExceptionHandler handler, uintptr_t userValue)
{
    bool removed = false;
    for (HandlerEntry& entry : table.entries) {
        if (entry.handler == handler && entry.kind == kind && entry.userValue == userValue) {
            entry = {};
            removed = true;
        }
    }
    return removed;
}

// Holds the global table's lock for a scope.
class CGlobalTableLock
{
public:
    CGlobalTableLock() { EnterCriticalSection(&g_globalLock); }
    ~CGlobalTableLock() { LeaveCriticalSection(&g_globalLock); }
    CGlobalTableLock(const CGlobalTableLock&) = delete;
    CGlobalTableLock& operator=(const CGlobalTableLock&) = delete;
};

} // namespace

extern "C" {

PELLIN_API int PellinSetExceptionHandler(uint32_t kind, PellinExceptionHandler handler, int global,
                                         uintptr_t userValue)
{
    return PellinGuarded(FALSE, [&]() -> int {
        CheckArguments(kind, handler);
        bool inserted;
        if (global) {
            CGlobalTableLock lock;
            inserted = Insert(g_globalTable, kind, handler, userValue);
        } else {
            if (!t_threadTable) {
                t_threadTable.reset(new (std::nothrow) HandlerTable{});
                if (!t_threadTable)
                    throw COutOfMemoryError();
            }
            inserted = Insert(*t_threadTable, kind, handler, userValue);
        }
        // All entries taken: the table cannot grow.
        if (!inserted)
            throw COutOfMemoryError();
        return TRUE;
    });
}

PELLIN_API int PellinRemoveExceptionHandler(uint32_t kind, PellinExceptionHandler handler, int global,
                                            uintptr_t userValue)
{
    return PellinGuarded(FALSE, [&]() -> int {
        CheckArguments(kind, handler);
        bool removed = false;
        if (global) {
            CGlobalTableLock lock;
            removed = RemoveMatching(g_globalTable, kind, handler, userValue);
        } else if (t_threadTable) {
            removed = RemoveMatching(*t_threadTable, kind, handler, userValue);
        }
        if (!removed)
            throw CError(PELLIN_ERR_NOT_FOUND);
        return TRUE;
    });
}

} // extern "C"
