// The sampling reader: the samples newer than the start time, read backwards from the write
// pointer through one or two memory banks, each sample one period older than the next.
#include "commerror.h"
#include "diaglog.h"
#include "downloadreaders.h"
#include "samplingframes.h"

namespace download {

namespace {

sampling::CDescriptor ReadDescriptor(IUnitChannel& channel, const CTableJob& job, Family family)
{
    tags::CRequestFrame frame = sampling::BuildDescriptorRequest(job.station, job.index);
    try {
        // The decoder gets the family and OS version along with the reply.
        return sampling::DecodeDescriptor(channel.Exchange(frame), family, job.osVersion);
    } catch (const CCommError& e) {
        // Exception 2: no such table.
        if (e.Code() == (PELLIN_ERR_COMMUNICATION | 2))
            Fail(PELLIN_ERR_INVALID_TABLE);
        throw;
    }
}

uint32_t BankLimit(IUnitChannel& channel, const CTableJob& job, const sampling::CDescriptor& d)
{
    // The base comes from the descriptor when it has one, is 0x8000 when bankOrg is set, and is
    // otherwise read from the unit.
    uint32_t base = 0;
    if (d.base)
        base = *d.base;
    else if (d.bankOrg != 0)
        base = 0x8000;
    else {
        std::vector<uint8_t> bytes = ReadUnitMemory(channel, job.station, sampling::kBaseAddress, 0, 2);
        // These two bytes are high byte first: 0x80 0x00 give 0x8000.
        base = uint32_t(bytes[0] << 8 | bytes[1]);
    }
    if (base == 0) {
        // The message tells a memory image apart from a live unit.
        WriteDiagnosticLog(1, channel.IsImage() ? "Wrong info in mem buffer : OSBas = 0. Abort."
                                                : "Can't read OSBas. Abort");
        Fail(PELLIN_ERR_MEMORY_CORRUPTED);
    }
    return base;
}

CTableResult ReadSamplingTable(IUnitChannel& channel, const CTableJob& job)
{
    WriteDiagnosticLog(2, "Sampling Table Station %d Table %d", int(job.station), int(job.index));
    Family family = FamilyOf(job.deviceType);
    // Only the Zero and Type101 families have sampling tables read here.
    if (family != Family::Zero && family != Family::Type101) {
        WriteDiagnosticLog(1, "DownloadQuorixSampling : Invalid device type (%d)", int(job.deviceType));
        Fail(PELLIN_ERR_INVALID_DEVICE_TYPE);
    }
    sampling::CDescriptor d = ReadDescriptor(channel, job, family);
    // A table with a millisecond period can only be read with PELLIN_DB_MILLISECS set.
    if (d.millisecondPeriod && !(job.flags & PELLIN_DB_MILLISECS)) {
        WriteDiagnosticLog(
            1, "Trying to download table with millisecs based freq without PELLIN_DB_MILLISECS flag");
        Fail(PELLIN_ERR_INVALID_ARGUMENT);
    }
    // Only extended descriptors look up the bank limit; others pass 0 to Layout.
    uint32_t limit = d.extended ? BankLimit(channel, job, d) : 0;
    sampling::CLayout layout = sampling::Layout(d, limit);

    // Sampling times follow from the newest sample's, so the previous download ended exactly
    // at its start time and nothing of that second is left to take.
    uint64_t samples = sampling::SamplesAfter(d.lastTime, job.start.time, d);
    // The bytes are capped at what the memory holds: 100 samples of 8 bytes give 800, but with 480
    // used only 480 bytes, 60 samples, are read.
    uint64_t bytes64 = std::min<uint64_t>(layout.used, samples * d.recordSize);
    uint32_t bytes = uint32_t(bytes64);
    if (bytes % d.recordSize != 0) {
        WriteDiagnosticLog(1, "NbBytes to download (%d) is not a multiple of record size (%d)", int(bytes),
                           int(d.recordSize));
        Fail(PELLIN_ERR_MEMORY_CORRUPTED);
    }

    CTableResult result;
    result.records = CRecordBlock(DbRecordSize(job.flags));
    // Starts at the start time, which is returned unchanged when there is nothing to read.
    CResumePoint exclusive;
    exclusive.time = job.start.time;
    result.last = exclusive;
    if (bytes == 0) {
        WriteDiagnosticLog(2, "Table n°%d is empty", int(job.index));
        return result;
    }
    size_t count = bytes / d.recordSize;
    result.records.Reserve(count);
    int32_t total = int32_t(count);
    // The data event's code is the variable, with the terminal id in the upper 16 bits under
    // PELLIN_DB_VARCODES; a false from the sink breaks off before any read.
    int32_t code = d.variable;
    if (job.flags & PELLIN_DB_VARCODES)
        code |= int32_t(d.terminalId) << 16;
    if (job.progress && !job.progress(PELLIN_DB_EVENT_DATA, code, result.records, total))
        UserBreak();

    // The bytes as they lie in the run, the newest at the end; filled from the end.
    std::vector<uint8_t> run(bytes);
    uint32_t filled = 0;
    // Starts at the newest sample's time; each appended sample steps back one period.
    uint32_t time = d.lastTime;
    uint16_t milliseconds = 0;
    bool beforeEpoch = false;
    for (const sampling::CRead& step : sampling::ReadPlan(layout, bytes)) {
        std::vector<uint8_t> block;
        try {
            block = ReadUnitMemory(channel, job.station, step.address, step.bank, step.size);
        } catch (const CCommError&) {
            WriteDiagnosticLog(1, "Error reading memory : %d bytes at address (%04X,%d)", int(step.size),
                               unsigned(step.address), step.bank);
            throw;
        }
        filled += step.size;
        // Each block lands just ahead of the bytes already in place, so the plan's first block
        // fills the run's end.
        std::copy(block.begin(), block.end(), run.end() - std::ptrdiff_t(filled));
        // Decodes every whole record the filled bytes hold, record j counted back from the end;
        // e.g. 8-byte records with 20 bytes filled give records 0 and 1, and the third waits for
        // the next block. Once stepping back would pass the epoch, no more records are appended.
        while (!beforeEpoch && (result.records.Count() + 1) * d.recordSize <= filled) {
            size_t j = result.records.Count();
            CDbValue value = sampling::SampleValue(d, run.data() + bytes - (j + 1) * d.recordSize, job.flags);
            value.time = time;
            value.milliseconds = milliseconds;
            result.records.Append(value);
            beforeEpoch = !StepBack(time, milliseconds, d.periodMs);
        }
        // A progress event follows each block read.
        if (job.progress &&
            !job.progress(PELLIN_DB_EVENT_PROGRESS, int32_t(d.variable), result.records, total))
            UserBreak();
    }

    sampling::CDescriptor after;
    try {
        // Reading the descriptor again shows how far the write pointer moved during the reads.
        after = ReadDescriptor(channel, job, family);
    } catch (const CCommError&) {
        WriteDiagnosticLog(1, "Can't read updated pointer");
        throw;
    }
    WriteDiagnosticLog(2, "NbElements Stored = %d. Updated Ptr = %04X Updated BankEc=%d",
                       int(result.records.Count()), unsigned(after.write), int(after.writeInExtension));
    uint32_t size = layout.Size();
    uint32_t position = sampling::RunPosition(layout, after.write, layout.lengthB && after.writeInExtension);
    // shift is the bytes written since the read began, modulo the run's size; a position outside
    // the run counts as no shift. E.g. size 1000, write 900 and position 100 give 200.
    uint32_t shift = position < size ? (size + position - layout.write) % size : 0;
    // E.g. 900 bytes read with a shift of 200 in a run of 1000 lose 100 bytes, so 13 records of 8
    // bytes are dropped, rounded up.
    if (shift && bytes + shift > size) {
        // Samples written meanwhile took the place of the oldest ones read.
        uint32_t overwritten = bytes + shift - size;
        size_t drop = (overwritten + d.recordSize - 1) / d.recordSize;
        WriteDiagnosticLog(2, "Sampling table : Elements discarded : %d bytes, %d records", int(overwritten),
                           int(drop));
        WriteDiagnosticLog(2, "Shift = %d", int(shift));
        // Records are newest first, so truncating removes the oldest; a drop of at least the count
        // leaves none.
        result.records.Truncate(drop >= result.records.Count() ? 0 : result.records.Count() - drop);
    }
    result.last = ResumeAfter(exclusive, result.records);
    // Every record at the resume time counts as delivered, so a later download starts after that
    // second.
    result.last.deliveredAtTime = CResumePoint::kAllDelivered;
    return result;
}

} // namespace

CTableResult ReadSampling(IUnitChannel& channel, const CTableJob& job)
{
    try {
        return ReadSamplingTable(channel, job);
    } catch (const CCommError& e) {
        // Every failure is rethrown; only an invalid table on a Type101 unit while reading all
        // tables goes unlogged.
        if (!(e.Code() == PELLIN_ERR_INVALID_TABLE && FamilyOf(job.deviceType) == Family::Type101 &&
              (job.flags & PELLIN_DB_ALLTABLES)))
            WriteDiagnosticLog(1, "QuorixReadSamplingFcb() failed (rc=%X). Abort.", unsigned(e.Code()));
        throw;
    }
}

} // namespace download
