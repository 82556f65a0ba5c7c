// The modules that give the window layer their resources, and the calls that read them.
#include "ui/resources.h"
#include "ui/cursor.h"
#include "ui/uicore.h"

#include "base/lasterror.h"

#include <map>
#include <mutex>
#include <set>

namespace {

// Guards the module set, the current resource handle and the cursor cache.
std::mutex g_resourceLock;
// An HINSTANCE is the module's own pointer. It counts as a handle only while the module is in this
// set.
std::set<IResourceModule*> g_modules;
// Used by resource calls whose instance is null.
HINSTANCE g_currentInstance = nullptr;
// Cursors made once per module and id.
std::map<std::pair<IResourceModule*, WORD>, HCURSOR> g_cursors;

} // namespace

// Registering the same module twice returns the same handle.
HINSTANCE RegisterResourceModule(IResourceModule* module)
{
    if (!module)
        return nullptr;
    std::lock_guard<std::mutex> guard(g_resourceLock);
    g_modules.insert(module);
    return reinterpret_cast<HINSTANCE>(module);
}

// Also clears the current handle if it named this module, and releases the module's cached icons.
void UnregisterResourceModule(HINSTANCE instance)
{
    auto* module = reinterpret_cast<IResourceModule*>(instance);
    {
        std::lock_guard<std::mutex> guard(g_resourceLock);
        g_modules.erase(module);
        if (g_currentInstance == instance)
            g_currentInstance = nullptr;
    }
    ForgetResourceIcons(module);
}

// An unregistered handle gives null, so it is never used as a pointer.
IResourceModule* ResourceModuleOf(HINSTANCE instance)
{
    std::lock_guard<std::mutex> guard(g_resourceLock);
    auto* module = reinterpret_cast<IResourceModule*>(instance);
    return g_modules.count(module) ? module : nullptr;
}

HINSTANCE AfxGetResourceHandle()
{
    std::lock_guard<std::mutex> guard(g_resourceLock);
    return g_currentInstance;
}

void AfxSetResourceHandle(HINSTANCE instance)
{
    std::lock_guard<std::mutex> guard(g_resourceLock);
    g_currentInstance = instance;
}

// The cache is checked first. On a miss the image is read and the cursor built with the lock
// released, and the result is then stored.
HCURSOR LoadResourceCursor(HINSTANCE instance, WORD id)
{
    IResourceModule* module = ResourceModuleOf(instance);
    if (!module)
        return nullptr;
    {
        std::lock_guard<std::mutex> guard(g_resourceLock);
        auto it = g_cursors.find({module, id});
        if (it != g_cursors.end())
            return it->second;
    }
    QImage image;
    POINT hot{};
    if (!module->FindCursor(id, image, hot))
        return nullptr;
    HCURSOR cursor = CreateCursorFromImage(image, hot.x, hot.y);
    std::lock_guard<std::mutex> guard(g_resourceLock);
    g_cursors[{module, id}] = cursor;
    return cursor;
}

// On a miss the buffer is emptied when it has room, and 0 is returned.
extern "C" int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int size)
{
    IResourceModule* module = ResourceModuleOf(instance ? instance : AfxGetResourceHandle());
    std::string text;
    if (!module || !module->FindString(id, text)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        if (buffer && size > 0)
            buffer[0] = '\0';
        return 0;
    }
    return qxui::CopyTextOut(text, buffer, size);
}
