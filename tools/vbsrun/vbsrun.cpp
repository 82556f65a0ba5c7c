// vbsrun: runs a script file in the script engine, for trying scripts by hand. The script sees
// one named item, Host, whose Echo method prints its arguments (separated by blanks) on a line
// of the standard output, each as the script's CStr writes it (by the user's locale); MsgBox
// prints its text the same way and answers OK, InputBox answers its default text. A compile or
// run-time error is printed on the standard error as "file(line, column): description" (both
// counted from 1) and the exit status is 1.
//
//   vbsrun [--time-limit ms] file.vbs
//   vbsrun --version
#include "../common/toolsupport.h"
#include "base/textconv.h"
#include "qxversion.h"
#include "script/scriptsite.h"
#include "script/scriptvalue.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

namespace {

// A script larger than any a unit holds is refused before it is read.
constexpr size_t kMaxScriptBytes = size_t(16) << 20;

// The text of a VARIANT as Echo prints it: what the script's CStr would give.
std::string Text(const VARIANT& in)
{
    const VARIANT& v = in.vt == (VT_BYREF | VT_VARIANT) ? *in.pvarVal : in;
    switch (v.vt) {
    case VT_EMPTY:
        return "";
    case VT_NULL:
        return "Null";
    case VT_DISPATCH:
        return v.pdispVal ? "[object]" : "Nothing";
    default: {
        BSTR text = nullptr;
        if (FAILED(ScriptValueText(&v, &text)))
            return "?";
        std::string out = Utf8FromBstr(text);
        SysFreeString(text);
        return out;
    }
    }
}

class CHost : public CComObjectRoot<IDispatch>
{
public:
    HRESULT GetTypeInfoCount(UINT* count) override
    {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override
    {
        for (UINT i = 0; i < count; ++i)
            ids[i] = DISPID_UNKNOWN;
        std::string name = Utf16ToUtf8(names[0]);
        for (char& c : name)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        if (name != "echo" || count != 1)
            return DISP_E_UNKNOWNNAME;
        ids[0] = 1;
        return S_OK;
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override
    {
        if (id != 1 || !(flags & DISPATCH_METHOD))
            return DISP_E_MEMBERNOTFOUND;
        std::string line;
        for (UINT i = 0; i < params->cArgs; ++i) {
            if (i)
                line += ' ';
            line += Text(params->rgvarg[params->cArgs - 1 - i]);
        }
        std::cout << line << '\n';
        return S_OK;
    }
};

class CSite : public CScriptSiteBase<IScriptSiteUserInterface>
{
public:
    explicit CSite(std::string file) : m_file(std::move(file))
    {
        CreateComObject<CHost>(IID_IDispatch, reinterpret_cast<void**>(&m_host));
    }
    ~CSite() override
    {
        if (m_host)
            m_host->Release();
    }
    HRESULT GetItemInfo(LPCOLESTR name, DWORD mask, IUnknown** item, ITypeInfo** info) override
    {
        if (info)
            *info = nullptr;
        if (!(mask & SCRIPTINFO_IUNKNOWN) || !item)
            return E_INVALIDARG;
        *item = nullptr;
        if (Utf16ToUtf8(name) != "Host")
            return TYPE_E_ELEMENTNOTFOUND;
        *item = m_host;
        m_host->AddRef();
        return S_OK;
    }
    HRESULT OnScriptError(IActiveScriptError* error) override
    {
        EXCEPINFO info{};
        error->GetExceptionInfo(&info);
        ULONG line = 0;
        LONG column = 0;
        error->GetSourcePosition(nullptr, &line, &column);
        std::cerr << m_file << "(" << line + 1 << ", " << column + 1 << "): " << Utf8FromBstr(info.bstrSource)
                  << ": " << Utf8FromBstr(info.bstrDescription) << '\n';
        ClearExcepInfo(&info);
        failed = true;
        return S_OK;
    }
    HRESULT MessageBox(LPCOLESTR text, LPCOLESTR, UINT, int* result) override
    {
        std::cout << Utf16ToUtf8(text) << '\n';
        *result = 1;
        return S_OK;
    }
    HRESULT InputBox(LPCOLESTR, LPCOLESTR, LPCOLESTR defaultText, int, int, BSTR* result) override
    {
        *result = SysAllocString(defaultText ? defaultText : u"");
        return S_OK;
    }

    bool failed = false;

private:
    std::string m_file;
    IDispatch* m_host = nullptr;
};

// The usage: asked for (--help) on standard output and status 0, else on standard error after
// why the command line was refused, and 2.
int Usage(bool asked = false, const std::string& why = {})
{
    if (!asked)
        std::cerr << "vbsrun: " << why << '\n';
    (asked ? std::cout : std::cerr) << "usage: vbsrun [--time-limit ms] file.vbs\n"
                                       "       vbsrun --version | --help\n";
    return asked ? 0 : 2;
}

} // namespace

static int ToolMain(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("vbsrun (Quorix) %s\n", QX_VERSION);
        return 0;
    }
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
        return Usage(true);
    unsigned long timeLimit = 0;
    int arg = 1;
    if (arg + 1 < argc && std::strcmp(argv[arg], "--time-limit") == 0) {
        char* end = nullptr;
        timeLimit = std::strtoul(argv[arg + 1], &end, 10);
        if (!end || *end || timeLimit > 86400000ul)
            return Usage(false, std::string("bad --time-limit: '") + argv[arg + 1] + "'");
        arg += 2;
    }
    for (int i = arg; i < argc; ++i)
        if (argv[i][0] == '-' && argv[i][1] != 0)
            return Usage(false, std::strcmp(argv[i], "--time-limit") == 0
                                    ? std::string("--time-limit needs a value before the file")
                                    : std::string("unknown option '") + argv[i] + "'");
    if (arg + 1 != argc)
        return Usage(false, "give one file.vbs");
    const std::string file = argv[arg];
    std::string text;
    if (const std::string problem = qxtool::ReadInputFile(file, kMaxScriptBytes, text); !problem.empty()) {
        std::cerr << "vbsrun: cannot read " << file << ": " << problem << '\n';
        return 2;
    }
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    const std::u16string code = Utf8ToUtf16(text);

    IActiveScript* script = nullptr;
    if (FAILED(ScriptEngineCreate(CLSID_VBScript, IID_IActiveScript, reinterpret_cast<void**>(&script))))
        return 2;
    IActiveScriptParse* parse = nullptr;
    script->QueryInterface(IID_IActiveScriptParse, reinterpret_cast<void**>(&parse));
    if (timeLimit) {
        IScriptRunLimits* limits = nullptr;
        script->QueryInterface(IID_IScriptRunLimits, reinterpret_cast<void**>(&limits));
        SCRIPTLIMITS l = ScriptDefaultLimits();
        l.runTimeLimitMs = ULONG(timeLimit);
        limits->SetLimits(&l);
        limits->Release();
    }
    CSite* site = nullptr;
    CreateComObject<CSite>(IID_IActiveScriptSite, reinterpret_cast<void**>(&site), file);
    parse->InitNew();
    script->SetScriptSite(site);
    script->AddNamedItem(u"Host", SCRIPTITEM_ISVISIBLE);
    if (SUCCEEDED(parse->ParseScriptText(code.c_str(), nullptr, nullptr, nullptr, 0, 0, 0, nullptr, nullptr)))
        script->SetScriptState(SCRIPTSTATE_CONNECTED);
    std::cout.flush();
    const bool failed = site->failed;
    script->Close();
    parse->Release();
    script->Release();
    site->Release();
    return failed ? 1 : 0;
}

// Output that never reached standard output is a failure of the run.
int main(int argc, char** argv)
{
    return qxtool::OutputStatus("vbsrun", ToolMain(argc, argv));
}
