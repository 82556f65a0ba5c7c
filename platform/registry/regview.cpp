// Views, handles and merged keys of the registry API.
#include "registry/regview.h"

#include <map>

namespace {

std::map<uintptr_t, CKeyHandle>& Handles()
{
    static std::map<uintptr_t, CKeyHandle> s_handles;
    return s_handles;
}

} // namespace

bool IsPredefined(HKEY key)
{
    return key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE ||
           key == HKEY_USERS;
}

CView ViewOf(HKEY root)
{
    CStorePaths paths = CurrentStorePaths();
    CView view;
    auto addMachine = [&](const std::vector<std::string>& prefix) {
        view.layers.push_back({paths.machine, prefix, true});
        if (!paths.machineReadOnly.path.empty())
            view.layers.push_back({paths.machineReadOnly, prefix, false});
    };
    if (root == HKEY_CURRENT_USER) {
        view.layers.push_back({paths.user, {}, true});
        view.writeLayer = 0;
    } else if (root == HKEY_LOCAL_MACHINE) {
        addMachine({});
        view.writeLayer = 0;
        view.machine = true;
    } else if (root == HKEY_CLASSES_ROOT) {
        // New classes go to the machine's Classes when this process may write the machine's
        // file, else to the user's: registering as a user stays that user's.
        view.layers.push_back({paths.user, {"Software", "Classes"}, true});
        addMachine({"Software", "Classes"});
        view.writeLayer = paths.machineReadOnly.path.empty() ? 1 : 0;
    }
    return view;
}

HKEY NewHandle(CKeyHandle handle)
{
    static uintptr_t s_next = 0x10000;
    uintptr_t id = s_next;
    s_next += 4;
    if (s_next >= 0x80000000u)
        s_next = 0x10000; // ids of closed keys come back only after two billion opens
    Handles()[id] = std::move(handle);
    return reinterpret_cast<HKEY>(id);
}

LONG Resolve(HKEY key, CKeyHandle& out)
{
    if (IsPredefined(key)) {
        out = CKeyHandle{key, {}, KEY_ALL_ACCESS};
        return ERROR_SUCCESS;
    }
    auto it = Handles().find(reinterpret_cast<uintptr_t>(key));
    if (it == Handles().end())
        return ERROR_INVALID_HANDLE;
    out = it->second;
    return ERROR_SUCCESS;
}

// The serial-port table and its parents belong to no file and take no writes.
bool UnderHardware(const CView& view, const std::vector<std::string>& path)
{
    return view.machine && !path.empty() && SameName(path[0], "HARDWARE");
}

std::vector<std::string> Joined(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    std::vector<std::string> all = a;
    all.insert(all.end(), b.begin(), b.end());
    return all;
}

LONG Collect(const CView& view, const std::vector<std::string>& path, bool wantValues, CMerged& out,
             ECollectFor purpose)
{
    out.exists = path.empty();
    bool built = view.machine && (path.empty() || SameName(path[0], "HARDWARE"));
    if (built) {
        out.built = std::make_unique<CRegNode>();
        CRegNode& hardware = out.built->ChildOrNew("HARDWARE");
        CRegNode& serialComm = hardware.ChildOrNew("DEVICEMAP").ChildOrNew("SERIALCOMM");
        if (wantValues && path.size() == 3 && SameName(path[1], "DEVICEMAP") &&
            SameName(path[2], "SERIALCOMM"))
            BuildSerialCommValues(serialComm);
        if (const CRegNode* node = out.built->Find(path))
            out.parts.push_back({node, -1, false, FileTimeNow()});
    }
    LONG unreadable = ERROR_SUCCESS;
    bool readable = built;
    for (size_t i = 0; i < view.layers.size(); ++i) {
        const CLayer& layer = view.layers[i];
        CFileSnapshot snapshot;
        LONG result = ReadHiveFile(layer.file, snapshot);
        if (result != ERROR_SUCCESS) {
            if (purpose == ECollectFor::change && layer.writable)
                return result;
            if (unreadable == ERROR_SUCCESS)
                unreadable = result;
            continue;
        }
        readable = true;
        out.keep.push_back(snapshot.tree);
        if (const CRegNode* node = snapshot.tree->Find(Joined(layer.prefix, path)))
            out.parts.push_back({node, int(i), layer.writable, snapshot.lastWrite});
    }
    if (!readable)
        return unreadable;
    out.exists = out.exists || !out.parts.empty();
    return ERROR_SUCCESS;
}

// The layer a write to an existing key goes to: the first writable one that has it.
int TargetLayer(const CView& view, const CMerged& key)
{
    for (const CPart& p : key.parts) {
        if (p.writable)
            return p.layer;
    }
    return view.writeLayer;
}

// Runs apply on the key at path in one layer, making the key when it is missing.
LONG ChangeKey(const CLayer& layer, const std::vector<std::string>& path,
               const std::function<LONG(CRegNode& key, bool& changed)>& apply)
{
    std::vector<std::string> full = Joined(layer.prefix, path);
    return ChangeHiveFile(layer.file, [&](CRegNode& root, bool& changed) {
        CRegNode* node = &root;
        for (const std::string& part : full) {
            bool made = false;
            node = &node->ChildOrNew(part, &made);
            changed = changed || made;
        }
        return apply(*node, changed);
    });
}

// Runs apply on the parent of the key at path in one layer, when the parent is there.
LONG ChangeParent(const CLayer& layer, const std::vector<std::string>& path,
                  const std::function<LONG(CRegNode& parent, bool& changed)>& apply)
{
    std::vector<std::string> full = Joined(layer.prefix, path);
    full.pop_back();
    return ChangeHiveFile(layer.file, [&](CRegNode& root, bool& changed) {
        CRegNode* parent = root.Find(full);
        return parent ? apply(*parent, changed) : ERROR_SUCCESS;
    });
}

// The key of a handle, which must still exist.
LONG CollectOwn(const CKeyHandle& handle, const CView& view, bool wantValues, CMerged& out,
                ECollectFor purpose)
{
    LONG result = Collect(view, handle.path, wantValues, out, purpose);
    if (result == ERROR_SUCCESS && !out.exists)
        result = ERROR_KEY_DELETED;
    return result;
}

LONG ChangeMachineKey(const std::vector<std::string>& path,
                      const std::function<LONG(CRegNode& key, bool& changed)>& apply)
{
    std::lock_guard<std::recursive_mutex> guard(StoreMutex());
    CView view = ViewOf(HKEY_LOCAL_MACHINE);
    return ChangeKey(view.layers[size_t(view.writeLayer)], path, apply);
}

bool ForgetHandle(HKEY key)
{
    return Handles().erase(reinterpret_cast<uintptr_t>(key)) != 0;
}
