#include "video/session_watch.h"

#include <dlfcn.h>
#include <gio/gio.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <sys/stat.h>

namespace tolvane {

namespace {

#define TOLVANE_GIO_FUNCTIONS(X)                                                                             \
    X(g_bus_get)                                                                                             \
    X(g_bus_get_finish)                                                                                      \
    X(g_dbus_connection_call)                                                                                \
    X(g_dbus_connection_call_finish)                                                                         \
    X(g_dbus_connection_signal_subscribe)                                                                    \
    X(g_dbus_connection_signal_unsubscribe)                                                                  \
    X(g_error_free)                                                                                          \
    X(g_main_context_iteration)                                                                              \
    X(g_main_context_new)                                                                                    \
    X(g_main_context_pop_thread_default)                                                                     \
    X(g_main_context_push_thread_default)                                                                    \
    X(g_variant_get_boolean)                                                                                 \
    X(g_variant_get_child_value)                                                                             \
    X(g_variant_get_string)                                                                                  \
    X(g_variant_is_of_type)                                                                                  \
    X(g_variant_lookup_value)                                                                                \
    X(g_variant_n_children)                                                                                  \
    X(g_variant_new)                                                                                         \
    X(g_variant_unref)

#define TOLVANE_DECLARE_ENTRY(name) decltype(&::name) name = nullptr;
TOLVANE_GIO_FUNCTIONS(TOLVANE_DECLARE_ENTRY)
#undef TOLVANE_DECLARE_ENTRY

bool loadGio() {
    static std::once_flag once;
    static bool loaded = false;
    std::call_once(once, [] {
        void* library = dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_GLOBAL);
        if (!library) return;
        bool complete = true;
#define TOLVANE_RESOLVE_ENTRY(name)                                                                          \
    name = reinterpret_cast<decltype(name)>(dlsym(library, #name));                                          \
    complete = complete && name;
        TOLVANE_GIO_FUNCTIONS(TOLVANE_RESOLVE_ENTRY)
#undef TOLVANE_RESOLVE_ENTRY
        loaded = complete;
    });
    return loaded;
}

const char kLogin[] = "org.freedesktop.login1";

// GLib's G_VARIANT_TYPE checks its text through a call into GLib, which is only reachable through dlsym here.
const GVariantType* variantType(const char* text) {
    return reinterpret_cast<const GVariantType*>(text);
}

// GIO would start a session bus of its own (autolaunch) when none is named: only a running one is used.
bool sessionBusExists() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS")) return *address != 0;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat info {};
    return runtime && stat((std::string(runtime) + "/bus").c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// The first child of a signal's body as a boolean; false when it is none.
bool firstBoolean(GVariant* parameters) {
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE_TUPLE) ||
        g_variant_n_children(parameters) < 1)
        return false;
    GVariant* first = g_variant_get_child_value(parameters, 0);
    const bool value = g_variant_is_of_type(first, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(first);
    g_variant_unref(first);
    return value;
}

void onLock(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
            gpointer watch) {
    static_cast<CSessionWatch*>(watch)->requestStop();
}

// PrepareForSleep(true) and the screen saver's ActiveChanged(true).
void onTrue(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
            gpointer watch) {
    if (firstBoolean(parameters)) static_cast<CSessionWatch*>(watch)->requestStop();
}

// The session's properties: Active turning false (another session took the seat).
void onPropertiesChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                         GVariant* parameters, gpointer watch) {
    if (!parameters || !g_variant_is_of_type(parameters, variantType("(sa{sv}as)"))) return;
    GVariant* changed = g_variant_get_child_value(parameters, 1);
    if (GVariant* active = g_variant_lookup_value(changed, "Active", G_VARIANT_TYPE_BOOLEAN)) {
        if (!g_variant_get_boolean(active)) static_cast<CSessionWatch*>(watch)->requestStop();
        g_variant_unref(active);
    }
    g_variant_unref(changed);
}

// GetSessionByPID's answer: the object path of this process's login session; "" when the login manager
// does not answer (then the signals of any session path are taken).
std::string sessionPathOf(GObject* system, GAsyncResult* result) {
    GError* error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_finish(reinterpret_cast<GDBusConnection*>(system), result, &error);
    if (error) g_error_free(error);
    if (!reply) return std::string();
    std::string text;
    if (g_variant_is_of_type(reply, variantType("(o)"))) {
        GVariant* path = g_variant_get_child_value(reply, 0);
        text = g_variant_get_string(path, nullptr);
        g_variant_unref(path);
    }
    g_variant_unref(reply);
    return text;
}

// The connection a g_bus_get brought; null when the bus could not be reached.
GDBusConnection* finishBus(GAsyncResult* result) {
    GError* error = nullptr;
    GDBusConnection* connection = g_bus_get_finish(result, &error);
    if (error) g_error_free(error);
    return connection;
}

// How long the login manager may take to name our session before any session's signals are taken.
constexpr int kSessionQueryTimeoutMs = 1000;

} // namespace

CSessionWatch& CSessionWatch::instance() {
    static CSessionWatch watch;
    return watch;
}

// Connections are made asynchronously: a bus daemon that accepts and never answers must not freeze the game
// at a video, which then plays unwatched. Their results arrive on the watch's own context, which only the
// watch iterates.
void CSessionWatch::connectBuses() {
    auto* ownContext = g_main_context_new();
    context = ownContext;
    g_main_context_push_thread_default(ownContext);
    g_bus_get(G_BUS_TYPE_SYSTEM, nullptr, &CSessionWatch::onSystemBus, this);
    if (sessionBusExists()) g_bus_get(G_BUS_TYPE_SESSION, nullptr, &CSessionWatch::onSessionBus, this);
    g_main_context_pop_thread_default(ownContext);
}

void CSessionWatch::onSystemBus(GObject*, GAsyncResult* result, gpointer data) {
    auto* watch = static_cast<CSessionWatch*>(data);
    GDBusConnection* system = finishBus(result);
    if (!system) return;
    watch->systemBus = system;
    // Asked once, without waiting: the answer (or its time-out) arrives on the watch's context.
    g_main_context_push_thread_default(static_cast<GMainContext*>(watch->context));
    g_dbus_connection_call(system, kLogin, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                           "GetSessionByPID", g_variant_new("(u)", guint32(getpid())), variantType("(o)"),
                           G_DBUS_CALL_FLAGS_NONE, kSessionQueryTimeoutMs, nullptr,
                           &CSessionWatch::onSessionPath, watch);
    g_main_context_pop_thread_default(static_cast<GMainContext*>(watch->context));
}

void CSessionWatch::onSessionPath(GObject* system, GAsyncResult* result, gpointer data) {
    auto* watch = static_cast<CSessionWatch*>(data);
    watch->sessionPath = sessionPathOf(system, result);
    watch->systemReady = true;
    if (watch->users > 0) watch->subscribe();
}

void CSessionWatch::onSessionBus(GObject*, GAsyncResult* result, gpointer data) {
    auto* watch = static_cast<CSessionWatch*>(data);
    GDBusConnection* session = finishBus(result);
    if (!session) return;
    watch->sessionBus = session;
    if (watch->users > 0) watch->subscribe();
}

// Subscribes on every bus that is ready and not yet subscribed. Signals are delivered only while a video
// plays: between videos nobody iterates the context, and a stream of signals (forged or not) would pile up.
void CSessionWatch::subscribe() {
    auto* ownContext = static_cast<GMainContext*>(context);
    g_main_context_push_thread_default(ownContext);
    auto* system = static_cast<GDBusConnection*>(systemBus);
    if (system && systemReady && systemSubscriptions.empty()) {
        const char* path = sessionPath.empty() ? nullptr : sessionPath.c_str();
        // Senders are not checked: a forged signal can do no more than end a video, as a window button can.
        systemSubscriptions = {
            g_dbus_connection_signal_subscribe(system, nullptr, "org.freedesktop.login1.Session", "Lock",
                                               path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, onLock, this,
                                               nullptr),
            g_dbus_connection_signal_subscribe(system, nullptr, "org.freedesktop.login1.Manager",
                                               "PrepareForSleep", nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                               onTrue, this, nullptr),
            g_dbus_connection_signal_subscribe(system, nullptr, "org.freedesktop.DBus.Properties",
                                               "PropertiesChanged", path, "org.freedesktop.login1.Session",
                                               G_DBUS_SIGNAL_FLAGS_NONE, onPropertiesChanged, this, nullptr)};
    }
    auto* session = static_cast<GDBusConnection*>(sessionBus);
    if (session && sessionSubscriptions.empty())
        sessionSubscriptions = {g_dbus_connection_signal_subscribe(
            session, nullptr, "org.freedesktop.ScreenSaver", "ActiveChanged", nullptr, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, onTrue, this, nullptr)};
    g_main_context_pop_thread_default(ownContext);
}

void CSessionWatch::unsubscribe() {
    for (unsigned id : systemSubscriptions)
        g_dbus_connection_signal_unsubscribe(static_cast<GDBusConnection*>(systemBus), id);
    for (unsigned id : sessionSubscriptions)
        g_dbus_connection_signal_unsubscribe(static_cast<GDBusConnection*>(sessionBus), id);
    systemSubscriptions.clear();
    sessionSubscriptions.clear();
    // Signals already queued for the handlers go now, not at the next video.
    dispatchPending();
}

bool CSessionWatch::begin() {
    if (!started) {
        started = true;
        if (loadGio()) connectBuses();
    }
    if (!context) return false;
    ++users;
    dispatchPending();
    subscribe();
    stopRequested = false;
    return isConnected();
}

void CSessionWatch::end() {
    if (users == 0) return;
    if (--users == 0) unsubscribe();
}

bool CSessionWatch::isConnected() const {
    return !systemSubscriptions.empty() || !sessionSubscriptions.empty();
}

bool CSessionWatch::takeStopRequest() {
    dispatchPending();
    return stopRequested.exchange(false);
}

void CSessionWatch::dispatchPending() {
    if (!context) return;
    auto* ownContext = static_cast<GMainContext*>(context);
    while (g_main_context_iteration(ownContext, FALSE)) {
    }
}

} // namespace tolvane
