// Shared pieces of the server's tests: a server whose time a test sets, and the strings the
// text forms read.
#ifndef QX_RUNTIME_SERVER_TESTS_TESTSERVER_H
#define QX_RUNTIME_SERVER_TESTS_TESTSERVER_H

#include "server/hyperserver.h"

#include "resstring.h"

#include <memory>

// The viewer's server answers 0; tests move the clock to see ages.
class CTestServer : public CHyperServer
{
public:
    LONGLONG Now() override { return m_now; }
    CString GetFileName(DWORD group) override
    {
        auto it = m_fileNames.find(group);
        return it == m_fileNames.end() ? CString() : it->second;
    }
    CString GetSettingsFolder() override { return m_folder; }

    LONGLONG m_now = 0;
    std::map<DWORD, CString> m_fileNames;
    CString m_folder = ".";
};

// Strings 26624 ("---"), 26626 ("Off"), 26627 ("On") and 26638 ("[]").
inline void InstallServerStrings()
{
    auto table = std::make_shared<CResourceStringTable>();
    table->Add(26624, "---");
    table->Add(26626, "Off");
    table->Add(26627, "On");
    table->Add(26638, "[]");
    SetResourceStringTable(table);
}

template <class T>
T* AddTo(CHyperServer& server, UINT id, DWORD group = 0, LONGLONG validity = -1,
         HYPERSERVERCALLBACK permission = nullptr)
{
    auto* variable = new T;
    server.AddVariable(variable, id, group, validity, permission);
    return variable;
}

#endif
