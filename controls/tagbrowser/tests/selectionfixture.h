// What the selection controls' tests share: the sample station files, a program-wide environment
// (a Qt application, a registry store of the program's own with the stand-in tag browser
// registered, the module's bundle), and the tree of a combo written out line by line.
#ifndef QX_PELLINX_TESTS_SELECTIONFIXTURE_H
#define QX_PELLINX_TESTS_SELECTIONFIXTURE_H

#include "tagbrowser/browsecombo.h"

#include <string>
#include <vector>

namespace selectiontest {

// A sample station file by name.
std::string Sample(const std::string& name);

// The tree as lines "DEPTH IMAGE KIND TEXT [| COLUMN]...", in tree order.
std::vector<std::string> TreeLines(const QMCTreeItemList& root);
// The list entries' texts, in list order.
std::vector<std::string> ListTexts(const IBrowseList& list);

} // namespace selectiontest

#endif
