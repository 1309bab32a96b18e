/*
 * Answers whether the owner can be confirmed from two sources, the account's password status and
 * PAM. The status is asked for again at each call instead of being remembered, so a password set
 * or locked while the program runs counts at the next question.
 */
#include "Kivo/platform/LinuxPlatformAdapter.h"

#include "Kivo/state/LocalAuthenticationError.h"

namespace {

bool hasNoUsablePassword(AccountPasswordStatus status)
{
    return status == AccountPasswordStatus::none || status == AccountPasswordStatus::locked;
}

QString statusText(AccountPasswordStatus status)
{
    return status == AccountPasswordStatus::none ? QStringLiteral("The account has no password.")
                                                 : QStringLiteral("The account's password is locked.");
}

} // namespace

LinuxPlatformAdapter::LinuxPlatformAdapter(
    PamAuthenticator::Configuration pam, PasswordStatusSource passwordStatus)
    : m_authenticator(std::move(pam))
    , m_passwordStatus(std::move(passwordStatus))
{
    if (!m_passwordStatus) {
        // The user name comes from the authenticator because `pam` has already been moved into it.
        // The lambda keeps its own copy of the probe, which outlives this block.
        AccountPasswordProbe probe(m_authenticator.configuration().userName);
        m_passwordStatus = [probe] { return probe.status(); };
    }
}

bool LinuxPlatformAdapter::canAuthenticate()
{
    return !hasNoUsablePassword(m_passwordStatus()) && m_authenticator.canStart();
}

bool LinuxPlatformAdapter::isDevicePasscodeMissing()
{
    return hasNoUsablePassword(m_passwordStatus());
}

QCoro::Task<void> LinuxPlatformAdapter::authenticate(QString reason)
{
    const AccountPasswordStatus status = m_passwordStatus();
    // Thrown before PAM is involved, so no password is asked for when none could be accepted.
    if (hasNoUsablePassword(status))
        throw LocalAuthenticationError(LocalAuthenticationError::Code::unavailable, statusText(status));
    co_await m_authenticator.authenticate(std::move(reason));
}
