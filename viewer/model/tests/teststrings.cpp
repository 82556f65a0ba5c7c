/*
 * Holds a fixed table of resource ids and their texts and installs it as the module's built-in
 * strings, so the model's tests read the names of events, scripts, layers and classes without a
 * language bundle.
 */
#include "teststrings.h"

#include "resstring.h"

namespace {

// Each row pairs an id with its text. A mouse or drag event's name is followed at the next id by
// its parameter list, as MouseDown 27434 then 27435. Class descriptions put a short line after the
// newline.
const SResourceString kStrings[] = {
    {26625, "<none>"},
    {26633, "Untitled"},
    {26645, "-13,0,0,0,700,1,0,0,0,3,2,1,34,Arial"},
    {26657, "Print"},
    {26688, "Page"},
    {26689, "Frame"},
    {27010, "Control: "},
    {27149, "Enable"},
    {27150, "Visible"},
    {27256, "PumpData"},
    {27257, "Click"},
    {27258, "Change"},
    {27262, "Initialize"},
    {27263, "Terminate"},
    {27391, "Ctl_"},
    {27432, "DblClick"},
    {27434, "MouseDown"},
    {27435, "(ByVal Button As Integer, ByVal Shift As Integer, ByVal X As Single, ByVal Y As Single)"},
    {27436, "MouseMove"},
    {27437, "(ByVal Button As Integer, ByVal Shift As Integer, ByVal X As Single, ByVal Y As Single)"},
    {27438, "MouseUp"},
    {27439, "(ByVal Button As Integer, ByVal Shift As Integer, ByVal X As Single, ByVal Y As Single)"},
    {27456, "Layer"},
    {27466, "DragOver"},
    {27467, "(ByVal Data As Object, ByVal X As Single, ByVal Y As Single, ByVal Effect As Object)"},
    {27468, "Drop"},
    {27469, "(ByVal Data As Object, ByVal X As Single, ByVal Y As Single, ByVal Effect As Long)"},
    {27470, "DragEnter"},
    {30001, "Auto"},
    {60446, "Form object\nAny object placed on a form"},
    {60448, "Text\nA text object"},
    {60469, "Control\nA hosted control"},
};

} // namespace

void UseTestStrings()
{
    // The count comes from the array, so a new row needs no other change.
    SetBuiltinResourceStrings(kStrings, std::size(kStrings));
}
