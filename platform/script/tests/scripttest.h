// A script site for the tests: it records what the engine tells it (errors with their
// positions, state changes, entries) and answers named items from a table, fetching each
// through GetItemInfo as the engine asks. Out is an item that records what scripts write.
#ifndef QX_SCRIPT_TESTS_SCRIPTTEST_H
#define QX_SCRIPT_TESTS_SCRIPTTEST_H

#include "script/scriptengine.h"

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace scripttest {

std::string Utf8(const std::u16string& s);
std::u16string U16(const std::string& s);
// A VARIANT as "type:text" ("2:3", "8:abc", "11:True", "1:Null", "0:Empty"), dates as their
// serial number.
std::string Describe(const VARIANT& v);

struct CReportedError
{
    HRESULT scode = 0;
    std::string description;
    std::string source;
    ULONG line = 0;
    LONG column = 0;
    DWORD sourceContext = 0;
    bool hasLineText = false;
    std::string lineText;
};

// Writes what scripts hand it: Out.Write a, b ... records "a b ..." as one line; WriteTyped
// records each argument as Describe gives it. Call "Hook" runs a callback of the test.
class COut : public CComObjectRoot<IDispatch>
{
public:
    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override;
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
    HRESULT Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excepInfo, UINT* argErr) override;

    std::vector<std::string> lines;
    std::function<HRESULT(DISPPARAMS*, VARIANT*)> hook;
};

class CTestSite : public CComObjectRoot<IActiveScriptSite, IScriptSiteUserInterface>
{
public:
    HRESULT GetLCID(LCID* lcid) override;
    HRESULT GetItemInfo(LPCOLESTR name, DWORD mask, IUnknown** item, ITypeInfo** typeInfo) override;
    HRESULT GetDocVersionString(BSTR* version) override;
    HRESULT OnScriptTerminate(const VARIANT*, const EXCEPINFO*) override;
    HRESULT OnStateChange(SCRIPTSTATE state) override;
    HRESULT OnScriptError(IActiveScriptError* error) override;
    HRESULT OnEnterScript() override;
    HRESULT OnLeaveScript() override;
    HRESULT MessageBox(LPCOLESTR text, LPCOLESTR title, UINT type, int* result) override;
    HRESULT InputBox(LPCOLESTR prompt, LPCOLESTR title, LPCOLESTR defaultText, int x, int y,
                     BSTR* result) override;

    // Items by name (compared as given); the site holds a reference to each.
    void SetItem(const std::u16string& name, IUnknown* object);
    void ClearItems();
    ~CTestSite() override;

    std::vector<CReportedError> errors;
    std::vector<SCRIPTSTATE> states;
    std::vector<std::string> itemRequests;
    std::vector<std::string> boxes;
    int enters = 0;
    int leaves = 0;
    int boxAnswer = 1;
    bool inputCancelled = false;
    // Runs while a message box waits for its user (a user taking time, events meanwhile).
    std::function<void()> whileBoxWaits;

private:
    std::map<std::u16string, IUnknown*> m_items;
};

// An engine with a site and an Out item, ready to parse.
class CScriptFixture
{
public:
    CScriptFixture();
    ~CScriptFixture();
    CScriptFixture(const CScriptFixture&) = delete;
    CScriptFixture& operator=(const CScriptFixture&) = delete;

    HRESULT Parse(const std::string& code, ULONG startingLine = 0, DWORD sourceContext = 0);
    HRESULT Start();
    // Parse, start, and the lines Out received.
    std::vector<std::string> Run(const std::string& code);
    // An expression's value (Describe form); "error N" when it fails with error N.
    std::string Eval(const std::string& expression);
    // Calls a procedure of the global namespace with arguments given left to right.
    HRESULT Call(const std::string& name, std::vector<VARIANT> args, VARIANT* result = nullptr);
    // The number of the last reported error (the code's low word for the language's errors).
    int LastErrorNumber() const;

    IActiveScript* script = nullptr;
    IActiveScriptParse* parse = nullptr;
    CTestSite* site = nullptr;
    COut* out = nullptr;
};

VARIANT Long(LONG v);
VARIANT Text(const std::string& s);

// A program and the lines Out receives from it, for tables of programs.
struct SProgram
{
    const char* name;
    const char* code;
    std::vector<std::string> lines;
};
void PrintTo(const SProgram& p, std::ostream* os);
// Runs the program in an engine of its own: Out's lines as expected and no error reported.
void ExpectProgram(const SProgram& p);

} // namespace scripttest

#endif
