/*
 * Turns the application state into what the tray panel shows and carries out its actions. Provider
 * and search changes rebuild the row model; the other state signals are passed on as one, and the
 * getters read the state afresh. The decisions are static functions of plain values, which the
 * member functions of the same name feed from the state. Copying acts through the copier and a
 * timed mark, while pinning, unlocking and refreshing are started as actions on the state.
 */
#include "Kivo/qml/windows/MenuBarPresenter.h"

#include "Kivo/platform/ConcealedClipboard.h"
#include "Kivo/qml/AppStateForeign.h"
#include "Kivo/qml/DesktopServices.h"
#include "Kivo/qml/KivoClipboard.h"
#include "Kivo/qml/StateAction.h"
#include "Kivo/state/PlatformWording.h"

#include "core/KivoClock.h"

#include <algorithm>

// Without running desktop services the ticker, copier and sleeper are null, and copy() checks for
// the last two.
MenuBarPresenter::MenuBarPresenter(QObject *parent)
    : MenuBarPresenter(AppStateForeign::instance(),
        DesktopServices::current() ? DesktopServices::current()->ticker() : nullptr,
        DesktopServices::current() ? DesktopServices::current()->copier() : nullptr,
        DesktopServices::current() ? DesktopServices::current()->sleeper() : nullptr, parent)
{ }

MenuBarPresenter::MenuBarPresenter(AppState *state, CodeTicker *ticker, ConcealedCopier *copier,
    std::shared_ptr<Sleeper> sleeper, QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_copier(copier)
    , m_sleeper(std::move(sleeper))
    , m_entries(new MenuBarEntryModel(ticker, this))
{
    if (state) {
        connect(state, &AppState::providersChanged, this, &MenuBarPresenter::rebuild);
        connect(state, &AppState::searchTextChanged, this, &MenuBarPresenter::rebuild);
        // These signals share one signature, so a single loop can connect them. They change what
        // the panel may show, not its rows.
        for (auto signal : { &AppState::phaseChanged, &AppState::isLocalVaultUnlockRequiredChanged,
                 &AppState::isOfflineChanged, &AppState::startupErrorMessageChanged,
                 &AppState::accountChanged, &AppState::sessionExpiredEmailChanged })
            connect(state, signal, this, &MenuBarPresenter::stateChanged);
    }
    // The signals report later changes only; this fills the rows from what the state already
    // holds.
    rebuild();
}

MenuBarPresenter::~MenuBarPresenter()
{
    if (m_resetTask)
        m_resetTask->cancel();
}

// ---- Decisions -----------------------------------------------------------------------

QList<Provider> MenuBarPresenter::menuProviders(const QList<Provider> &shown, const QString &searchText)
{
    if (searchText.isEmpty())
        return shown;
    // Lower-cased, not trimmed: a query of spaces looks for spaces.
    const QString query = searchText.toLower();
    QList<Provider> matches;
    for (const Provider &provider : shown) {
        if (provider.name.toLower().contains(query) || provider.issuer.toLower().contains(query))
            matches.append(provider);
    }
    return matches;
}

QString MenuBarPresenter::emptyStateText(
    const QString &searchText, const QList<Provider> &shown, const QList<Provider> &allProviders)
{
    const QString query = searchText.trimmed();
    // The search is named as the cause only if there were entries to search. With three shown and
    // the query "abc" the text names "abc"; with none shown, the reason is an empty vault or
    // hidden entries.
    if (!query.isEmpty() && !shown.isEmpty())
        return QStringLiteral("No matches for \u201C") + query + QStringLiteral("\u201D");
    if (allProviders.isEmpty())
        return QStringLiteral("No providers yet. Add one in the Kivo window.");
    return PlatformWording::panelAllEntriesHidden();
}

QString MenuBarPresenter::statusText(AppState::Phase phase, const std::optional<QString> &startupErrorMessage)
{
    // No default case, so a compiler can warn when a phase is added. A ready vault needs no status
    // and gives an empty text.
    switch (phase) {
    case AppState::Phase::signedOut:
        return QStringLiteral("Sign in to Kivo to see your codes here.");
    case AppState::Phase::checkingAccount:
        // A startup error takes the place of the progress text while the phase stays the same.
        return startupErrorMessage.value_or(QStringLiteral("Checking your account\u2026"));
    case AppState::Phase::recoverySetup:
    case AppState::Phase::recoveryUnlock:
        return QStringLiteral("Unlock your vault in the Kivo window to see your codes here.");
    case AppState::Phase::vaultReady:
        break;
    }
    return {};
}

double MenuBarPresenter::clampedListHeight(double measured)
{
    return std::clamp(measured, minimumListHeight, maximumListHeight);
}

bool MenuBarPresenter::showsVault(AppState::Phase phase, bool unlockRequired)
{
    return phase == AppState::Phase::vaultReady && !unlockRequired;
}

bool MenuBarPresenter::canPin(AppState::Phase phase, bool hasSession, bool unlockRequired)
{
    return phase == AppState::Phase::vaultReady && hasSession && !unlockRequired;
}

QString MenuBarPresenter::rowTitle(const Provider &provider)
{
    return provider.issuer.isEmpty() ? provider.name : provider.issuer;
}

// The name is given only when the title does not show it already. Issuer "Bank" and name "alice"
// give the title "Bank" and a help text starting with "alice"; without an issuer the title is
// "alice" itself.
QString MenuBarPresenter::helpText(const Provider &provider)
{
    if (provider.issuer.isEmpty())
        return QStringLiteral("Click to copy the code");
    return provider.name + QStringLiteral(" \u00B7 click to copy the code");
}

QString MenuBarPresenter::accessibleName(const Provider &provider)
{
    return rowTitle(provider) + QStringLiteral(", click to copy the code");
}

QString MenuBarPresenter::offlineText()
{
    return PlatformWording::panelOffline();
}

QString MenuBarPresenter::unlockButtonTitle()
{
    return PlatformWording::panelUnlockButton();
}

// ---- Published values ----------------------------------------------------------------

QList<Provider> MenuBarPresenter::shownProviders() const
{
    if (!m_state)
        return {};
    // Two filters run here, first the platform's visibility and then the state's own. The panel's
    // search text comes after both, in menuProviders(), so emptyStateText() can tell an unmatched
    // search from an empty list.
    return m_state->filteredProviders(m_state->platform().visibleProviders(m_state->providers()));
}

void MenuBarPresenter::rebuild()
{
    m_entries->setEntries(menuProviders(shownProviders(), m_searchText));
    emit listChanged();
}

void MenuBarPresenter::setSearchText(const QString &text)
{
    if (m_searchText == text)
        return;
    // The text is stored before the rebuild, which filters by it.
    m_searchText = text;
    emit searchTextChanged();
    rebuild();
}

bool MenuBarPresenter::showsVault() const
{
    return m_state && showsVault(m_state->phase(), m_state->isLocalVaultUnlockRequired());
}

bool MenuBarPresenter::isLocked() const
{
    // In the ready phase exactly one of isLocked() and showsVault() is true; in the other phases
    // both are false and statusText() speaks instead.
    return m_state && m_state->phase() == AppState::Phase::vaultReady
        && m_state->isLocalVaultUnlockRequired();
}

bool MenuBarPresenter::isOffline() const
{
    return m_state && m_state->isOffline();
}

bool MenuBarPresenter::canPin() const
{
    // The same rule as every other write: a session that can still write.
    return m_state
        && canPin(m_state->phase(), m_state->currentSession().has_value() && !m_state->writeAccessIssue(),
            m_state->isLocalVaultUnlockRequired());
}

QString MenuBarPresenter::statusText() const
{
    return m_state ? statusText(m_state->phase(), m_state->startupErrorMessage()) : QString();
}

QString MenuBarPresenter::emptyStateText() const
{
    if (!m_state)
        return {};
    return emptyStateText(m_searchText, shownProviders(), m_state->providers());
}

void MenuBarPresenter::setListHeight(double height)
{
    // qFuzzyCompare compares relative to the size of its values, so next to 0 even a tiny
    // difference counts. Adding 1 to both sides makes heights near 0 compare as equal.
    if (qFuzzyCompare(m_listHeight + 1, height + 1))
        return;
    m_listHeight = height;
    emit listHeightChanged();
}

void MenuBarPresenter::setCopiedProviderId(const std::optional<QString> &id)
{
    // Copying the marked entry again signals nothing, though copy() still restarts its time.
    if (m_copiedProviderId == id)
        return;
    m_copiedProviderId = id;
    emit copiedProviderIdChanged();
}

// ---- Actions ---------------------------------------------------------------------------

void MenuBarPresenter::copy(const QString &entryId)
{
    const Provider *provider = m_entries->entry(entryId);
    if (!provider)
        return;
    // The code is worked out for the moment of the click, not taken from what the row last
    // displayed.
    if (m_copier)
        m_copier->copy(provider->code(KivoClock::now()), KivoClipboard::codeSeconds);
    setCopiedProviderId(entryId);

    // One pending reset at most: a later copy takes over the mark.
    if (m_resetTask)
        m_resetTask->cancel();
    if (!m_sleeper)
        return;
    // The task holds its own share of the sleeper and only a guarded pointer to the presenter,
    // which may be destroyed during the sleep.
    auto body = [self = QPointer(this), sleeper = m_sleeper, entryId]() -> QCoro::Task<void> {
        try {
            co_await sleeper->sleep(copiedMarkSeconds);
        } catch (const CancellationError &) { }
        // A cancelled sleep also arrives here, since the exception is swallowed. The id alone
        // would not do: after two copies of the same entry, the first task would clear the mark
        // early. The cancellation check stops that.
        if (self && !TaskContext::isCancelled() && self->m_copiedProviderId == entryId)
            self->setCopiedProviderId(std::nullopt);
    };
    m_resetTask = AsyncTask::spawn(std::move(body));
}

void MenuBarPresenter::setPinned(const QString &entryId, bool isPinned)
{
    const Provider *provider = m_entries->entry(entryId);
    if (!provider || !m_state || !canPin())
        return;
    // The action gets its own copy of the entry, because the row behind the pointer can be
    // replaced by a rebuild while the action is under way.
    spawnStateAction(m_state,
        [entry = *provider, isPinned](AppState &state) { return state.setProviderPinned(entry, isPinned); });
}

void MenuBarPresenter::unlock()
{
    spawnStateAction(m_state, [](AppState &state) { return state.unlockLocalVault(); });
}

void MenuBarPresenter::reportVisible(bool visible)
{
    // The panel reports under a fixed key of its own, so the state can tell it from other
    // surfaces.
    if (m_state)
        m_state->setSurface(QStringLiteral("menuBar"), visible);
}

void MenuBarPresenter::becameKey()
{
    // Whether a refresh is due is left to the state, so this can be called each time the panel
    // gains focus.
    spawnStateAction(m_state, [](AppState &state) { return state.refreshIfStale(); });
}
