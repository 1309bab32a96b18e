#pragma once

// Helpers for checking the device owner through real PAM: service files of the
// test's own and a scripted person at the prompt.

#include "Kivo/async/AsyncTask.h"
#include "Kivo/platform/PamAuthenticator.h"
#include "Kivo/platform/PasswordPrompt.h"
#include "Kivo/state/LocalAuthenticationError.h"
#include "tests/Kivo/support/AwaitTask.h"
#include "tests/support/PamPasswordService.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <QCoro/QCoroTask>

#include <deque>

// A folder of PAM service files, read with pam_start_confdir().
class PamServiceDirectory
{
public:
    PamServiceDirectory() { QVERIFY(m_directory.isValid()); }

    QString path() const { return m_directory.path(); }

    void write(const QString &service, const QByteArray &lines)
    {
        QFile file(QDir(path()).filePath(service));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(lines);
    }

    // A service that asks for the password and accepts exactly `password`.
    void writePasswordCheck(const QString &service, const QByteArray &password)
    {
        QString error;
        QVERIFY2(PamPasswordService::write(path(), service, password, &error), qPrintable(error));
    }

    PamAuthenticator::Configuration configuration(const QString &service) const
    {
        return { service, path(), QStringLiteral("kivo-test-user") };
    }

private:
    QTemporaryDir m_directory;
};

// The person at the computer: answers each question as scripted, later, from
// the event loop. Without a script step the question stays open.
class ScriptedPasswordPrompt : public PasswordPrompt
{
public:
    struct Step
    {
        enum Kind
        {
            answer,
            cancel
        } kind;
        QString password;
    };
    static Step answering(const QString &password) { return { Step::answer, password }; }
    static Step cancelling() { return { Step::cancel, {} }; }

    std::deque<Step> script;
    QList<PasswordQuestionPtr> asked;
    QList<PasswordQuestionPtr> withdrawn;
    QList<std::pair<QString, MessageKind>> messages;
    bool everCalledOffMainThread = false;

    void ask(PasswordQuestionPtr question) override
    {
        noteThread();
        asked.append(question);
        if (script.empty())
            return;
        const Step step = script.front();
        script.pop_front();
        QTimer::singleShot(0, [question, step] {
            if (step.kind == Step::answer)
                question->answer(step.password);
            else
                question->cancel();
        });
    }

    void withdraw(const PasswordQuestionPtr &question) override
    {
        noteThread();
        withdrawn.append(question);
    }

    void showMessage(const QString &text, MessageKind kind) override
    {
        noteThread();
        messages.append({ text, kind });
    }

private:
    void noteThread()
    {
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            everCalledOffMainThread = true;
    }
};

// How one check ended, for tables of cases.
enum class CheckOutcome
{
    confirmed,
    unavailable,
    failed,
    interrupted,
    cancelled
};

inline CheckOutcome outcomeOf(LocalAuthenticationError::Code code)
{
    switch (code) {
    case LocalAuthenticationError::Code::unavailable:
        return CheckOutcome::unavailable;
    case LocalAuthenticationError::Code::failed:
        return CheckOutcome::failed;
    case LocalAuthenticationError::Code::interrupted:
        return CheckOutcome::interrupted;
    case LocalAuthenticationError::Code::cancelled:
        return CheckOutcome::cancelled;
    }
    return CheckOutcome::interrupted;
}

Q_DECLARE_METATYPE(CheckOutcome)

// Starts one "unlock your vault" check in the background; `outcome` is set
// when it ends. The task keeps its body, and so these references, alive.
inline std::shared_ptr<AsyncTask> startCheck(
    PamAuthenticator &authenticator, std::optional<CheckOutcome> &outcome)
{
    auto body = [&authenticator, &outcome]() -> QCoro::Task<void> {
        try {
            co_await authenticator.authenticate(QStringLiteral("unlock your vault"));
            outcome = CheckOutcome::confirmed;
        } catch (const LocalAuthenticationError &error) {
            outcome = outcomeOf(error.code());
        }
    };
    return AsyncTask::spawn(body);
}

// Runs one check to its end in a nested event loop.
inline CheckOutcome runCheck(QCoro::Task<void> check, std::optional<QString> *systemText = nullptr)
{
    try {
        awaitTask(std::move(check));
        return CheckOutcome::confirmed;
    } catch (const LocalAuthenticationError &error) {
        if (systemText)
            *systemText = error.systemText();
        return outcomeOf(error.code());
    }
}
