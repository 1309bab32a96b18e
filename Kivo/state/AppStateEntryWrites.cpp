// Entry writes: every change of the entries goes out as document writes under
// the account document, one after another, followed by one new vault revision
// and a reload of all entries.
#include "Kivo/state/AppState.h"

#include "core/VaultCiphertextCodec.h"

#include <QUuid>

namespace {

// These are the same keys that writeProviderDocument puts in its field map. The two lists must
// stay in step, so a field added to one has to be added to the other.
const QString entryWriteMask[] = { QStringLiteral("ciphertext"), QStringLiteral("visibleOnMac"),
    QStringLiteral("visibleOnMobile"), QStringLiteral("updatedAt") };

// A new random UUID in its upper-case text form: entry ids and revisions alike.
QString newUUIDText()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString entryDocumentPath(const QString &userID, const QString &id)
{
    return QStringLiteral("users/") + userID + QStringLiteral("/providers/") + id;
}

// The count decides the ending: 1 gives "Imported 1 provider from QR code.", 3 gives "Imported 3
// providers from QR code."
QString importMessage(qsizetype count)
{
    return QStringLiteral("Imported %1 provider%2 from QR code.")
        .arg(count)
        .arg(count == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

std::optional<QString> AppState::writeAccessIssue() const
{
    // Both conditions count: a session object can still be present while m_sessionExpiredEmail is
    // set, and then writing is refused as well.
    if (!m_currentSession || m_sessionExpiredEmail)
        return QStringLiteral("Sign in again to make changes. Your codes keep working in the meantime.");
    return std::nullopt;
}

// Gate for every entry write. On refusal the message is already set, so callers just return. The
// session comes back as a copy, which a coroutine can keep across its awaits while
// m_currentSession changes.
std::optional<AuthSession> AppState::sessionForWrite()
{
    if (const auto issue = writeAccessIssue()) {
        setErrorMessage(*issue);
        return std::nullopt;
    }
    return m_currentSession;
}

// Cleans up the typed text and copies the rest of the draft unchanged. It does not check the
// result, and the caller picks the id: an existing one for an edit, a new one for an addition.
Provider AppState::makeProvider(const ProviderDraft &draft, const QString &id) const
{
    Provider provider;
    provider.id = id;
    // QString::trimmed removes exactly the Unicode white space and line breaks.
    provider.name = draft.name.trimmed();
    provider.issuer = draft.issuer.trimmed();
    // Only U+0020 goes: a tab inside the key is left for the code check to refuse.
    // toUpper applies the full case mapping.
    provider.secret = draft.secret.trimmed().remove(QLatin1Char(' ')).toUpper();
    provider.algorithm = draft.algorithm;
    provider.digits = draft.digits;
    provider.period = draft.period;
    provider.brandColorHex = draft.brandColorHex;
    provider.logoIdentifier = draft.logoIdentifier;
    provider.visibleOnMac = draft.visibleOnMac;
    provider.visibleOnMobile = draft.visibleOnMobile;
    // Unlike the two flags above, this one and isPinned get no document field of their own in
    // writeProviderDocument; they can reach the server only through the provider handed to the
    // codec.
    provider.visibleOnWatch = draft.visibleOnWatch;
    provider.isPinned = draft.isPinned;
    // Stamped once here, so the provider that is encrypted and the updatedAt field beside it carry
    // the same moment.
    provider.updatedAt = EntryDate::fromKivoDate(now());
    return provider;
}

// Besides returning the key, this can move the user to another screen: without a key it sets the
// caller's message and changes the phase. Call it only when the write really needs the key.
std::optional<QByteArray> AppState::vaultKeyForWrite(
    const AuthSession &session, const QString &missingKeyMessage)
{
    if (auto key = loadVaultKey(session.userID))
        return key;
    setErrorMessage(missingKeyMessage);
    // The recovery screen lets the user bring the key back.
    setPhase(m_account && m_account->hasWrappedVaultKey ? Phase::recoveryUnlock : Phase::recoverySetup);
    return std::nullopt;
}

// ---- Save, pin, show ------------------------------------------------------------

QCoro::Task<bool> AppState::saveProvider(ProviderDraft draft, std::optional<QString> id)
{
    const std::optional<AuthSession> session = sessionForWrite();
    if (!session)
        co_return false;
    const auto vaultKey
        = vaultKeyForWrite(*session, QStringLiteral("Unlock your vault before saving providers."));
    if (!vaultKey)
        co_return false;
    // Shared between this coroutine and the work, so the result can be read after runAction. It
    // reports the document write alone: the count is already 1 before the revision and the reload
    // are tried.
    auto written = std::make_shared<qsizetype>(0);
    // A lambda coroutine keeps its captures in the function object, not in its own frame, so that
    // object must stay alive until the returned task has finished.
    std::function<QCoro::Task<void>()> work
        = [this, session = *session, draft, id, key = *vaultKey, written]() -> QCoro::Task<void> {
        co_await performProviderSave(session, draft, id, key, written);
    };
    co_await runAction(std::move(work));
    co_return *written > 0;
}

// The parameters are taken by value because the coroutine suspends several times and must own what
// it reads afterwards.
QCoro::Task<void> AppState::performProviderSave(AuthSession session, ProviderDraft draft,
    std::optional<QString> id, QByteArray vaultKey, std::shared_ptr<qsizetype> written)
{
    const RefreshedAuthSession refreshed = co_await validIDToken(session);
    // The account may have changed while the token was awaited, so the session is checked again
    // before anything is written.
    ensureSessionBelongsTo(session.userID);
    // A given id leads to the path of the existing document and so updates it; without one, a new
    // UUID creates another entry.
    const Provider provider = makeProvider(draft, id.value_or(newUUIDText()));
    co_await writeProviderDocument(provider, session.userID, refreshed.idToken, vaultKey);
    ++*written;
    // The revision follows the entry. In the other order, a reader acting on the new revision
    // could still load the old entries.
    co_await bumpVaultRevision(session.userID, refreshed.idToken);
    co_await reloadProviders(refreshed, vaultKey);
}

// Pinning is a complete save under the same id: the whole entry is encrypted and written again
// with a new updatedAt.
QCoro::Task<void> AppState::setProviderPinned(Provider provider, bool isPinned)
{
    ProviderDraft draft(provider);
    draft.isPinned = isPinned;
    co_await saveProvider(draft, provider.id);
}

QCoro::Task<void> AppState::showProviderOnMac(Provider provider)
{
    ProviderDraft draft(provider);
    draft.visibleOnMac = true;
    co_await saveProvider(draft, provider.id);
}

// ---- Import -------------------------------------------------------------------------

QCoro::Task<QList<ProviderDraft>> AppState::importProviders(QList<ProviderDraft> drafts)
{
    // The returned list holds the drafts still to be imported. Invalid ones are dropped here for
    // good, the early returns give back all valid ones, and a complete import gives an empty list.
    QList<ProviderDraft> valid;
    for (const auto &draft : drafts)
        if (draft.isValid())
            valid.append(draft);
    const std::optional<AuthSession> session = sessionForWrite();
    if (!session)
        co_return valid;
    const auto vaultKey
        = vaultKeyForWrite(*session, QStringLiteral("Unlock your vault before importing providers."));
    if (!vaultKey)
        co_return valid;
    // Tested after session and key, so someone who is signed out is told to sign in first, even
    // when the code held nothing usable.
    if (valid.isEmpty()) {
        setErrorMessage(QStringLiteral("No supported TOTP entries were found in the QR code."));
        co_return valid;
    }
    // Counts the drafts that landed. With five drafts and a failure on the third, it stands at 2
    // and valid.mid(2) gives back the last three.
    auto written = std::make_shared<qsizetype>(0);
    std::function<QCoro::Task<void>()> work
        = [this, session = *session, valid, key = *vaultKey, written]() -> QCoro::Task<void> {
        co_await performProviderImport(session, valid, key, written);
    };
    co_await runAction(std::move(work));
    // The drafts are written in order: those after the last written one did not land.
    co_return valid.mid(*written);
}

QCoro::Task<void> AppState::performProviderImport(
    AuthSession session, QList<ProviderDraft> drafts, QByteArray vaultKey, std::shared_ptr<qsizetype> written)
{
    const RefreshedAuthSession refreshed = co_await validIDToken(session);
    ensureSessionBelongsTo(session.userID);
    // An import never replaces an entry: every draft gets an id of its own.
    for (const auto &draft : drafts) {
        const Provider provider = makeProvider(draft, newUUIDText());
        co_await writeProviderDocument(provider, session.userID, refreshed.idToken, vaultKey);
        ++*written;
    }
    // One new revision covers the whole batch.
    co_await bumpVaultRevision(session.userID, refreshed.idToken);
    co_await reloadProviders(refreshed, vaultKey);
    // Reached only when every write succeeded, so the size of the list is also the number
    // imported.
    setInfoMessage(importMessage(drafts.size()));
}

// ---- Delete -------------------------------------------------------------------------

QCoro::Task<void> AppState::deleteProvider(QStringList ids)
{
    // Deleting needs no vault key.
    const std::optional<AuthSession> session = sessionForWrite();
    if (!session)
        co_return;
    std::function<QCoro::Task<void>()> work = [this, session = *session, ids]() -> QCoro::Task<void> {
        co_await performProviderDeletion(session, ids);
    };
    co_await runAction(std::move(work));
}

QCoro::Task<void> AppState::performProviderDeletion(AuthSession session, QStringList ids)
{
    const RefreshedAuthSession refreshed = co_await validIDToken(session);
    ensureSessionBelongsTo(session.userID);
    for (const QString &id : ids) {
        co_await deleteDocument(entryDocumentPath(session.userID, id), refreshed.idToken);
        // Checked after each deletion, so a change of account during the await stops the loop
        // before the next document.
        ensureSessionBelongsTo(session.userID);
    }
    co_await bumpVaultRevision(session.userID, refreshed.idToken);
    if (const auto vaultKey = loadVaultKey(session.userID)) {
        co_await reloadProviders(refreshed, *vaultKey);
        co_return;
    }
    // Without the key the remaining entries cannot be reloaded, so the list is emptied and the
    // deleted ones do not stay on display.
    setProviders({});
}

// ---- Shared steps ---------------------------------------------------------------------

QCoro::Task<void> AppState::writeProviderDocument(
    Provider provider, QString userID, QString idToken, QByteArray vaultKey)
{
    // The visibility flags and the time stand beside the ciphertext as plain fields, readable
    // without the vault key. The flags come from the same provider that is encrypted, so both
    // copies agree.
    const QMap<QString, FirestoreWriteValue> fields {
        { QStringLiteral("ciphertext"),
            FirestoreWriteValue::string(VaultCiphertextCodec::encrypt(provider, vaultKey)) },
        { QStringLiteral("visibleOnMac"), FirestoreWriteValue::boolean(provider.visibleOnMac) },
        { QStringLiteral("visibleOnMobile"), FirestoreWriteValue::boolean(provider.visibleOnMobile) },
        { QStringLiteral("updatedAt"), FirestoreWriteValue::timestamp(provider.updatedAt.toKivoDate()) },
    };
    const QStringList mask(std::begin(entryWriteMask), std::end(entryWriteMask));
    co_await patchDocument(entryDocumentPath(userID, provider.id), idToken, fields, mask);
    ensureSessionBelongsTo(userID);
}

QCoro::Task<void> AppState::bumpVaultRevision(QString userID, QString idToken)
{
    // The revision is random, not a counter: two values can only be compared for equality and say
    // nothing about which is newer.
    const QString revision = newUUIDText();
    const QMap<QString, FirestoreWriteValue> fields {
        { QStringLiteral("vaultRevision"), FirestoreWriteValue::string(revision) },
    };
    // The mask names this one field, so the patch leaves the rest of the account document alone.
    const QStringList mask { QStringLiteral("vaultRevision") };
    co_await patchDocument(QStringLiteral("users/") + userID, idToken, fields, mask);
    ensureSessionBelongsTo(userID);
    // The revision check compares the server's value with this one.
    if (m_account) {
        // Done only after the patch and the session check, so a failed write leaves the old
        // revision in place. The change goes through setAccount on a copy rather than into
        // m_account directly.
        AccountProfile advanced = *m_account;
        advanced.vaultRevision = revision;
        setAccount(advanced);
    }
}
