// kivo-backend under load: requests per second and p99 latency of an
// authenticated document GET and an entry PATCH over several keep-alive
// connections, and the server's peak memory. Run by hand: build/bench/bench_backend.
#include "tests/support/BackendProcess.h"

#include <QCoreApplication>
#include <QFile>
#include <QUuid>

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

// Points to the server that lives in main(). It and the account are set before the benchmarks
// start and then just read, so the benchmark threads share them without a lock.
BackendProcess *backend = nullptr;
BackendProcess::Account account;

// Takes a copy, so sorting leaves the caller's samples in order. The index is cut down, not
// interpolated: of 4 samples, 0.50 picks index 2 and 0.99 gives 3.96 and picks index 3. The
// minimum keeps a fraction of 1.0 inside the list.
double percentile(std::vector<double> samples, double fraction)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1, size_t(fraction * double(samples.size())))];
}

// VmHWM is the highest resident memory since the process started. One server serves the whole run,
// so a later benchmark's figure includes earlier peaks. Returns 0 where the file or the line is
// missing.
double serverPeakMemoryKilobytes()
{
    QFile status(QStringLiteral("/proc/%1/status").arg(backend->processId()));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble();
    }
    return 0;
}

// Runs once in each benchmark thread with a client of its own, so the thread count is also the
// number of connections.
template<typename Send>
void measure(benchmark::State &state, Send send)
{
    httplib::Client client("127.0.0.1", backend->port());
    client.set_keep_alive(true);
    // Otherwise Nagle's algorithm could hold back small packets and its waiting would show up as
    // server latency.
    client.set_tcp_nodelay(true);
    std::vector<double> latencies;
    // Reserved up front so that growing the list does not disturb the timed loop for the first
    // 100000 requests.
    latencies.reserve(100000);
    for ([[maybe_unused]] auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        // The number of samples so far doubles as the request's running number in this thread,
        // starting at 0.
        const auto result = send(client, latencies.size());
        latencies.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
        // The result is empty when the connection failed, so it is tested before the status is
        // read. SkipWithError() does not leave the loop by itself; the break does.
        if (!result || result->status != 200) {
            state.SkipWithError("request failed");
            break;
        }
    }
    // Counters are summed over the threads, so this is the rate of all connections together.
    state.counters["requests_per_second"]
        = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    // The mean of the threads' own percentiles, not a percentile of the pooled samples: threads at
    // 2 ms and 4 ms report 3 ms.
    state.counters["p99_ms"]
        = benchmark::Counter(percentile(latencies, 0.99), benchmark::Counter::kAvgThreads);
    state.counters["p50_ms"]
        = benchmark::Counter(percentile(latencies, 0.50), benchmark::Counter::kAvgThreads);
    // The threads read the same process, so averaging shows its memory once instead of multiplied
    // by the thread count.
    state.counters["server_peak_kB"]
        = benchmark::Counter(serverPeakMemoryKilobytes(), benchmark::Counter::kAvgThreads);
}

httplib::Headers authorization()
{
    return { { "Authorization", "Bearer " + account.idToken.toStdString() } };
}

void BM_DocumentGet(benchmark::State &state)
{
    const std::string path = backend->documentUrlPath("users/" + account.localId).toStdString();
    const auto headers = authorization();
    measure(state, [&](httplib::Client &client, size_t) { return client.Get(path, headers); });
}

void BM_EntryPatch(benchmark::State &state)
{
    const std::string collection
        = backend->documentUrlPath("users/" + account.localId + "/providers/").toStdString();
    const std::string query = "?updateMask.fieldPaths=ciphertext&updateMask.fieldPaths=visibleOnMac"
                              "&updateMask.fieldPaths=visibleOnMobile&updateMask.fieldPaths=updatedAt";
    const std::string body = R"({"fields":{"ciphertext":{"stringValue":")" + std::string(300, 'Q')
        + R"("},"visibleOnMac":{"booleanValue":true},"visibleOnMobile":{"booleanValue":false},)"
          R"("updatedAt":{"timestampValue":"2025-01-31T09:05:07.250Z"}}})";
    const auto headers = authorization();
    // The ids are made before the timing starts, separately in each thread, so threads do not
    // write to each other's entries. Requests 0 and 50 pick the same id: after the first 50, the
    // same entries are written again.
    std::vector<std::string> ids;
    ids.reserve(50);
    for (int i = 0; i < 50; ++i)
        ids.push_back(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString());
    measure(state, [&](httplib::Client &client, size_t n) {
        return client.Patch(collection + ids[n % ids.size()] + query, headers, body, "application/json");
    });
}

} // namespace

// Real time is what counts here, since a client mostly waits for the server and its CPU time would
// leave that out.
BENCHMARK(BM_DocumentGet)->Threads(1)->Threads(4)->Threads(8)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_EntryPatch)->Threads(1)->Threads(4)->Threads(8)->UseRealTime()->MinTime(2.0);

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    BackendProcess server({}, BackendProcess::Mode::production);
    if (!server.start()) {
        fprintf(stderr, "cannot start kivo-backend: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    backend = &server;
    account = server.signUp(QStringLiteral("bench@example.com"));
    if (!account.isValid()) {
        fprintf(stderr, "cannot create the benchmark account\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
