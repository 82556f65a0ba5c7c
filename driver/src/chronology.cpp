// The chronology reader: the circular buffer read backwards from the newest entry, corrected
// for entries the unit wrote meanwhile.
#include "chronoframes.h"
#include "commerror.h"
#include "diaglog.h"
#include "downloadreaders.h"

#include <set>

namespace download {

namespace {

// Caps how many distinct variable codes raise their own progress event; records past the cap are
// still kept, only the event is skipped.
constexpr size_t kMaxVariableEvents = 256;

// Called once before the read to lay out the buffer and once after it to measure how far the
// unit's writing moved meanwhile.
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
    // Index 2 selects the analog table; any other index reads the digital one.
    bool analog = job.index == 2;
    bool family0 = family == Family::Zero;
    // Family-0 memory reads name bank 0; the other family passes -1 to ReadUnitMemory.
    int bank = family0 ? 0 : -1;

    // The year is only read for family 0, whose decoder is given it.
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

    // Type101 pointers are decoded little-endian, family-0 pointers big-endian.
    chronology::CPointers pointers = ReadPointers(channel, job.station, analog, !family0);
    size_t entrySize = chronology::EntrySize(family, analog);
    chronology::CLayout layout = chronology::Layout(pointers, entrySize);

    CTableResult result;
    result.records = CRecordBlock(DbRecordSize(job.flags));
    // Starting from job.start means an empty buffer leaves the resume point where it was.
    result.last = job.start;
    if (layout.empty) {
        WriteDiagnosticLog(2, analog ? "CRA vide" : "CRD vide");
        return result;
    }
    size_t entries = layout.Entries();
    result.records.Reserve(entries);
    int32_t total = int32_t(entries);
    if (job.progress && !job.progress(PELLIN_DB_EVENT_DATA, -1, result.records, total))
        UserBreak();

    // A resume point with a count takes the records at its own second too, and drops the ones
    // already delivered afterwards; without a count that second is behind us.
    auto behindStart = [&](uint32_t time) {
        return job.start.CountsKnown() ? time < job.start.time : time <= job.start.time;
    };
    bool varCodes = (job.flags & PELLIN_DB_VARCODES) && family0 && job.osVersion >= 5000;
    std::set<uint32_t> variables;
    // For each kept record: how many entries newer than its own were read before it.
    std::vector<size_t> sourceIndex;
    size_t read = 0;
    bool stopped = false;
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
        // Each chunk is walked from its last entry down to its first; index counts every entry
        // read, valid or not, so it stays the entry's distance from the newest slot.
        for (size_t e = step.entries; e-- > 0 && !stopped;) {
            std::span<const uint8_t> raw(bytes.data() + e * entrySize, entrySize);
            chronology::CEntry entry = family0 ? chronology::DecodeFamily0(raw, analog, currentYear)
                                               : chronology::DecodeType101(raw, analog);
            size_t index = read++;
            if (!entry.valid)
                continue;
            // The read runs newest-first, so the first entry behind the resume point ends the
            // whole read; the outer loop still sends its progress event before it breaks.
            if (behindStart(entry.time)) {
                stopped = true;
                break;
            }
            CDbValue value;
            value.time = entry.time;
            value.id = entry.id;
            value.status = 3;
            value.value = entry.value;
            // An analog value is marked either by the status flag, when the caller asked for it,
            // or by setting bit 15 of its id.
            if (analog) {
                if (job.flags & PELLIN_DB_ANALOGFLAG)
                    value.status |= PELLIN_DB_STATUS_ANALOG;
                else
                    value.id |= 0x8000;
            }
            result.records.Append(value);
            sourceIndex.push_back(index);
            // byte0 goes above the 16-bit id: byte0 0x02 with id 0x0011 gives code 0x00020011.
            uint32_t code = uint32_t(entry.byte0) << 16 | entry.id;
            // insert().second is true only for a code's first sighting, so each distinct code
            // raises one event, up to the cap.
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
        // With capacity 100, 90 entries read and a shift of 15, 90 + 15 reaches 100, so the 15
        // newest writes landed in the slots of the oldest entries read.
        if (shift && read + shift >= layout.capacity) {
            // The entries written meanwhile took the slots of the oldest ones read: whatever was
            // read from those slots may be newer data, so those records go.
            WriteDiagnosticLog(2, "NbElementsStored/Read before correction = %d/%d",
                               int(result.records.Count()), int(read));
            WriteDiagnosticLog(2, "New Ptr = %04X", unsigned(after.write));
            WriteDiagnosticLog(2, "Pointer Shift = %d", int(shift));
            // In that example firstOverwritten is 85: records read from positions 85 to 89 are
            // dropped, those before them stay.
            size_t firstOverwritten = layout.capacity - shift;
            std::vector<bool> keep(sourceIndex.size());
            for (size_t i = 0; i < sourceIndex.size(); ++i)
                keep[i] = sourceIndex[i] < firstOverwritten;
            result.records.Filter(keep);
            WriteDiagnosticLog(2, "NbElementsStored after correction = %d", int(result.records.Count()));
        }
    }

    // Tells KeepAfterResume that the read ran through the whole wrapped buffer without meeting the
    // resume point.
    bool reachedOldest = !stopped && layout.wrapped;
    result.records.Filter(KeepAfterResume(result.records, ReadOrder::NewestFirst, job.start, reachedOldest));
    for (size_t i = 0; i < result.records.Count(); ++i) {
        // A time that is zero or negative as a signed value is only logged; the record stays in
        // the result.
        if (int32_t(result.records.At(i).time) <= 0)
            WriteDiagnosticLog(1, "Bad timestamp (%d) in station/table %d/%d, sample %d",
                               int32_t(result.records.At(i).time), int(job.station), int(job.index), int(i));
    }
    // The next resume point is derived from the old one and the records actually delivered.
    result.last = ResumeAfter(job.start, result.records);
    return result;
}

} // namespace download
