/*
 * Implements the script slot. A constant answers its parsed text. A script runs through the
 * runtime's VBScript invoke under the procedure name that Bind derived. A variable kind is looked
 * up on the data server at Bind time, and Run hands a command kind to the server. Bind must come
 * before Evaluate, Run or a variable read, because it sets the owner, procedure name and variable
 * they use. Script results are converted by VARIANT type into a long, a double or text.
 */
#include "model/basicrun.h"

#include "model/baseob.h"
#include "model/files.h"
#include "model/listfmt.h"
#include "model/numtext.h"
#include "model/scripttext.h"
#include "model/services/runtime.h"
#include "model/services/runview.h"
#include "model/services/server.h"
#include "model/versioninfo.h"

#include "resstring.h"

#include "base/textconv.h"
#include "base/trace.h"
#include "com/bstr.h"

#include <cmath>

namespace {

// The text of a new slot, and of one given no text; as a constant it parses to zero.
constexpr char kDefaultText[] = "0.0";

BOOL IsControlEventCaption(UINT captionId)
{
    // The hosted-control event captions form one contiguous id range, 27392 to 27423 inclusive.
    return captionId >= IDS_CONTROL_EVENT_FIRST && captionId <= IDS_CONTROL_EVENT_LAST;
}

// The declaration as the generated heading forwards it: every "ByVal " removed, every " As "
// cut together with its type name up to the next "," or ")" or the end. One pass, so that a
// long declaration from a file costs no more than its length.
CString StripDeclaration(const CString& declaration)
{
    // The keyword spellings come from the script keyword table, so the stripping matches its exact
    // text.
    const std::string byVal = GetVbTypeName(VBKEY_BYVAL).Str();
    const std::string as = GetVbTypeName(VBKEY_AS).Str();
    const std::string& text = declaration.Str();
    std::string list;
    list.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        // For example, "a As Long, ByVal b As String)" becomes "a, b)". " As Long" is skipped up
        // to ","; "ByVal " is dropped when its last space arrives; " As String" is skipped up to
        // ")".
        if (text.compare(i, as.size(), as) == 0) {
            const size_t end = text.find_first_of(",)", i + as.size());
            // Without a later "," or ")", the rest of the declaration is dropped.
            i = end == std::string::npos ? text.size() : end;
            continue;
        }
        list += text[i++];
        // A keyword is taken out as soon as its last character arrives, also when taking out
        // another one brought its parts together.
        if (list.size() >= byVal.size() && list.compare(list.size() - byVal.size(), byVal.size(), byVal) == 0)
            list.resize(list.size() - byVal.size());
    }
    return CString(list);
}

// The result of a script as text of at most 240 bytes, cut on a character boundary.
CString TextFromBstr(BSTR text)
{
    // The text is converted first because the 240-byte limit counts UTF-8 bytes.
    const std::string utf8 = Utf8FromBstr(text);
    return CString(utf8.substr(0, Utf8CutLength(utf8, kMaxScriptResultText)));
}

// Scripts answer numbers as VBScript makes them: Integer, Long and Boolean (-1 or 0) are
// integers, Single and Double are doubles.
bool IsIntegerResult(VARTYPE type)
{
    return type == VT_I2 || type == VT_I4 || type == VT_INT || type == VT_BOOL;
}

LONG IntegerOf(const VARIANT& v)
{
    switch (v.vt) {
    case VT_I2:
        return v.iVal;
    case VT_BOOL:
        // VARIANT_BOOL True is -1, so a True result reads as -1, not 1.
        return v.boolVal;
    default:
        // VT_I4 and VT_INT are both read through lVal, the 32-bit integer member of the union.
        return v.lVal;
    }
}

bool IsDoubleResult(VARTYPE type)
{
    return type == VT_R8 || type == VT_R4;
}

double DoubleOf(const VARIANT& v)
{
    // A Single widens to a double exactly.
    return v.vt == VT_R4 ? double(v.fltVal) : v.dblVal;
}

// A variable of an integer type (BOOL, DWORD, long) read through its own getter; FALSE for the
// other types.
BOOL IntegerOfVariable(IVarGet& variable, LONGLONG& value)
{
    // Double and text variables give FALSE. GetLong then answers 0, while GetDouble reads the
    // variable's double instead.
    switch (variable.GetType()) {
    case VARTYPE_BOOL:
        value = variable.GetBool();
        return TRUE;
    case VARTYPE_DWORD:
        value = variable.GetDword();
        return TRUE;
    case VARTYPE_LONG:
        value = variable.GetLong();
        return TRUE;
    default:
        return FALSE;
    }
}

// Holds a script's result until the caller has read it.
struct CScriptResult
{
    // Owns the VARIANT, so a BSTR result is freed on every path out of the getters, including the
    // early returns after conversion.
    explicit CScriptResult(VARIANT v) : value(v) {}
    ~CScriptResult() { VariantClear(&value); }
    CScriptResult(const CScriptResult&) = delete;
    CScriptResult& operator=(const CScriptResult&) = delete;
    VARIANT value;
};

} // namespace

IMPLEMENT_DYNAMIC(CBasicRun, CObject)

CBasicRun::CBasicRun() : m_text(kDefaultText) {}

CBasicRun::~CBasicRun() = default;

void CBasicRun::ParseConstant()
{
    // Both forms are parsed once, so GetLong and GetDouble of a constant do no parsing per call.
    m_constantDouble = ParseDouble(m_text);
    m_constantLong = ParseLong(m_text);
}

BOOL CBasicRun::IsNegated() const
{
    // For a variable slot, a leading '-' in the text means the variable's value is answered
    // negated.
    return m_text.GetLength() > 0 && m_text[0] == '-';
}

void CBasicRun::SetText(LONG kind, LPCTSTR text)
{
    m_kind = kind;
    m_text = text ? text : kDefaultText;
    if (m_kind == BASICRUN_CONSTANT)
        ParseConstant();
}

void CBasicRun::SetScriptText(LPCTSTR text)
{
    m_kind = BASICRUN_SCRIPT;
    m_text = text ? text : "";
}

void CBasicRun::Reset()
{
    // Only the bound links are dropped; the procedure name and the persisted fields stay.
    m_owner = nullptr;
    m_variable = nullptr;
}

void CBasicRun::CopyFrom(const CBasicRun& other)
{
    // Only persisted fields are copied, so the copy has to be bound before it runs a script or
    // reads a variable.
    m_kind = other.m_kind;
    m_text = other.m_text;
    m_declared = other.m_declared;
    m_caption = other.m_caption;
    m_declaration = other.m_declaration;
}

BOOL CBasicRun::IsEqual(const CBasicRun& other) const
{
    return m_kind == other.m_kind && m_text == other.m_text && m_declared == other.m_declared &&
           m_caption == other.m_caption && m_declaration == other.m_declaration;
}

BOOL CBasicRun::HasSafeHeading() const
{
    // The caption and declaration of a hosted control's event come from the form file and end
    // up in the heading of a generated procedure: they must be a name and an argument list.
    if (!m_declared)
        return TRUE;
    // A caption that is not a valid name would go straight into a procedure heading, so the slot
    // is refused.
    if (!m_caption.IsEmpty() && !IsValidScriptName(m_caption))
        return FALSE;
    // A declaration starting with '*' takes its text from a resource string instead of the form
    // file.
    if (m_declaration.GetLength() > 0 && m_declaration[0] == '*')
        return TRUE;
    // The same stripping as GetDeclaration is applied, so the check sees the list that the heading
    // will hold.
    return IsScriptArgumentList(StripDeclaration(m_declaration));
}

BOOL CBasicRun::IsEmpty() const
{
    // A script with an unsafe heading counts as empty. Bind then names no procedure for it, and
    // Evaluate and Run skip it.
    if (m_kind == BASICRUN_SCRIPT)
        return IsScriptTextEmpty(m_text) || !HasSafeHeading();
    if (IsCommand())
        return GetCommandId() == 0;
    // Constants and variables have nothing to run.
    return TRUE;
}

CString CBasicRun::GetCaption(UINT captionId) const
{
    // Only a hosted control's event takes its caption from m_caption. For example, "Ready" with id
    // 27400 gives string 27391 followed by "Ready".
    if (!m_caption.IsEmpty() && IsControlEventCaption(captionId)) {
        if (!IsValidScriptName(m_caption))
            return CString();
        return MakeResourceString(IDS_CONTROL_EVENT_PREFIX) + m_caption;
    }
    // Ids 0, -1 and -2 mark slots that have no caption string.
    if (captionId == 0 || captionId == UINT(-1) || captionId == UINT(-2))
        return CString();
    return MakeResourceString(captionId);
}

CString CBasicRun::GetDeclaration(UINT captionId) const
{
    // For example, a "*" declaration under caption 27257 reads string 27258.
    const CString declaration = m_declaration.GetLength() > 0 && m_declaration[0] == '*'
                                    ? MakeResourceString(captionId + 1)
                                    : m_declaration;
    CString list = StripDeclaration(declaration);
    if (!IsScriptArgumentList(list)) {
        // The declaration is logged and replaced by an empty list rather than placed in a
        // procedure heading.
        Trace("model", "event declaration \"%s\" is not an argument list", declaration.GetString());
        return CString();
    }
    return list;
}

void CBasicRun::Bind(CHyperBaseOb* owner, UINT captionId, int scriptIndex)
{
    m_owner = owner;
    // A constant needs nothing from its owner; it only parses its text again.
    if (m_kind == BASICRUN_CONSTANT) {
        ParseConstant();
        return;
    }
    IHyperRunView* view = owner ? owner->GetOwner() : nullptr;
    if (m_kind == BASICRUN_SCRIPT) {
        if (IsEmpty() || view == nullptr)
            return;
        // The separator placed between the parts of the procedure name is taken from the view's
        // keyword function.
        const CString separator = view->GetKeywordFunction()(VBKEY_SEPARATOR);
        m_procedureName =
            view->MakeProcedureName(owner->GetName(), GetCaption(captionId), scriptIndex, separator);
        return;
    }
    // A command runs through the server; it names no variable.
    if (m_kind == BASICRUN_NONE || IsCommand())
        return;
    // The kind itself is the variable id, resolved relative to the frame's variable base. Without
    // a server, m_variable stays null and every read gives zero or empty text.
    if (IHyperServer* server = view ? view->GetServer() : nullptr)
        m_variable = server->FindVariable(UINT(m_kind), owner->GetVariableBase());
}

VARIANT CBasicRun::Evaluate(DISPPARAMS* args)
{
    VARIANT result;
    VariantInit(&result);
    IHyperRunView* view = m_owner ? m_owner->GetOwner() : nullptr;
    CVbsContext* context = view ? view->GetScriptContext() : nullptr;
    // An unbound, empty or context-less slot gives VT_EMPTY. GetLong, GetDouble and GetText turn
    // that into 0, 0.0 and empty text.
    if (context == nullptr || m_kind != BASICRUN_SCRIPT || IsEmpty())
        return result;
    // A non-zero status means the script failed. The partial result is cleared before the throw.
    if (GetHyperRuntime().VbsInvoke(context, m_procedureName, args, &result) != 0) {
        VariantClear(&result);
        ThrowNotSupported();
    }
    return result;
}

LONG CBasicRun::GetLong(DISPPARAMS* args)
{
    if (m_kind == BASICRUN_CONSTANT)
        return m_constantLong;
    if (m_kind == BASICRUN_SCRIPT) {
        CScriptResult result(Evaluate(args));
        const VARIANT& v = result.value;
        if (IsIntegerResult(v.vt))
            return IntegerOf(v);
        // Rounds half upward: 2.5 gives 3 and -2.5 gives -2.
        if (IsDoubleResult(v.vt))
            return ClampDoubleToLong(std::floor(DoubleOf(v) + 0.5));
        // A text result is parsed as a number after it has been cut to 240 bytes.
        if (v.vt == VT_BSTR)
            return ParseLong(TextFromBstr(v.bstrVal));
        return 0;
    }
    LONGLONG value = 0;
    if (m_variable == nullptr || !IntegerOfVariable(*m_variable, value))
        return 0;
    // Negated in unsigned arithmetic: the smallest long stays itself instead of overflowing.
    const DWORD bits = DWORD(value);
    // Only the low 32 bits are kept. A DWORD of 0xFFFFFFFF reads as -1, or as 1 when negated.
    return LONG(IsNegated() ? 0u - bits : bits);
}

double CBasicRun::GetDouble(DISPPARAMS* args)
{
    if (m_kind == BASICRUN_CONSTANT)
        return m_constantDouble;
    if (m_kind == BASICRUN_SCRIPT) {
        CScriptResult result(Evaluate(args));
        const VARIANT& v = result.value;
        if (IsIntegerResult(v.vt))
            return double(IntegerOf(v));
        if (IsDoubleResult(v.vt))
            return DoubleOf(v);
        if (v.vt == VT_BSTR)
            return ParseDouble(TextFromBstr(v.bstrVal));
        return 0.0;
    }
    if (m_variable == nullptr)
        return 0.0;
    LONGLONG integer = 0;
    // Integer-typed variables are converted from their exact integer rather than read through
    // GetDouble.
    const double value = IntegerOfVariable(*m_variable, integer) ? double(integer) : m_variable->GetDouble();
    return IsNegated() ? -value : value;
}

CString CBasicRun::GetText(LPCTSTR format, DISPPARAMS* args)
{
    if (m_kind == BASICRUN_CONSTANT)
        return m_text;
    CString text;
    if (m_kind == BASICRUN_SCRIPT) {
        CScriptResult result(Evaluate(args));
        const VARIANT& v = result.value;
        if (IsIntegerResult(v.vt))
            GetHyperRuntime().FormatLongValue(IntegerOf(v), format, text);
        else if (IsDoubleResult(v.vt))
            GetHyperRuntime().FormatDoubleValue(DoubleOf(v), format, text);
        else if (v.vt == VT_BSTR)
            text = TextFromBstr(v.bstrVal);
        return text;
    }
    if (m_variable != nullptr)
        m_variable->GetText(text, format ? format : "");
    return text;
}

BOOL CBasicRun::Run(DISPPARAMS* args)
{
    IHyperRunView* view = m_owner ? m_owner->GetOwner() : nullptr;
    if (m_kind == BASICRUN_SCRIPT) {
        // Without a view, or with an empty script, nothing runs and the answer is still TRUE.
        if (view != nullptr && !IsEmpty() &&
            GetHyperRuntime().VbsInvoke(view->GetScriptContext(), m_procedureName, args, nullptr) != 0)
            ThrowNotSupported();
    } else if (IsCommand() && GetCommandId() != 0) {
        // The command goes to the server together with the owning object; without a bound view and
        // server it is dropped.
        if (IHyperServer* server = view ? view->GetServer() : nullptr)
            server->RunCommand(GetCommandId(), m_owner);
    }
    return TRUE;
}

CString CBasicRun::GetDisplayText(IHyperRunView* view) const
{
    CString text;
    IHyperServer* server = view ? view->GetServer() : nullptr;
    if (m_kind == BASICRUN_SCRIPT || m_kind == BASICRUN_CONSTANT) {
        text = m_text;
    } else if (IsCommand()) {
        // The name comes from the server first, then from the resource string with the command's
        // id. If neither gives one, string 26625 is used below.
        if (server == nullptr || !server->GetCommandName(GetCommandId(), text)) {
            if (!LoadResourceString(GetCommandId(), text))
                text.Empty();
        }
    } else if (m_kind != BASICRUN_NONE && server != nullptr) {
        server->GetVariableDisplayName(text, UINT(m_kind), view);
    }
    if (text.IsEmpty())
        text = MakeResourceString(IDS_SCRIPT_NOTHING);
    return text;
}

void CBasicRun::Serialize(CArchive& ar)
{
    CVersionInfo version(ar, this, 2);
    if (ar.IsStoring()) {
        version.WriteTag();
        ar << DWORD(m_kind) << m_text << m_declared;
        if (m_declared)
            ar << m_caption << m_declaration;
        // The WORD 0 is what version 1 reads at this point. The marker ends the record for version
        // 2 readers.
        ar << WORD(0) << kBasicRunEndMarker;
        return;
    }
    const BOOL tagged = version.ReadTag();
    DWORD kind = 0;
    ar >> kind >> m_text;
    m_kind = LONG(kind);
    // Fields that an untagged record lacks are reset, so nothing from an earlier load survives.
    m_declared = 0;
    m_caption.Empty();
    m_declaration.Empty();
    if (tagged) {
        ar >> m_declared;
        if (m_declared)
            ar >> m_caption >> m_declaration;
    }
    if (version.GetVersion() == 1) {
        WORD filler = 0;
        // Version 1 ends with a WORD and has no marker.
        ar >> filler;
    } else if (version.GetVersion() >= 2) {
        // Newer writers may put anything before the marker: move a 4-byte window forward until
        // it holds the marker (the end of the data throws end-of-file).
        DWORD window = 0;
        ar >> window;
        // A record this code stores ends with bytes 00 00 A5 A5 A5 A5. The first window takes the
        // two zero bytes and half the marker, and two one-byte steps complete it.
        while (window != kBasicRunEndMarker) {
            BYTE next = 0;
            ar >> next;
            window = (window >> 8) | (DWORD(next) << 24);
        }
    }
    // The parsed numbers are not stored in the record, so they are recomputed after loading.
    if (m_kind == BASICRUN_CONSTANT)
        ParseConstant();
}

IMPLEMENT_DYNAMIC(CBasicArray, CPtrArray)

CBasicArray::CBasicArray() = default;

CBasicArray::~CBasicArray()
{
    // The array owns its runs, so destroying it deletes each one.
    RemoveAll();
}

void CBasicArray::RemoveAll()
{
    DeleteElements<CBasicRun>(static_cast<CPtrArray&>(*this));
}
