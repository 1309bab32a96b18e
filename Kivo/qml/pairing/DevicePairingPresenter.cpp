/*
 * Turns the state's pairing session into the sheet's texts and flags, and runs a start task and a
 * poll task for it. The static functions decide from their arguments alone; the member versions
 * feed them the current mode and state. open() starts the pairing, and once the state publishes a
 * session, followSession() gives it a poll task. Phase and lock changes can close the sheet, which
 * ends in dismantle() as the destructor does. After that the presenter is spent: open() and
 * generateNewCode() return at once.
 */
#include "Kivo/qml/pairing/DevicePairingPresenter.h"

#include "Kivo/platform/ComputerName.h"
#include "Kivo/qml/AppStateForeign.h"
#include "Kivo/qml/StateAction.h"
#include "Kivo/state/PlatformWording.h"

namespace {

const QString iPhoneOrIPad = QStringLiteral("iPhone or iPad");

// A name of blanks counts as none, so the texts fall back to general wording. Trimming serves the
// test only: " Tablet " is returned with its spaces.
std::optional<QString> deviceName(const DevicePairingSession &session)
{
    if (!session.mobileDeviceName || session.mobileDeviceName->trimmed().isEmpty())
        return std::nullopt;
    return session.mobileDeviceName;
}

} // namespace

DevicePairingPresenter::DevicePairingPresenter(QObject *parent)
    : DevicePairingPresenter(
        AppStateForeign::instance(), [] { return ComputerName::lookUp(); }, parent)
{ }

DevicePairingPresenter::DevicePairingPresenter(AppState *state, NameLookup nameLookup, QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_nameLookup(std::move(nameLookup))
{
    if (!state)
        return;
    connect(state, &AppState::activeDesktopPairingSessionChanged, this, [this] {
        emit changed();
        followSession();
    });
    connect(state, &AppState::activeDesktopPairingQRPayloadChanged, this, &DevicePairingPresenter::changed);
    connect(state, &AppState::errorMessageChanged, this, &DevicePairingPresenter::changed);
    connect(state, &AppState::isBusyChanged, this, &DevicePairingPresenter::changed);
    connect(state, &AppState::phaseChanged, this, [this] {
        emit changed();
        reactToPhase();
    });
    connect(state, &AppState::isLocalVaultUnlockRequiredChanged, this, &DevicePairingPresenter::reactToLock);
}

DevicePairingPresenter::~DevicePairingPresenter()
{
    dismantle();
}

// ---- Decisions -----------------------------------------------------------------------

DevicePairingMode DevicePairingPresenter::pairingMode(Mode mode)
{
    return mode == Giving ? DevicePairingMode::desktopSourceMobileTarget
                          : DevicePairingMode::desktopTargetMobileSource;
}

QString DevicePairingPresenter::title(DevicePairingMode mode)
{
    return mode == DevicePairingMode::desktopSourceMobileTarget
        ? QStringLiteral("Add iPhone or iPad")
        : QStringLiteral("Set Up From iPhone or iPad");
}

QString DevicePairingPresenter::explanation(DevicePairingMode mode)
{
    // "Use Trusted Mac Instead" names the phone app's own button.
    if (mode == DevicePairingMode::desktopSourceMobileTarget)
        return QStringLiteral(
            "Open Kivo on your new iPhone or iPad, choose Use Trusted Mac Instead, and scan this QR code.");
    return QStringLiteral("Scan this QR code with Kivo on your trusted iPhone or iPad. Your vault will be "
                          "transferred securely without using the recovery phrase.");
}

// Receiving goes by the device's name alone, whatever the status; giving goes by the status and
// uses the name only to fill in the text.
QString DevicePairingPresenter::statusText(
    DevicePairingMode mode, const std::optional<DevicePairingSession> &session)
{
    if (!session)
        return QStringLiteral("Preparing secure setup QR code...");
    const std::optional<QString> name = deviceName(*session);
    if (mode == DevicePairingMode::desktopTargetMobileSource) {
        if (name)
            return QStringLiteral("Waiting for ") + *name + QStringLiteral(" to finish secure transfer...");
        return PlatformWording::pairingKeepOpen();
    }
    switch (session->status) {
    case DevicePairingStatus::pending:
    case DevicePairingStatus::waitingForRecipientKey:
        return QStringLiteral("Waiting for your new iPhone or iPad to scan this QR code.");
    case DevicePairingStatus::waitingForApproval:
        return name ? PlatformWording::pairingReadyToApprove(*name)
                    : PlatformWording::pairingUnnamedReadyToApprove();
    case DevicePairingStatus::approved:
        return QStringLiteral("Transfer sent. Finish setup on your ") + name.value_or(iPhoneOrIPad)
            + QStringLiteral(".");
    case DevicePairingStatus::consumed:
        return QStringLiteral("Your ") + name.value_or(iPhoneOrIPad)
            + QStringLiteral(" finished secure setup.");
    case DevicePairingStatus::expired:
    case DevicePairingStatus::cancelled:
        break;
    }
    return QStringLiteral("This QR code is no longer valid. Generate a new one.");
}

// Each direction polls in one phase only: receiving in recoveryUnlock, whatever the session's
// status, and giving in vaultReady, until the session is consumed, expired or cancelled.
bool DevicePairingPresenter::shouldPoll(
    DevicePairingMode mode, const std::optional<DevicePairingSession> &session, AppState::Phase phase)
{
    if (!session)
        return false;
    if (mode == DevicePairingMode::desktopTargetMobileSource)
        return phase == AppState::Phase::recoveryUnlock;
    switch (session->status) {
    case DevicePairingStatus::consumed:
    case DevicePairingStatus::expired:
    case DevicePairingStatus::cancelled:
        return false;
    // Approved still polls: the other device has yet to finish, and only a later status can tell
    // that it did.
    default:
        return phase == AppState::Phase::vaultReady;
    }
}

bool DevicePairingPresenter::showsApproveButton(
    DevicePairingMode mode, const std::optional<DevicePairingSession> &session)
{
    // The status alone is not enough: without the device's public key there is no button, and
    // approve() does nothing.
    return mode == DevicePairingMode::desktopSourceMobileTarget && session
        && session->status == DevicePairingStatus::waitingForApproval && session->mobilePublicKey;
}

QString DevicePairingPresenter::approveButtonTitle(const DevicePairingSession &session)
{
    return QStringLiteral("Approve ") + deviceName(session).value_or(QStringLiteral("Device"));
}

// ---- Published values ----------------------------------------------------------------

void DevicePairingPresenter::setMode(Mode mode)
{
    if (m_mode == mode)
        return;
    // The status text, polling and approval button depend on the mode but notify through changed,
    // hence both signals. A pairing already started keeps the mode it began with, so the mode has
    // to be set before open().
    m_mode = mode;
    emit modeChanged();
    emit changed();
}

bool DevicePairingPresenter::hasSession() const
{
    return m_state && m_state->activeDesktopPairingSession();
}

QString DevicePairingPresenter::qrPayload() const
{
    return m_state ? m_state->activeDesktopPairingQRPayload().value_or(QString()) : QString();
}

QString DevicePairingPresenter::verificationCode() const
{
    return hasSession() ? m_state->activeDesktopPairingSession()->verificationCode : QString();
}

QString DevicePairingPresenter::statusText() const
{
    return statusText(pairingMode(m_mode), m_state ? m_state->activeDesktopPairingSession() : std::nullopt);
}

QString DevicePairingPresenter::errorMessage() const
{
    return m_state ? m_state->errorMessage().value_or(QString()) : QString();
}

bool DevicePairingPresenter::showsApproveButton() const
{
    return m_state && showsApproveButton(pairingMode(m_mode), m_state->activeDesktopPairingSession());
}

QString DevicePairingPresenter::approveButtonTitle() const
{
    return hasSession() ? approveButtonTitle(*m_state->activeDesktopPairingSession()) : QString();
}

bool DevicePairingPresenter::isBusy() const
{
    return m_state && m_state->isBusy();
}

bool DevicePairingPresenter::shouldPoll() const
{
    return m_state
        && shouldPoll(pairingMode(m_mode), m_state->activeDesktopPairingSession(), m_state->phase());
}

// ---- Actions ---------------------------------------------------------------------------

void DevicePairingPresenter::open()
{
    if (m_dismantled || !m_state)
        return;
    // Set before followSession(), which does nothing for a sheet that is not open. A second open()
    // skips the start and only checks the poll.
    m_isOpen = true;
    if (!m_didStart) {
        m_didStart = true;
        startPairing();
    }
    followSession();
}

void DevicePairingPresenter::generateNewCode()
{
    if (m_dismantled || !m_state)
        return;
    // The old session goes first, so its code is not left up while the new start looks up the
    // computer's name.
    m_state->clearDesktopPairing();
    startPairing();
}

void DevicePairingPresenter::approve()
{
    // Tested again here because the session can change between drawing the button and pressing it,
    // and a busy state takes no second approval. The task gets its own copy of the session, so it
    // approves the one current at the press even if another is published before it runs.
    if (!m_state || !showsApproveButton() || isBusy())
        return;
    // Not the sheet's: an approval under way finishes even if the sheet closes.
    spawnStateAction(m_state, [session = *m_state->activeDesktopPairingSession()](AppState &state) {
        return state.approvePairing(session);
    });
}

void DevicePairingPresenter::close()
{
    // Teardown comes before the signal, so a dismantle() called in answer to it finds the work
    // done and returns.
    dismantle();
    emit dismissRequested();
}

void DevicePairingPresenter::dismantle()
{
    if (m_dismantled)
        return;
    // Both flags are set before the state is touched: if clearing the pairing signals back into
    // followSession(), that must find the sheet closed and start no new poll.
    m_dismantled = true;
    m_isOpen = false;
    if (m_startTask)
        m_startTask->cancel();
    if (m_pollTask)
        m_pollTask->cancel();
    if (m_state)
        m_state->clearDesktopPairing();
}

// ---- Tasks -------------------------------------------------------------------------------

void DevicePairingPresenter::startPairing()
{
    // A new start replaces one still under way: only the latest may publish.
    if (m_startTask)
        m_startTask->cancel();
    // The mode is fixed here, and the task never touches the presenter. runStart() takes its
    // arguments by value, so they live in the coroutine's own frame and do not depend on this
    // lambda's captures. It tests the state again after the name lookup, since the state can be
    // gone by then.
    auto body = [state = m_state, lookup = m_nameLookup, mode = pairingMode(m_mode)]() {
        return runStart(state, lookup, mode);
    };
    m_startTask = AsyncTask::spawn(std::move(body));
}

QCoro::Task<void> DevicePairingPresenter::runStart(
    QPointer<AppState> state, NameLookup nameLookup, DevicePairingMode mode)
{
    const QString name = co_await nameLookup();
    if (!state)
        co_return;
    if (mode == DevicePairingMode::desktopTargetMobileSource)
        co_await state->startDesktopTargetPairing(name);
    else
        co_await state->startDesktopSourcePairing(name);
}

void DevicePairingPresenter::followSession()
{
    if (!m_isOpen || !m_state)
        return;
    const auto &session = m_state->activeDesktopPairingSession();
    const std::optional<QString> sessionId = session ? std::optional(session->sessionId) : std::nullopt;
    // Same id, same task: a status going from pending to waitingForApproval leaves the running
    // wait alone. With A polled and B published, A's task is cancelled and B gets a new one; with
    // no session published, the poll just ends.
    if (m_pollTask && sessionId == m_polledSessionId)
        return;
    m_polledSessionId = sessionId;
    if (m_pollTask)
        m_pollTask->cancel();
    // Dropped before the return for no session, so a session that comes later finds no old task
    // here and gets its own, even under an id seen before.
    m_pollTask = nullptr;
    if (!sessionId)
        return;
    auto body = [self = QPointer(this), state = m_state]() { return runPoll(self, state); };
    m_pollTask = AsyncTask::spawn(std::move(body));
}

// Static, with guarded pointers, because the presenter and the state can each go away while the
// coroutine is suspended. Both are tested again after every wait.
QCoro::Task<void> DevicePairingPresenter::runPoll(
    QPointer<DevicePairingPresenter> self, QPointer<AppState> state)
{
    // The condition is checked before each wait, so the first poll comes one
    // interval after the session appeared.
    while (self && state && !TaskContext::isCancelled() && self->shouldPoll()) {
        try {
            co_await state->sleep(pollInterval);
        } catch (const CancellationError &) {
            // A closed sheet or a new session: the one more poll after the wait
            // would run cancelled and end at once, so there is none.
            co_return;
        }
        // Looked at again after the wait: a phase or status that changed
        // meanwhile ends the loop without one more request.
        if (!self || !state || !self->shouldPoll())
            co_return;
        // The next interval starts only when this returns, so one loop's requests never overlap: a
        // poll sent at 2 s that takes 0.5 s is followed by the next at 4.5 s.
        co_await state->pollDesktopPairing();
    }
}

// ---- Reactions ---------------------------------------------------------------------------

void DevicePairingPresenter::reactToPhase()
{
    // The key arrived: the receiving sheet has done its work.
    if (m_mode == Receiving && m_state && m_state->phase() == AppState::Phase::vaultReady && !m_dismantled)
        close();
}

// Runs on locking and unlocking alike, but only the locked state closes the sheet. A receiving
// sheet stays open.
void DevicePairingPresenter::reactToLock()
{
    // Approving is refused while the vault is locked, and the code with the
    // pairing secret should not stay on a locked screen.
    if (m_mode == Giving && m_state && m_state->isLocalVaultUnlockRequired() && !m_dismantled)
        close();
}
