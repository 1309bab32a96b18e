#pragma once

#include <QByteArray>
#include <QString>

// Whether an account has a password it can be confirmed with, as the system's
// `passwd -S` reports it. Only a clear "none" or "locked" says the owner cannot
// be confirmed; anything the probe cannot read is `unknown`.
enum class AccountPasswordStatus
{
    usable,
    none,
    locked,
    unknown
};

class AccountPasswordProbe
{
public:
    // Checks `userName` (the user running Kivo when empty) with `program -S user`.
    explicit AccountPasswordProbe(QString userName = {}, QString program = QStringLiteral("/usr/bin/passwd"));

    const QString &userName() const { return m_userName; }

    // Runs the program and reads its answer; waits at most a few seconds.
    AccountPasswordStatus status() const;

    // Reads one status line: "<user> <P|NP|L> <date> …".
    static AccountPasswordStatus parse(const QByteArray &output, const QString &userName);

    // The login name of the user running this process (from the account
    // database, not from the environment).
    static QString currentUserName();

private:
    QString m_userName;
    QString m_program;
};
