// The chronology reader: the circular buffer read backwards from the newest entry, corrected
// for entries the unit wrote meanwhile.
#include "chronoframes.h"
#include "commerror.h"
#include "diaglog.h"
#include "downloadreaders.h"

#include <algorithm>
#include <optional>
#include <set>

namespace download {

namespace {

constexpr size_t kMaxVariableEvents = 256;
// Steps back of the unit's time reported per table at most.
constexpr size_t kMaxClockSteps = 16;

chronology::CPointers ReadPointers(IUnitChannel& channel, uint8_t station, bool analog, bool littleEndian)
{
    tags::CRequestFrame frame = chronology::BuildPointersRequest(station, analog);
    return chronology::DecodePointers(channel.Exchange(frame), littleEndian);
}

} // namespace

CTableResult ReadChronology(IUnitChannel& channel, const CTableJob& job)
{
    Family family = FamilyOf(job.deviceType);
    if (family != Family::Zero && family != Family::Type101) {
        WriteDiagnosticLog(1, "FATAL ERROR in DownloadQuorixChrono : Unknown DeviceType %d",
                           int(job.deviceType));
        Fail(PELLIN_ERR_INVALID_DEVICE_TYPE);
    }
    bool analog = job.index == 2;
    bool family0 = family == Family::Zero;
    int bank = family0 ? 0 : -1;

    int currentYear = 0;
    if (family0) {
        try {
            currentYear =
                chronology::YearSince1900(ReadUnitWord(channel, job.station, chronology::kYearAddress));
        } catch (const CCommError&) {
            WriteDiagnosticLog(1, "DownloadQuorixChrono : Comm error while reading current year.");
            throw;
        }
    }

    chronology::CPointers pointers = ReadPointers(channel, job.station, analog, !family0);
    size_t entrySize = chronology::EntrySize(family, analog);
    chronology::CLayout layout = chronology::Layout(pointers, entrySize);

    CTableResult result;
    result.records = CRecordBlock(DbRecordSize(job.flags));
    result.last = job.start;
    if (layout.empty) {
        WriteDiagnosticLog(2, analog ? "CRA vide" : "CRD vide");
        return result;
    }
    size_t entries = layout.Entries();
    result.records.Reserve(entries);
    // The newest entry of the table as read: where the next partial download resumes.
    std::optional<uint16_t> newestSlot;
    uint32_t newestPrint = 0;
    int32_t total = int32_t(entries);
    if (job.progress && !job.progress(PELLIN_DB_EVENT_DATA, -1, result.records, total))
        UserBreak();

    // Where the previous download ended: at the slot of the newest entry it delivered when the
    // entry there is still that one (whatever the times of the entries after it say), else by
    // time. A resume point with a count takes the records at its own second too, and drops the
    // ones already delivered afterwards; without a count that second is behind us.
    const bool bySlot = job.start.SlotKnown() && job.start.slot >= layout.bottom &&
                        job.start.slot < layout.bottom + layout.capacity * entrySize &&
                        (job.start.slot - layout.bottom) % entrySize == 0;
    auto behindStart = [&](uint32_t time) {
        return job.start.CountsKnown() ? time < job.start.time : time <= job.start.time;
    };
    const bool clockEvents = (job.flags & PELLIN_DB_CLOCKEVENTS) != 0;
    bool varCodes = (job.flags & PELLIN_DB_VARCODES) && family0 && job.osVersion >= 5000;
    std::set<uint32_t> variables;
    // For each kept record: how many entries newer than its own were read before it.
    std::vector<size_t> sourceIndex;
    size_t read = 0;
    bool stopped = false;
    std::optional<uint32_t> newer; // time of the entry read before, the newer one
    unitclock::CLocalTimeConverter localTimes;
    size_t stepsReported = 0;
    // An entry older by its place with a later time: the unit's clock was set back between them.
    auto checkStep = [&](const chronology::CEntry& entry, uint16_t address) {
        if (!entry.valid)
            return;
        if (newer && entry.time > *newer && stepsReported < kMaxClockSteps) {
            ++stepsReported;
            int32_t step = int32_t(std::min<uint32_t>(entry.time - *newer, 0x7FFFFFFF));
            WriteDiagnosticLog(
                1, "Station %d, table %d : the unit's time steps back by %d s before the entry at %04X",
                int(job.station), int(job.index), int(step), unsigned(address));
            if (clockEvents && job.progress &&
                !job.progress(PELLIN_DB_EVENT_CLOCK_BACK, step, result.records, total))
                UserBreak();
        }
        newer = entry.time;
    };
    for (const chronology::CRead& step :
         chronology::ReadPlan(layout, chronology::EntriesPerRead(family, analog))) {
        std::vector<uint8_t> bytes;
        try {
            bytes = ReadUnitMemory(channel, job.station, step.address, bank, step.size);
        } catch (const CCommError&) {
            WriteDiagnosticLog(1,
                               "DownloadQuorixChrono : Comm error retrieving %d bytes from address (%X,%d)",
                               int(step.size), unsigned(step.address), bank);
            throw;
        }
        for (size_t e = step.entries; e-- > 0 && !stopped;) {
            std::span<const uint8_t> raw(bytes.data() + e * entrySize, entrySize);
            const uint16_t address = uint16_t(step.address + e * entrySize);
            if (read == 0) {
                newestSlot = address;
                newestPrint = Fnv1a32(raw);
            }
            chronology::CEntry entry = family0
                                           ? chronology::DecodeFamily0(raw, analog, currentYear, &localTimes)
                                           : chronology::DecodeType101(raw, analog);
            if (bySlot && address == job.start.slot && Fnv1a32(raw) == job.start.slotPrint) {
                checkStep(entry, address);
                stopped = true;
                break;
            }
            size_t index = read++;
            if (!entry.valid)
                continue;
            if (!bySlot && behindStart(entry.time)) {
                checkStep(entry, address);
                stopped = true;
                break;
            }
            checkStep(entry, address);
            CDbValue value;
            value.time = entry.time;
            value.id = entry.id;
            value.status = 3;
            value.value = entry.value;
            // A family-0 analog value is a signed word widened to 32 bits: said so, or a
            // caller reads -5 as 4294967291.
            if (analog && family0)
                value.status |= PELLIN_DB_STATUS_SIGNED;
            if (analog) {
                if (job.flags & PELLIN_DB_ANALOGFLAG)
                    value.status |= PELLIN_DB_STATUS_ANALOG;
                else
                    value.id |= 0x8000;
            }
            result.records.Append(value);
            sourceIndex.push_back(index);
            uint32_t code = uint32_t(entry.byte0) << 16 | entry.id;
            if (varCodes && variables.size() < kMaxVariableEvents && variables.insert(code).second &&
                job.progress && !job.progress(PELLIN_DB_EVENT_DATA, int32_t(code), result.records, total))
                UserBreak();
        }
        if (job.progress && !job.progress(PELLIN_DB_EVENT_PROGRESS, -1, result.records, total))
            UserBreak();
        if (stopped)
            break;
    }

    if (!result.records.Empty()) {
        chronology::CPointers after;
        try {
            after = ReadPointers(channel, job.station, analog, !family0);
        } catch (const CCommError&) {
            WriteDiagnosticLog(1, "DownloadQuorixChrono : Comm error re-reading table pointers");
            throw;
        }
        size_t shift = chronology::PointerShift(layout, after);
        if (shift && read + shift >= layout.capacity) {
            // The entries written meanwhile took the slots of the oldest ones read: whatever was
            // read from those slots may be newer data, so those records go.
            WriteDiagnosticLog(2, "NbElementsStored/Read before correction = %d/%d",
                               int(result.records.Count()), int(read));
            WriteDiagnosticLog(2, "New Ptr = %04X", unsigned(after.write));
            WriteDiagnosticLog(2, "Pointer Shift = %d", int(shift));
            size_t firstOverwritten = layout.capacity - shift;
            std::vector<bool> keep(sourceIndex.size());
            for (size_t i = 0; i < sourceIndex.size(); ++i)
                keep[i] = sourceIndex[i] < firstOverwritten;
            result.records.Filter(keep);
            WriteDiagnosticLog(2, "NbElementsStored after correction = %d", int(result.records.Count()));
        }
    }

    // Stopped at its slot, nothing read was delivered before.
    if (!bySlot) {
        bool reachedOldest = !stopped && layout.wrapped;
        result.records.Filter(
            KeepAfterResume(result.records, ReadOrder::NewestFirst, job.start, reachedOldest));
    }
    for (size_t i = 0; i < result.records.Count(); ++i) {
        if (int32_t(result.records.At(i).time) <= 0)
            WriteDiagnosticLog(1, "Bad timestamp (%d) in station/table %d/%d, sample %d",
                               int32_t(result.records.At(i).time), int(job.station), int(job.index), int(i));
    }
    result.last = ResumeAfter(job.start, result.records);
    if (newestSlot) {
        result.last.slot = *newestSlot;
        result.last.slotPrint = newestPrint;
    }
    return result;
}

} // namespace download
