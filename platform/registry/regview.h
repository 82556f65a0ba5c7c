// Handles and views of the registry API: a handle names a key by its path below one of the
// predefined keys; a view maps a predefined key onto layers of store files.
#ifndef QX_REGISTRY_REGVIEW_H
#define QX_REGISTRY_REGVIEW_H

#include "registry/registry.h"
#include "registry/regstore.h"

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

// One store file seen at a path prefix. A key of a view is the merge of its layers, the
// first one winning where they disagree.
struct CLayer
{
    CHiveFileSpec file;
    std::vector<std::string> prefix;
    bool writable = false;
};

struct CView
{
    std::vector<CLayer> layers;
    int writeLayer = -1; // where new keys go; -1: the view takes no writes
    bool machine = false;
};

struct CKeyHandle
{
    HKEY root = nullptr;
    std::vector<std::string> path;
    REGSAM access = 0;
};

struct CPart
{
    const CRegNode* node;
    int layer; // -1: built, not from a file
    bool writable;
    ULONGLONG time;
};

// A key as the view shows it: its node in every layer that has it, first layer first.
struct CMerged
{
    std::vector<std::shared_ptr<const CRegNode>> keep;
    std::unique_ptr<CRegNode> built;
    std::vector<CPart> parts;
    bool exists = false;

    const CRegValue* Value(std::string_view name) const
    {
        for (const CPart& p : parts) {
            if (const CRegValue* v = p.node->FindValue(name))
                return v;
        }
        return nullptr;
    }

    std::vector<const CRegValue*> Values() const
    {
        std::vector<const CRegValue*> all;
        std::vector<std::string> seen;
        for (const CPart& p : parts) {
            for (const CRegValue& v : p.node->m_values) {
                if (std::find(seen.begin(), seen.end(), v.folded) == seen.end()) {
                    seen.push_back(v.folded);
                    all.push_back(&v);
                }
            }
        }
        return all;
    }

    // Sub keys in the order of their folded names, each with the case of the first layer.
    std::vector<std::string> Children() const
    {
        std::map<std::string, std::string> all;
        for (const CPart& p : parts) {
            for (const auto& [folded, child] : p.node->m_children)
                all.emplace(folded, child->m_name);
        }
        std::vector<std::string> names;
        for (auto& [folded, name] : all)
            names.push_back(std::move(name));
        return names;
    }

    ULONGLONG Time(const std::string* child = nullptr) const
    {
        ULONGLONG newest = 0;
        for (const CPart& p : parts) {
            if (!child || p.node->Child(*child))
                newest = std::max(newest, p.time);
        }
        return newest;
    }
};

bool IsPredefined(HKEY key);
CView ViewOf(HKEY root);
HKEY NewHandle(CKeyHandle handle);
// The handle's root and path (a predefined key: itself, with every right); ERROR_INVALID_HANDLE.
LONG Resolve(HKEY key, CKeyHandle& out);
// Removes a handle; false when there was none.
bool ForgetHandle(HKEY key);
bool UnderHardware(const CView& view, const std::vector<std::string>& path);
std::vector<std::string> Joined(const std::vector<std::string>& a, const std::vector<std::string>& b);
// Why a key is collected. A layer whose file cannot be read (ERROR_BADDB) is left out of a
// key that other layers (or the built serial-port table) also show, so that one bad file does
// not hide the others: for reading, any such layer; for a change, only a read-only one, since
// a writable layer that cannot be read might hold the key the change is meant for. When no
// layer can be read the call fails with the first layer's error.
enum class ECollectFor { read, change };

// The key at path as the view shows it (wantValues: build the serial-port table's values).
LONG Collect(const CView& view, const std::vector<std::string>& path, bool wantValues, CMerged& out,
             ECollectFor purpose = ECollectFor::read);
// The key of a handle, which must still exist (ERROR_KEY_DELETED).
LONG CollectOwn(const CKeyHandle& handle, const CView& view, bool wantValues, CMerged& out,
                ECollectFor purpose = ECollectFor::read);
// The layer a write to an existing key goes to: the first writable one that has it.
int TargetLayer(const CView& view, const CMerged& key);
// Runs apply on the key at path in one layer, making the key when it is missing.
LONG ChangeKey(const CLayer& layer, const std::vector<std::string>& path,
               const std::function<LONG(CRegNode& key, bool& changed)>& apply);
// Runs apply on the parent of the key at path in one layer, when the parent is there.
LONG ChangeParent(const CLayer& layer, const std::vector<std::string>& path,
                  const std::function<LONG(CRegNode& parent, bool& changed)>& apply);

// Runs apply on the key at path (made when missing) in the file HKEY_LOCAL_MACHINE writes to.
LONG ChangeMachineKey(const std::vector<std::string>& path,
                      const std::function<LONG(CRegNode& key, bool& changed)>& apply);

// Fills the values of HKLM\HARDWARE\DEVICEMAP\SERIALCOMM from the machine's devices now.
void BuildSerialCommValues(CRegNode& serialComm);

#endif
