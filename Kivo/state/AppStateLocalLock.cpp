// The local lock: asking the device owner through the platform adapter, the
// on/off setting, locking on request and unlocking.
#include "Kivo/state/AppState.h"
#include "Kivo/state/LocalAuthenticationError.h"
#include "Kivo/state/PlatformWording.h"

// Guards a vault that is already open with a platform prompt, using two flags: whether protection
// is on, and whether an unlock is required now. Locking raises the second flag, and a confirmed
// prompt or a device without a passcode lowers it. The coroutines hold a QPointer across each
// prompt, because this object may be destroyed while the prompt is open.
QCoro::Task<bool> AppState::authenticateLocally(QString reason, bool unlocksVault)
{
    if (!m_platform->canAuthenticate()) {
        setErrorMessage(PlatformWording::localAuthenticationUnavailable());
        co_return false;
    }
    QPointer<AppState> weak(this);
    std::exception_ptr failure;
    try {
        co_await m_platform->authenticate(reason);
    } catch (...) {
        failure = std::current_exception();
    }
    // The pointer is tested first, since everything below uses members. A cancelled task leaves
    // the current message alone, unlike a dismissed prompt, which clears it further down.
    if (!weak || isCancellation(failure))
        co_return false;
    if (!failure) {
        setErrorMessage(std::nullopt);
        if (unlocksVault)
            setIsLocalVaultUnlockRequired(false);
        co_return true;
    }
    // Rethrown only to read the code. Another exception type leaves it empty, so both comparisons
    // fail and userMessage words the failure.
    std::optional<LocalAuthenticationError::Code> code;
    try {
        std::rethrow_exception(failure);
    } catch (const LocalAuthenticationError &error) {
        code = error.code();
    } catch (...) { }
    if (code == LocalAuthenticationError::Code::cancelled) {
        setErrorMessage(std::nullopt);
        co_return false;
    }
    if (code == LocalAuthenticationError::Code::unavailable) {
        // Reached when canAuthenticate agreed above but the prompt itself reported that it was
        // unavailable.
        if (unlocksVault) {
            // The owner lost their password: the lock turns itself off and the
            // pending unlock succeeds without a prompt.
            refreshLocalVaultProtectionAvailability();
            // The refresh returns nothing, so the lowered flag is the sign that it switched the
            // lock off.
            if (!m_isLocalVaultUnlockRequired)
                co_return true;
        }
        setErrorMessage(PlatformWording::localAuthenticationUnavailable());
        co_return false;
    }
    setErrorMessage(userMessage(failure));
    co_return false;
}

QCoro::Task<void> AppState::setLocalVaultProtectionEnabled(bool enabled)
{
    // Turning the lock on needs a confirmed prompt, and a refusal returns before anything is
    // stored, so the setting stays as it was.
    if (enabled) {
        if (!m_platform->canAuthenticate()) {
            setErrorMessage(PlatformWording::localAuthenticationUnavailable());
            co_return;
        }
        QPointer<AppState> weak(this);
        const bool confirmed = co_await authenticateLocally(QStringLiteral("turn on the lock for Kivo"));
        if (!confirmed || !weak)
            co_return;
    }
    m_localVaultProtectionStore.setEnabled(enabled);
    m_localVaultProtectionStore.recordUserChoice();
    setIsLocalVaultProtectionEnabled(enabled);
    setPendingLocalVaultProtectionPrompt(std::nullopt);
    if (enabled) {
        // Not locked now: the next launch, sleep or screen lock does that.
        setInfoMessage(PlatformWording::localLockTurnedOn());
    } else {
        setIsLocalVaultUnlockRequired(false);
        setInfoMessage(PlatformWording::localLockTurnedOff());
    }
}

void AppState::lockVaultIfProtected()
{
    // Outside vaultReady a lock request leaves no flag behind.
    if (m_isLocalVaultProtectionEnabled && m_phase == Phase::vaultReady)
        setIsLocalVaultUnlockRequired(true);
}

QCoro::Task<bool> AppState::unlockLocalVault()
{
    if (!m_isLocalVaultUnlockRequired)
        co_return true;
    // Runs before the prompt, because authenticateLocally may stop at canAuthenticate and never
    // reach its own fallback for a missing passcode.
    refreshLocalVaultProtectionAvailability();
    if (!m_isLocalVaultUnlockRequired)
        co_return true;
    QPointer<AppState> weak(this);
    const bool unlocked = co_await authenticateLocally(QStringLiteral("unlock your vault"), true);
    if (unlocked && weak) {
        // Catch up on what changed while the vault was locked, without waiting.
        spawnDetached([weak]() -> QCoro::Task<void> {
            if (weak)
                co_await weak->refreshIfStale();
        });
    }
    co_return unlocked;
}

void AppState::refreshLocalVaultProtectionAvailability()
{
    if (!m_isLocalVaultProtectionEnabled || !m_platform->isDevicePasscodeMissing())
        return;
    m_localVaultProtectionStore.setEnabled(false);
    setIsLocalVaultProtectionEnabled(false);
    setIsLocalVaultUnlockRequired(false);
    setInfoMessage(PlatformWording::localLockSwitchedOffWithoutPassword());
}

void AppState::spawnDetached(AsyncTask::Body body)
{
    // The list holds weak pointers and so keeps no task alive. Dropping the expired ones before
    // each push stops it from growing with finished tasks.
    std::erase_if(m_detachedTasks, [](const std::weak_ptr<AsyncTask> &task) { return task.expired(); });
    m_detachedTasks.push_back(AsyncTask::spawn(std::move(body)));
}
