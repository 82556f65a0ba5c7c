// Serialisable classes and byte helpers shared by the archive tests.
#pragma once

#include "archive/archive.h"
#include "archive/collections.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

using Bytes = std::vector<BYTE>;

// Every test object is noted while it lives, so a test can see what a load left behind.
std::set<const CObject*>& LiveTestObjects();
void DeleteLiveTestObjects();
// When clear, nodes do not delete their children (the test frees everything it created).
extern bool g_nodesOwnChildren;

class CTestPoint : public CObject
{
    DECLARE_SERIAL(CTestPoint)
public:
    explicit CTestPoint(LONG x = 0, LONG y = 0);
    ~CTestPoint() override;
    void Serialize(CArchive& ar) override;
    LONG m_x;
    LONG m_y;
};

class CTestDerivedPoint : public CTestPoint
{
    DECLARE_SERIAL(CTestDerivedPoint)
public:
    void Serialize(CArchive& ar) override;
    BYTE m_extra = 0;
};

// A name, owned children (read as owned objects), and a peer that is only referenced.
class CTestNode : public CObject
{
    DECLARE_SERIAL(CTestNode)
public:
    CTestNode();
    explicit CTestNode(const char* name);
    ~CTestNode() override;
    void Serialize(CArchive& ar) override;
    CString m_name;
    CObArray m_children;
    CObject* m_peer = nullptr;
};

// An array that owns its elements, as the form model's object arrays do: it deletes them.
class CTestOwnedArray : public CObArray
{
    DECLARE_SERIAL(CTestOwnedArray)
public:
    CTestOwnedArray();
    ~CTestOwnedArray() override;
};

// Accepts every schema number and notes which one it was loaded with.
class CTestVersioned : public CObject
{
    DECLARE_SERIAL(CTestVersioned)
public:
    CTestVersioned();
    ~CTestVersioned() override;
    void Serialize(CArchive& ar) override;
    WORD m_value = 0;
    UINT m_loadedSchema = 0;
};

class CTestDynamic : public CObject
{
    DECLARE_DYNAMIC(CTestDynamic)
};

class CTestDyncreate : public CObject
{
    DECLARE_DYNCREATE(CTestDyncreate)
};

// Bytes from a list of byte values and strings, for tables that read like the format.
struct ByteItem
{
    ByteItem(int b) : bytes{static_cast<BYTE>(b)} {}
    ByteItem(const char* text) : bytes(text, text + std::char_traits<char>::length(text)) {}
    Bytes bytes;
};
Bytes B(std::initializer_list<ByteItem> items);
Bytes Repeat(BYTE value, size_t count);
Bytes Concat(std::initializer_list<Bytes> parts);
std::string Hex(const Bytes& bytes);

Bytes StoreBytes(const std::function<void(CArchive&)>& store);
// Loads from a memory file over the bytes; the archive is closed after the callback.
void LoadBytes(const Bytes& bytes, const std::function<void(CArchive&)>& load);
// The cause of the CArchiveException the load throws; -1 when it throws none.
int LoadCause(const Bytes& bytes, const std::function<void(CArchive&)>& load);
