/* What the unit description says about the unit's web server (docs/unitsim.md). */
#ifndef QX_UNITSIM_WEBSETUP_H
#define QX_UNITSIM_WEBSETUP_H

#include <string>

namespace unitsim {

struct CWebSetup
{
    std::string formsDir;  // files served under "/"; empty: none (relative: to the working directory)
    std::string startForm; // where "/" redirects; empty: "/" is not found
};

} // namespace unitsim

#endif
