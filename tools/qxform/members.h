// qxform members NAME...: what a script reaches of each class, from its type information.
#ifndef QX_TOOLS_QXFORM_MEMBERS_H
#define QX_TOOLS_QXFORM_MEMBERS_H

#include <string>
#include <vector>

namespace qxform {

// Prints "member NAME MEMBER get|put|method PARAMS OPTIONAL" for each member of each class:
// NAME a form object class (made by its class name) or a registered ProgID (made through the
// registry store, as a form's hosted control is), followed by getters to an object it gives
// ("PROGID:Columns:Item(0)": a getter without arguments, or with one number). A class that cannot be made or
// gives no type information prints its reason on stderr; the status is then 1.
int RunMembers(const std::vector<std::string>& names);

} // namespace qxform

#endif
