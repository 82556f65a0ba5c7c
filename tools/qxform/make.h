// qxform make DESC OUT [--gzip]: a viewer form written through the document's own store path
// from the lines qxform dump prints, plus layer and object lines (see docs/viewer-objects.md).
#ifndef QX_QXFORM_MAKE_H
#define QX_QXFORM_MAKE_H

#include <string>
#include <vector>

namespace qxform {

// Status 0; 2 for bad arguments or a bad line (its number on stderr, no file written); 1 when
// the form cannot be written.
int RunMake(const std::vector<std::string>& args);

// dump or make, by the first argument.
int RunFormTool(const std::vector<std::string>& args);

} // namespace qxform

#endif
