// Entry sync against a loopback kivo-backend holding 1,000 entries: the full
// reload that every write and every sync ends with (four pages, decrypt,
// publish, cache file; target at most 150 ms), one save with the 1,000 entries
// present (write, revision, reload) and an import of 100 drafts. The reload is
// also set against the bare listing requests of the same run, so what the
// decryption and publishing add shows as a ratio.
//
// Needs a Secret Service, as the state tests do:
//   scripts/with-test-session.sh build/bench/bench_sync
#include "Kivo/state/AppState.h"
#include "tests/Kivo/support/SessionTestKit.h"

#include "core/VaultCiphertextCodec.h"
#include <QCoreApplication>
#include <QJsonArray>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

using namespace SessionTest;

namespace {

// main() opens the benchmarks only if the launched state holds exactly this many entries, so
// seeding and that check share the constant.
constexpr int entryCount = 1000;
constexpr int importCount = 100;

// Members are destroyed in reverse order, so the state goes before the device it was launched on.
// The backend is only borrowed: main() owns it and declares it first, so it outlives both.
struct Fixture
{
    BackendProcess *backend = nullptr;
    PreparedAccount prepared;
    std::unique_ptr<TestDevice> device;
    std::unique_ptr<AppState> state;
};
// Benchmark functions take no arguments of their own, so they reach the account through this
// pointer. It is null except while main() runs them.
Fixture *fixture = nullptr;

double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

ProviderDraft draft(int number)
{
    ProviderDraft draft;
    draft.name = QStringLiteral("account%1@example.com").arg(number);
    draft.issuer = QStringLiteral("Service %1").arg(number % 37);
    draft.secret = QStringLiteral("JBFHX9CSUMMI2IFV");
    return draft;
}

// 1,000 encrypted entries written in one go, as other devices left them.
bool seedEntries(const BackendProcess &backend, const PreparedAccount &prepared)
{
    QJsonArray documents;
    for (int i = 0; i < entryCount; ++i) {
        // The id is padded to four digits, so 7 becomes entry-0007. BM_SaveWithThousandEntries
        // names entry-0000 and depends on this form.
        const Provider provider = entry(QStringLiteral("entry-%1").arg(i, 4, 10, QLatin1Char('0')),
            QStringLiteral("account%1@example.com").arg(i), QStringLiteral("Service %1").arg(i % 37));
        const QJsonObject fields {
            { "ciphertext",
                QJsonObject {
                    { "stringValue", VaultCiphertextCodec::encrypt(provider, prepared.vaultKey) } } },
            { "visibleOnMac", QJsonObject { { "booleanValue", true } } },
            { "visibleOnMobile", QJsonObject { { "booleanValue", true } } },
            { "updatedAt", QJsonObject { { "timestampValue", "2025-06-15T15:06:40.000Z" } } },
        };
        documents.append(
            QJsonObject { { "path", QStringLiteral("providers/") + provider.id }, { "fields", fields } });
    }
    if (!backend.putDocuments(prepared.account.localId, documents))
        return false;
    // Set only after the documents are stored; a failed write returns before the revision changes.
    setRevision(backend, prepared.account, QStringLiteral("seeded"));
    return true;
}

// Dereferences the current session, so it may be called only once main() has signed in.
RefreshedAuthSession currentToken()
{
    return awaitTask(fixture->state->validIDToken(*fixture->state->currentSession()));
}

void BM_FullReload(benchmark::State &state)
{
    const QByteArray vaultKey = fixture->prepared.vaultKey;
    double listingTotal = 0;
    double reloadTotal = 0;
    for ([[maybe_unused]] auto _ : state) {
        // Fetched before either clock starts, so obtaining a token counts towards neither the
        // listing nor the reload.
        const RefreshedAuthSession session = currentToken();
        auto started = std::chrono::steady_clock::now();
        // The baseline: the same token and the same entries, but only the listing, measured just
        // before the reload it is compared with.
        const QList<CachedEntry> listed = awaitTask(fixture->state->listProviderDocuments(session));
        const double listing = millisecondsSince(started);
        benchmark::DoNotOptimize(listed.size());

        started = std::chrono::steady_clock::now();
        awaitTask(fixture->state->reloadProviders(session, vaultKey));
        const double reload = millisecondsSince(started);
        // Manual time is given in seconds, so 150 ms is passed as 0.15. The listing above stays
        // out of the benchmark's own time and appears only in the counters.
        state.SetIterationTime(reload / 1000);
        listingTotal += listing;
        reloadTotal += reload;
    }
    const double iterations = double(state.iterations());
    state.counters["entries"] = double(fixture->state->providers().size());
    state.counters["listing_ms"] = listingTotal / iterations;
    state.counters["reload_ms"] = reloadTotal / iterations;
    // A ratio of totals, so long iterations weigh more: 450 ms of reloads over 300 ms of listings
    // gives 1.5.
    state.counters["reload_per_listing"] = listingTotal > 0 ? reloadTotal / listingTotal : 0;
    state.SetLabel("target: reload <= 150 ms");
}

void BM_SaveWithThousandEntries(benchmark::State &state)
{
    // Saving over one existing id keeps the account at its size however many iterations run; the
    // rising round number gives each save different content from the one before.
    const QString id = QStringLiteral("entry-0000");
    int round = 0;
    for ([[maybe_unused]] auto _ : state) {
        awaitTask(fixture->state->saveProvider(draft(++round), id));
        // SkipWithError only marks the run as failed, so the break is needed to leave the loop.
        if (fixture->state->errorMessage()) {
            state.SkipWithError(qPrintable(*fixture->state->errorMessage()));
            break;
        }
    }
    state.counters["entries"] = double(fixture->state->providers().size());
}

void BM_ImportHundredDrafts(benchmark::State &state)
{
    QList<ProviderDraft> drafts;
    // Numbers from 10,000 up stay clear of the seeded accounts 0 to 999. The list is built once,
    // outside the timed loop, and every round imports the same drafts.
    for (int i = 0; i < importCount; ++i)
        drafts << draft(10'000 + i);
    for ([[maybe_unused]] auto _ : state) {
        awaitTask(fixture->state->importProviders(drafts), 120'000);
        if (fixture->state->errorMessage()) {
            state.SkipWithError(qPrintable(*fixture->state->errorMessage()));
            break;
        }
    }
    state.counters["entries_after"] = double(fixture->state->providers().size());
}

} // namespace

// Benchmarks run in the order registered here, so the import, which grows the account, comes after
// the two that expect 1,000 entries. UseManualTime makes the SetIterationTime value count.
BENCHMARK(BM_FullReload)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
// Real time, because much of a save is spent waiting for the backend process, which this process's
// CPU time would not show.
BENCHMARK(BM_SaveWithThousandEntries)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
// Each round adds 100 entries: a few rounds keep the account near 1,000.
BENCHMARK(BM_ImportHundredDrafts)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    BackendProcess backend;
    if (!backend.start()) {
        std::fprintf(stderr, "cannot start kivo-backend: %s\n", qPrintable(backend.errorString()));
        return 1;
    }
    // Declared after the backend, so the state and device are torn down while the backend object
    // still exists.
    Fixture setup;
    setup.backend = &backend;
    setup.prepared = prepareAccount(backend);
    // Seeding comes before launch and sign-in, so the vault opens with the entries already there.
    if (!seedEntries(backend, setup.prepared)) {
        std::fprintf(stderr, "cannot seed the entries\n");
        return 1;
    }
    setup.device = makeDevice(backend, QStringLiteral("bench"));
    setup.state = launch(*setup.device);
    signInHoldingKey(*setup.state, setup.prepared);
    // Stops here rather than report times for a vault that is closed or partly loaded.
    if (setup.state->phase() != AppState::Phase::vaultReady
        || setup.state->providers().size() != entryCount) {
        std::fprintf(stderr, "the vault did not open with %d entries\n", entryCount);
        return 1;
    }
    fixture = &setup;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Cleared before the local setup it points to is destroyed.
    fixture = nullptr;
    return 0;
}
