// What form objects call of the form's data server and its variables. The form runtime's
// server and variable classes implement these interfaces; tests use the recording stand-in.
#ifndef QX_MODEL_SERVICES_SERVER_H
#define QX_MODEL_SERVICES_SERVER_H

#include "archive/cstring.h"
#include "model/tempids.h"

class CHyperBaseOb;
class CLocalOb;
class IHyperRunView;
class IHyperServer;

// Variable type codes of the data server.
enum : int {
    VARTYPE_NONE = 0,
    VARTYPE_BOOL = 1,
    VARTYPE_DOUBLE = 2,
    VARTYPE_DWORD = 4,
    VARTYPE_LONG = 8,
    VARTYPE_STRING = 16,
    VARTYPE_BINARY = 32,
};

// An id whose bits 0xFF00 are all set is relative: its low byte is added to a base.
constexpr UINT kRelativeIdMask = 0xFF00;
inline BOOL IsRelativeVariableId(UINT id)
{
    return (id & kRelativeIdMask) == kRelativeIdMask;
}

// Asks the server whether a variable may be set from the user interface.
typedef int (*HYPERSERVERCALLBACK)(IHyperServer* server);

// A variable of the data server, as form objects see it.
class IVarGet
{
public:
    virtual ~IVarGet() = default;

    // 0 none (read-only base), 1 BOOL, 2 double, 4 DWORD, 8 long, 16 string, 32 binary.
    virtual int GetType() = 0;
    // FALSE for read-only variables; a settable one asks the server through its callback.
    virtual BOOL CanUseGUI() = 0;
    // The store groups of a settable variable; 0 for read-only ones.
    virtual DWORD GetStoreMask() = 0;
    // The value through a printf-style format; an empty format gives the default text form.
    virtual void GetText(CString& text, LPCTSTR format) = 0;
    // Parses the text for the variable's type and sets the value.
    virtual BOOL SetText(LPCTSTR text) = 0;
    virtual void GetString(CString& text, BOOL flag) = 0;
    // -1 when never changed; else the server's update stamp minus that of the last change.
    virtual LONGLONG GetChangeAge() = 0;
    virtual double GetValueByGUI() = 0;
    virtual void SetValueByGUI(double value) = 0;

    // Typed gets (the value as the type asks) and sets (store the value, note the change).
    virtual BOOL GetBool() = 0;
    virtual DWORD GetDword() = 0;
    virtual LONG GetLong() = 0;
    virtual double GetDouble() = 0;
    virtual void SetBool(BOOL value) = 0;
    virtual void SetDword(DWORD value) = 0;
    virtual void SetLong(LONG value) = 0;
    virtual void SetDouble(double value) = 0;
    virtual BOOL SetString(LPCTSTR text) = 0;
};

// The data server of a form.
class IHyperServer
{
public:
    virtual ~IHyperServer() = default;

    // A relative id becomes its low byte plus base; id 0 finds nothing.
    virtual IVarGet* FindVariable(UINT id, UINT base) = 0;
    // A new, unregistered variable for the entry's type (1, 2, 4, 8, 16); none for another.
    virtual IVarGet* CreateVariable(IHyperRunView* view, const CLocalOb& entry, BOOL& init) = 0;
    // Registers the variable under the id; the server owns it from now on.
    virtual void AddVariable(IVarGet* variable, UINT id, DWORD storeMask, LONG value1, LONG value2,
                             HYPERSERVERCALLBACK access) = 0;
    // Removes and deletes the variable of that id.
    virtual void RemoveVariable(UINT id) = 0;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    // 0 when no command is registered under the id, else its result.
    virtual int RunCommand(UINT id, CHyperBaseOb* object) = 0;
    // Stores the variables of the group of one mask bit.
    virtual BOOL StoreGroup(DWORD maskBit, BOOL load) = 0;
    virtual void GetVariableDisplayName(CString& text, UINT id, IHyperRunView* view) = 0;
    // The name registered for a command id; FALSE when none is.
    virtual BOOL GetCommandName(UINT id, CString& name) = 0;
    // The blocks of temporary ids lent to local lists.
    virtual CTempIDObArray& GetTempIDArray() = 0;
};

#endif
