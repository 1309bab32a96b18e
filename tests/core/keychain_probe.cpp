// Runs keychain operations against the Secret Service of whatever session bus
// DBUS_SESSION_BUS_ADDRESS names. Started as
//   keychain_probe <timeout-ms> <service>
// it reads one command per line from standard input and answers each with one
// line on standard output, so a test can change the service between commands
// of one long-lived process:
//   save <account> <text>   -> "ok"
//   read <account>          -> "ok <text>"
//   delete <account>        -> "ok"
//   read-together <account>...  -> one answer per account, joined by "; ":
//                              "ok <text>", "missing" or "error <status>"
// A KeychainError answers "error <code> <status> <description>".
#include "core/KeychainStore.h"
#include "core/SecretServiceBackend.h"
#include <QCoreApplication>
#include <QTextStream>

namespace {

QString readTogether(const KeychainStore &store, const KeychainBackend &backend, const QStringList &accounts)
{
    QList<KeychainItemQuery> items;
    for (const QString &name : accounts) {
        const auto account = KeychainStore::account(name);
        if (!account)
            return QStringLiteral("usage: unknown account");
        items.append(store.itemQuery(*account));
    }
    QStringList answers;
    for (const KeychainCopy &copy : backend.copyEach(items)) {
        if (copy.status.isSuccess())
            answers.append(QStringLiteral("ok ") + QString::fromUtf8(copy.bytes));
        else if (copy.status.kind == KeychainStatus::Kind::itemNotFound)
            answers.append(QStringLiteral("missing"));
        else
            answers.append(QStringLiteral("error %1").arg(copy.status.code));
    }
    return answers.join(QStringLiteral("; "));
}

QString run(const KeychainStore &store, const KeychainBackend &backend, const QStringList &words)
{
    if (!words.isEmpty() && words[0] == QLatin1String("read-together"))
        return readTogether(store, backend, words.mid(1));
    const auto account = words.size() >= 2 ? KeychainStore::account(words[1]) : std::nullopt;
    if (!account)
        return QStringLiteral("usage: unknown account");
    try {
        if (words[0] == QLatin1String("save") && words.size() == 3) {
            store.setString(words[2], *account);
            return QStringLiteral("ok");
        }
        if (words[0] == QLatin1String("read"))
            return QStringLiteral("ok ") + store.string(*account);
        if (words[0] == QLatin1String("delete")) {
            store.deleteItem(*account);
            return QStringLiteral("ok");
        }
        return QStringLiteral("usage: unknown command");
    } catch (const KeychainError &error) {
        return QStringLiteral("error %1 %2 %3")
            .arg(int(error.code()))
            .arg(error.status())
            .arg(error.errorDescription());
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 3) {
        QTextStream(stderr) << "usage: keychain_probe <timeout-ms> <service>\n";
        return 2;
    }
    const auto backend
        = std::make_shared<const SecretServiceBackend>(std::chrono::milliseconds(arguments[1].toInt()));
    const KeychainStore store(arguments[2], std::nullopt, true, { backend, backend });

    QTextStream in(stdin);
    QTextStream out(stdout);
    QString line;
    while (in.readLineInto(&line)) {
        out << run(store, *backend, line.split(QLatin1Char(' '), Qt::SkipEmptyParts)) << Qt::endl;
    }
    return 0;
}
