// Unit description entries of the maintenance side: loader, loaderfail, flash.
#include "unitline.h"

#include <algorithm>

namespace unitsim {

namespace {

// The card texts share one reply with their NULs.
constexpr size_t MaxCardTexts = 255 - 3;

// The high byte selects the request and the low byte its sub-command. For example 0x1605 and
// 0x16FF are known but 0x160E is not; 0x4603 is known but 0x4600 is not; 0x4703 is not.
bool KnownCommand(uint16_t command)
{
    switch (command >> 8) {
    case 0x16:
        return (command & 0xFF) <= 13 || (command & 0xFF) == 0xFF;
    case 0x15:
    case 0x41:
    case 0x1D:
    case 0x23:
    case 0x62:
        return (command & 0xFF) == 0;
    case 0x46:
        return (command & 0xFF) >= 1 && (command & 0xFF) <= 5;
    case 0x47:
        return (command & 0xFF) == 1 || (command & 0xFF) == 2 || (command & 0xFF) == 4 ||
               (command & 0xFF) == 5;
    default:
        return false;
    }
}

// Edits the model's existing loader state in place, so keys left out keep their earlier values and
// repeated loader lines accumulate.
void Loader(const CUnitLine& line, CUnitModel& model)
{
    line.OnlyKeysFrom(0);
    COptions o(
        line, 0,
        {"port", "level", "program", "os", "modules", "stoppolls", "startpolls", "card", "card2", "card3"});
    CLoaderState& l = model.loader;
    l.port = static_cast<uint8_t>(o.Integer("port", 0, 6, l.port));
    l.level = static_cast<uint8_t>(o.Integer("level", 0, 255, l.level));
    l.programRunning = o.Choice("program", {"stopped", "running"}, l.programRunning) == 1;
    l.osRunning = o.Choice("os", {"stopped", "running"}, l.osRunning) == 1;
    l.modulesRunning = o.Choice("modules", {"stopped", "running"}, l.modulesRunning) == 1;
    l.stopPolls = static_cast<unsigned>(o.Integer("stoppolls", 0, 1000, l.stopPolls));
    l.startPolls = static_cast<unsigned>(o.Integer("startpolls", 0, 1000, l.startPolls));
    const char* keys[] = {"card", "card2", "card3"};
    size_t total = 0;
    // The total counts all three cards, including ones set by earlier lines. With MaxCardTexts at
    // 252, cards of 100, 100 and 53 bytes (253) fail.
    for (size_t i = 0; i < 3; ++i) {
        if (const CToken* t = o.Find(keys[i]))
            l.card[i] = line.Text(*t);
        if (l.card[i].find('\0') != std::string::npos)
            line.Fail("a card text cannot hold a NUL");
        total += l.card[i].size();
    }
    if (total > MaxCardTexts)
        line.Fail("the card texts take more than one reply");
    // The program and OS states are checked after merging, so the rule applies to the combined
    // result of every loader line so far.
    if (l.programRunning && !l.osRunning)
        line.Fail("the program cannot run while the OS is stopped");
}

// Each line appends one scripted failure step for a known command; steps are pushed in file order.
void LoaderFail(const CUnitLine& line, CUnitModel& model)
{
    CScriptStep step;
    step.command = static_cast<uint16_t>(
        CUnitLine::Integer(line.Plain(0, "a command"), 0, 0xFFFF, "loaderfail command"));
    if (!KnownCommand(step.command))
        line.Fail("no request has the command " + line.Args()[0].value);
    line.OnlyKeysFrom(1);
    COptions o(line, 1, {"status", "exception", "times"});
    if (o.Has("status") && o.Has("exception"))
        line.Fail("status= or exception=, not both");
    // A step carries either a status, default 1, or an exception from 1 to 255; exception=0 is
    // rejected. times defaults to 1, and 0 is accepted.
    step.status = static_cast<uint8_t>(o.Integer("status", 0, 255, 1));
    step.exception = static_cast<uint8_t>(o.Integer("exception", 1, 255, 0));
    step.times = static_cast<unsigned>(o.Integer("times", 0, 65535, 1));
    model.loader.script.Push(step);
}

// The address must lie below FlashSize. Every argument after it is a hex group, and the groups are
// concatenated in order. Write returning false means the run passes the end of the flash.
void Flash(const CUnitLine& line, CUnitModel& model)
{
    auto address = static_cast<uint32_t>(
        CUnitLine::Integer(line.Plain(0, "a flash address"), 0, FlashSize - 1, "flash address"));
    line.NoKeys(1);
    std::vector<uint8_t> bytes;
    for (size_t i = 1; i < line.Args().size(); ++i) {
        auto some = CUnitLine::HexBytes(line.Args()[i], "flash");
        bytes.insert(bytes.end(), some.begin(), some.end());
    }
    if (bytes.empty())
        line.Fail("no bytes");
    if (!model.flash.Write(address, bytes.data(), bytes.size()))
        line.Fail("the bytes run past the flash (0xBFFFF)");
}

} // namespace

bool ParseMaintenanceLine(const CUnitLine& line, CUnitModel& model)
{
    const std::string& k = line.Keyword();
    if (k == "loader")
        Loader(line, model);
    else if (k == "loaderfail")
        LoaderFail(line, model);
    else if (k == "flash")
        Flash(line, model);
    else
        return false;
    return true;
}

} // namespace unitsim
