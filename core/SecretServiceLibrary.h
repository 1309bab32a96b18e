#pragma once

// GLib's headers name a struct member "signals", which Qt defines as a keyword.
#undef signals
// The item paths API: stable in practice since libsecret 0.7, still marked unstable.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

#include <QString>

// The functions of libsecret (and of the GIO and GObject it brings) that the
// keychain calls, loaded at the first call instead of with the program.
// Binding libsecret and GIO's ~3,000 symbols took several milliseconds of
// every launch before main(); loaded here, that happens on the keychain's
// read-ahead thread while the windows load. GLib itself is linked as usual:
// Qt's event loop has loaded it already.
struct SecretServiceLibrary
{
    decltype(&::secret_service_get_sync) serviceGetSync;
    decltype(&::secret_service_disconnect) serviceDisconnect;
    decltype(&::secret_service_search_sync) serviceSearchSync;
    decltype(&::secret_service_unlock_sync) serviceUnlockSync;
    decltype(&::secret_collection_for_alias_sync) collectionForAliasSync;
    decltype(&::secret_collection_get_locked) collectionGetLocked;
    decltype(&::secret_service_search_for_dbus_paths_sync) serviceSearchForDbusPathsSync;
    decltype(&::secret_service_get_secret_for_dbus_path_sync) serviceGetSecretForDbusPathSync;
    decltype(&::secret_service_get_secrets_for_dbus_paths_sync) serviceGetSecretsForDbusPathsSync;
    decltype(&::secret_item_get_locked) itemGetLocked;
    decltype(&::secret_item_create_sync) itemCreateSync;
    decltype(&::secret_item_delete_sync) itemDeleteSync;
    decltype(&::secret_value_new) valueNew;
    decltype(&::secret_value_get) valueGet;
    decltype(&::secret_value_unref) valueUnref;
    decltype(&::g_cancellable_new) cancellableNew;
    decltype(&::g_cancellable_cancel) cancellableCancel;
    decltype(&::g_dbus_error_quark) dbusErrorQuark;
    decltype(&::g_io_error_quark) ioErrorQuark;
    decltype(&::g_object_unref) objectUnref;

    // The loaded functions, or null with `error` set when the library or one
    // of its functions is missing. Loads once per process; safe from any thread.
    static const SecretServiceLibrary *load(QString *error = nullptr);
};
