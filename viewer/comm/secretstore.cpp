// Compiled alone and without the precompiled header (CMakeLists.txt): GLib's headers define
// TRUE, FALSE, MIN and MAX for whatever follows them, and Qt's `signals` macro breaks GLib's.
#include "comm/secretstore.h"

#include "base/trace.h"

#include <libsecret/secret.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace {

std::atomic<unsigned> g_timeoutMs{kSecretStoreTimeoutMs};
// A call still running after its time-out: the service hangs, and the next call is not tried.
std::atomic<bool> g_callRunning{false};

enum class ESecretWork { Lookup, Store, Clear };

// What a call's thread and its caller share; the thread may outlive the caller's wait.
struct SSecretCall
{
    ESecretWork work = ESecretWork::Lookup;
    std::string address;
    bool probeOnly = false;
    char password[CLogonInfo::kTextSize] = {};
    ESecretAnswer answer = ESecretAnswer::Unavailable;

    std::mutex lock;
    std::condition_variable ended;
    bool done = false;

    ~SSecretCall() { explicit_bzero(password, sizeof password); }
};

const SecretSchema& Schema()
{
    static const SecretSchema schema = [] {
        SecretSchema made = {};
        made.name = kSecretSchemaName;
        made.flags = SECRET_SCHEMA_NONE;
        made.attributes[0] = {kSecretAddressAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
        return made;
    }();
    return schema;
}

void TraceError(const char* what, GError* error)
{
    Trace("comm", "secret store: %s: %s", what, error ? error->message : "no answer");
    if (error)
        g_error_free(error);
}

// The service on the session bus, its session open. The bus is the process's shared connection
// (libsecret takes no other): it must not end the process when the bus goes away, which is the
// shared connection's default, and each call lets go of it again, so that the next one reaches
// the session's bus of then.
SecretService* OpenService(GDBusConnection*& bus)
{
    GError* error = nullptr;
    bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        TraceError("no session bus", error);
        return nullptr;
    }
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (!service)
        TraceError("no secret service", error);
    return service;
}

void CloseService(SecretService* service, GDBusConnection* bus)
{
    if (service)
        g_object_unref(service);
    secret_service_disconnect();
    if (bus)
        g_object_unref(bus);
}

// The entry's password, when it fits the record: 1 to 31 bytes without a zero.
bool TakePassword(SecretValue* value, char (&password)[CLogonInfo::kTextSize])
{
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    if (!bytes || length == 0 || length >= sizeof password || memchr(bytes, 0, length)) {
        Trace("comm", "secret store: an entry that is no logon password is passed over");
        return false;
    }
    memcpy(password, bytes, length);
    return true;
}

void RunCall(SSecretCall& call)
{
    GDBusConnection* bus = nullptr;
    SecretService* service = OpenService(bus);
    if (!service) {
        CloseService(service, bus);
        return;
    }
    GError* error = nullptr;
    GHashTable* attributes = call.probeOnly ? nullptr
                                            : secret_attributes_build(&Schema(), kSecretAddressAttribute,
                                                                      call.address.c_str(), nullptr);
    switch (call.work) {
    case ESecretWork::Lookup:
        if (call.probeOnly) {
            call.answer = ESecretAnswer::NotFound;
        } else if (SecretValue* value =
                       secret_service_lookup_sync(service, &Schema(), attributes, nullptr, &error)) {
            call.answer = TakePassword(value, call.password) ? ESecretAnswer::Found : ESecretAnswer::NotFound;
            secret_value_unref(value);
        } else if (error) {
            TraceError("lookup failed", error);
        } else {
            call.answer = ESecretAnswer::NotFound;
        }
        break;
    case ESecretWork::Store: {
        const std::string label = "Quorix unit logon for " + call.address;
        SecretValue* value = secret_value_new(call.password, -1, "text/plain");
        if (secret_service_store_sync(service, &Schema(), attributes, SECRET_COLLECTION_DEFAULT,
                                      label.c_str(), value, nullptr, &error))
            call.answer = ESecretAnswer::Done;
        else
            TraceError("cannot store", error);
        secret_value_unref(value);
        break;
    }
    case ESecretWork::Clear:
        // FALSE without an error: there was nothing to remove.
        if (secret_service_clear_sync(service, &Schema(), attributes, nullptr, &error) || !error)
            call.answer = ESecretAnswer::Done;
        else
            TraceError("cannot remove", error);
        break;
    }
    if (attributes)
        g_hash_table_unref(attributes);
    CloseService(service, bus);
}

// A thread left waiting on a hung service runs this module's code whenever the service answers:
// the module must stay loaded until the process ends.
void KeepModuleLoaded()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Dl_info info{};
        if (dladdr(reinterpret_cast<void*>(&KeepModuleLoaded), &info) && info.dli_fname)
            dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    });
}

ESecretAnswer Run(const std::shared_ptr<SSecretCall>& call)
{
    bool idle = false;
    if (!g_callRunning.compare_exchange_strong(idle, true)) {
        Trace("comm", "secret store: an earlier call has not ended; the service is taken as absent");
        return ESecretAnswer::Unavailable;
    }
    KeepModuleLoaded();
    try {
        std::thread([call] {
            RunCall(*call);
            g_callRunning = false;
            std::lock_guard<std::mutex> guard(call->lock);
            call->done = true;
            call->ended.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        g_callRunning = false;
        return ESecretAnswer::Unavailable;
    }
    std::unique_lock<std::mutex> guard(call->lock);
    const unsigned timeout = g_timeoutMs;
    if (!call->ended.wait_for(guard, std::chrono::milliseconds(timeout), [&] { return call->done; })) {
        Trace("comm", "secret store: no answer within %u ms; taken as absent", timeout);
        return ESecretAnswer::Unavailable;
    }
    return call->answer;
}

std::shared_ptr<SSecretCall> MakeCall(ESecretWork work, const char* address)
{
    auto call = std::make_shared<SSecretCall>();
    call->work = work;
    call->probeOnly = address == nullptr;
    call->address = address ? address : "";
    return call;
}

} // namespace

ESecretAnswer LookupSavedPassword(const char* address, char (&password)[CLogonInfo::kTextSize])
{
    explicit_bzero(password, sizeof password);
    const std::shared_ptr<SSecretCall> call = MakeCall(ESecretWork::Lookup, address);
    const ESecretAnswer answer = Run(call);
    if (answer == ESecretAnswer::Found) {
        std::lock_guard<std::mutex> guard(call->lock);
        memcpy(password, call->password, sizeof password);
    }
    return answer;
}

ESecretAnswer StoreSavedPassword(const char* address, const char* password)
{
    if (!address)
        return ESecretAnswer::Unavailable;
    const std::shared_ptr<SSecretCall> call = MakeCall(ESecretWork::Store, address);
    memcpy(call->password, password, strnlen(password, CLogonInfo::kTextSize - 1));
    return Run(call);
}

ESecretAnswer ClearSavedPassword(const char* address)
{
    if (!address)
        return ESecretAnswer::Unavailable;
    return Run(MakeCall(ESecretWork::Clear, address));
}

unsigned SetSecretStoreTimeout(unsigned milliseconds)
{
    return g_timeoutMs.exchange(milliseconds);
}
