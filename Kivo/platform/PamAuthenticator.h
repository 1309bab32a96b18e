#pragma once

#include <QCoro/QCoroTask>

#include <QString>

#include <memory>
#include <vector>

class PasswordPrompt;
class QThreadPool;

// Confirms the device owner by checking the user's own password with PAM
// (authentication only: no account or session management). PAM runs on a
// worker thread; when it asks for the password, the question goes to the
// PasswordPrompt on the main thread and the worker waits for the answer.
//
// A wrong password is asked for again in the same window, up to three tries in
// all; the prompt hears when the check is over (PasswordPrompt::finish).
//
// Outcomes, as LocalAuthenticationError codes: PAM cannot start for the service
// → unavailable; the user dismissed the prompt, also while an answer was being
// checked → cancelled; a wrong password on the last try (PAM_AUTH_ERR) →
// failed; anything else, including no prompt to ask with → interrupted, with
// PAM's own text. A cancelled waiting task withdraws the open question and ends
// with CancellationError.
class PamAuthenticator
{
public:
    struct Configuration
    {
        // The PAM service; empty: defaultService(configurationDirectory).
        QString service;
        // Where the service files are read from; empty: the system's.
        QString configurationDirectory;
        // The account whose password is checked; empty: the user running Kivo.
        QString userName;
    };

    explicit PamAuthenticator(Configuration configuration = {});
    // Withdraws every open question and waits for the worker threads to end.
    ~PamAuthenticator();
    PamAuthenticator(const PamAuthenticator &) = delete;
    PamAuthenticator &operator=(const PamAuthenticator &) = delete;

    const Configuration &configuration() const { return m_configuration; }

    // The screens register their prompt once they exist. Clear it before the
    // prompt goes away; its open questions are withdrawn then.
    void setPrompt(PasswordPrompt *prompt);

    // Whether PAM starts for the service (its files and modules load).
    bool canStart() const;

    // Asks for the password (showing `reason`) and checks it. Returns when the
    // owner is confirmed; throws LocalAuthenticationError otherwise.
    QCoro::Task<void> authenticate(QString reason);

    // "kivo" when the configuration directory has a service of that name,
    // otherwise "login", which every Debian system has and whose checks are
    // those of logging in at the console.
    static QString defaultService(const QString &configurationDirectory = {});

    struct Shared;
    class Conversation;

private:
    Configuration m_configuration;
    std::shared_ptr<Shared> m_shared;
    std::vector<std::weak_ptr<Conversation>> m_conversations;
    std::unique_ptr<QThreadPool> m_pool;
};
