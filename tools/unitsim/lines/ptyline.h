/* The speed a client has set on the unit's pseudo-terminal, read from the unit's own
 * descriptor of it (the settings belong to the terminal, not to a descriptor). */
#ifndef QX_UNITSIM_PTYLINE_H
#define QX_UNITSIM_PTYLINE_H

#include "device.h"

#include <cstdint>

namespace unitsim {

// False when the settings cannot be read.
bool ReadLineSetting(int fd, CLineSetting& setting);

} // namespace unitsim

#endif
