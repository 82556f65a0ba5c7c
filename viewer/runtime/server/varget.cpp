// The variable family: ages, permissions, text forms, typed values and their records.
#include "server/varget.h"

#include "server/hyperserver.h"
#include "server/valueformat.h"

#include "model/numtext.h"

#include "base/trace.h"
#include "com/bstr.h"
#include "resstring.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// A double the integer classes take from the user interface: the nearest whole number.
double RoundHalfUp(double value)
{
    // Halves round upward: 2.5 gives 3, and -2.5 gives -2.
    return std::floor(value + 0.5);
}

BYTE HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return BYTE(c - '0');
    if (c >= 'A' && c <= 'F')
        return BYTE(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return BYTE(c - 'a' + 10);
    // Any character that is not a hex digit reads as 0.
    return 0;
}

BSTR MakeBstr(const CString& text)
{
    // The length is passed explicitly, so exactly GetLength() bytes of the CString are converted.
    return BstrFromUtf8(std::string_view(text.GetString(), size_t(text.GetLength())));
}

} // namespace

// ---- CVarGet

IMPLEMENT_SERIAL(CVarGet, CCmdTarget, 0)

CVarGet::CVarGet()
{
    EnableAutomation();
}

CVarGet::~CVarGet() = default;

void CVarGet::Register(CHyperServer* server, UINT id, DWORD, LONGLONG, HYPERSERVERCALLBACK)
{
    // The base keeps only the server and the id; group, validity and permission are ignored here
    // and are stored by CVarSet::Register.
    m_server = server;
    m_id = LONG(id);
}

LONGLONG CVarGet::Now() const
{
    // -1 without a server, the same value that CVarSet uses for a never-set time.
    return m_server ? m_server->Now() : -1;
}

BOOL CVarGet::IsSetWithin(BOOL)
{
    // A read-only variable always counts as set, so the age rules live only in CVarSet.
    return TRUE;
}

// The base writes nothing, so text keeps whatever the caller passed in.
void CVarGet::FormatValue(CString&, LPCTSTR) {}

BOOL CVarGet::GetBool(BOOL)
{
    return FALSE;
}

DWORD CVarGet::GetDword(BOOL)
{
    return 0;
}

LONG CVarGet::GetLong(BOOL)
{
    return 0;
}

double CVarGet::GetDouble(BOOL)
{
    return 0.0;
}

void CVarGet::GetString(CString& text, BOOL)
{
    text.Empty();
}

HRESULT CVarGet::DispGetVarID(LONG* id)
{
    *id = GetVarID();
    return S_OK;
}

HRESULT CVarGet::DispIsSetWithin(bool* set)
{
    *set = IsSetWithin(TRUE) != 0;
    return S_OK;
}

HRESULT CVarGet::DispCanSet(bool* can)
{
    *can = CanSet() != 0;
    return S_OK;
}

HRESULT CVarGet::DispCanUseGUI(bool* can)
{
    *can = CanUseGUI() != 0;
    return S_OK;
}

void CVarGet::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    // Built once per process. Each class pushes its own members and then calls its base, so a
    // derived class's part comes before its base parts in parts.
    static const std::array<CDispatchMember, 4> members = {
        DispMethod<CVarGet, &CVarGet::DispGetVarID>("GetVarID", DISPID_GETVARID, VT_I4),
        DispMethod<CVarGet, &CVarGet::DispIsSetWithin>("IsSetWithin", DISPID_ISSETWITHIN, VT_BOOL),
        DispMethod<CVarGet, &CVarGet::DispCanSet>("CanSet", DISPID_CANSET, VT_BOOL),
        DispMethod<CVarGet, &CVarGet::DispCanUseGUI>("CanUseGUI", DISPID_CANUSEGUI, VT_BOOL),
    };
    // The base part is appended after this class's part.
    parts.push_back(DispatchMapPart<CVarGet>(members));
    CCmdTarget::GetDispatchMap(parts);
}

// ---- Read-only typed variables

IMPLEMENT_SERIAL(CGetBool, CVarGet, 0)

void CGetBool::FormatValue(CString& text, LPCTSTR format)
{
    // A bool goes through the long rule as 0 or 1, so a '$' format picks the false or the true
    // string.
    FormatLongValue(GetBool(FALSE) ? 1 : 0, format, text);
}

void CGetBool::GetString(CString& text, BOOL flag)
{
    text.Format("%d", GetBool(flag) ? 1 : 0);
}

HRESULT CGetBool::DispGetValue(bool* value)
{
    *value = GetBool(TRUE) != 0;
    return S_OK;
}

void CGetBool::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    static const std::array<CDispatchMember, 2> members = {
        DispGet<CGetBool, &CGetBool::DispGetValue>("Value", DISPID_VARVALUE, VT_BOOL),
        DispPut<CGetBool, &CGetBool::DispSetValue>("Value", DISPID_VARVALUE),
    };
    parts.push_back(DispatchMapPart<CGetBool>(members));
    CVarGet::GetDispatchMap(parts);
}

IMPLEMENT_SERIAL(CGetDword, CVarGet, 0)

void CGetDword::FormatValue(CString& text, LPCTSTR format)
{
    FormatDwordValue(GetDword(FALSE), format, text);
}

void CGetDword::GetString(CString& text, BOOL flag)
{
    text.Format("%lu", static_cast<unsigned long>(GetDword(flag)));
}

// The DWORD is returned as a signed LONG for automation; values above LONG_MAX come back negative.
HRESULT CGetDword::DispGetValue(LONG* value)
{
    *value = LONG(GetDword(TRUE));
    return S_OK;
}

void CGetDword::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    static const std::array<CDispatchMember, 2> members = {
        DispGet<CGetDword, &CGetDword::DispGetValue>("Value", DISPID_VARVALUE),
        DispPut<CGetDword, &CGetDword::DispSetValue>("Value", DISPID_VARVALUE),
    };
    parts.push_back(DispatchMapPart<CGetDword>(members));
    CVarGet::GetDispatchMap(parts);
}

IMPLEMENT_SERIAL(CGetLong, CVarGet, 0)

void CGetLong::FormatValue(CString& text, LPCTSTR format)
{
    FormatLongValue(GetLong(FALSE), format, text);
}

void CGetLong::GetString(CString& text, BOOL flag)
{
    text.Format("%ld", long(GetLong(flag)));
}

HRESULT CGetLong::DispGetValue(LONG* value)
{
    *value = GetLong(TRUE);
    return S_OK;
}

void CGetLong::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    static const std::array<CDispatchMember, 2> members = {
        DispGet<CGetLong, &CGetLong::DispGetValue>("Value", DISPID_VARVALUE),
        DispPut<CGetLong, &CGetLong::DispSetValue>("Value", DISPID_VARVALUE),
    };
    parts.push_back(DispatchMapPart<CGetLong>(members));
    CVarGet::GetDispatchMap(parts);
}

IMPLEMENT_SERIAL(CGetDouble, CVarGet, 0)

void CGetDouble::FormatValue(CString& text, LPCTSTR format)
{
    // The text form shows the value in GUI units, from GetDoubleByGUI, while GetString below uses
    // the stored value with the empty format.
    FormatDoubleValue(GetDoubleByGUI(FALSE), format, text);
}

void CGetDouble::GetString(CString& text, BOOL flag)
{
    // With an empty format, trailing zeros are cut and no spaces are added.
    FormatDoubleValue(GetDouble(flag), "", text);
}

void CGetDouble::SetGUIScale(double scale)
{
    // A zero or non-finite scale is ignored, so the scale that the value is divided by is never 0,
    // NaN or infinite.
    if (scale != 0 && std::isfinite(scale))
        m_guiScale = scale;
}

HRESULT CGetDouble::DispGetValue(double* value)
{
    *value = GetDouble(TRUE);
    return S_OK;
}

HRESULT CGetDouble::DispGetValueByGUI(double* value)
{
    *value = GetDoubleByGUI(TRUE);
    return S_OK;
}

void CGetDouble::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    static const std::array<CDispatchMember, 4> members = {
        DispGet<CGetDouble, &CGetDouble::DispGetValue>("Value", DISPID_VARVALUE),
        DispPut<CGetDouble, &CGetDouble::DispSetValue>("Value", DISPID_VARVALUE),
        DispGet<CGetDouble, &CGetDouble::DispGetValueByGUI>("ValueByGUI", DISPID_VALUEBYGUI),
        DispPut<CGetDouble, &CGetDouble::DispSetValue>("ValueByGUI", DISPID_VALUEBYGUI),
    };
    parts.push_back(DispatchMapPart<CGetDouble>(members));
    CVarGet::GetDispatchMap(parts);
}

IMPLEMENT_SERIAL(CGetString, CVarGet, 0)

void CGetString::FormatValue(CString& text, LPCTSTR format)
{
    CString value;
    GetString(value, FALSE);
    SValueFormat spec;
    // An empty format and a refused format both give the raw text, and neither is traced here.
    if (format == nullptr || *format == '\0' || !ParseValueFormat(format, spec))
        text = value;
    else
        text = FormatText(value, spec);
}

HRESULT CGetString::DispGetValue(BSTR* value)
{
    CString text;
    GetString(text, TRUE);
    *value = MakeBstr(text);
    return S_OK;
}

void CGetString::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    static const std::array<CDispatchMember, 2> members = {
        DispGet<CGetString, &CGetString::DispGetValue>("Value", DISPID_VARVALUE),
        DispPut<CGetString, &CGetString::DispSetValue>("Value", DISPID_VARVALUE),
    };
    parts.push_back(DispatchMapPart<CGetString>(members));
    CVarGet::GetDispatchMap(parts);
}

// ---- CVarSet

IMPLEMENT_SERIAL(CVarSet, CVarGet, 0)

CVarSet::CVarSet() = default;
CVarSet::~CVarSet() = default;

void CVarSet::Register(CHyperServer* server, UINT id, DWORD group, LONGLONG validity,
                       HYPERSERVERCALLBACK permission)
{
    // The base stores the server and id first; this class then keeps the settings that IsSetWithin
    // and CanUseGUI read.
    CVarGet::Register(server, id, group, validity, permission);
    m_group = group;
    m_validity = validity;
    m_permission = permission;
}

BOOL CVarSet::IsSetWithin(BOOL check)
{
    // With check FALSE, callers get TRUE without the age test.
    if (!check)
        return TRUE;
    // m_lastSet is -1 until Touch stamps it, so a value that was never set is not valid.
    if (m_lastSet == -1)
        return FALSE;
    // A validity of -1 means a set value never expires.
    if (m_validity == -1)
        return TRUE;
    // In 64 bits without overflow: a time source that jumps far must not make a value valid.
    const LONGLONG now = Now();
    LONGLONG age = 0;
    if (__builtin_sub_overflow(now, m_lastSet, &age))
        return FALSE;
    // An age equal to m_validity still counts as valid; for example, validity 10 with an age of 10
    // gives TRUE and 11 gives FALSE.
    return age > m_validity ? FALSE : TRUE;
}

BOOL CVarSet::CanUseGUI()
{
    // Without a server or a permission callback, the GUI may not set the value.
    if (m_server == nullptr || m_permission == nullptr)
        return FALSE;
    return m_server->ExecuteCallback(m_permission) != 0;
}

void CVarSet::CopyFrom(CVarGet& other)
{
    // The copy is chosen by this variable's own type, and other converts through its own getter;
    // for example, a CVarString source parses its text into a CVarLong.
    switch (GetType()) {
    case VARTYPE_BOOL:
        SetBool(other.GetBool(FALSE));
        break;
    case VARTYPE_DWORD:
        SetDword(other.GetDword(FALSE));
        break;
    case VARTYPE_LONG:
        SetLong(other.GetLong(FALSE));
        break;
    case VARTYPE_DOUBLE:
        SetDouble(other.GetDouble(FALSE));
        break;
    case VARTYPE_STRING: {
        CString text;
        other.GetString(text, FALSE);
        SetString(text);
        break;
    }
    // Other types, such as binaries, copy nothing here.
    default:
        break;
    }
}

LONGLONG CVarSet::TimeSinceTouch()
{
    // -1 means never set.
    if (m_lastSet == -1)
        return -1;
    LONGLONG age = 0;
    // If the subtraction overflows, the age saturates at LLONG_MAX instead of wrapping.
    if (__builtin_sub_overflow(Now(), m_lastSet, &age))
        return LLONG_MAX;
    return age;
}

BOOL CVarSet::SetFromText(LPCTSTR)
{
    return FALSE;
}

void CVarSet::Touch()
{
    // Without a server, m_lastSet is left as it was, so a variable that was never stamped stays
    // unset.
    if (m_server != nullptr)
        m_lastSet = m_server->Now();
}

BOOL CVarSet::FormatUnset(CString& text, LPCTSTR format)
{
    // Returns TRUE only when it wrote the placeholder; each FormatValue below formats the real
    // value only when this returns FALSE.
    if (IsSetWithin(TRUE))
        return FALSE;
    // The never-set text goes into a field sized by the format's leading number, so columns keep
    // their width.
    text = FormatPlaceholder(MakeResourceString(IDS_VALUE_NEVER_SET), format);
    return TRUE;
}

// The 64-bit age is cut to its low 32 bits; -1 (never set) and LLONG_MAX both end up as all ones,
// and an age of 2^32 + 7 reads 7.
HRESULT CVarSet::DispTimeSinceTouch(LONG* age)
{
    *age = LONG(DWORD(ULONGLONG(TimeSinceTouch())));
    return S_OK;
}

void CVarSet::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    static const std::array<CDispatchMember, 1> members = {
        DispMethod<CVarSet, &CVarSet::DispTimeSinceTouch>("TimeSinceTouch", DISPID_TIMESINCETOUCH, VT_I4),
    };
    parts.push_back(DispatchMapPart<CVarSet>(members));
    CVarGet::GetDispatchMap(parts);
}

// ---- CVarBool

IMPLEMENT_SERIAL(CVarBool, CVarSet, 0)

void CVarBool::FormatValue(CString& text, LPCTSTR format)
{
    if (!FormatUnset(text, format))
        FormatLongValue(m_value ? 1 : 0, format, text);
}

BOOL CVarBool::GetBool(BOOL)
{
    return m_value;
}

void CVarBool::GetString(CString& text, BOOL)
{
    text.Format("%d", m_value ? 1 : 0);
}

BOOL CVarBool::SetFromText(LPCTSTR text)
{
    const char* p = text ? text : "";
    // Leading spaces and tabs are skipped, and then a digit must follow, so "-1", "+1" and the
    // empty text are rejected.
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p < '0' || *p > '9')
        return FALSE;
    const LONG value = ParseLong(p);
    // Only 0 and 1 are accepted; "2" is refused, and the value stays untouched.
    if (value != 0 && value != 1)
        return FALSE;
    SetBool(value);
    return TRUE;
}

void CVarBool::SetBool(BOOL value)
{
    // Any nonzero input is stored as TRUE, so the serialized byte is always 0 or 1.
    m_value = value ? TRUE : FALSE;
    Touch();
}

void CVarBool::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << BYTE(m_value ? 1 : 0);
    } else {
        BYTE value = 0;
        ar >> value;
        // Loading does not call Touch, so age checks still use the previous stamp or -1.
        m_value = value ? TRUE : FALSE;
    }
}

HRESULT CVarBool::DispGetValue(bool* value)
{
    *value = GetBool(TRUE) != 0;
    return S_OK;
}

HRESULT CVarBool::DispSetValue(bool value)
{
    SetBool(value ? TRUE : FALSE);
    return S_OK;
}

void CVarBool::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    static const std::array<CDispatchMember, 2> members = {
        DispGet<CVarBool, &CVarBool::DispGetValue>("Value", DISPID_VARVALUE, VT_BOOL),
        DispPut<CVarBool, &CVarBool::DispSetValue>("Value", DISPID_VARVALUE),
    };
    parts.push_back(DispatchMapPart<CVarBool>(members));
    CVarSet::GetDispatchMap(parts);
}

// ---- CVarDword

IMPLEMENT_SERIAL(CVarDword, CVarSet, 0)

void CVarDword::FormatValue(CString& text, LPCTSTR format)
{
    if (!FormatUnset(text, format))
        FormatDwordValue(m_value, format, text);
}

DWORD CVarDword::GetDword(BOOL)
{
    return m_value;
}

void CVarDword::GetString(CString& text, BOOL)
{
    text.Format("%lu", static_cast<unsigned long>(m_value));
}

BOOL CVarDword::SetFromText(LPCTSTR text)
{
    errno = 0;
    // strtoll reads base-10 digits after optional whitespace and a sign; text without digits gives
    // 0.
    const long long value = std::strtoll(text ? text : "", nullptr, 10);
    // The long long goes through double into ClampDoubleToDword, and the call returns TRUE
    // whatever the text held.
    SetDword(ClampDoubleToDword(double(value)));
    return TRUE;
}

void CVarDword::SetDword(DWORD value)
{
    m_value = value;
    Touch();
}

void CVarDword::SetValueByGUI(double value)
{
    // The GUI value is rounded half up before it becomes a DWORD: 7.5 gives 8.
    SetDword(ClampDoubleToDword(RoundHalfUp(value)));
}

void CVarDword::Serialize(CArchive& ar)
{
    if (ar.IsStoring())
        ar << m_value;
    else
        ar >> m_value;
}

HRESULT CVarDword::DispGetValue(LONG* value)
{
    *value = LONG(GetDword(TRUE));
    return S_OK;
}

HRESULT CVarDword::DispSetValue(LONG value)
{
    // A negative LONG wraps modulo 2^32: -1 is stored as 4294967295.
    SetDword(DWORD(value));
    return S_OK;
}

void CVarDword::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    static const std::array<CDispatchMember, 2> members = {
        DispGet<CVarDword, &CVarDword::DispGetValue>("Value", DISPID_VARVALUE),
        DispPut<CVarDword, &CVarDword::DispSetValue>("Value", DISPID_VARVALUE),
    };
    parts.push_back(DispatchMapPart<CVarDword>(members));
    CVarSet::GetDispatchMap(parts);
}

// ---- CVarLong

IMPLEMENT_SERIAL(CVarLong, CVarSet, 0)

void CVarLong::FormatValue(CString& text, LPCTSTR format)
{
    if (!FormatUnset(text, format))
        FormatLongValue(m_value, format, text);
}

LONG CVarLong::GetLong(BOOL)
{
    return m_value;
}

void CVarLong::GetString(CString& text, BOOL)
{
    text.Format("%ld", long(m_value));
}

BOOL CVarLong::SetFromText(LPCTSTR text)
{
    SetLong(ParseLong(text ? text : ""));
    return TRUE;
}

void CVarLong::SetLong(LONG value)
{
    m_value = value;
    Touch();
}

void CVarLong::SetValueByGUI(double value)
{
    SetLong(ClampDoubleToLong(RoundHalfUp(value)));
}

void CVarLong::Serialize(CArchive& ar)
{
    if (ar.IsStoring())
        ar << m_value;
    else
        ar >> m_value;
}

HRESULT CVarLong::DispGetValue(LONG* value)
{
    *value = GetLong(TRUE);
    return S_OK;
}

HRESULT CVarLong::DispSetValue(LONG value)
{
    SetLong(value);
    return S_OK;
}

void CVarLong::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    static const std::array<CDispatchMember, 2> members = {
        DispGet<CVarLong, &CVarLong::DispGetValue>("Value", DISPID_VARVALUE),
        DispPut<CVarLong, &CVarLong::DispSetValue>("Value", DISPID_VARVALUE),
    };
    parts.push_back(DispatchMapPart<CVarLong>(members));
    CVarSet::GetDispatchMap(parts);
}

// ---- CVarDouble

IMPLEMENT_SERIAL(CVarDouble, CVarSet, 0)

void CVarDouble::FormatValue(CString& text, LPCTSTR format)
{
    if (!FormatUnset(text, format))
        FormatDoubleValue(GetDoubleByGUI(FALSE), format, text);
}

DWORD CVarDouble::GetDword(BOOL flag)
{
    // Both integer views read the unscaled stored value, not the GUI value.
    return ClampDoubleToDword(GetDouble(flag));
}

LONG CVarDouble::GetLong(BOOL flag)
{
    return ClampDoubleToLong(GetDouble(flag));
}

double CVarDouble::GetDouble(BOOL)
{
    return m_value;
}

void CVarDouble::GetString(CString& text, BOOL)
{
    FormatDoubleValue(m_value, "", text);
}

BOOL CVarDouble::SetFromText(LPCTSTR text)
{
    // Text is taken in GUI units: with scale 100, "250" stores 2.5.
    SetDoubleByGUI(ParseDouble(text ? text : ""));
    return TRUE;
}

void CVarDouble::SetDouble(double value)
{
    m_value = value;
    Touch();
}

void CVarDouble::SetDoubleByGUI(double value)
{
    // The scale is never zero here, because SetGUIScale rejects 0 and non-finite values.
    SetDouble(value / m_guiScale);
}

void CVarDouble::SetGUIScale(double scale)
{
    if (scale != 0 && std::isfinite(scale))
        m_guiScale = scale;
}

void CVarDouble::Serialize(CArchive& ar)
{
    if (ar.IsStoring())
        ar << m_value;
    else
        ar >> m_value;
}

HRESULT CVarDouble::DispGetValue(double* value)
{
    *value = GetDouble(TRUE);
    return S_OK;
}

HRESULT CVarDouble::DispSetValue(double value)
{
    SetDouble(value);
    return S_OK;
}

HRESULT CVarDouble::DispGetValueByGUI(double* value)
{
    *value = GetDoubleByGUI(TRUE);
    return S_OK;
}

HRESULT CVarDouble::DispSetValueByGUI(double value)
{
    SetDoubleByGUI(value);
    return S_OK;
}

void CVarDouble::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    static const std::array<CDispatchMember, 4> members = {
        DispGet<CVarDouble, &CVarDouble::DispGetValue>("Value", DISPID_VARVALUE),
        DispPut<CVarDouble, &CVarDouble::DispSetValue>("Value", DISPID_VARVALUE),
        DispGet<CVarDouble, &CVarDouble::DispGetValueByGUI>("ValueByGUI", DISPID_VALUEBYGUI),
        DispPut<CVarDouble, &CVarDouble::DispSetValueByGUI>("ValueByGUI", DISPID_VALUEBYGUI),
    };
    parts.push_back(DispatchMapPart<CVarDouble>(members));
    CVarSet::GetDispatchMap(parts);
}

// ---- CVarDoubleArray

IMPLEMENT_SERIAL(CVarDoubleArray, CVarDouble, 0)

void CVarDoubleArray::Configure(int limit, UINT resetId, HYPERSERVERCALLBACK record)
{
    // The limit is capped at kMaxSampleLimit.
    m_limit = std::min(limit, kMaxSampleLimit);
    m_resetId = resetId;
    m_record = record;
    // Samples already held are trimmed so that fewer than the limit remain (at least one slot
    // counts): with limit 4 and six samples, three stay.
    while (!m_samples.empty() && int(m_samples.size()) >= std::max(m_limit, 1))
        m_samples.pop_front();
}

void CVarDoubleArray::SetDouble(double value)
{
    // The value is stored and stamped first, and then it may be added to the history.
    CVarDouble::SetDouble(value);
    Record(value);
}

void CVarDoubleArray::SetDoubleByGUI(double value)
{
    // This goes through this class's SetDouble, so a GUI write is also recorded.
    SetDouble(value / m_guiScale);
}

void CVarDoubleArray::Record(double value)
{
    // Without a server there is no clock or callback, so nothing is recorded; the value itself is
    // still stored.
    if (m_server == nullptr)
        return;
    if (m_resetId != 0) {
        IVarGet* reset = m_server->FindVariable(m_resetId, 0);
        // A true bool variable under m_resetId clears the history before the new sample is
        // considered.
        if (reset != nullptr && reset->GetType() == VARTYPE_BOOL && reset->GetBool())
            m_samples.clear();
    }
    // A missing record callback, or one returning 0, skips the sample.
    if (m_record == nullptr || m_server->ExecuteCallback(m_record) == 0)
        return;
    // Each sample carries the server's time when it was recorded.
    m_samples.push_back({m_server->Now(), value});
    // The limit counts the sample just added: at most limit - 1 stay.
    while (!m_samples.empty() && int(m_samples.size()) >= m_limit)
        m_samples.pop_front();
}

size_t CVarDoubleArray::BeginReplay()
{
    // The current value is saved for EndReplay, and replay starts at position 0. Call BeginReplay,
    // then NextSample until it returns FALSE, then EndReplay.
    m_savedValue = m_value;
    return 0;
}

BOOL CVarDoubleArray::NextSample(size_t& position, BOOL apply)
{
    if (position >= m_samples.size())
        return FALSE;
    // m_value is written directly, so replaying neither stamps the age nor records a new sample.
    if (apply)
        m_value = m_samples[position].value;
    ++position;
    return TRUE;
}

void CVarDoubleArray::EndReplay()
{
    // The value from before the replay comes back, whatever the samples set.
    m_value = m_savedValue;
}

// ---- CVarString

IMPLEMENT_SERIAL(CVarString, CVarSet, 0)

void CVarString::FormatValue(CString& text, LPCTSTR format)
{
    // An unset or expired string shows the placeholder, sized by the format, before any format
    // check.
    if (FormatUnset(text, format))
        return;
    SValueFormat spec;
    if (format == nullptr || *format == '\0') {
        text = m_value;
    } else if (!ParseValueFormat(format, spec)) {
        // Unlike CGetString, a refused format is traced, and the raw text is still shown.
        Trace("server", "value format \"%.64s\" refused: only flags, width and precision are allowed",
              format);
        text = m_value;
    } else {
        text = FormatText(m_value, spec);
    }
}

LONG CVarString::GetLong(BOOL)
{
    // Numeric reads parse the stored text each time they are called.
    return ParseLong(m_value);
}

double CVarString::GetDouble(BOOL)
{
    return ParseDouble(m_value);
}

void CVarString::GetString(CString& text, BOOL)
{
    text = m_value;
}

BOOL CVarString::SetString(LPCTSTR text)
{
    // A null pointer stores the empty text, and every call stamps the time.
    m_value = text ? text : "";
    Touch();
    return TRUE;
}

void CVarString::Serialize(CArchive& ar)
{
    if (ar.IsStoring())
        ar << m_value;
    else
        ar >> m_value;
}

HRESULT CVarString::DispGetValue(BSTR* value)
{
    *value = MakeBstr(m_value);
    return S_OK;
}

HRESULT CVarString::DispSetValue(BSTR value)
{
    // The BSTR is converted to UTF-8 before it is stored.
    SetString(Utf8FromBstr(value).c_str());
    return S_OK;
}

void CVarString::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    static const std::array<CDispatchMember, 2> members = {
        DispGet<CVarString, &CVarString::DispGetValue>("Value", DISPID_VARVALUE),
        DispPut<CVarString, &CVarString::DispSetValue>("Value", DISPID_VARVALUE),
    };
    parts.push_back(DispatchMapPart<CVarString>(members));
    CVarSet::GetDispatchMap(parts);
}

// ---- CVarBinary

IMPLEMENT_SERIAL(CVarBinary, CVarSet, 0)

void CVarBinary::FormatValue(CString& text, LPCTSTR)
{
    // The format is ignored: each byte gives two uppercase hex digits, high nibble first, so
    // {0x1F, 0xA0} shows "1FA0", and no bytes show the empty text.
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(m_bytes.size() * 2);
    for (BYTE b : m_bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 0x0F];
    }
    text = hex.c_str();
}

BOOL CVarBinary::SetFromText(LPCTSTR text)
{
    const char* p = text ? text : "";
    const size_t length = std::strlen(p);
    // The size is fixed by Allocate or Attach: the text must hold exactly two digits per byte, or
    // nothing changes.
    if (length != m_bytes.size() * 2)
        return FALSE;
    for (size_t i = 0; i < m_bytes.size(); ++i)
        m_bytes[i] = BYTE(HexValue(p[2 * i]) << 4 | HexValue(p[2 * i + 1]));
    return TRUE;
}

void CVarBinary::CopyFrom(CVarGet& other)
{
    auto* binary = dynamic_cast<CVarBinary*>(&other);
    // Bytes are copied only from another binary of the same length, and never from itself.
    if (binary != nullptr && binary != this && binary->GetLength() == GetLength())
        SetBytes(binary->GetBytes());
}

void CVarBinary::Allocate(UINT length)
{
    // Sets the size that SetFromText, CopyFrom and Serialize require, with every byte zero.
    m_bytes.assign(length, 0);
}

void CVarBinary::Attach(const BYTE* bytes, UINT length)
{
    // A null pointer gives an empty value whatever length was passed.
    if (bytes == nullptr)
        length = 0;
    m_bytes.assign(bytes, bytes + length);
}

void CVarBinary::SetBytes(const BYTE* source)
{
    // Exactly m_bytes.size() bytes are read from source, so source must hold at least that many;
    // memmove allows the two ranges to overlap.
    if (source != nullptr && !m_bytes.empty())
        std::memmove(m_bytes.data(), source, m_bytes.size());
    // The time is stamped even when source is null or the value is empty.
    Touch();
}

void CVarBinary::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        // Stored as a DWORD length followed by the raw bytes.
        ar << DWORD(m_bytes.size());
        if (!m_bytes.empty())
            ar.Write(m_bytes.data(), UINT(m_bytes.size()));
        return;
    }
    DWORD length = 0;
    ar >> length;
    // The length is checked against the archive before any byte is read.
    ar.CheckAvailable(length);
    // Only a stored length equal to the current size is loaded, and only then is the time stamped;
    // the size never changes on load.
    if (length == m_bytes.size()) {
        if (length != 0)
            ar.ReadExact(m_bytes.data(), length);
        Touch();
        return;
    }
    // Another length: the bytes are passed over where they lie.
    ar.Seek(LONGLONG(length), CFile::current);
}
