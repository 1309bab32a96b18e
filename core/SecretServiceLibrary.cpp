/*
 * Fills a table of function pointers from a library opened at run time. The first call to load()
 * opens it and looks up the names one after another, and the outcome, good or bad, stays in one
 * static for the rest of the process. Callers get the complete table or null with a message, not a
 * partly filled one.
 */
#include "core/SecretServiceLibrary.h"

#include <dlfcn.h>

namespace {

// While `complete` is false, some pointers may still be null, so load() withholds the table.
struct Loaded
{
    SecretServiceLibrary functions {};
    QString error;
    bool complete = false;
};

// `Function` is deduced from the table's field. Nothing checks that `name` belongs to that field,
// so the two must be kept matching by hand.
template<typename Function>
bool resolve(void *library, const char *name, Function &function, QString &error)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
    if (!function)
        error = QStringLiteral("libsecret has no function %1.").arg(QLatin1String(name));
    return function != nullptr;
}

Loaded loadLibrary()
{
    Loaded loaded;
    // Never closed: libsecret keeps its connection and GLib types for the process.
    void *library = dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        // dlerror() describes the latest dl failure, so it is read before any other dl call.
        loaded.error = QStringLiteral("The Secret Service library (libsecret) could not be loaded: %1")
                           .arg(QString::fromLocal8Bit(dlerror()));
        return loaded;
    }
    SecretServiceLibrary &f = loaded.functions;
    // The && chain below stops at the first missing name, so `error` names that one. A field added
    // to the table needs its own link in the chain, or it stays null while `complete` is true.
    QString &error = loaded.error;
    // GIO and GObject come with libsecret; its handle finds their functions too.
    loaded.complete = resolve(library, "secret_service_get_sync", f.serviceGetSync, error)
        && resolve(library, "secret_service_disconnect", f.serviceDisconnect, error)
        && resolve(library, "secret_service_search_sync", f.serviceSearchSync, error)
        && resolve(library, "secret_service_unlock_sync", f.serviceUnlockSync, error)
        && resolve(library, "secret_collection_for_alias_sync", f.collectionForAliasSync, error)
        && resolve(library, "secret_collection_get_locked", f.collectionGetLocked, error)
        && resolve(
            library, "secret_service_search_for_dbus_paths_sync", f.serviceSearchForDbusPathsSync, error)
        && resolve(
            library, "secret_service_get_secret_for_dbus_path_sync", f.serviceGetSecretForDbusPathSync, error)
        && resolve(library, "secret_service_get_secrets_for_dbus_paths_sync",
            f.serviceGetSecretsForDbusPathsSync, error)
        && resolve(library, "secret_item_get_locked", f.itemGetLocked, error)
        && resolve(library, "secret_item_create_sync", f.itemCreateSync, error)
        && resolve(library, "secret_item_delete_sync", f.itemDeleteSync, error)
        && resolve(library, "secret_value_new", f.valueNew, error)
        && resolve(library, "secret_value_get", f.valueGet, error)
        && resolve(library, "secret_value_unref", f.valueUnref, error)
        && resolve(library, "g_cancellable_new", f.cancellableNew, error)
        && resolve(library, "g_cancellable_cancel", f.cancellableCancel, error)
        && resolve(library, "g_dbus_error_quark", f.dbusErrorQuark, error)
        && resolve(library, "g_io_error_quark", f.ioErrorQuark, error)
        && resolve(library, "g_object_unref", f.objectUnref, error);
    return loaded;
}

} // namespace

const SecretServiceLibrary *SecretServiceLibrary::load(QString *error)
{
    // Threads that arrive during the first load wait for it. A failure is kept as well: there is
    // no second try until the process restarts.
    static const Loaded loaded = loadLibrary();
    if (!loaded.complete && error)
        *error = loaded.error;
    return loaded.complete ? &loaded.functions : nullptr;
}
