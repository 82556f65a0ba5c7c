// The strings the model's tests read, as the viewer's language bundle would hold them.
#pragma once

// Makes the table below the module's built-in strings (no bundle is loaded in the tests).
void UseTestStrings();

// A font in the text form under this id; the id after it is missing.
constexpr unsigned kFontStringId = 26645;
