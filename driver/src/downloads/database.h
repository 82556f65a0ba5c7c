// The database download: a range of a unit's tables read one by one, joined into one array,
// sorted by time and handed to the caller, with events through the caller's callback; the same
// from an image of a recorded download.
#pragma once

#include "base/wintypes.h"
#include "extractimage.h"
#include "pellin.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace download {

// Everything one download needs; it owns its copies, so that a download on a thread of its
// own depends on nothing of the call that started it.
struct CDownloadCall
{
    int apiVersion = 2;
    PellinDownloadCallback callback1 = nullptr;
    PellinDownloadCallback2 callback2 = nullptr;
    uintptr_t userData = 0;
    HANDLE handle = nullptr;
    DWORD commFlags = 0;
    bool extraction = false;
    std::vector<uint8_t> image;
    CImageWriter* recorder = nullptr;
    int32_t deviceType = 0;
    uint8_t station = 0;
    uint8_t stationHigh = 0;
    uint32_t firstTable = 0;
    int32_t osVersion = 0;
    uint32_t flags = 0;
    uint32_t startTime = 0;
};

struct CDownloadOutcome
{
    bool ok = false;
    DWORD error = 0;
    void* records = nullptr; // malloc'd, also partial ones after a failure
    int32_t count = 0;
};

// Runs the download on the calling thread, with every event; never throws. With an
// asynchronous call the records are handed out by event 2 only (also partial ones).
CDownloadOutcome RunDatabaseDownload(const CDownloadCall& call);

} // namespace download
