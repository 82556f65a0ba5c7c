// qxhost --page FILE: controls placed as a browser page places them, from a page file.
#ifndef QX_HOST_PAGEMODE_H
#define QX_HOST_PAGEMODE_H

#include <string>
#include <utility>
#include <vector>

namespace qxhost {

struct SPageControl
{
    std::string name;
    std::string progId;
    int x = 0, y = 0, width = 0, height = 0;
    std::vector<std::pair<std::string, std::string>> params;
};

struct SPageFile
{
    std::vector<SPageControl> controls;
    bool userMode = true;
    unsigned long locale = 1033;
};

// Reads a page file's text: lines "control NAME PROGID X Y W H", each followed by its
// "param KEY VALUE" lines (the value is the rest of the line), "usermode 0|1", "locale ID";
// empty lines and lines starting with '#' are skipped. FALSE with the line's error otherwise.
bool ParsePageFile(const std::string& text, SPageFile& page, std::string& error);

// The page mode's whole run; the process's exit status.
int RunPageMode(int argc, char** argv);

} // namespace qxhost

#endif
