// Import and export of .reg text under the store's locks.
#include "registry/regtransfer.h"

#include "registry/regview.h"

#include <memory>

namespace {

// The long name of a predefined key, or nullptr for any other root; RegExportText refuses a root
// that gives nullptr with ERROR_INVALID_HANDLE.
const char* LongRootName(HKEY root)
{
    if (root == HKEY_CURRENT_USER)
        return "HKEY_CURRENT_USER";
    if (root == HKEY_LOCAL_MACHINE)
        return "HKEY_LOCAL_MACHINE";
    if (root == HKEY_CLASSES_ROOT)
        return "HKEY_CLASSES_ROOT";
    return nullptr;
}

// Both spellings of a known root, the long one first, each mapped to the same node path prefix;
// any other root gives an empty list, which matches nothing. For HKEY_LOCAL_MACHINE with {"M"},
// both "HKEY_LOCAL_MACHINE" and "HKLM" lead to the node M.
std::vector<CRegRootName> NamesOf(HKEY root, const std::vector<std::string>& prefix)
{
    static const struct
    {
        HKEY root;
        const char* shortName;
    } kShort[] = {{HKEY_CURRENT_USER, "HKCU"}, {HKEY_LOCAL_MACHINE, "HKLM"}, {HKEY_CLASSES_ROOT, "HKCR"}};
    for (const auto& entry : kShort) {
        if (entry.root == root)
            return {{LongRootName(root), prefix}, {entry.shortName, prefix}};
    }
    return {};
}

void Append(std::vector<CRegRootName>& to, const std::vector<CRegRootName>& more)
{
    to.insert(to.end(), more.begin(), more.end());
}

// One store file an import writes to, and the root names whose keys it takes.
struct CTarget
{
    CHiveFileSpec file;
    std::vector<CRegRootName> roots;
    bool touched = false;
};

// Trailing backslashes are dropped first, so "" or "\\" gives no parts and succeeds. An empty part
// between separators or one longer than QX_REG_MAX_KEY_NAME fails. For example, "Software\Q\"
// gives {"Software", "Q"}.
bool SplitKeyPath(std::string_view path, std::vector<std::string>& parts)
{
    parts.clear();
    while (!path.empty() && path.back() == '\\')
        path.remove_suffix(1);
    if (path.empty())
        return true;
    while (true) {
        size_t sep = path.find('\\');
        std::string_view part = path.substr(0, sep);
        if (part.empty() || part.size() > QX_REG_MAX_KEY_NAME)
            return false;
        parts.emplace_back(part);
        if (sep == std::string_view::npos)
            return true;
        path = path.substr(sep + 1);
    }
}

// Copies the merged key at path into node: its values first, then each sub key recursively. path
// is pushed and popped around every child, so the caller gets its vector back unchanged.
// skipHardware is passed as false below, so only a HARDWARE directly under the exported root is
// left out.
LONG ExportKey(const CView& view, std::vector<std::string>& path, CRegNode& node, bool skipHardware)
{
    CMerged merged;
    LONG result = Collect(view, path, true, merged);
    if (result != ERROR_SUCCESS)
        return result;
    if (!merged.exists)
        return ERROR_FILE_NOT_FOUND;
    for (const CRegValue* value : merged.Values())
        node.SetValue(value->name, value->type, value->data);
    for (const std::string& name : merged.Children()) {
        if (skipHardware && path.empty() && SameName(name, "HARDWARE"))
            continue;
        path.push_back(name);
        result = ExportKey(view, path, node.ChildOrNew(name), false);
        path.pop_back();
        if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND) // one deleted meanwhile is gone
            return result;
    }
    return ERROR_SUCCESS;
}

} // namespace

// Each root's long and short names are tried with an empty prefix and compared through SameName,
// so "hkcu" gives HKEY_CURRENT_USER.
HKEY RegRootFromName(std::string_view name, std::string* longName)
{
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT}) {
        for (const CRegRootName& known : NamesOf(root, {})) {
            if (SameName(name, known.name)) {
                if (longName)
                    *longName = LongRootName(root);
                return root;
            }
        }
    }
    return nullptr;
}

LONG RegImportText(std::string_view text, CRegParseError& error)
{
    std::lock_guard<std::recursive_mutex> guard(StoreMutex());
    error = {};

    // The whole text against every root first: a bad line anywhere changes nothing.
    std::vector<CRegRootName> all = NamesOf(HKEY_CURRENT_USER, {"U"});
    Append(all, NamesOf(HKEY_LOCAL_MACHINE, {"M"}));
    Append(all, NamesOf(HKEY_CLASSES_ROOT, {"C", "Classes"})); // as deep as in the file
    CRegNode scratch;
    CRegParseOptions check;
    check.refuseRootDelete = true;
    // An empty text is no export: most likely the wrong file, or one cut short.
    check.needHeader = true;
    if (!ParseRegText(text, all, scratch, error, check))
        return ERROR_BADDB;
    // HARDWARE shows up as a child of the M prefix node when the text names HKLM\HARDWARE or any
    // key below it, since parsing makes the parents of every key it writes.
    const CRegNode* machineKeys = scratch.Child("M");
    if (machineKeys && machineKeys->Child("HARDWARE")) {
        error = {0, "HKEY_LOCAL_MACHINE\\HARDWARE is built from the machine's devices and takes no import"};
        return ERROR_BADDB;
    }

    CStorePaths paths = CurrentStorePaths();
    CTarget user{paths.user, NamesOf(HKEY_CURRENT_USER, {})};
    CTarget machine{paths.machine, NamesOf(HKEY_LOCAL_MACHINE, {})};
    CView classes = ViewOf(HKEY_CLASSES_ROOT);
    // The classes keys join whichever target's file path matches the view's write layer. Their
    // prefix Software\Classes places them in that file's classes subtree.
    const bool classesForUser = classes.layers[size_t(classes.writeLayer)].file.path == paths.user.path;
    Append((classesForUser ? user : machine).roots, NamesOf(HKEY_CLASSES_ROOT, {"Software", "Classes"}));

    // Every file the text changes must be readable before any of them is written.
    for (CTarget* target : {&user, &machine}) {
        // A probe parse that only learns whether the text names a key of this target. The tree is
        // thrown away, and any error it sets is cleared before the writes.
        CRegNode unused;
        CRegParseOptions probe;
        probe.skipOtherRoots = true;
        probe.touched = &target->touched;
        ParseRegText(text, target->roots, unused, error, probe);
        CFileSnapshot snapshot;
        // A file the text does not touch is not read, so an unreadable file the import does not
        // name cannot block it.
        LONG result = target->touched ? ReadHiveFile(target->file, snapshot) : LONG(ERROR_SUCCESS);
        if (result != ERROR_SUCCESS) {
            error = {0, target->file.path + " cannot be read; nothing was imported"};
            return result;
        }
    }
    error = {};
    for (CTarget* target : {&user, &machine}) {
        if (!target->touched)
            continue;
        // ChangeHiveFile passes the tree as the file holds it under its lock, so the text is laid
        // over what other processes wrote. changed is set unconditionally, so every touched file
        // is rewritten even when nothing differs.
        LONG result = ChangeHiveFile(target->file, [&](CRegNode& root, bool& changed) {
            CRegParseOptions apply;
            apply.skipOtherRoots = true;
            if (!ParseRegText(text, target->roots, root, error, apply))
                return LONG(ERROR_BADDB);
            changed = true;
            return LONG(ERROR_SUCCESS);
        });
        // When the machine file fails, the user file may already have been written. A reason the
        // parser already set is kept.
        if (result != ERROR_SUCCESS) {
            if (error.reason.empty())
                error = {0, "writing " + target->file.path + " failed"};
            return result;
        }
    }
    return ERROR_SUCCESS;
}

LONG RegExportText(HKEY root, LPCSTR subKey, std::string& text)
{
    text.clear();
    const char* rootName = LongRootName(root);
    if (!rootName)
        return ERROR_INVALID_HANDLE;
    std::vector<std::string> path;
    if (!SplitKeyPath(subKey ? subKey : "", path))
        return ERROR_BAD_PATHNAME;
    std::lock_guard<std::recursive_mutex> guard(StoreMutex());
    CView view = ViewOf(root);
    // Every file the key is read from stays locked until the whole key is read, so an import
    // running meanwhile is seen whole or not at all. Files that do not exist yet (their folder
    // neither) have nothing to lock; read-only files take no lock.
    std::vector<std::unique_ptr<CStoreFileLock>> locks;
    // Locks are held by pointer because CStoreFileLock cannot be copied. All of them are released
    // when the vector goes out of scope on return, after the text is formatted.
    for (const CLayer& layer : view.layers) {
        if (!layer.writable)
            continue;
        locks.push_back(std::make_unique<CStoreFileLock>());
        LONG result = locks.back()->Acquire(layer.file.path);
        // A file or folder that does not exist yet has nothing to lock. It is read below as
        // holding no keys, so these errors do not stop the export.
        if (result != ERROR_SUCCESS && result != ERROR_PATH_NOT_FOUND && result != ERROR_FILE_NOT_FOUND)
            return result;
    }
    CRegNode tree;
    // HARDWARE is skipped only when the whole of HKEY_LOCAL_MACHINE is exported; an explicit
    // HKLM\HARDWARE path is exported in full.
    LONG result = ExportKey(view, path, tree, root == HKEY_LOCAL_MACHINE && path.empty());
    if (result != ERROR_SUCCESS)
        return result;
    std::string name = rootName;
    for (const std::string& part : path)
        name += "\\" + part;
    text = FormatRegText(tree, name, !path.empty());
    return ERROR_SUCCESS;
}
