// The archive reader on a stored document it has never seen: objects and class records, the
// string length forms, counts. Whatever loads must store, load and store again to the same
// bytes (store-load-store), and a load that fails must leave nothing behind.
#include "archive/archive.h"
#include "archive/collections.h"
#include "archive/exceptions.h"
#include "archive/file.h"

#include <cstdlib>
#include <set>
#include <vector>

namespace {

std::set<CObject*>& Live()
{
    static std::set<CObject*> live;
    return live;
}

// A document node with a field of every stored form. Nodes do not own their children: a
// loaded graph may share them or loop, so every node is freed from the set of live ones.
class CFuzzNode : public CObject
{
    DECLARE_SERIAL(CFuzzNode)
public:
    CFuzzNode() { Live().insert(this); }
    ~CFuzzNode() override { Live().erase(this); }

    void Serialize(CArchive& ar) override
    {
        if (ar.IsStoring()) {
            ar << m_name << m_wide << m_number << m_real << m_flag;
            ar.WriteCount(m_children.size());
            for (CFuzzNode* child : m_children)
                ar << static_cast<CObject*>(child);
            ar << static_cast<CObject*>(m_peer);
        } else {
            ar >> m_name >> m_wide >> m_number >> m_real >> m_flag;
            DWORD_PTR count = ar.ReadCount();
            // Each child takes at least two bytes: a count beyond the data is a bad document.
            ar.CheckAvailable(ULONGLONG(count) * 2);
            for (DWORD_PTR i = 0; i < count; ++i)
                m_children.push_back(static_cast<CFuzzNode*>(ar.ReadObject(RUNTIME_CLASS(CFuzzNode))));
            m_peer = static_cast<CFuzzNode*>(ar.ReadObject(RUNTIME_CLASS(CFuzzNode)));
        }
        m_strings.Serialize(ar);
        m_words.Serialize(ar);
        m_bytes.Serialize(ar);
    }

    CString m_name;
    CStringW m_wide;
    LONG m_number = 0;
    double m_real = 0;
    BYTE m_flag = 0;
    std::vector<CFuzzNode*> m_children;
    CFuzzNode* m_peer = nullptr;
    CStringArray m_strings;
    CDWordArray m_words;
    CByteArray m_bytes;
};

IMPLEMENT_SERIAL(CFuzzNode, CObject, 1)

void FreeAll()
{
    while (!Live().empty())
        delete *Live().begin();
}

// nullptr when the bytes are no document of nodes.
CFuzzNode* Load(const uint8_t* data, size_t size)
{
    CMemFile file(const_cast<BYTE*>(data), UINT(size));
    try {
        CArchive ar(&file, CArchive::load);
        CObject* root = ar.ReadObject(RUNTIME_CLASS(CFuzzNode));
        ar.Close();
        return static_cast<CFuzzNode*>(root);
    } catch (const CException&) {
        return nullptr;
    }
}

std::vector<uint8_t> Store(CFuzzNode* root)
{
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    ar << static_cast<CObject*>(root);
    ar.Close();
    std::vector<uint8_t> bytes(size_t(file.GetLength()));
    BYTE* buffer = file.Detach();
    std::copy(buffer, buffer + bytes.size(), bytes.begin());
    free(buffer);
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CFuzzNode* root = Load(data, size);
    if (!root) {
        FreeAll();
        return 0;
    }
    std::vector<uint8_t> first = Store(root);
    FreeAll();
    CFuzzNode* again = Load(first.data(), first.size());
    if (!again)
        abort(); // what we stored does not load
    std::vector<uint8_t> second = Store(again);
    FreeAll();
    if (second != first)
        abort(); // a value changed on its way through the archive
    return 0;
}
