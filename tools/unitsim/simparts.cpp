// CUnitSim's calls for the parts of a unit of a family: device, users, secured logon, clock,
// alarm ring, files, loader and flash. Each takes the memory's lock.
#include "unitfile.h"
#include "unitsim.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace unitsim {

// Takes no lock: SetSecuredLogon calls it while holding m_modelMutex. A zero option key leaves the
// logon's own key, and any other value replaces it; because SetSecuredLogon calls this after
// assigning, a newly set logon never drops the option key.
void CUnitSim::ApplyOptionKey()
{
    if (m_optionKey)
        m_model.secured.key = m_optionKey;
}

std::optional<CDeviceInfo> CUnitSim::Device() const
{
    std::lock_guard lock(m_modelMutex);
    return m_model.device;
}

void CUnitSim::SetDevice(const CDeviceInfo& device)
{
    std::lock_guard lock(m_modelMutex);
    m_model.device = device;
}

void CUnitSim::SetUsers(const std::vector<CUser>& users)
{
    std::lock_guard lock(m_modelMutex);
    m_model.users = users;
}

CSecuredLogon CUnitSim::SecuredLogon() const
{
    std::lock_guard lock(m_modelMutex);
    return m_model.secured;
}

void CUnitSim::SetSecuredLogon(const CSecuredLogon& secured)
{
    std::lock_guard lock(m_modelMutex);
    m_model.secured = secured;
    ApplyOptionKey();
}

// The clock keeps the unit's own reading. When LocalClock() is true that reading is in local
// seconds, and HostTime converts it back, which reverses the HostToLocalSeconds step in SetClock.
int64_t CUnitSim::Clock() const
{
    std::lock_guard lock(m_modelMutex);
    return m_model.clock.HostTime(m_model.LocalClock());
}

void CUnitSim::SetClock(int64_t hostTime, bool running)
{
    std::lock_guard lock(m_modelMutex);
    bool local = m_model.LocalClock();
    m_model.clock.SetReading(local ? HostToLocalSeconds(hostTime) : hostTime, running);
}

CClockFields CUnitSim::ClockFields() const
{
    std::lock_guard lock(m_modelMutex);
    return m_model.clock.Fields(m_model.LocalClock());
}

CAlarmRing CUnitSim::AlarmRing() const
{
    std::lock_guard lock(m_modelMutex);
    return m_model.alarms;
}

void CUnitSim::SetAlarmRing(const CAlarmRing& ring)
{
    std::lock_guard lock(m_modelMutex);
    m_model.alarms = ring;
}

void CUnitSim::PushAlarm(const CAlarmEntry& entry)
{
    std::lock_guard lock(m_modelMutex);
    m_model.alarms.Push(entry);
}

// Only the clock and ring keywords pass, and the rest of the line is left for ParseUnitLine. The
// ring is copied before anything changes, so a refused line leaves the ring as it was, even one
// whose place was just cleared below.
bool CUnitSim::RunUnitLine(const std::string& line, std::string* error)
{
    std::istringstream words(line);
    std::string keyword, index;
    words >> keyword >> index;
    if (keyword != "clock" && keyword != "alarmring" && keyword != "alarm") {
        if (error)
            *error = "the running unit takes clock, alarmring and alarm lines only";
        return false;
    }
    std::lock_guard lock(m_modelMutex);
    CAlarmRing kept = m_model.alarms;
    // A new alert in a place that had one: the ring came round.
    if (keyword == "alarm") {
        char* end = nullptr;
        // Base 0 lets strtoul take decimal, 0x hex or leading-0 octal. The place is cleared only
        // when the whole word is a number below AlarmRingSize, so "alarm 300" reaches the parser
        // untouched and the parser alone decides on it.
        unsigned long at = std::strtoul(index.c_str(), &end, 0);
        if (!index.empty() && *end == '\0' && at < AlarmRingSize)
            m_model.alarms.entries[at].reset();
    }
    if (!ParseUnitLine(line, m_model, error)) {
        m_model.alarms = kept;
        return false;
    }
    return true;
}

std::vector<CAckWrite> CUnitSim::Acks() const
{
    std::lock_guard lock(m_modelMutex);
    return m_model.acks;
}

// Units without a device, or of a family other than 0, log alarms in the alarm table instead of
// the ring. On the ring, every entry of one call shares the local clock's time as dd/mm/yy
// hh:mm:ss. Each entry's number is the place Push will fill: newest on an empty ring, else newest
// + 1 cut to 8 bits, so 255 is followed by 0. With newest=1 stored=2, appending 2 gives numbers 2
// and 3, leaving newest 3 and stored 4.
bool CUnitSim::AppendAlarms(size_t count, std::string* error)
{
    std::lock_guard lock(m_modelMutex);
    if (!m_model.device || m_model.device->family != 0)
        return unitsim::AppendLogged(m_model, AlarmTable, count, std::nullopt, 0, error);
    if (count > AlarmRingSize) {
        if (error)
            *error = "the ring holds 256 alerts";
        return false;
    }
    CClockFields f = m_model.clock.Fields(true);
    char time[32];
    std::snprintf(time, sizeof time, "%02d/%02d/%02d %02d:%02d:%02d", f.day, f.month, f.year % 100, f.hour,
                  f.minute, f.second);
    for (size_t i = 0; i < count; ++i) {
        auto number = static_cast<uint8_t>(m_model.alarms.stored == 0 ? m_model.alarms.newest
                                                                      : m_model.alarms.newest + 1);
        CAlarmEntry entry;
        entry.alarmClass = 1;
        entry.code = number;
        entry.text = AlarmText("ALM" + std::to_string(number), time, "Alarm " + std::to_string(number));
        m_model.alarms.Push(entry);
    }
    return true;
}

bool CUnitSim::AcknowledgeAlarm(uint16_t index, std::string* error)
{
    std::lock_guard lock(m_modelMutex);
    if (m_model.device && m_model.device->family == 0) {
        // An out-of-range index binds the reference to place 0 only so that it is always valid.
        // The index test comes first in the condition below, so that place is never used.
        // Acknowledging here writes nothing to the acks list.
        auto& entry = index < AlarmRingSize ? m_model.alarms.entries[index] : m_model.alarms.entries[0];
        if (index >= AlarmRingSize || !entry || (entry->flags & AlertAcknowledged)) {
            if (error)
                *error = "no alert to acknowledge at ring number " + std::to_string(index);
            return false;
        }
        entry->flags |= AlertAcknowledged;
        return true;
    }
    return AcknowledgeTableAlarm(m_model, index, error);
}

// Returns the whole map by value, a snapshot that later SetFile or RemoveFile calls do not change.
std::map<std::string, std::vector<uint8_t>> CUnitSim::Files() const
{
    std::lock_guard lock(m_modelMutex);
    return m_model.files.files;
}

std::optional<std::vector<uint8_t>> CUnitSim::File(const std::string& name) const
{
    std::lock_guard lock(m_modelMutex);
    auto it = m_model.files.files.find(name);
    if (it == m_model.files.files.end())
        return std::nullopt;
    return it->second;
}

void CUnitSim::SetFile(const std::string& name, const std::vector<uint8_t>& bytes)
{
    std::lock_guard lock(m_modelMutex);
    m_model.files.files[name] = bytes;
}

// True only when a file of that name was there to erase.
bool CUnitSim::RemoveFile(const std::string& name)
{
    std::lock_guard lock(m_modelMutex);
    return m_model.files.files.erase(name) != 0;
}

size_t CUnitSim::OpenFiles() const
{
    std::lock_guard lock(m_modelMutex);
    return m_model.files.OpenCount();
}

void CUnitSim::ScriptFiles(const CFileScriptStep& step)
{
    std::lock_guard lock(m_modelMutex);
    m_model.files.PushScript(step);
}

CLoaderState CUnitSim::Loader() const
{
    std::lock_guard lock(m_modelMutex);
    return m_model.loader;
}

void CUnitSim::ScriptLoader(const CScriptStep& step)
{
    std::lock_guard lock(m_modelMutex);
    m_model.loader.script.Push(step);
}

std::vector<uint8_t> CUnitSim::Flash(uint32_t address, size_t size) const
{
    std::lock_guard lock(m_modelMutex);
    return m_model.flash.Read(address, size);
}

void CUnitSim::SetFlash(uint32_t address, const std::vector<uint8_t>& bytes)
{
    std::lock_guard lock(m_modelMutex);
    m_model.flash.Write(address, bytes.data(), bytes.size());
}

// An area never written reads as an empty vector, not an error.
std::vector<uint8_t> CUnitSim::Memory(uint8_t area) const
{
    std::lock_guard lock(m_modelMutex);
    auto it = m_model.areas.find(area);
    return it == m_model.areas.end() ? std::vector<uint8_t>() : it->second;
}

} // namespace unitsim
