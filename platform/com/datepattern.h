// Private: the fields of a date pattern as ICU writes them ("EEEE d MMMM y", "dd/MM/y", text in
// quotes), read to take a locale's short date apart and to write its long date.
#ifndef QX_COM_DATEPATTERN_H
#define QX_COM_DATEPATTERN_H

#include <string>
#include <string_view>
#include <vector>

namespace qxcom {

struct SPatternField
{
    char16_t letter;       // 0 for the text after the last field
    int count;             // how many times the letter stands: its width or form
    std::u16string before; // the literal text before the field, quotes taken off
};

std::vector<SPatternField> DatePatternFields(std::u16string_view pattern);

} // namespace qxcom

#endif
