// The bytes every process of the user shares through the driver: the log file name and the
// credentials of the last logon. The layout is a contract between processes (and between
// builds of the driver), so every offset is pinned.
#pragma once

#include "base/wintypes.h"

#include <cstddef>

// Size and name of the named shared memory that holds the section.
constexpr DWORD kSharedDataSize = 304;
constexpr const char* kSharedDataName = "Pellin.GlobalD";

struct PellinSharedData
{
    char logFileName[260]; // NUL-terminated; empty: not set yet
    char password[21];     // 8 characters + NUL, or 20 + NUL for the secured logon
    BYTE reserved1[3];
    WORD accessCode; // logon access code
    BYTE reserved2[2];
    char secondLogon[9]; // second logon string of the secured logon: 8 characters + NUL
    BYTE reserved3[3];
    DWORD securedLogon; // 1 when the last logon reply announced the secured logon
};

static_assert(sizeof(PellinSharedData) == kSharedDataSize);
static_assert(offsetof(PellinSharedData, logFileName) == 0x000);
static_assert(offsetof(PellinSharedData, password) == 0x104);
static_assert(offsetof(PellinSharedData, reserved1) == 0x119);
static_assert(offsetof(PellinSharedData, accessCode) == 0x11C);
static_assert(offsetof(PellinSharedData, reserved2) == 0x11E);
static_assert(offsetof(PellinSharedData, secondLogon) == 0x120);
static_assert(offsetof(PellinSharedData, reserved3) == 0x129);
static_assert(offsetof(PellinSharedData, securedLogon) == 0x12C);

// The section. Never null: before attach, after detach, or when the named memory could not
// be had, it is a zeroed block of this process only. The log file name is read and written
// under the log mutex only (see diaglog.h); the other fields without a lock, last writer wins.
// Never log what it holds besides the log file name.
PellinSharedData* SharedData();

// True when SharedData() is the block shared with the user's other processes.
bool SharedDataIsShared();
