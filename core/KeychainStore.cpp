/*
 * Maps accounts to items and carries each save, read and delete through an ordered list of one or
 * two stores. The public methods turn text into strict UTF-8 or back, pick an account name and the
 * synchronised flag, and hand over to save(), read() or remove(). Those take their order from
 * backendList() and the item's identity from baseQuery(). A device-only item found in the second
 * store is moved to the first while it is being read. No member changes after construction, so the
 * object itself needs no lock.
 */
#include "core/KeychainStore.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <openssl/crypto.h>
#include <stdexcept>

namespace {

struct AccountName
{
    KeychainStore::Account account;
    const char *name;
};

// Both directions of the name lookup and allAccounts() walk this table. Each enum value needs a
// row, since accountName() has no answer without one, and a changed string would no longer find
// items saved under the old name.
constexpr AccountName accountNames[] = {
    { KeychainStore::Account::sessionRefreshToken, "session-refresh-token" },
    { KeychainStore::Account::sessionUserID, "session-user-id" },
    { KeychainStore::Account::sessionEmail, "session-email" },
    { KeychainStore::Account::vaultKey, "vault-key" },
    { KeychainStore::Account::vaultKeyOwner, "vault-key-owner" },
    { KeychainStore::Account::localLockEnabled, "local-lock-enabled" },
    { KeychainStore::Account::watchSyncPrivateKey, "watch-sync-private-key" },
    { KeychainStore::Account::watchSyncSnapshot, "watch-sync-snapshot" },
};

void wipe(QByteArray &bytes)
{
    // OPENSSL_cleanse is a write the compiler may not drop. The array must be the only holder of
    // its buffer: data() on a shared QByteArray detaches first, and the cleanse would then reach
    // only the new copy.
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

// QString::toUtf8 silently replaces lone surrogates, which would store a
// different text than the caller gave.
QByteArray strictUtf8(const QString &text)
{
    QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // encode() returns a lazy proxy; naming QByteArray here makes the conversion run, so that
    // hasError() has something to report.
    QByteArray bytes = encoder.encode(text);
    if (encoder.hasError()) {
        wipe(bytes);
        throw KeychainError(KeychainError::Code::invalidStringEncoding);
    }
    return bytes;
}

// QString::fromUtf8 never fails; the decoder reports malformed input. A leading
// byte-order mark is part of the stored text and is kept.
QString strictText(QByteArray bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8,
        QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    // Wiped before the error check, so malformed bytes are erased too. The text was already
    // converted when the proxy from decode() became a QString.
    wipe(bytes);
    if (decoder.hasError())
        throw KeychainError(KeychainError::Code::invalidStringEncoding);
    return text;
}

} // namespace

QList<KeychainStore::Account> KeychainStore::allAccounts()
{
    QList<Account> accounts;
    for (const AccountName &entry : accountNames)
        accounts.append(entry.account);
    return accounts;
}

QString KeychainStore::accountName(Account account)
{
    for (const AccountName &entry : accountNames) {
        if (entry.account == account)
            return QString::fromLatin1(entry.name);
    }
    Q_UNREACHABLE();
}

std::optional<KeychainStore::Account> KeychainStore::account(const QString &name)
{
    for (const AccountName &entry : accountNames) {
        if (name == QLatin1String(entry.name))
            return entry.account;
    }
    return std::nullopt;
}

KeychainStore::KeychainStore(
    const QString &service, const std::optional<QString> &accessGroup, bool usesDataProtectionKeychain)
    : KeychainStore(service, accessGroup, usesDataProtectionKeychain, KeychainBackends::platformDefault())
{ }

KeychainStore::KeychainStore(const QString &service, const std::optional<QString> &accessGroup,
    bool usesDataProtectionKeychain, KeychainBackends backends)
    : m_service(service)
    , m_accessGroup(accessGroup)
    , m_usesDataProtectionKeychain(usesDataProtectionKeychain)
    , m_backends(std::move(backends))
{
    // A single store given for either role fills both, so after these steps both pointers are set
    // or the constructor throws.
    if (!m_backends.preferred)
        m_backends.preferred = m_backends.fallback;
    if (!m_backends.fallback)
        m_backends.fallback = m_backends.preferred;
    if (!m_backends.preferred)
        throw std::invalid_argument("KeychainStore needs at least one backend");
}

KeychainStore::BackendList KeychainStore::backendList(bool synchronizable) const
{
    const KeychainBackend *preferred = m_backends.preferred.get();
    const KeychainBackend *fallback = m_backends.fallback.get();
    if (synchronizable)
        return { preferred };
    if (!m_usesDataProtectionKeychain)
        return { fallback };
    // A single store filling both roles is walked once: a save must not delete
    // the copy it has just written as a "later" backend's.
    if (preferred == fallback)
        return { preferred };
    return { preferred, fallback };
}

KeychainItemQuery KeychainStore::baseQuery(
    const QString &account, bool synchronizable, const KeychainBackend *backend) const
{
    KeychainItemQuery query { m_service, account, synchronizable, std::nullopt };
    // The role is told by pointer, so a store that fills both roles gets the access group even
    // when asked as the fallback.
    if (backend == m_backends.preferred.get())
        query.accessGroup = m_accessGroup;
    return query;
}

KeychainItemQuery KeychainStore::itemQuery(Account account) const
{
    return baseQuery(accountName(account), false, m_backends.preferred.get());
}

void KeychainStore::save(const QByteArray &bytes, const QString &account, bool synchronizable) const
{
    const BackendList backends = backendList(synchronizable);
    for (size_t index = 0; index < backends.size(); ++index) {
        const KeychainBackend *backend = backends[index];
        // The store replaces an item of the same identity in one step, so a
        // failed write keeps the old value.
        const KeychainStatus status = backend->store(baseQuery(account, synchronizable, backend), bytes);
        if (status.isSuccess()) {
            // Copies in later stores are removed only after the write succeeded. The results are
            // ignored, because read() asks the earlier store first and a leftover copy stays
            // behind the new one.
            for (size_t later = index + 1; later < backends.size(); ++later)
                backends[later]->remove(baseQuery(account, synchronizable, backends[later]));
            return;
        }
        // Only an unusable store passes the item on. With two stores, "unavailable" from the first
        // tries the second, while "failed" throws at once, and so does "unavailable" from the
        // last.
        if (status.kind == KeychainStatus::Kind::unavailable && index + 1 < backends.size())
            continue;
        throw KeychainError::unhandled(status.code, status.message);
    }
}

QByteArray KeychainStore::read(const QString &account, bool synchronizable) const
{
    const BackendList backends = backendList(synchronizable);
    std::optional<KeychainStatus> lastFailure;
    for (size_t index = 0; index < backends.size(); ++index) {
        const KeychainBackend *backend = backends[index];
        QByteArray bytes;
        const KeychainStatus status = backend->copy(baseQuery(account, synchronizable, backend), bytes);
        switch (status.kind) {
        case KeychainStatus::Kind::success:
            if (index > 0)
                migrateItem(bytes, account, synchronizable, backend, backends.front());
            return bytes;
        case KeychainStatus::Kind::invalidData:
            // Ends the search: a later store is not asked, so an older copy there cannot stand in
            // for the unreadable one.
            throw KeychainError(KeychainError::Code::invalidData);
        case KeychainStatus::Kind::itemNotFound:
        case KeychainStatus::Kind::unavailable:
            break;
        case KeychainStatus::Kind::failed:
            // Kept while the search goes on, since a later store may still hold the item. If the
            // first store fails with code 5 and the second finds nothing, code 5 is thrown rather
            // than itemNotFound, so the caller does not take the item for missing.
            lastFailure = status;
            break;
        }
    }
    if (lastFailure)
        throw KeychainError::unhandled(lastFailure->code, lastFailure->message);
    throw KeychainError(KeychainError::Code::itemNotFound);
}

// Moves an item found in a later store to the first one. Silent: on any
// failure the old copy stays the only one and the next read tries again.
void KeychainStore::migrateItem(const QByteArray &bytes, const QString &account, bool synchronizable,
    const KeychainBackend *from, const KeychainBackend *to) const
{
    const KeychainItemQuery target = baseQuery(account, synchronizable, to);
    if (!to->store(target, bytes).isSuccess())
        return;
    QByteArray readBack;
    // The old copy goes only when the new one reads back identical. Otherwise the new one is taken
    // out again, because read() asks that store first and would return it.
    const bool verified = to->copy(target, readBack).isSuccess() && readBack == bytes;
    wipe(readBack);
    if (verified)
        from->remove(baseQuery(account, synchronizable, from));
    else
        to->remove(target);
}

bool KeychainStore::remove(const QString &account, bool synchronizable) const
{
    // Every store is asked even after one has failed. itemNotFound counts as gone, so deleting a
    // missing item returns true.
    bool gone = true;
    for (const KeychainBackend *backend : backendList(synchronizable)) {
        const KeychainStatus status = backend->remove(baseQuery(account, synchronizable, backend));
        // A store this application may not use holds none of its items.
        if (status.kind == KeychainStatus::Kind::failed || status.kind == KeychainStatus::Kind::invalidData)
            gone = false;
    }
    return gone;
}

void KeychainStore::saveText(const QString &value, const QString &account, bool synchronizable) const
{
    QByteArray bytes = strictUtf8(value);
    try {
        save(bytes, account, synchronizable);
    } catch (...) {
        wipe(bytes);
        throw;
    }
    wipe(bytes);
}

void KeychainStore::setString(const QString &value, Account account) const
{
    saveText(value, accountName(account), false);
}

void KeychainStore::setData(const QByteArray &value, Account account) const
{
    save(value, accountName(account), false);
}

QString KeychainStore::string(Account account) const
{
    return strictText(read(accountName(account), false));
}

QByteArray KeychainStore::data(Account account) const
{
    return read(accountName(account), false);
}

bool KeychainStore::deleteItem(Account account) const
{
    return remove(accountName(account), false);
}

void KeychainStore::setSynchronizable(const QString &value, const QString &account) const
{
    saveText(value, account, true);
}

void KeychainStore::setSynchronizableData(const QByteArray &value, const QString &account) const
{
    save(value, account, true);
}

QString KeychainStore::synchronizableString(const QString &account) const
{
    return strictText(read(account, true));
}

QByteArray KeychainStore::synchronizableData(const QString &account) const
{
    return read(account, true);
}

void KeychainStore::deleteSynchronizable(const QString &account) const
{
    // The result is dropped, so unlike with deleteItem() the caller does not learn of a copy that
    // stayed.
    remove(account, true);
}

bool KeychainStore::unlock(KeychainPromptCancellation &cancellation) const
{
    // The constructor made sure this pointer is set.
    return m_backends.preferred->unlock(cancellation).isSuccess();
}
