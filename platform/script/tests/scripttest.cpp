/*
 * Provides the shared harness for the engine's tests. CScriptFixture creates a VBScript engine, a
 * CTestSite that records errors, states, boxes and item requests, and a COut dispatch object
 * registered as the visible named item Out. A test parses text through the fixture, starts the
 * engine into the connected state, and then reads out's lines and site's errors. Eval and Call go
 * back into that same engine to evaluate an expression or call a global procedure. Describe turns
 * a VARIANT into the "vt:text" form that Out.WriteTyped and Eval return, and Out.Write drops the
 * type prefix.
 */
#include "scripttest.h"

#include "base/textconv.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>

namespace scripttest {

std::string Utf8(const std::u16string& s)
{
    return Utf16ToUtf8(s);
}

std::u16string U16(const std::string& s)
{
    return Utf8ToUtf16(s);
}

// The prefix is the numeric vt, so a Long 42 (VT_I4, 3) gives "3:42" and a string gives "8:...".
// Any vt not listed, including by-reference and array types, gives "vt:?".
std::string Describe(const VARIANT& v)
{
    const std::string type = std::to_string(v.vt) + ":";
    char buffer[64];
    switch (v.vt) {
    case VT_EMPTY:
        return type + "Empty";
    case VT_NULL:
        return type + "Null";
    case VT_I2:
        return type + std::to_string(v.iVal);
    case VT_I4:
        return type + std::to_string(v.lVal);
    case VT_UI1:
        return type + std::to_string(v.bVal);
    case VT_R4:
        // Singles print with 7 significant digits and doubles with 15. A date prints as its serial
        // number through the same %.15g.
        std::snprintf(buffer, sizeof buffer, "%.7g", double(v.fltVal));
        return type + buffer;
    case VT_R8:
    case VT_DATE:
        std::snprintf(buffer, sizeof buffer, "%.15g", v.vt == VT_R8 ? v.dblVal : v.date);
        return type + buffer;
    case VT_CY: {
        // Every digit of the ten-thousandths: 12345 is "1.2345".
        const int64_t scaled = v.cyVal.int64;
        // Negating in unsigned arithmetic keeps the most negative int64 from overflowing.
        const uint64_t magnitude = scaled < 0 ? uint64_t(0) - uint64_t(scaled) : uint64_t(scaled);
        std::string text = std::to_string(magnitude / 10000);
        // Only a non-zero fraction adds digits, and its trailing zeros are trimmed. For example,
        // scaled -12500 has magnitude 12500 and gives "1", then ".2500" becomes ".25", so the
        // result is "6:-1.25". A scaled 30000 stays "3".
        if (const uint64_t fraction = magnitude % 10000) {
            std::snprintf(buffer, sizeof buffer, ".%04u", unsigned(fraction));
            text += buffer;
            text.erase(text.find_last_not_of('0') + 1);
        }
        return type + (scaled < 0 ? "-" : "") + text;
    }
    case VT_BOOL:
        // Any non-zero boolVal prints True, not just VARIANT_TRUE.
        return type + (v.boolVal ? "True" : "False");
    case VT_BSTR:
        return type + Utf8FromBstr(v.bstrVal);
    case VT_DISPATCH:
        return type + (v.pdispVal ? "Object" : "Nothing");
    case VT_ERROR:
        return type + std::to_string(v.scode);
    default:
        return type + "?";
    }
}

// ---- Out ----

namespace {
// Ids handed out by GetIDsOfNames and read back only by Invoke.
enum : DISPID { kWrite = 1, kWriteTyped = 2, kHook = 3 };
}

HRESULT COut::GetTypeInfoCount(UINT* count)
{
    *count = 0;
    return S_OK;
}

HRESULT COut::GetTypeInfo(UINT, LCID, ITypeInfo**)
{
    return E_NOTIMPL;
}

// Names compare without case, so "WRITE" and "Write" both give kWrite. Only names[0] is looked up.
// Named-argument names (count > 1) are marked unknown and the whole lookup fails, so Out accepts
// no named arguments.
HRESULT COut::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids)
{
    std::string name = Utf8(names[0]);
    // Member names compare without case, as every dispatch table here does.
    for (char& c : name)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    ids[0] = name == "write" ? kWrite : name == "writetyped" ? kWriteTyped : name == "hook" ? kHook : DISPID_UNKNOWN;
    for (UINT i = 1; i < count; ++i)
        ids[i] = DISPID_UNKNOWN;
    return ids[0] == DISPID_UNKNOWN || count > 1 ? DISP_E_UNKNOWNNAME : S_OK;
}

HRESULT COut::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*)
{
    // Hook skips line recording entirely. Without a hook set, it returns S_OK and leaves result
    // untouched.
    if (id == kHook)
        return hook ? hook(params, result) : S_OK;
    std::string line;
    for (UINT i = 0; i < params->cArgs; ++i) {
        // rgvarg holds arguments last first, so index cArgs-1-i walks them in written order:
        // Out.Write 1, "b" records "1 b".
        const VARIANT& arg = params->rgvarg[params->cArgs - 1 - i];
        // A variable passed as an argument may arrive as VT_BYREF|VT_VARIANT; reading through its
        // pointer prints its value rather than "?".
        const VARIANT& v = arg.vt == (VT_BYREF | VT_VARIANT) ? *arg.pvarVal : arg;
        if (i)
            line += ' ';
        if (id == kWriteTyped) {
            line += Describe(v);
        } else {
            const std::string d = Describe(v);
            // find locates the first colon, the one after the vt, so text that itself contains
            // colons stays whole.
            line += d.substr(d.find(':') + 1);
        }
    }
    // Each call adds exactly one line, and a call with no arguments records an empty one.
    lines.push_back(line);
    return S_OK;
}

// ---- The site ----

HRESULT CTestSite::GetLCID(LCID* lcid)
{
    *lcid = 0;
    return S_OK;
}

HRESULT CTestSite::GetItemInfo(LPCOLESTR name, DWORD mask, IUnknown** item, ITypeInfo** typeInfo)
{
    // Every request is logged before any check, so tests also see requests that fail.
    itemRequests.push_back(Utf8(name));
    if (typeInfo)
        *typeInfo = nullptr;
    if (item)
        *item = nullptr;
    // Only the IUnknown form is served; a request for type info alone fails with both outputs
    // already nulled.
    if (!(mask & SCRIPTINFO_IUNKNOWN) || !item)
        return E_INVALIDARG;
    // Exact, case-sensitive match on the key as given to SetItem.
    auto it = m_items.find(name);
    if (it == m_items.end())
        return TYPE_E_ELEMENTNOTFOUND;
    *item = it->second;
    (*item)->AddRef();
    return S_OK;
}

HRESULT CTestSite::GetDocVersionString(BSTR*)
{
    return E_NOTIMPL;
}

HRESULT CTestSite::OnScriptTerminate(const VARIANT*, const EXCEPINFO*)
{
    return S_OK;
}

HRESULT CTestSite::OnStateChange(SCRIPTSTATE state)
{
    states.push_back(state);
    return S_OK;
}

HRESULT CTestSite::OnScriptError(IActiveScriptError* error)
{
    // Everything is copied out of the error object before returning, and ClearExcepInfo frees the
    // description and source strings. hasLineText lets a test tell a failed GetSourceLineText
    // apart from an empty line.
    CReportedError r;
    EXCEPINFO info{};
    error->GetExceptionInfo(&info);
    r.scode = info.scode;
    r.description = Utf8FromBstr(info.bstrDescription);
    r.source = Utf8FromBstr(info.bstrSource);
    ClearExcepInfo(&info);
    error->GetSourcePosition(&r.sourceContext, &r.line, &r.column);
    BSTR text = nullptr;
    if (SUCCEEDED(error->GetSourceLineText(&text))) {
        r.hasLineText = true;
        r.lineText = Utf8FromBstr(text);
        SysFreeString(text);
    }
    errors.push_back(r);
    return S_OK;
}

HRESULT CTestSite::OnEnterScript()
{
    ++enters;
    return S_OK;
}

HRESULT CTestSite::OnLeaveScript()
{
    ++leaves;
    return S_OK;
}

HRESULT CTestSite::MessageBox(LPCOLESTR text, LPCOLESTR title, UINT type, int* result)
{
    boxes.push_back(Utf8(text) + "|" + Utf8(title) + "|" + std::to_string(type));
    // The callback runs before the answer is set, so a test can act while the script is blocked
    // inside the box.
    if (whileBoxWaits)
        whileBoxWaits();
    *result = boxAnswer;
    return S_OK;
}

HRESULT CTestSite::InputBox(LPCOLESTR prompt, LPCOLESTR, LPCOLESTR defaultText, int, int, BSTR* result)
{
    boxes.push_back("input " + Utf8(prompt));
    *result = inputCancelled ? nullptr : SysAllocString(defaultText);
    return S_OK;
}

void CTestSite::SetItem(const std::u16string& name, IUnknown* object)
{
    // AddRef comes before releasing the old entry, so setting the same object again under its name
    // leaves its count balanced.
    object->AddRef();
    auto [it, fresh] = m_items.emplace(name, object);
    if (!fresh) {
        it->second->Release();
        it->second = object;
    }
}

void CTestSite::ClearItems()
{
    for (auto& [name, object] : m_items)
        object->Release();
    m_items.clear();
}

CTestSite::~CTestSite()
{
    ClearItems();
}

// ---- The fixture ----

CScriptFixture::CScriptFixture()
{
    ScriptEngineCreate(CLSID_VBScript, IID_IActiveScript, reinterpret_cast<void**>(&script));
    script->QueryInterface(IID_IActiveScriptParse, reinterpret_cast<void**>(&parse));
    CreateComObject<CTestSite>(IID_IActiveScriptSite, reinterpret_cast<void**>(&site));
    CreateComObject<COut>(IID_IDispatch, reinterpret_cast<void**>(&out));
    // The site and Out must exist before SetScriptSite, so that GetItemInfo can answer "Out" once
    // AddNamedItem registers it.
    site->SetItem(u"Out", static_cast<IDispatch*>(out));
    parse->InitNew();
    script->SetScriptSite(site);
    script->AddNamedItem(u"Out", SCRIPTITEM_ISVISIBLE);
}

CScriptFixture::~CScriptFixture()
{
    // Close comes first so the engine drops its references to the site and items. ClearItems then
    // releases the site's hold on Out before the last references go.
    script->Close();
    parse->Release();
    script->Release();
    site->ClearItems();
    site->Release();
    out->Release();
}

HRESULT CScriptFixture::Parse(const std::string& code, ULONG startingLine, DWORD sourceContext)
{
    const std::u16string text = U16(code);
    // startingLine and sourceContext pass straight through; with the default 0, reported lines
    // count from 0.
    return parse->ParseScriptText(text.c_str(), nullptr, nullptr, nullptr, sourceContext, startingLine, 0, nullptr,
                                  nullptr);
}

HRESULT CScriptFixture::Start()
{
    return script->SetScriptState(SCRIPTSTATE_CONNECTED);
}

std::vector<std::string> CScriptFixture::Run(const std::string& code)
{
    Parse(code);
    Start();
    return out->lines;
}

std::string CScriptFixture::Eval(const std::string& expression)
{
    // Start comes first, so any text parsed but not yet run executes before the expression is
    // evaluated.
    Start();
    const std::u16string text = U16(expression);
    VARIANT result;
    VariantInit(&result);
    const size_t before = site->errors.size();
    const HRESULT hr = parse->ParseScriptText(text.c_str(), nullptr, nullptr, nullptr, 0, 0, SCRIPTTEXT_ISEXPRESSION,
                                              &result, nullptr);
    if (FAILED(hr)) {
        VariantClear(&result);
        // A new error report means the script failed with error N. A failure with no report is
        // returned as the raw HRESULT in decimal.
        if (site->errors.size() > before)
            return "error " + std::to_string(LastErrorNumber());
        return "failed " + std::to_string(hr);
    }
    const std::string d = Describe(result);
    VariantClear(&result);
    return d;
}

HRESULT CScriptFixture::Call(const std::string& name, std::vector<VARIANT> args, VARIANT* result)
{
    IDispatch* global = nullptr;
    HRESULT hr = script->GetScriptDispatch(nullptr, &global);
    if (FAILED(hr))
        return hr;
    std::u16string wide = U16(name);
    LPOLESTR names[1] = {wide.data()};
    DISPID id;
    hr = global->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    if (SUCCEEDED(hr)) {
        // reversed holds bitwise copies in the last-first order DISPPARAMS wants. Their strings
        // are freed only once, through args.
        std::vector<VARIANT> reversed(args.rbegin(), args.rend());
        DISPPARAMS params = {reversed.data(), nullptr, UINT(reversed.size()), 0};
        hr = global->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, result, nullptr, nullptr);
    }
    global->Release();
    // Call owns its arguments: a BSTR made by Text is freed here whether or not the name was
    // found.
    for (VARIANT& v : args)
        VariantClear(&v);
    return hr;
}

int CScriptFixture::LastErrorNumber() const
{
    if (site->errors.empty())
        return 0;
    const HRESULT code = site->errors.back().scode;
    // For FACILITY_CONTROL codes the low word is the language's error number, such as 7 in the
    // memory tests. Any other HRESULT is returned whole, cast to int.
    return HRESULT_FACILITY(code) == FACILITY_CONTROL ? HRESULT_CODE(code) : int(code);
}

VARIANT Long(LONG v)
{
    VARIANT r;
    VariantInit(&r);
    r.vt = VT_I4;
    r.lVal = v;
    return r;
}

void PrintTo(const SProgram& p, std::ostream* os)
{
    *os << p.name;
}

void ExpectProgram(const SProgram& p)
{
    // A new engine for each program. Every reported error becomes its own failure, with its scode
    // in hex, its line and its text.
    CScriptFixture fixture;
    EXPECT_EQ(fixture.Run(p.code), p.lines);
    for (const auto& e : fixture.site->errors)
        ADD_FAILURE() << "error " << std::hex << e.scode << ": " << e.description << " at line " << std::dec
                      << e.line << ": " << e.lineText;
}

// The BSTR belongs to the caller; passing it to Call hands it over to be cleared.
VARIANT Text(const std::string& s)
{
    VARIANT r;
    VariantInit(&r);
    r.vt = VT_BSTR;
    r.bstrVal = BstrFromUtf8(s);
    return r;
}

} // namespace scripttest
