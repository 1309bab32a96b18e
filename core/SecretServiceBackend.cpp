#include "core/SecretServiceBackend.h"

#include "core/KeychainPromptCancellation.h"
#include "core/SecretServiceLibrary.h"

#include <QString>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace {

// libsecret's functions; every operation has checked that they loaded.
const SecretServiceLibrary &libsecret()
{
    return *SecretServiceLibrary::load();
}

// What every call answers when libsecret could not be loaded.
std::optional<KeychainStatus> libraryMissing()
{
    QString error;
    if (SecretServiceLibrary::load(&error))
        return std::nullopt;
    return KeychainStatus::failure(SECRET_ERROR_PROTOCOL, error);
}

// Attribute names and the schema name are part of the stored items: fixed once chosen.
constexpr char serviceAttribute[] = "service";
constexpr char accountAttribute[] = "account";
constexpr char synchronizableAttribute[] = "synchronizable";

const SecretSchema *itemSchema()
{
    static const SecretSchema schema = {
        "app.kivo.KeychainItem",
        SECRET_SCHEMA_NONE,
        {
            { serviceAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING },
            { accountAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING },
            { synchronizableAttribute, SECRET_SCHEMA_ATTRIBUTE_BOOLEAN },
            { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &schema;
}

// Cancels the calls of one operation when they take longer than the timeout,
// so a service that stops answering cannot hold the caller forever.
class CallDeadline
{
public:
    explicit CallDeadline(std::chrono::milliseconds timeout)
        : m_cancellable(libsecret().cancellableNew())
    {
        try {
            m_watchdog = std::thread([this, timeout] {
                std::unique_lock lock(m_mutex);
                if (!m_finishedCondition.wait_for(lock, timeout, [this] { return m_finished; })) {
                    m_expired = true;
                    libsecret().cancellableCancel(m_cancellable);
                }
            });
        } catch (const std::system_error &) {
            // No thread to spare: the calls still end by D-Bus's own reply timeout.
        }
    }

    ~CallDeadline()
    {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_finishedCondition.notify_one();
        if (m_watchdog.joinable())
            m_watchdog.join();
        libsecret().objectUnref(m_cancellable);
    }

    CallDeadline(const CallDeadline &) = delete;
    CallDeadline &operator=(const CallDeadline &) = delete;

    GCancellable *cancellable() const { return m_cancellable; }
    bool expired()
    {
        std::lock_guard lock(m_mutex);
        return m_expired;
    }

private:
    GCancellable *m_cancellable;
    std::mutex m_mutex;
    std::condition_variable m_finishedCondition;
    bool m_finished = false;
    bool m_expired = false;
    std::thread m_watchdog;
};

// Owns one GLib value and frees it with `Free`.
template<typename T, auto Free>
class Owned
{
public:
    Owned() = default;
    explicit Owned(T *value)
        : m_pointer(value)
    { }
    ~Owned()
    {
        if (m_pointer)
            Free(m_pointer);
    }
    Owned(const Owned &) = delete;
    Owned &operator=(const Owned &) = delete;

    T *get() const { return m_pointer; }
    T **out() { return &m_pointer; }
    explicit operator bool() const { return m_pointer != nullptr; }

private:
    T *m_pointer = nullptr;
};

void unrefObject(gpointer object)
{
    libsecret().objectUnref(object);
}

void unrefValue(SecretValue *value)
{
    libsecret().valueUnref(value);
}

void freeItemList(GList *list)
{
    g_list_free_full(list, unrefObject);
}

using Error = Owned<GError, g_error_free>;
using Attributes = Owned<GHashTable, g_hash_table_unref>;
// Item path to its SecretValue.
using SecretsByPath = Owned<GHashTable, g_hash_table_unref>;
using ItemList = Owned<GList, freeItemList>;
using Value = Owned<SecretValue, unrefValue>;
template<typename T>
using Object = Owned<T, unrefObject>;

// A failure of the connection itself also drops libsecret's shared
// connection: it stays bound to the service's old bus name, so after a restart
// of the service every later call would fail until the process ends. The next
// operation connects afresh.
KeychainStatus failureOf(const GError *error, CallDeadline &deadline)
{
    if (deadline.expired() || error->domain == libsecret().dbusErrorQuark()
        || error->domain == libsecret().ioErrorQuark())
        libsecret().serviceDisconnect();
    if (deadline.expired())
        return KeychainStatus::failure(
            G_IO_ERROR_TIMED_OUT, QStringLiteral("The Secret Service did not answer in time."));
    return KeychainStatus::failure(error->code, QString::fromUtf8(error->message));
}

KeychainStatus lockedFailure()
{
    return KeychainStatus::failure(
        SECRET_ERROR_IS_LOCKED, QStringLiteral("The keyring is locked. Unlock it and try again."));
}

GHashTable *attributesOf(const KeychainItemQuery &item)
{
    GHashTable *attributes = g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, g_free);
    g_hash_table_insert(
        attributes, const_cast<char *>(serviceAttribute), g_strdup(item.service.toUtf8().constData()));
    g_hash_table_insert(
        attributes, const_cast<char *>(accountAttribute), g_strdup(item.account.toUtf8().constData()));
    g_hash_table_insert(attributes, const_cast<char *>(synchronizableAttribute),
        g_strdup(item.synchronizable ? "true" : "false"));
    return attributes;
}

// The service connection with an open session for moving secrets. libsecret
// keeps one per process and shares it between threads.
SecretService *connect(CallDeadline &deadline, KeychainStatus &status)
{
    Error error;
    SecretService *service
        = libsecret().serviceGetSync(SECRET_SERVICE_OPEN_SESSION, deadline.cancellable(), error.out());
    if (!service)
        status = error ? failureOf(error.get(), deadline)
                       : KeychainStatus::failure(
                           SECRET_ERROR_PROTOCOL, QStringLiteral("No Secret Service is available."));
    return service;
}

KeychainStatus missingCollectionFailure()
{
    return KeychainStatus::failure(
        SECRET_ERROR_NO_SUCH_OBJECT, QStringLiteral("The Secret Service has no default keyring."));
}

// The collection new items go to; none when the service has no default one.
// The caller treats a missing or locked one as an error: asking the service
// to create or unlock it would show a prompt.
SecretCollection *defaultCollection(SecretService *service, CallDeadline &deadline, KeychainStatus &status)
{
    Error error;
    SecretCollection *collection = libsecret().collectionForAliasSync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, deadline.cancellable(), error.out());
    if (error)
        status = failureOf(error.get(), deadline);
    return collection;
}

// The items stored under the query's attributes, locked ones too: listing
// them asks for no unlock, so no prompt, and one the caller cannot use must
// not pass for a missing one.
GList *matchingItems(
    SecretService *service, const KeychainItemQuery &item, CallDeadline &deadline, KeychainStatus &status)
{
    Attributes attributes(attributesOf(item));
    Error error;
    GList *items = libsecret().serviceSearchSync(
        service, itemSchema(), attributes.get(), SECRET_SEARCH_ALL, deadline.cancellable(), error.out());
    if (error)
        status = failureOf(error.get(), deadline);
    return items;
}

// The item paths stored under the query's attributes, locked and unlocked
// apart. Paths, not item objects: an item object asks the service for its
// properties first, a round trip per item that a read does not need.
struct ItemPaths
{
    Owned<gchar *, g_strfreev> unlocked;
    Owned<gchar *, g_strfreev> locked;

    const gchar *firstUnlocked() const { return unlocked && unlocked.get()[0] ? unlocked.get()[0] : nullptr; }
    bool anyLocked() const { return locked && locked.get()[0]; }
};

KeychainStatus findPaths(
    SecretService *service, const KeychainItemQuery &item, CallDeadline &deadline, ItemPaths &paths)
{
    Attributes attributes(attributesOf(item));
    Error error;
    if (!libsecret().serviceSearchForDbusPathsSync(service, itemSchema(), attributes.get(),
            deadline.cancellable(), paths.unlocked.out(), paths.locked.out(), error.out()))
        return error ? failureOf(error.get(), deadline)
                     : KeychainStatus::failure(SECRET_ERROR_PROTOCOL, QStringLiteral("The search failed."));
    return KeychainStatus::ok();
}

// A secret the service sent; none is not the item's bytes.
KeychainStatus bytesOf(SecretValue *value, QByteArray &bytes)
{
    if (!value)
        return KeychainStatus::malformed();
    gsize length = 0;
    const gchar *secret = libsecret().valueGet(value, &length);
    bytes = QByteArray(secret, qsizetype(length));
    return KeychainStatus::ok();
}

// What a search that found nothing means. Some services hide the items of a
// locked keyring from searches: they may still be there.
KeychainStatus nothingFound(SecretService *service, CallDeadline &deadline)
{
    KeychainStatus status;
    Object<SecretCollection> collection(defaultCollection(service, deadline, status));
    if (!status.isSuccess())
        return status;
    if (collection && libsecret().collectionGetLocked(collection.get()))
        return lockedFailure();
    return KeychainStatus::notFound();
}

} // namespace

SecretServiceBackend::SecretServiceBackend(std::chrono::milliseconds timeout)
    : m_timeout(timeout)
{ }

KeychainStatus SecretServiceBackend::store(const KeychainItemQuery &item, const QByteArray &bytes) const
{
    if (const auto missing = libraryMissing())
        return *missing;
    CallDeadline deadline(m_timeout);
    KeychainStatus status;
    Object<SecretService> service(connect(deadline, status));
    if (!service)
        return status;
    Object<SecretCollection> collection(defaultCollection(service.get(), deadline, status));
    if (!status.isSuccess())
        return status;
    if (!collection)
        return missingCollectionFailure();
    if (libsecret().collectionGetLocked(collection.get()))
        return lockedFailure();

    Attributes attributes(attributesOf(item));
    Value value(libsecret().valueNew(bytes.constData(), bytes.size(), "application/octet-stream"));
    const QByteArray label = (item.service + QLatin1Char('/') + item.account).toUtf8();
    Error error;
    Object<SecretItem> created(libsecret().itemCreateSync(collection.get(), itemSchema(), attributes.get(),
        label.constData(), value.get(), SECRET_ITEM_CREATE_REPLACE, deadline.cancellable(), error.out()));
    if (!created)
        return error
            ? failureOf(error.get(), deadline)
            : KeychainStatus::failure(SECRET_ERROR_PROTOCOL, QStringLiteral("The item was not stored."));
    return KeychainStatus::ok();
}

KeychainStatus SecretServiceBackend::copy(const KeychainItemQuery &item, QByteArray &bytes) const
{
    if (const auto missing = libraryMissing())
        return *missing;
    CallDeadline deadline(m_timeout);
    KeychainStatus status;
    Object<SecretService> service(connect(deadline, status));
    if (!service)
        return status;

    ItemPaths paths;
    status = findPaths(service.get(), item, deadline, paths);
    if (!status.isSuccess())
        return status;
    // The first unlocked item; locked when there are only locked ones.
    if (const gchar *path = paths.firstUnlocked()) {
        Error error;
        const Value value(libsecret().serviceGetSecretForDbusPathSync(
            service.get(), path, deadline.cancellable(), error.out()));
        if (error)
            return failureOf(error.get(), deadline);
        return bytesOf(value.get(), bytes);
    }
    if (paths.anyLocked())
        return lockedFailure();
    return nothingFound(service.get(), deadline);
}

std::vector<KeychainCopy> SecretServiceBackend::copyEach(const QList<KeychainItemQuery> &items) const
{
    // One item: no exchange to share.
    if (items.size() == 1)
        return KeychainBackend::copyEach(items);
    std::vector<KeychainCopy> answers(size_t(items.size()));
    if (const auto missing = libraryMissing()) {
        for (KeychainCopy &answer : answers)
            answer.status = *missing;
        return answers;
    }
    CallDeadline deadline(m_timeout);
    KeychainStatus status;
    Object<SecretService> service(connect(deadline, status));
    if (!service) {
        for (KeychainCopy &answer : answers)
            answer.status = status;
        return answers;
    }

    // Each item's search, then the secrets of all the unlocked ones in one exchange.
    std::vector<QByteArray> secretPaths(answers.size());
    // Asked of the service at most once, for the first item that is missing.
    std::optional<KeychainStatus> missing;
    for (size_t index = 0; index < answers.size(); ++index) {
        KeychainCopy &answer = answers[index];
        ItemPaths paths;
        answer.status = findPaths(service.get(), items.at(qsizetype(index)), deadline, paths);
        if (!answer.status.isSuccess())
            continue;
        if (const gchar *path = paths.firstUnlocked()) {
            secretPaths[index] = QByteArray(path);
        } else if (paths.anyLocked()) {
            answer.status = lockedFailure();
        } else {
            if (!missing)
                missing = nothingFound(service.get(), deadline);
            answer.status = *missing;
        }
    }

    std::vector<const gchar *> pathList;
    for (const QByteArray &path : secretPaths) {
        if (!path.isEmpty())
            pathList.push_back(path.constData());
    }
    if (pathList.empty())
        return answers;
    pathList.push_back(nullptr);
    Error error;
    const SecretsByPath secrets(libsecret().serviceGetSecretsForDbusPathsSync(
        service.get(), pathList.data(), deadline.cancellable(), error.out()));
    const KeychainStatus failure = error ? failureOf(error.get(), deadline) : KeychainStatus::ok();
    for (size_t index = 0; index < answers.size(); ++index) {
        if (secretPaths[index].isEmpty())
            continue;
        KeychainCopy &answer = answers[index];
        if (!failure.isSuccess()) {
            answer.status = failure;
            continue;
        }
        auto *value = secrets
            ? static_cast<SecretValue *>(g_hash_table_lookup(secrets.get(), secretPaths[index].constData()))
            : nullptr;
        answer.status = bytesOf(value, answer.bytes);
    }
    return answers;
}

KeychainStatus SecretServiceBackend::remove(const KeychainItemQuery &item) const
{
    if (const auto missing = libraryMissing())
        return *missing;
    CallDeadline deadline(m_timeout);
    KeychainStatus status;
    Object<SecretService> service(connect(deadline, status));
    if (!service)
        return status;

    ItemList items(matchingItems(service.get(), item, deadline, status));
    if (!status.isSuccess())
        return status;
    if (!items)
        return nothingFound(service.get(), deadline);

    for (GList *node = items.get(); node; node = node->next) {
        SecretItem *found = static_cast<SecretItem *>(node->data);
        // Deleting from a locked keyring could ask for a prompt; that item stays.
        if (libsecret().itemGetLocked(found)) {
            status = lockedFailure();
            continue;
        }
        Error deleteError;
        if (!libsecret().itemDeleteSync(found, deadline.cancellable(), deleteError.out()))
            status = failureOf(deleteError.get(), deadline);
    }
    return status;
}

KeychainStatus SecretServiceBackend::unlock(KeychainPromptCancellation &cancellation) const
{
    if (const auto missing = libraryMissing())
        return *missing;
    // No call deadline here: the prompt waits for the user. Quitting cancels it.
    Object<GCancellable> cancellable(libsecret().cancellableNew());
    GCancellable *toCancel = cancellable.get();
    const quint64 reaction = cancellation.onCancel([toCancel] { libsecret().cancellableCancel(toCancel); });
    auto status = [&]() -> KeychainStatus {
        const auto failure = [](const GError *error) {
            return KeychainStatus::failure(error->code, QString::fromUtf8(error->message));
        };
        Error error;
        Object<SecretService> service(
            libsecret().serviceGetSync(SECRET_SERVICE_NONE, cancellable.get(), error.out()));
        if (!service)
            return error ? failure(error.get())
                         : KeychainStatus::failure(
                             SECRET_ERROR_PROTOCOL, QStringLiteral("No Secret Service is available."));
        Object<SecretCollection> collection(libsecret().collectionForAliasSync(service.get(),
            SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, cancellable.get(), error.out()));
        if (error)
            return failure(error.get());
        if (!collection)
            return missingCollectionFailure();
        // An unlocked collection comes back at once, without a prompt.
        GList *objects = g_list_append(nullptr, collection.get());
        ItemList unlocked;
        const gint count = libsecret().serviceUnlockSync(
            service.get(), objects, cancellable.get(), unlocked.out(), error.out());
        g_list_free(objects);
        if (error)
            return failure(error.get());
        // Dismissed: nothing was unlocked.
        return count > 0 ? KeychainStatus::ok() : lockedFailure();
    }();
    cancellation.removeReaction(reaction);
    return status;
}

void SecretServiceBackend::prepare() const
{
    // Loading the library is most of the preparing; a failure is reported by the calls.
    if (libraryMissing())
        return;
    CallDeadline deadline(m_timeout);
    KeychainStatus status;
    // libsecret keeps the connection for the calls that follow; a failure
    // here is met again, and reported, by the first of them.
    Object<SecretService> service(connect(deadline, status));
}

KeychainBackends KeychainBackends::platformDefault()
{
    static const auto secretService = std::make_shared<const SecretServiceBackend>();
    return { secretService, secretService };
}
