// The wrapper every user-started backend operation runs through: one at a
// time under isBusy, a clean error line per attempt, one failure policy.
#include "Kivo/state/AppState.h"
#include "Kivo/state/AppStateFailures.h"
#include "Kivo/state/PlatformWording.h"

#include "core/KivoConfiguration.h"

QCoro::Task<bool> AppState::runAction(std::function<QCoro::Task<void>()> operation)
{
    // No wait between the check and the flag: a second operation is refused, not queued.
    if (m_isBusy)
        co_return false;
    setIsBusy(true);
    setErrorMessage(std::nullopt);
    // The failure handlers act for the session the operation started with.
    const std::optional<AuthSession> captured = m_currentSession;

    QPointer<AppState> weak(this);
    std::exception_ptr failure;
    try {
        co_await operation();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!weak)
        co_return false;
    if (!failure) {
        setIsBusy(false);
        co_return true;
    }

    const auto code = AppStateFailures::appStateErrorCode(failure);
    if (isCancellation(failure)) {
        // Stopped on purpose; nothing to say.
    } else if (code == AppStateError::Code::sessionExpired) {
        if (captured)
            handleSessionEnded(*captured);
        if (m_sessionExpiredEmail)
            setErrorMessage(QStringLiteral("Your sign-in has expired. Sign in again, then try once more."));
    } else if (code == AppStateError::Code::accountGone) {
        if (captured)
            handleAccountRemoved(*captured);
        else
            signOut(PlatformWording::accountGone(KivoConfiguration::supportEmail()),
                SignOutReason::accountRemoved);
    } else {
        setErrorMessage(userMessage(failure));
    }
    setIsBusy(false);
    co_return false;
}
