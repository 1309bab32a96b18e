/*
 * Stands between the application state and the vault screen: getters mostly read the state afresh,
 * and changed() tells the screen to read them again. Commands on an existing entry take its id and
 * hand the work to the state. Saves and imports run as coroutines; DraftKeeper notes the account
 * and error before each write and puts the drafts that did not land into UnsavedDrafts. That set's
 * signal refreshes the presenter, and reopenUnsavedDraft() can then load a draft back into an
 * editor.
 */
#include "Kivo/qml/vault/VaultPresenter.h"

#include "Kivo/async/AsyncTask.h"
#include "Kivo/platform/LinuxScreenCapture.h"
#include "Kivo/platform/QRImportService.h"
#include "Kivo/platform/QtCaptureWindow.h"
#include "Kivo/qml/AppStateForeign.h"
#include "Kivo/qml/DesktopServices.h"
#include "Kivo/qml/StateAction.h"
#include "Kivo/qml/vault/DeletePrompt.h"
#include "Kivo/qml/vault/ProviderEditorModel.h"
#include "Kivo/qml/vault/UnsavedDrafts.h"
#include "Kivo/state/AppState.h"
#include "Kivo/state/ErrorMessages.h"
#include "Kivo/state/PlatformWording.h"

#include <QDBusConnection>
#include <QMetaMethod>

namespace {
std::shared_ptr<Sleeper> servicesSleeper()
{
    if (DesktopServices *services = DesktopServices::current())
        return services->sleeper();
    return std::make_shared<BootTimeSleeper>();
}

// The account the vault shows, also while its sign-in has expired.
std::optional<QString> shownAccount(const AppState &state)
{
    if (state.currentSession())
        return state.currentSession()->userID;
    return state.expiredSessionUserID();
}

// What the state showed as a write began, so that the drafts the write did not
// land can be kept with the reason it gives.
class DraftKeeper
{
public:
    // Must be made before the write starts: afterwards the busy flag and the message could come
    // from the write itself.
    explicit DraftKeeper(const AppState &state)
        : m_userID(shownAccount(state))
        , m_wasBusy(state.isBusy())
        , m_errorBefore(state.errorMessage())
    { }

    // Compares the account shown now with the one noted at the start, so a draft is dropped if
    // another account is shown when the write ends. If the same account's sign-in expired
    // meanwhile, it still matches, because shownAccount() falls back to the expired user.
    void keep(AppState &state, const QList<ProviderDraft> &drafts, const QString &entryId,
        UnsavedDrafts::Origin origin) const
    {
        // Nothing is kept for an account that has gone from this computer meanwhile.
        if (drafts.isEmpty() || !m_userID || state.phase() == AppState::Phase::signedOut
            || shownAccount(state) != m_userID)
            return;
        const QString why = reason(state);
        for (const ProviderDraft &draft : drafts)
            UnsavedDrafts::of(&state)->keep({ draft, entryId, origin, *m_userID, why });
    }

private:
    QString reason(const AppState &state) const
    {
        // Refused while another change ran: the state says nothing then.
        if (m_wasBusy && state.errorMessage() == m_errorBefore)
            return QStringLiteral("Kivo was busy with another change. Try again.");
        const QString message = state.errorMessage().value_or(QString());
        // A cancellation leaves the reason empty, which UnsavedDrafts::notice() turns into "Try
        // again."
        return ErrorMessages::isUserCancellationMessage(message) ? QString() : message;
    }

    std::optional<QString> m_userID;
    bool m_wasBusy;
    std::optional<QString> m_errorBefore;
};

// Takes its arguments by value so that the coroutine owns them across the wait. The state must not
// be null on entry.
QCoro::Task<void> saveOrKeep(QPointer<AppState> state, ProviderDraft draft, QString entryId)
{
    const DraftKeeper keeper(*state);
    const std::optional<QString> id = entryId.isEmpty() ? std::nullopt : std::optional(entryId);
    const bool saved = co_await state->saveProvider(draft, id);
    // The state may have been destroyed during the wait, so the guarded pointer is tested again.
    if (!saved && state) {
        keeper.keep(*state, { draft }, entryId,
            entryId.isEmpty() ? UnsavedDrafts::Origin::added : UnsavedDrafts::Origin::edited);
    }
}
} // namespace

VaultPresenter::VaultPresenter(QObject *parent)
    : VaultPresenter(AppStateForeign::instance(),
        std::make_shared<LinuxScreenCapture>(QDBusConnection::sessionBus()), servicesSleeper(), parent)
{ }

VaultPresenter::VaultPresenter(AppState *state, std::shared_ptr<ScreenCapture> capture,
    std::shared_ptr<Sleeper> sleeper, QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_importService(std::make_shared<QRImportService>(std::move(capture), std::move(sleeper)))
{
    if (!state)
        return;
    // Starting from the current value lets the first refresh() notice an expiry that has cleared
    // since construction.
    m_sessionExpired = state->sessionExpiredEmail().has_value();
    // The session behind the writable rule is not published: every published
    // change (each property's own signal) reads everything again.
    const QMetaObject *meta = state->metaObject();
    // Found by its text signature: refresh() must stay known to the meta-object system under this
    // name, or indexOfMethod() gives -1 and the connections below fail.
    const QMetaMethod refresh = staticMetaObject.method(staticMetaObject.indexOfMethod("refresh()"));
    // Starting at propertyOffset() leaves out inherited properties such as objectName.
    for (int index = meta->propertyOffset(); index < meta->propertyCount(); ++index) {
        const QMetaProperty property = meta->property(index);
        // Properties may share a notify signal; the unique connection then keeps refresh() from
        // running several times for one emission.
        if (property.hasNotifySignal())
            connect(state, property.notifySignal(), this, refresh, Qt::UniqueConnection);
    }
    connect(UnsavedDrafts::of(state), &UnsavedDrafts::changed, this, &VaultPresenter::refresh);
}

VaultPresenter::~VaultPresenter() = default;

void VaultPresenter::refresh()
{
    // The sign-in sheet closes when the expired sign-in clears, not on the first value.
    const bool expired = m_state && m_state->sessionExpiredEmail().has_value();
    // Set directly rather than through setPresentingSignIn(), so the single changed() below covers
    // both updates.
    if (m_sessionExpired && !expired)
        m_presentingSignIn = false;
    m_sessionExpired = expired;
    emit changed();
}

// True only with a state and a current session, which is why other methods may use both without a
// further test once this holds.
bool VaultPresenter::isWritable() const
{
    return m_state && m_state->phase() == AppState::Phase::vaultReady && m_state->currentSession().has_value()
        && !m_state->isLocalVaultUnlockRequired();
}

bool VaultPresenter::showsSessionExpiredNotice() const
{
    return m_state && m_state->sessionExpiredEmail().has_value();
}

QString VaultPresenter::sessionExpiredNotice() const
{
    return PlatformWording::vaultSessionExpired();
}

bool VaultPresenter::isOffline() const
{
    return m_state && m_state->isOffline();
}

QString VaultPresenter::undecryptableNotice() const
{
    const int count = m_state ? m_state->undecryptableEntryCount() : 0;
    return count >= 1 ? PlatformWording::undecryptableEntries(count) : QString();
}

QString VaultPresenter::errorNotice() const
{
    if (!m_state || !m_state->errorMessage())
        return {};
    const QString &message = *m_state->errorMessage();
    // A cancellation by the user is not shown as an error.
    return ErrorMessages::isUserCancellationMessage(message) ? QString() : message;
}

QString VaultPresenter::infoText() const
{
    return m_state ? m_state->infoMessage().value_or(QString()) : QString();
}

QString VaultPresenter::query() const
{
    return m_state ? m_state->searchText().trimmed() : QString();
}

QList<Provider> VaultPresenter::displayedProviders() const
{
    if (!m_state)
        return {};
    return m_state->filteredProviders(m_state->platform().visibleProviders(m_state->providers()));
}

int VaultPresenter::displayedCount() const
{
    return int(displayedProviders().size());
}

int VaultPresenter::hiddenCount() const
{
    return m_state ? int(m_state->hiddenProviders().size()) : 0;
}

// The order decides which reason wins. With nothing displayed, three hidden entries and a search
// for "bank", the answer is NoMatches; once the search is cleared it becomes AllHidden.
VaultPresenter::EmptyKind VaultPresenter::emptyKind() const
{
    if (displayedCount() > 0)
        return None;
    if (!query().isEmpty())
        return NoMatches;
    if (hiddenCount() > 0)
        return AllHidden;
    return EmptyVault;
}

QString VaultPresenter::noEntriesText() const
{
    switch (emptyKind()) {
    case NoMatches:
        return QStringLiteral("No matches for \u201C") + query() + QStringLiteral("\u201D");
    case AllHidden:
        return PlatformWording::allEntriesHidden();
    case None:
    case EmptyVault:
        break;
    }
    return {};
}

QString VaultPresenter::hiddenTitle() const
{
    return PlatformWording::hiddenHereTitle();
}

bool VaultPresenter::canImport() const
{
    // The state is not asked for anything until the scan has ended, so isBusy() alone would not
    // block a second import during the scan.
    return !m_importing && m_state && !m_state->isBusy() && isWritable();
}

bool VaultPresenter::canShowHere() const
{
    return m_state && !m_state->isBusy() && isWritable();
}

void VaultPresenter::setPresentingSignIn(bool presenting)
{
    if (m_presentingSignIn == presenting)
        return;
    m_presentingSignIn = presenting;
    emit changed();
}

bool VaultPresenter::hasUnsavedDraft() const
{
    // isWritable() has to come first: it guarantees the state and session that the rest of the
    // line dereferences.
    return isWritable() && UnsavedDrafts::of(m_state)->hasDraftFor(m_state->currentSession()->userID);
}

void VaultPresenter::setWindow(QWindow *window)
{
    if (m_window == window)
        return;
    m_window = window;
    // Shared, so an import already running keeps the capture window it started with when the
    // window changes.
    m_captureWindow = window ? std::make_shared<QtCaptureWindow>(window) : nullptr;
    emit windowChanged();
}

void VaultPresenter::appeared()
{
    if (m_state)
        m_state->clearCancellationMessage();
}

void VaultPresenter::signInAgain()
{
    if (m_state)
        m_state->setErrorMessage(std::nullopt);
    setPresentingSignIn(true);
}

std::optional<Provider> VaultPresenter::entry(const QString &id) const
{
    if (!m_state)
        return std::nullopt;
    for (const Provider &provider : m_state->providers()) {
        if (provider.id == id)
            return provider;
    }
    return std::nullopt;
}

QString VaultPresenter::deletePromptFor(const QString &entryId) const
{
    const auto pending = entry(entryId);
    // An id that is no longer in the vault gets the general question.
    return pending ? deletePrompt(*pending) : QString::fromLatin1(deletePromptWithoutEntry);
}

QString VaultPresenter::deleteMessage() const
{
    return deleteEntryMessage();
}

QString VaultPresenter::showHereAccessibleName(const QString &label) const
{
    return PlatformWording::showHereAccessibleName(label);
}

void VaultPresenter::prepareEditor(ProviderEditorModel *editor, const QString &entryId) const
{
    if (!editor)
        return;
    const auto editing = entryId.isEmpty() ? std::nullopt : entry(entryId);
    // Links are offered for new entries only, so the id decides this, not whether the entry was
    // found.
    editor->setAllowsURIEntry(entryId.isEmpty());
    editor->reset(editing ? ProviderDraft(*editing) : ProviderDraft());
}

// Takes the draft out of the set, so each one is given back once. The returned id is the entry a
// later save() must rewrite; it is empty both for a new entry and when nothing was waiting.
QString VaultPresenter::reopenUnsavedDraft(ProviderEditorModel *editor)
{
    if (!editor || !hasUnsavedDraft())
        return {};
    const auto kept = UnsavedDrafts::of(m_state)->takeNext(m_state->currentSession()->userID);
    if (!kept)
        return {};
    editor->setAllowsURIEntry(kept->entryId.isEmpty());
    editor->reset(kept->draft);
    // Comes after reset(), which would clear the note.
    editor->setSaveFailureNote(UnsavedDrafts::notice(kept->origin, kept->reason));
    return kept->entryId;
}

// True means that the draft was valid and its write was handed on, not that it was saved. A failed
// write shows up later as an unsaved draft.
bool VaultPresenter::save(ProviderEditorModel *editor, const QString &entryId)
{
    const auto draft = editor ? editor->validDraft() : std::nullopt;
    if (!draft || !m_state)
        return false;
    AsyncTask::spawn([state = m_state, draft = *draft, entryId]() -> QCoro::Task<void> {
        if (state)
            co_await saveOrKeep(state, draft, entryId);
    });
    return true;
}

void VaultPresenter::togglePinned(const QString &entryId)
{
    const auto provider = entry(entryId);
    if (!provider)
        return;
    // The action works on a copy of the entry, so the new pin value is the opposite of the one
    // seen at this call.
    spawnStateAction(m_state, [provider = *provider](AppState &state) {
        return state.setProviderPinned(provider, !provider.isPinned);
    });
}

void VaultPresenter::showHere(const QString &entryId)
{
    const auto provider = entry(entryId);
    if (!provider)
        return;
    spawnStateAction(
        m_state, [provider = *provider](AppState &state) { return state.showProviderOnMac(provider); });
}

void VaultPresenter::deleteEntry(const QString &entryId)
{
    if (!m_state || entryId.isEmpty())
        return;
    spawnStateAction(
        m_state, [ids = QStringList { entryId }](AppState &state) { return state.deleteProvider(ids); });
}

void VaultPresenter::setImporting(bool importing)
{
    if (m_importing == importing)
        return;
    m_importing = importing;
    emit changed();
}

void VaultPresenter::importFromScreen()
{
    if (m_importing)
        return;
    setImporting(true);
    // The coroutine can outlive this presenter, so it captures guarded pointers and shared copies
    // rather than this.
    QPointer<VaultPresenter> self(this);
    QPointer<AppState> state = m_state;
    auto service = m_importService;
    auto window = m_captureWindow;
    AsyncTask::spawn([self, state, service, window]() -> QCoro::Task<void> {
        // Whatever happens, the next import may start once this one has ended.
        struct ClearFlag
        {
            QPointer<VaultPresenter> presenter;
            // A destructor runs on each way out of the coroutine, including an exception from the
            // import, and the guarded pointer skips the reset if the presenter has gone.
            ~ClearFlag()
            {
                if (presenter)
                    presenter->setImporting(false);
            }
        } clearFlag { self };
        std::optional<QList<ProviderDraft>> drafts;
        std::optional<QString> failure;
        try {
            drafts = co_await service->scanFromScreen(window);
        } catch (...) {
            // Read inside the handler, while current_exception() still refers to the scan's
            // failure.
            failure = QRImportService::failureMessage(std::current_exception());
        }
        if (drafts && state) {
            // Made after the scan and right before the write, so that a message which appeared
            // during the scan is not taken for the import's own.
            const DraftKeeper keeper(*state);
            const QList<ProviderDraft> unsaved = co_await state->importProviders(*drafts);
            // Only the drafts the import hands back are kept, and an empty list keeps nothing. The
            // empty id marks them as new entries.
            if (state)
                keeper.keep(*state, unsaved, QString(), UnsavedDrafts::Origin::imported);
        } else if (failure && state)
            state->setErrorMessage(failure);
    });
}
