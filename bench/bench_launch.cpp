// Launch to first frame: Kivo opening a user's cached vault against a bare QML
// window, started the same way on the same display in the same run. Run it in
// the test session (it needs a Secret Service and Xvfb):
//   scripts/with-test-session.sh build/bench/bench_launch

#include "tests/e2e/support/E2ESession.h"
#include "tests/e2e/support/SeededAccount.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

std::unique_ptr<E2ESession> session;

// Seconds from starting `program` until it prints "first-frame"; negative when it never does.
double timeToFirstFrame(const QString &program, const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    process.start(program);
    QByteArray output;
    while (!output.contains("first-frame") && process.waitForReadyRead(20000))
        output += process.readAllStandardOutput();
    const double seconds = output.contains("first-frame") ? double(timer.nsecsElapsed()) / 1e9 : -1;
    if (!process.waitForFinished(5000))
        process.kill();
    process.waitForFinished(2000);
    return seconds;
}

void measure(benchmark::State &state, const QString &program, const QProcessEnvironment &environment)
{
    for ([[maybe_unused]] auto _ : state) {
        const double seconds = timeToFirstFrame(program, environment);
        if (seconds < 0) {
            state.SkipWithError("no first frame");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

} // namespace

static void BM_BareQmlWindow(benchmark::State &state)
{
    measure(state, QStringLiteral(KIVO_BARE_WINDOW_EXECUTABLE), session->applicationEnvironment());
}
BENCHMARK(BM_BareQmlWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

static void BM_KivoCachedVault(benchmark::State &state)
{
    QProcessEnvironment environment = session->applicationEnvironment();
    environment.insert(QStringLiteral("KIVO_E2E_EXIT_AT_ROUTE"), QStringLiteral("Vault"));
    environment.insert(QStringLiteral("KIVO_E2E_PROBE_SOCKET"),
        session->runtimeDirectory() + QStringLiteral("/bench-probe"));
    // Offline: the vault opens from the cache file, as at a launch without network.
    measure(state, QStringLiteral(KIVO_E2E_EXECUTABLE), environment);
}
BENCHMARK(BM_KivoCachedVault)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

namespace {
// User plus system CPU seconds of a process so far.
double cpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // Fields after the command name (which may hold spaces), from field 3 on.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}
} // namespace

// The sign-in screen left alone: the share of one core Kivo uses over 3 s once
// it has settled (a new user, so no vault and no polling).
static void BM_IdleCpuOnSignIn(benchmark::State &state)
{
    E2ESession fresh;
    if (!fresh.start()) {
        state.SkipWithError("no session");
        return;
    }
    QProcess process;
    QProcessEnvironment environment = fresh.applicationEnvironment();
    environment.insert(
        QStringLiteral("KIVO_E2E_PROBE_SOCKET"), fresh.runtimeDirectory() + QStringLiteral("/idle-probe"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(KIVO_E2E_EXECUTABLE));
    process.waitForStarted();
    QThread::sleep(2);
    for ([[maybe_unused]] auto _ : state) {
        const double before = cpuSeconds(process.processId());
        QThread::sleep(3);
        const double used = cpuSeconds(process.processId()) - before;
        state.counters["cpu_share"] = used / 3;
        state.SetIterationTime(used);
    }
    process.kill();
    process.waitForFinished();
}
BENCHMARK(BM_IdleCpuOnSignIn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    session = std::make_unique<E2ESession>();
    if (!session->start()) {
        std::fprintf(stderr, "%s\n", qPrintable(session->errorString()));
        return 1;
    }
    const SeededAccount account = SeededAccount::create(*session, 20);
    if (!account.isValid()) {
        std::fprintf(stderr, "%s\n", qPrintable(account.errorString));
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    session.reset();
    return 0;
}
