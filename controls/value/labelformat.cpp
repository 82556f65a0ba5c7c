#include "value/labelformat.h"

IMPLEMENT_DYNAMIC(CCrtException, CStringException)

CCrtException::CCrtException(int error, const CString& context, bool lineBreak)
    : CStringException(context), m_error(error)
{
    (void)lineBreak;
}

CString FormatTagValue(const DeviceTypeQuery&, int, int, const CString&, const VARIANT&,
                       const PresentationTexts&, bool)
{
    return CString("???");
}

CString PrepareCustomFormat(const CString& formatString)
{
    return formatString;
}

bool SplitDigitalFormat(const CString&, CString&, CString&)
{
    return false;
}

void ValueTimeToLocal(uint64_t, SYSTEMTIME& local)
{
    local = SYSTEMTIME{};
}

CString FormatValueTime(uint64_t)
{
    return CString("???");
}
