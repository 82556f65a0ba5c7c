// The object and class numbering of one archive. Private to the archive layer.
#pragma once

#include "archive/archive.h"

#include <unordered_map>
#include <vector>

// Classes and objects share one numbering from 1; 0 is the null reference.
constexpr WORD kNullTag = 0x0000;
constexpr WORD kNewClassTag = 0xFFFF;
constexpr WORD kClassTag = 0x8000;
constexpr WORD kBigObjectTag = 0x7FFF;
constexpr DWORD kBigClassTag = 0x80000000u;
constexpr DWORD kMaxMapCount = 0x3FFFFFFEu;
// Nested object records deeper than this are refused rather than recursed into.
constexpr int kMaxObjectDepth = 256;
constexpr ULONGLONG kUnknownPosition = ~0ULL;

using StoredMap = std::unordered_map<const void*, DWORD>;

// A storing archive's place in the list of its thread's storing archives.
struct SStoringLink
{
    StoredMap* stored = nullptr;
    SStoringLink* next = nullptr;
    SStoringLink** head = nullptr; // the list it is in; null while not listed
};

// Lists `link` (for `stored`) among this thread's storing archives, and takes it out again.
void ListStoring(SStoringLink& link, StoredMap& stored);
void UnlistStoring(SStoringLink& link) noexcept;
// Called as a CObject is destroyed: drops it from the maps of this thread's storing archives.
void ForgetStoredObject(const CObject* object) noexcept;

struct CArchive::CMaps
{
    struct SLoaded
    {
        CRuntimeClass* runtimeClass; // set for a class entry
        CObject* object;             // set for an object entry (null once its load failed)
        UINT schema;                 // of a class entry: the schema the file gave
        ULONGLONG position;          // where its record's tag began (kUnknownPosition: unseekable)
    };

    CMaps() = default;
    CMaps(const CMaps&) = delete;
    CMaps& operator=(const CMaps&) = delete;
    ~CMaps() { UnlistStoring(storing); }
    // A storing archive keys objects by address: an object destroyed while it stores must leave
    // the map, or a new object given the same address goes out as a reference to the dead one.
    // The archive is used and destroyed on the thread that made it.
    void ForgetDestroyedObjects() { ListStoring(storing, stored); }

    DWORD mapCount = 1;
    StoredMap stored; // objects and classes written so far
    SStoringLink storing;
    std::vector<SLoaded> loaded{SLoaded{nullptr, nullptr, 0, 0}};
    int depth = 0;
};
