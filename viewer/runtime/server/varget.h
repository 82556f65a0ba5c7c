// The variables of the data server: typed values with an id, an age and a permission check,
// which form objects read and write, scripts see as automation objects, and the server saves in
// group files. Read-only variables derive from CVarGet, settable ones from CVarSet.
//
// Each class answers the model's IVarGet by its names (GetText, SetText, GetChangeAge …) and
// keeps the runtime's own names for the same operations (FormatValue, SetFromText,
// TimeSinceTouch …); docs/viewer-runtime.md lists the pairs.
#ifndef QX_RUNTIME_SERVER_VARGET_H
#define QX_RUNTIME_SERVER_VARGET_H

#include "model/services/server.h"

#include "archive/archive.h"
#include "com/cmdtarget.h"

#include <deque>
#include <vector>

class CHyperServer;

// Read-only base: answers neutral values. Schema 0; its record is empty.
class CVarGet : public CCmdTarget, public IVarGet
{
    DECLARE_SERIAL(CVarGet)
public:
    // Automation ids of every variable.
    enum : DISPID {
        DISPID_GETVARID = 1281,
        DISPID_ISSETWITHIN = 1282,
        DISPID_CANSET = 1283,
        DISPID_CANUSEGUI = 1284,
        DISPID_TIMESINCETOUCH = 1288,
        DISPID_VARVALUE = 1297,
        DISPID_VALUEBYGUI = 1299,
    };

    CVarGet();
    ~CVarGet() override;

    // What AddVariable gives a variable it registers; a read-only one keeps server and id.
    virtual void Register(CHyperServer* server, UINT id, DWORD group, LONGLONG validity,
                          HYPERSERVERCALLBACK permission);
    // The server lets the variable go (removed, or the server ends): it no longer asks it.
    virtual void Unregister() { m_server = nullptr; }

    // ---- The runtime's operations
    virtual CHyperServer* GetServer() const { return m_server; }
    // -1 until registered.
    virtual LONG GetVarID() const { return m_id; }
    // The group files that hold the variable; 0 for none.
    virtual DWORD GetGroup() { return 0; }
    int GetType() override { return VARTYPE_NONE; }
    // With check 0 always TRUE; else whether the value was set within its validity period.
    virtual BOOL IsSetWithin(BOOL check);
    virtual BOOL CanSet() { return FALSE; }
    virtual BOOL HasNoPermissionCallback() { return TRUE; }
    BOOL CanUseGUI() override { return FALSE; }
    // The text form through a format text (valueformat.h); the read-only base leaves the text.
    virtual void FormatValue(CString& text, LPCTSTR format);
    // Typed gets; the flag is TRUE when a script asks (the answers are the same).
    virtual BOOL GetBool(BOOL flag);
    virtual DWORD GetDword(BOOL flag);
    virtual LONG GetLong(BOOL flag);
    virtual double GetDouble(BOOL flag);
    // The value as the user interface shows it (scaled for doubles).
    virtual double GetDoubleByGUI(BOOL flag) { return GetDouble(flag); }
    // The empty text here; typed classes give their value's text.
    void GetString(CString& text, BOOL flag) override;

    // ---- The model's names
    DWORD GetStoreMask() override { return GetGroup(); }
    void GetText(CString& text, LPCTSTR format) override { FormatValue(text, format); }
    // Read-only: refused.
    BOOL SetText(LPCTSTR) override { return FALSE; }
    // Read-only: never changed.
    LONGLONG GetChangeAge() override { return -1; }
    double GetValueByGUI() override { return GetDoubleByGUI(FALSE); }
    void SetValueByGUI(double) override {}
    BOOL GetBool() override { return GetBool(FALSE); }
    DWORD GetDword() override { return GetDword(FALSE); }
    LONG GetLong() override { return GetLong(FALSE); }
    double GetDouble() override { return GetDouble(FALSE); }
    // Sets of another type than the variable's, and every set of a read-only one, are ignored.
    void SetBool(BOOL) override {}
    void SetDword(DWORD) override {}
    void SetLong(LONG) override {}
    void SetDouble(double) override {}
    BOOL SetString(LPCTSTR) override { return FALSE; }

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;

    // The server's time; -1 (the base server's answer) without a server.
    LONGLONG Now() const;

    CHyperServer* m_server = nullptr;
    LONG m_id = -1;

private:
    HRESULT DispGetVarID(LONG* id);
    HRESULT DispIsSetWithin(bool* set);
    HRESULT DispCanSet(bool* can);
    HRESULT DispCanUseGUI(bool* can);
};

// Read-only typed variables: their typed get answers the neutral value unless a derived class
// supplies one; their text form is that of the settable class of the type.
class CGetBool : public CVarGet
{
    DECLARE_SERIAL(CGetBool)
public:
    int GetType() override { return VARTYPE_BOOL; }
    void FormatValue(CString& text, LPCTSTR format) override;
    void GetString(CString& text, BOOL flag) override;

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;

private:
    HRESULT DispGetValue(bool* value);
    HRESULT DispSetValue(bool) { return S_OK; }
};

class CGetDword : public CVarGet
{
    DECLARE_SERIAL(CGetDword)
public:
    int GetType() override { return VARTYPE_DWORD; }
    void FormatValue(CString& text, LPCTSTR format) override;
    void GetString(CString& text, BOOL flag) override;

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;

private:
    HRESULT DispGetValue(LONG* value);
    HRESULT DispSetValue(LONG) { return S_OK; }
};

class CGetLong : public CVarGet
{
    DECLARE_SERIAL(CGetLong)
public:
    int GetType() override { return VARTYPE_LONG; }
    void FormatValue(CString& text, LPCTSTR format) override;
    void GetString(CString& text, BOOL flag) override;

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;

private:
    HRESULT DispGetValue(LONG* value);
    HRESULT DispSetValue(LONG) { return S_OK; }
};

class CGetDouble : public CVarGet
{
    DECLARE_SERIAL(CGetDouble)
public:
    int GetType() override { return VARTYPE_DOUBLE; }
    void FormatValue(CString& text, LPCTSTR format) override;
    double GetDoubleByGUI(BOOL flag) override { return GetDouble(flag) * m_guiScale; }
    void GetString(CString& text, BOOL flag) override;
    // A scale of 0 or one that is not finite is refused (the value could not be set back).
    void SetGUIScale(double scale);
    double GetGUIScale() const { return m_guiScale; }

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;

    double m_guiScale = 1.0;

private:
    HRESULT DispGetValue(double* value);
    HRESULT DispGetValueByGUI(double* value);
    HRESULT DispSetValue(double) { return S_OK; }
};

class CGetString : public CVarGet
{
    DECLARE_SERIAL(CGetString)
public:
    int GetType() override { return VARTYPE_STRING; }
    void FormatValue(CString& text, LPCTSTR format) override;

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;

private:
    HRESULT DispGetValue(BSTR* value);
    HRESULT DispSetValue(BSTR) { return S_OK; }
};

// Settable base: group, validity period, permission callback and the time of the last set.
class CVarSet : public CVarGet
{
    DECLARE_SERIAL(CVarSet)
public:
    CVarSet();
    ~CVarSet() override;

    void Register(CHyperServer* server, UINT id, DWORD group, LONGLONG validity,
                  HYPERSERVERCALLBACK permission) override;

    DWORD GetGroup() override { return m_group; }
    BOOL IsSetWithin(BOOL check) override;
    BOOL CanSet() override { return TRUE; }
    BOOL HasNoPermissionCallback() override { return m_permission == nullptr; }
    // The server's answer to the permission callback; FALSE without one or without a server.
    BOOL CanUseGUI() override;

    // Takes the other's value through its typed get (flag 0) and the own typed set (the
    // variable's type decides which).
    virtual void CopyFrom(CVarGet& other);
    // -1 when never set, else the server's time less that of the last set.
    virtual LONGLONG TimeSinceTouch();
    // Parses the text for the type and sets the value; FALSE (nothing changed) when refused.
    virtual BOOL SetFromText(LPCTSTR text);
    virtual void* GetValuePointer() { return nullptr; }
    // Notes the server's time as that of the last set (nothing without a server).
    virtual void Touch();

    BOOL SetText(LPCTSTR text) override { return SetFromText(text); }
    LONGLONG GetChangeAge() override { return TimeSinceTouch(); }

    // Members as AddVariable gives them.
    LONGLONG GetValidity() const { return m_validity; }
    HYPERSERVERCALLBACK GetPermissionCallback() const { return m_permission; }
    LONGLONG GetLastSetTime() const { return m_lastSet; }

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;
    // The field that a value never set (or expired) shows instead of its text; FALSE when the
    // value is valid and the caller formats it.
    BOOL FormatUnset(CString& text, LPCTSTR format);

    DWORD m_group = 0;
    LONGLONG m_validity = -1;
    HYPERSERVERCALLBACK m_permission = nullptr;
    LONGLONG m_lastSet = -1;

private:
    HRESULT DispTimeSinceTouch(LONG* age);
};

class CVarBool : public CVarSet
{
    DECLARE_SERIAL(CVarBool)
public:
    int GetType() override { return VARTYPE_BOOL; }
    void FormatValue(CString& text, LPCTSTR format) override;
    BOOL GetBool(BOOL flag) override;
    DWORD GetDword(BOOL flag) override { return GetBool(flag) ? 1 : 0; }
    LONG GetLong(BOOL flag) override { return GetBool(flag) ? 1 : 0; }
    double GetDouble(BOOL flag) override { return GetBool(flag) ? 1 : 0; }
    void GetString(CString& text, BOOL flag) override;
    // Only the decimal values 0 and 1.
    BOOL SetFromText(LPCTSTR text) override;
    void* GetValuePointer() override { return &m_value; }
    // Stores TRUE for any value but 0.
    void SetBool(BOOL value) override;
    void SetValueByGUI(double value) override { SetBool(value != 0); }
    // Record: 1 byte.
    void Serialize(CArchive& ar) override;

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;

    BOOL m_value = FALSE;

private:
    HRESULT DispGetValue(bool* value);
    HRESULT DispSetValue(bool value);
};

class CVarDword : public CVarSet
{
    DECLARE_SERIAL(CVarDword)
public:
    int GetType() override { return VARTYPE_DWORD; }
    void FormatValue(CString& text, LPCTSTR format) override;
    BOOL GetBool(BOOL flag) override { return GetDword(flag) != 0; }
    DWORD GetDword(BOOL flag) override;
    LONG GetLong(BOOL flag) override { return LONG(GetDword(flag)); }
    double GetDouble(BOOL flag) override { return double(GetDword(flag)); }
    void GetString(CString& text, BOOL flag) override;
    // The leading decimal number; a negative one keeps its 32 bits, beyond 32 bits it stops at
    // the nearest end.
    BOOL SetFromText(LPCTSTR text) override;
    void* GetValuePointer() override { return &m_value; }
    void SetDword(DWORD value) override;
    // Rounded to the nearest whole number.
    void SetValueByGUI(double value) override;
    // Record: 4 bytes.
    void Serialize(CArchive& ar) override;

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;

    DWORD m_value = 0;

private:
    HRESULT DispGetValue(LONG* value);
    HRESULT DispSetValue(LONG value);
};

class CVarLong : public CVarSet
{
    DECLARE_SERIAL(CVarLong)
public:
    int GetType() override { return VARTYPE_LONG; }
    void FormatValue(CString& text, LPCTSTR format) override;
    BOOL GetBool(BOOL flag) override { return GetLong(flag) != 0; }
    DWORD GetDword(BOOL flag) override { return DWORD(GetLong(flag)); }
    LONG GetLong(BOOL flag) override;
    double GetDouble(BOOL flag) override { return double(GetLong(flag)); }
    void GetString(CString& text, BOOL flag) override;
    // The leading decimal number, saturated at the ends of the range (atol's reading).
    BOOL SetFromText(LPCTSTR text) override;
    void* GetValuePointer() override { return &m_value; }
    void SetLong(LONG value) override;
    // Rounded to the nearest whole number, within the range.
    void SetValueByGUI(double value) override;
    // Record: 4 bytes.
    void Serialize(CArchive& ar) override;

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;

    LONG m_value = 0;

private:
    HRESULT DispGetValue(LONG* value);
    HRESULT DispSetValue(LONG value);
};

class CVarDouble : public CVarSet
{
    DECLARE_SERIAL(CVarDouble)
public:
    int GetType() override { return VARTYPE_DOUBLE; }
    // The GUI value (value times scale) through the double rule.
    void FormatValue(CString& text, LPCTSTR format) override;
    BOOL GetBool(BOOL flag) override { return GetDouble(flag) != 0; }
    DWORD GetDword(BOOL flag) override;
    LONG GetLong(BOOL flag) override;
    double GetDouble(BOOL flag) override;
    double GetDoubleByGUI(BOOL flag) override { return GetDouble(flag) * m_guiScale; }
    void GetString(CString& text, BOOL flag) override;
    // The leading number (0 when none), divided by the scale.
    BOOL SetFromText(LPCTSTR text) override;
    void* GetValuePointer() override { return &m_value; }
    void SetDouble(double value) override;
    // Stores x divided by the scale.
    virtual void SetDoubleByGUI(double value);
    void SetValueByGUI(double value) override { SetDoubleByGUI(value); }
    // A scale of 0 or one that is not finite is refused (the value could not be set back).
    void SetGUIScale(double scale);
    double GetGUIScale() const { return m_guiScale; }
    // Record: 8 bytes, the value.
    void Serialize(CArchive& ar) override;

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;

    double m_value = 0.0;
    double m_guiScale = 1.0;

private:
    HRESULT DispGetValue(double* value);
    HRESULT DispSetValue(double value);
    HRESULT DispGetValueByGUI(double* value);
    HRESULT DispSetValueByGUI(double value);
};

// A recorded double: each set can append a sample (the server's time and the value), which the
// server's replay command plays back.
class CVarDoubleArray : public CVarDouble
{
    DECLARE_SERIAL(CVarDoubleArray)
public:
    struct SSample
    {
        LONGLONG time;
        double value;
    };
    // The largest sample limit; a larger one is cut to it.
    static constexpr int kMaxSampleLimit = 100000;

    // The limit (at most the limit less one samples stay), the id of a boolean variable whose
    // TRUE empties the samples at the next set (0 for none), and the callback whose non-zero
    // answer records a set (none records nothing).
    void Configure(int limit, UINT resetId, HYPERSERVERCALLBACK record);
    // value = x, touched; the reset variable may empty the samples, the record callback may
    // append one.
    void SetDouble(double value) override;
    void SetDoubleByGUI(double value) override;

    const std::deque<SSample>& GetSamples() const { return m_samples; }
    int GetSampleLimit() const { return m_limit; }
    // Replay: Begin saves the value and answers the first sample's position; Next applies the
    // sample at the position when asked (without touching) and advances, FALSE past the end;
    // End restores the saved value.
    size_t BeginReplay();
    BOOL NextSample(size_t& position, BOOL apply);
    void EndReplay();
    void Clear() { m_samples.clear(); }

private:
    void Record(double value);

    int m_limit = 100;
    std::deque<SSample> m_samples;
    UINT m_resetId = 0;
    HYPERSERVERCALLBACK m_record = nullptr;
    double m_savedValue = 0.0;
};

class CVarString : public CVarSet
{
    DECLARE_SERIAL(CVarString)
public:
    int GetType() override { return VARTYPE_STRING; }
    // The text itself for an empty format, else the text through the format.
    void FormatValue(CString& text, LPCTSTR format) override;
    BOOL GetBool(BOOL flag) override { return GetLong(flag) != 0; }
    DWORD GetDword(BOOL flag) override { return DWORD(GetLong(flag)); }
    // The leading number of the text.
    LONG GetLong(BOOL flag) override;
    double GetDouble(BOOL flag) override;
    void GetString(CString& text, BOOL flag) override;
    BOOL SetFromText(LPCTSTR text) override { return SetString(text); }
    void* GetValuePointer() override { return &m_value; }
    BOOL SetString(LPCTSTR text) override;
    // Record: an archive string.
    void Serialize(CArchive& ar) override;

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;

    CString m_value;

private:
    HRESULT DispGetValue(BSTR* value);
    HRESULT DispSetValue(BSTR value);
};

// A byte buffer of a fixed length, shown as upper-case hexadecimal.
class CVarBinary : public CVarSet
{
    DECLARE_SERIAL(CVarBinary)
public:
    int GetType() override { return VARTYPE_BINARY; }
    void FormatValue(CString& text, LPCTSTR format) override;
    void GetString(CString& text, BOOL) override { FormatValue(text, ""); }
    // Exactly two hexadecimal digits per byte (another character counts as 0); sets without
    // touching.
    BOOL SetFromText(LPCTSTR text) override;
    void* GetValuePointer() override { return m_bytes.data(); }
    // Only when both lengths are equal.
    void CopyFrom(CVarGet& other) override;

    // A buffer of n zero bytes in place of the previous one.
    void Allocate(UINT length);
    // Takes the bytes of a caller's buffer as the value (this class keeps its own copy).
    void Attach(const BYTE* bytes, UINT length);
    // Copies the variable's length of bytes from the source, and touches.
    void SetBytes(const BYTE* source);
    const BYTE* GetBytes() const { return m_bytes.data(); }
    UINT GetLength() const { return UINT(m_bytes.size()); }
    // Record: 4-byte length, then the bytes. A stored length other than the variable's is
    // skipped within the file, allocating nothing.
    void Serialize(CArchive& ar) override;

private:
    std::vector<BYTE> m_bytes;
};

#endif
