/*
 * Defines the serialisable test classes and the byte helpers the archive tests use. Each class
 * that registers itself joins a process-wide set when constructed and leaves it when destroyed, so
 * after a load a test can see what was left and free it with DeleteLiveTestObjects. StoreBytes
 * runs a callback against a storing archive over a memory file and returns the bytes written.
 * LoadBytes plays bytes back through a loading archive, and LoadCause turns a CArchiveException
 * from that load into its cause.
 */
#include "testclasses.h"

#include <cstdio>

bool g_nodesOwnChildren = true;

std::set<const CObject*>& LiveTestObjects()
{
    // A function-local static, built on first use, so it exists before any test object registers
    // itself.
    static std::set<const CObject*> live;
    return live;
}

void DeleteLiveTestObjects()
{
    // Ownership is switched off while deleting, so a node does not delete children that are also
    // in the set and would then be deleted again by this loop; the old value is put back
    // afterwards.
    bool own = g_nodesOwnChildren;
    g_nodesOwnChildren = false;
    while (!LiveTestObjects().empty())
        delete *LiveTestObjects().begin();
    g_nodesOwnChildren = own;
}

IMPLEMENT_SERIAL(CTestPoint, CObject, 1)

CTestPoint::CTestPoint(LONG x, LONG y) : m_x(x), m_y(y)
{
    LiveTestObjects().insert(this);
}

CTestPoint::~CTestPoint()
{
    LiveTestObjects().erase(this);
}

void CTestPoint::Serialize(CArchive& ar)
{
    if (ar.IsStoring())
        ar << m_x << m_y;
    else
        ar >> m_x >> m_y;
}

IMPLEMENT_SERIAL(CTestDerivedPoint, CTestPoint, 1)

void CTestDerivedPoint::Serialize(CArchive& ar)
{
    // The base fields go first, so the stream order is x, y, then m_extra.
    CTestPoint::Serialize(ar);
    if (ar.IsStoring())
        ar << m_extra;
    else
        ar >> m_extra;
}

IMPLEMENT_SERIAL(CTestNode, CObject, 2)

CTestNode::CTestNode()
{
    LiveTestObjects().insert(this);
}

CTestNode::CTestNode(const char* name) : m_name(name)
{
    LiveTestObjects().insert(this);
}

CTestNode::~CTestNode()
{
    LiveTestObjects().erase(this);
    // When this flag is clear, the children are freed by whoever tracks them.
    if (g_nodesOwnChildren)
        for (INT_PTR i = 0; i < m_children.GetSize(); ++i)
            delete m_children[i];
}

void CTestNode::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << m_name;
        // The count goes before the children, and the load reads it back before the loop.
        ar.WriteCount(m_children.GetSize());
        for (INT_PTR i = 0; i < m_children.GetSize(); ++i)
            ar.WriteOwnedObject(m_children[i]);
        // The peer is written only as a reference, so loading it gives no ownership.
        ar.WriteObjectReference(m_peer);
        return;
    }
    ar >> m_name;
    DWORD_PTR count = ar.ReadCount();
    // Asks the archive for count * 2 before any child is read; a count of 5 asks for 10.
    ar.CheckAvailable(count * 2);
    for (DWORD_PTR i = 0; i < count; ++i)
        m_children.Add(ar.ReadOwnedObject(RUNTIME_CLASS(CObject)));
    m_peer = ar.ReadObjectReference(nullptr);
}

IMPLEMENT_SERIAL(CTestOwnedArray, CObArray, 1)

CTestOwnedArray::CTestOwnedArray()
{
    SetOwnership(ElementOwnership::owned);
    LiveTestObjects().insert(this);
}

CTestOwnedArray::~CTestOwnedArray()
{
    LiveTestObjects().erase(this);
    if (g_nodesOwnChildren)
        for (INT_PTR i = 0; i < GetSize(); ++i)
            delete GetAt(i);
}

IMPLEMENT_SERIAL(CTestVersioned, CObject, VERSIONABLE_SCHEMA | 3)

CTestVersioned::CTestVersioned()
{
    LiveTestObjects().insert(this);
}

CTestVersioned::~CTestVersioned()
{
    LiveTestObjects().erase(this);
}

void CTestVersioned::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << m_value;
        return;
    }
    // The schema is taken before the fields are read.
    m_loadedSchema = ar.GetObjectSchema();
    ar >> m_value;
}

IMPLEMENT_DYNAMIC(CTestDynamic, CObject)
IMPLEMENT_DYNCREATE(CTestDyncreate, CObject)

Bytes B(std::initializer_list<ByteItem> items)
{
    Bytes out;
    for (const ByteItem& item : items)
        out.insert(out.end(), item.bytes.begin(), item.bytes.end());
    return out;
}

Bytes Repeat(BYTE value, size_t count)
{
    return Bytes(count, value);
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

std::string Hex(const Bytes& bytes)
{
    std::string out;
    // Room for two hex digits, a space and the terminator.
    char cell[4];
    // At most 256 bytes are shown, "XX " each; {0x01, 0xAB} gives "01 AB ", and longer input ends
    // in "...".
    for (size_t i = 0; i < bytes.size() && i < 256; ++i) {
        std::snprintf(cell, sizeof cell, "%02X ", bytes[i]);
        out += cell;
    }
    if (bytes.size() > 256)
        out += "...";
    return out;
}

Bytes StoreBytes(const std::function<void(CArchive&)>& store)
{
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    store(ar);
    // The archive is closed before copying, so its buffered bytes reach the file.
    ar.Close();
    return file.CopyData();
}

void LoadBytes(const Bytes& bytes, const std::function<void(CArchive&)>& load)
{
    Bytes copy(bytes); // the memory file works over the caller's buffer: keep it private
    CMemFile file(copy.data(), static_cast<UINT>(copy.size()));
    CArchive ar(&file, CArchive::load);
    load(ar);
    ar.Close();
}

int LoadCause(const Bytes& bytes, const std::function<void(CArchive&)>& load)
{
    try {
        LoadBytes(bytes, load);
    } catch (CArchiveException& e) {
        // Only CArchiveException is caught; any other exception reaches the caller.
        return e.m_cause;
    }
    return -1;
}
