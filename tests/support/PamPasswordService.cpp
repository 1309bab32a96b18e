/*
 * Sets up a PAM service out of two files: the exact password bytes, and a one-line rule that has
 * the module compare what is typed with them. The password file is written and closed before the
 * rule that names it.
 */
#include "tests/support/PamPasswordService.h"

#include <QDir>
#include <QFile>

namespace PamPasswordService {

QString modulePath()
{
    return QStringLiteral(KIVO_PAM_TEST_MODULE);
}

bool write(const QString &directory, const QString &service, const QByteArray &password, QString *error)
{
    const auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    // A service file splits its fields at white space; only an argument may hold
    // it, in brackets.
    const QByteArray module = QFile::encodeName(modulePath());
    if (module.contains(' ') || module.contains('\t'))
        return fail(
            QStringLiteral("a PAM service cannot name a module in a folder with spaces: ") + modulePath());

    const QDir folder(directory);
    QFile expected(folder.filePath(service + QStringLiteral(".password")));
    if (!expected.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || expected.write(password) != password.size())
        return fail(QStringLiteral("cannot write ") + expected.fileName());
    // Closing flushes the buffered bytes, since the module opens the file by name on its own.
    expected.close();

    QByteArray argument = "password_file=" + QFile::encodeName(expected.fileName());
    // A bare "]" would end the bracketed argument early, so a path such as /tmp/a]b is written as
    // /tmp/a\]b.
    argument.replace(']', "\\]");
    QFile rules(folder.filePath(service));
    const QByteArray text = "auth required " + module + " [" + argument + "]\n";
    if (!rules.open(QIODevice::WriteOnly | QIODevice::Truncate) || rules.write(text) != text.size())
        return fail(QStringLiteral("cannot write ") + rules.fileName());
    return true;
}

} // namespace PamPasswordService
