#include "teststrings.h"

#include "resstring.h"

namespace {

const SResourceString kStrings[] = {
    {26625, "<none>"},
    {26645, "-13,0,0,0,700,1,0,0,0,3,2,1,34,Arial"},
    {26657, "Print"},
    {27149, "Enable"},
    {27150, "Visible"},
    {27257, "Click"},
    {27391, "Ctl_"},
    {27434, "MouseDown"},
    {27435, "(ByVal Button As Integer, ByVal Shift As Integer, ByVal X As Single, ByVal Y As Single)"},
    {27456, "Layer"},
    {30001, "Auto"},
};

} // namespace

void UseTestStrings()
{
    SetBuiltinResourceStrings(kStrings, std::size(kStrings));
}
