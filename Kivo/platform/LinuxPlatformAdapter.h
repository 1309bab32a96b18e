#pragma once

#include "Kivo/platform/AccountPasswordProbe.h"
#include "Kivo/platform/PamAuthenticator.h"
#include "Kivo/state/PlatformAdapter.h"

#include <functional>

// The platform services on a Linux desktop: the device owner is the user
// running Kivo, confirmed with their login password through PAM.
//
// The lock counts as impossible only when `passwd -S` clearly says the
// account has no password or a locked one, or PAM cannot start; every other
// failure is a passing one, so the lock never switches itself off by accident.
class LinuxPlatformAdapter : public PlatformAdapter
{
public:
    using PasswordStatusSource = std::function<AccountPasswordStatus()>;

    // The system's PAM service and the running user's `passwd -S` status by
    // default; tests give their own service files and status.
    explicit LinuxPlatformAdapter(
        PamAuthenticator::Configuration pam = {}, PasswordStatusSource passwordStatus = {});

    // The screens register the prompt that asks for the password.
    void setPasswordPrompt(PasswordPrompt *prompt) { m_authenticator.setPrompt(prompt); }

    bool canAuthenticate() override;
    bool isDevicePasscodeMissing() override;
    QCoro::Task<void> authenticate(QString reason) override;

private:
    PamAuthenticator m_authenticator;
    PasswordStatusSource m_passwordStatus;
};
