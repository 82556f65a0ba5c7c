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

struct CArchive::CMaps
{
    struct SLoaded
    {
        CRuntimeClass* runtimeClass; // set for a class entry
        CObject* object;             // set for an object entry (null once its load failed)
        UINT schema;                 // of a class entry: the schema the file gave
        ULONGLONG position;          // where its record's tag began (kUnknownPosition: unseekable)
    };

    DWORD mapCount = 1;
    std::unordered_map<const void*, DWORD> stored; // objects and classes written so far
    std::vector<SLoaded> loaded{SLoaded{nullptr, nullptr, 0, 0}};
    int depth = 0;
};
