// qxform dump [--tables] FILE: a viewer form as the viewer reads it, one line per item (see
// docs/viewer-objects.md). qxform make reads the same lines back.
#ifndef QX_QXFORM_DUMP_H
#define QX_QXFORM_DUMP_H

#include <string>
#include <vector>

namespace qxform {

// The text in double quotes: \" and \\ escaped, control characters as \xHH, the rest as it is.
std::string QuoteText(const std::string& text);

// Status 0; 1 with the viewer's message on stderr for a form it refuses; 2 for bad arguments.
int RunDump(const std::vector<std::string>& args);

} // namespace qxform

#endif
