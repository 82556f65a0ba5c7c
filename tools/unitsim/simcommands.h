/* The running unit's commands on its logged tables, clock and alarms (records, append, clock,
 * acks, alarm, alarmring, acknowledge), one line each as the program reads them from standard
 * input; tests run them in-process through the same function. docs/unitsim.md lists them. */
#ifndef QX_UNITSIM_SIMCOMMANDS_H
#define QX_UNITSIM_SIMCOMMANDS_H

#include "loggedtables.h"

#include <string>
#include <string_view>

namespace unitsim {

class CUnitSim;

enum class CommandOutcome { NotMine, Done, Refused };

// Runs `line` when it is one of these commands: Done with what it prints in `out` (whole
// lines), Refused with the reason in `error` and nothing changed; NotMine for any other line.
CommandOutcome RunUnitCommand(CUnitSim& sim, std::string_view line, std::string& out, std::string& error);

// "record SECONDS MS ID KIND VALUE": the value typed as a download types it (u unsigned, s
// signed, f a 32-bit real printed with %.9g).
std::string RecordLine(const CLoggedTable& table, const CLoggedRecord& record);

} // namespace unitsim

#endif
