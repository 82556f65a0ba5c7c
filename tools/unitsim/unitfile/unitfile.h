/* The unit description: a small line-based text that sets up a CUnitModel (docs/unitsim.md
 * has the format and an example). */
#ifndef QX_UNITSIM_UNITFILE_H
#define QX_UNITSIM_UNITFILE_H

#include "unitmodel.h"

#include <string>
#include <string_view>

namespace unitsim {

// Builds a fresh model from a unit description. False with "line N: why" in *error (when
// given) on the first bad line; `model` is only assigned on success.
bool ParseUnitText(const std::string& text, CUnitModel& model, std::string* error);

// Reads one line of a unit description into a model already set up (code page 850), as the
// running unit takes its clock and alarm lines. False with the reason; the model is left as it
// was only for lines whose entry is set once read whole (clock, alarmring, alarm).
bool ParseUnitLine(std::string_view line, CUnitModel& model, std::string* error);

// Reads a whole unit description file (at most a few megabytes); false with the reason.
bool ReadUnitFile(const std::string& path, std::string& text, std::string* error);

} // namespace unitsim

#endif
