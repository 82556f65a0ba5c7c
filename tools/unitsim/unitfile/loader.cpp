/*
 * Backs the maintenance side of the simulated unit: scripted failures, the flash image, OS-C
 * sector bounds and the loader status. CScript::Take finds the first step for a command and uses
 * it up by one. CFlash keeps no bytes until its first write, and any address it does not hold
 * reads 0xFF as erased flash does. CanProgram and Erase together follow flash rules: programming
 * only clears bits, and erasing sets a range back to 0xFF.
 */
#include "loader.h"

#include <algorithm>

namespace unitsim {

std::optional<CScriptStep> CScript::Take(uint16_t command)
{
    auto it = std::find_if(m_steps.begin(), m_steps.end(),
                           [command](const CScriptStep& step) { return step.command == command; });
    if (it == m_steps.end())
        return std::nullopt;
    // The step is copied before its count drops. A step with times 0 is never erased, so it
    // answers every request of its command; times 2 answers two and is then removed.
    CScriptStep step = *it;
    if (it->times > 0 && --it->times == 0)
        m_steps.erase(it);
    return step;
}

std::vector<uint8_t> CFlash::Read(uint32_t address, size_t size) const
{
    std::vector<uint8_t> out(size, 0xFF);
    for (size_t i = 0; i < size; ++i)
        out[i] = At(static_cast<uint32_t>(address + i));
    return out;
}

uint8_t CFlash::At(uint32_t address) const
{
    return address < m_bytes.size() ? m_bytes[address] : 0xFF;
}

bool CFlash::Write(uint32_t address, const uint8_t* data, size_t size)
{
    // Written as a subtraction so that address + size cannot wrap past 32 bits.
    if (address > FlashSize || size > FlashSize - address)
        return false;
    if (m_bytes.empty())
        m_bytes.assign(FlashSize, 0xFF);
    std::copy(data, data + size, m_bytes.begin() + address);
    return true;
}

bool CFlash::CanProgram(uint32_t address, const uint8_t* data, size_t size) const
{
    for (size_t i = 0; i < size; ++i) {
        uint8_t old = At(static_cast<uint32_t>(address + i));
        // Programming can only clear bits: old 0xF0 takes 0x30, but 0x0F would need set bits and
        // is refused.
        if ((old & data[i]) != data[i])
            return false;
    }
    return true;
}

void CFlash::Erase(uint32_t from, uint32_t to)
{
    to = std::min(to, FlashSize);
    if (m_bytes.empty() || from >= to)
        return;
    std::fill(m_bytes.begin() + from, m_bytes.begin() + to, 0xFF);
}

std::pair<uint32_t, uint32_t> OscSector(uint16_t deviceType, uint32_t address)
{
    bool large =
        (deviceType >= 0x0501 && deviceType <= 0x0503) || (deviceType >= 0x0604 && deviceType <= 0x0606);
    if (!large)
        return {address & ~0xFFFu, (address & ~0xFFFu) + 0x1000};
    // Two 64 KB sectors are cut into boot-block parts.
    static const uint32_t cuts[] = {0x70000, 0x78000, 0x7A000, 0x7C000, 0x80000,
                                    0x84000, 0x86000, 0x88000, 0x90000};
    // Inside the cut range, 0x79000 lies in [0x78000, 0x7A000). Outside it, 64 KB sectors apply:
    // 0x95000 lies in [0x90000, 0xA0000). Small devices use 4 KB sectors: 0x41234 lies in
    // [0x41000, 0x42000).
    if (address >= cuts[0] && address < cuts[8]) {
        for (size_t i = 0; i + 1 < std::size(cuts); ++i) {
            if (address < cuts[i + 1])
                return {cuts[i], cuts[i + 1]};
        }
    }
    return {address & ~0xFFFFu, (address & ~0xFFFFu) + 0x10000};
}

void CLoaderState::Record(uint16_t command, uint8_t argument)
{
    if (commands.size() >= MaxCommandHistory)
        commands.erase(commands.begin());
    commands.push_back({command, argument});
}

std::array<uint8_t, 8> CLoaderState::Status(const std::array<uint8_t, 6>& versionText) const
{
    std::array<uint8_t, 8> status{};
    // One bit per port: port 3 gives 0x04, and 0 or anything past 6 gives 0.
    status[0] = port >= 1 && port <= 6 ? static_cast<uint8_t>(1u << (port - 1)) : 0;
    status[1] = level;
    status[2] = static_cast<uint8_t>((programRunning ? 0x01 : 0) | (osRunning ? 0x02 : 0) |
                                     (modulesRunning ? 0x04 : 0));
    std::copy(versionText.begin(), versionText.begin() + 4, status.begin() + 4);
    return status;
}

} // namespace unitsim
