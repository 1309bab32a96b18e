/*
 * Asks an external program about one account and turns its answer into a status. status() rejects
 * unsuitable names, runs the program in a fixed locale with a time limit, and hands the output to
 * parse(). A timeout, crash, non-zero exit or unfamiliar answer ends as unknown, so none and
 * locked come only from an explicit flag. No answer is kept, so each call runs the program again.
 */
#include "Kivo/platform/AccountPasswordProbe.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <cerrno>
#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace {

// Applies to the run and again to the wait after a kill, so a stuck program can block the caller
// for about 10 seconds.
constexpr int probeTimeoutMs = 5000;

} // namespace

AccountPasswordProbe::AccountPasswordProbe(QString userName, QString program)
    : m_userName(userName.isEmpty() ? currentUserName() : std::move(userName))
    , m_program(std::move(program))
{ }

AccountPasswordStatus AccountPasswordProbe::status() const
{
    // A name that looks like an option would be read as one.
    if (m_userName.isEmpty() || m_userName.startsWith(u'-'))
        return AccountPasswordStatus::unknown;

    QProcess process;
    auto environment = QProcessEnvironment::systemEnvironment();
    // LC_ALL overrides the other locale variables, which keeps the output untranslated for
    // parse().
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process.setProcessEnvironment(environment);
    // With the null device as input, the program cannot sit waiting for something typed on it.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(m_program, { QStringLiteral("-S"), m_userName });
    // Also false when the program could not be started; the kill then has nothing to do.
    if (!process.waitForFinished(probeTimeoutMs)) {
        process.kill();
        process.waitForFinished(probeTimeoutMs);
        return AccountPasswordStatus::unknown;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return AccountPasswordStatus::unknown;
    return parse(process.readAllStandardOutput(), m_userName);
}

// For the user "anna", the line "anna NP" gives none; the same line checked for "ben" gives
// unknown, as does a second non-blank line.
AccountPasswordStatus AccountPasswordProbe::parse(const QByteArray &output, const QString &userName)
{
    const auto lines = output.split('\n');
    QList<QByteArray> fields;
    for (const auto &line : lines) {
        if (!line.trimmed().isEmpty()) {
            if (!fields.isEmpty())
                return AccountPasswordStatus::unknown; // one account, one line
            fields = line.simplified().split(' ');
        }
    }
    if (fields.size() < 2 || QString::fromUtf8(fields[0]) != userName)
        return AccountPasswordStatus::unknown;
    const QByteArray &status = fields[1];
    // shadow's passwd writes P, NP and L; the passwd of other distributions PS and LK.
    if (status == "P" || status == "PS")
        return AccountPasswordStatus::usable;
    if (status == "NP")
        return AccountPasswordStatus::none;
    if (status == "L" || status == "LK")
        return AccountPasswordStatus::locked;
    return AccountPasswordStatus::unknown;
}

QString AccountPasswordProbe::currentUserName()
{
    // May be -1 when the system names no limit; 16384 bytes is then the start.
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size_t(suggested > 0 ? suggested : 16384));
    for (;;) {
        passwd entry {};
        passwd *found = nullptr;
        const int error = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
        // Doubles the buffer while the entry does not fit: 16384, 32768 and so on up to 1 MiB,
        // where ERANGE counts as failure.
        if (error == ERANGE && buffer.size() < size_t(1024) * 1024) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // An account that does not exist is no error: the call returns 0 and leaves found null.
        if (error != 0 || !found || !found->pw_name)
            return {};
        return QString::fromLocal8Bit(found->pw_name);
    }
}
