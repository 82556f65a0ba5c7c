// Dates in the language: the component layer's dates and their text, the program's literals
// in the English (United States) forms, values as the user writes them, errors as the
// language raises them.
#include "script/vbsconvert.h"

#include "script/vbserrors.h"

namespace qxvbs {

SDateParts DateParts(double date)
{
    SDateParts p{};
    if (!qxcom::DateToParts(date, p))
        Raise(errInvalidCall);
    return p;
}

std::u16string ShortDateText(const SDateParts& p)
{
    return qxcom::ShortDateText(p, UserConventions());
}

std::u16string LongTimeText(const SDateParts& p)
{
    return qxcom::LongTimeText(p, UserConventions());
}

std::u16string FormatDate(double date)
{
    std::u16string text;
    if (!qxcom::DateText(date, UserConventions(), text))
        Raise(errInvalidCall);
    return text;
}

bool ParseDate(std::u16string_view text, double& out)
{
    return qxcom::ParseDate(text, qxcom::InvariantLocaleConventions(), out);
}

bool ReadDate(std::u16string_view text, double& out)
{
    return qxcom::ParseDate(text, UserConventions(), out);
}

} // namespace qxvbs
