// Vault cryptography costs: the passphrase wrap against the bare PBKDF2 it is built
// on (the wrapper should add next to nothing), and a whole vault of entries.
#include "core/KivoCrypto.h"
#include "core/PasswordCrypto.h"
#include "core/VaultCiphertextCodec.h"
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

namespace {

// Used by the bare derivation and by both wrapper benchmarks, so their times differ by the wrapper
// and not by the input.
const QString passphrase = QStringLiteral("correct horse battery staple");
constexpr int entryCount = 1000;

// Ids and names are unique and update times lie one second apart, while issuers repeat over 37
// values: entry 40 has "Service 3".
QList<Provider> sampleVault()
{
    QList<Provider> entries;
    for (int i = 0; i < entryCount; ++i) {
        Provider entry;
        entry.id = QStringLiteral("entry-%1").arg(i);
        entry.name = QStringLiteral("user%1@example.com").arg(i);
        entry.issuer = QStringLiteral("Service %1").arg(i % 37);
        entry.secret = QStringLiteral("JBMRJ6EKCWZR0FQOGWITP2VPTILP1DCI");
        entry.updatedAt = EntryDate::fromKivoDate(1735689600.0 + i);
        entries.append(entry);
    }
    return entries;
}

// The denominator of both printed ratios. It takes its iteration count from
// PasswordCrypto::currentIterations, so it follows a change of that constant; a fixed number here
// would skew the ratios.
void BM_BarePBKDF2(benchmark::State &state)
{
    const QByteArray password = passphrase.toUtf8();
    // Drawn once before the loop, so random generation is not part of the baseline.
    const QByteArray salt = KivoCrypto::randomBytes(16);
    unsigned char key[32];
    for ([[maybe_unused]] auto _ : state) {
        PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()),
            reinterpret_cast<const unsigned char *>(salt.constData()), int(salt.size()),
            int(PasswordCrypto::currentIterations), EVP_sha256(), sizeof key, key);
        benchmark::DoNotOptimize(key);
    }
}

// The vault key is made outside the loop, leaving only the wrap in the measured time.
void BM_WrapVaultKey(benchmark::State &state)
{
    const QByteArray vaultKey = VaultCiphertextCodec::generateVaultKey();
    for ([[maybe_unused]] auto _ : state)
        benchmark::DoNotOptimize(PasswordCrypto::wrapVaultKey(vaultKey, passphrase));
}

void BM_UnwrapVaultKey(benchmark::State &state)
{
    // Wrapped once up front with the same passphrase, so unwrapping succeeds on its normal path
    // and the wrap's cost stays out of the result.
    const QString wrapped
        = PasswordCrypto::wrapVaultKey(VaultCiphertextCodec::generateVaultKey(), passphrase);
    for ([[maybe_unused]] auto _ : state)
        benchmark::DoNotOptimize(PasswordCrypto::unwrapVaultKey(wrapped, passphrase));
}

void BM_EncryptVault(benchmark::State &state)
{
    const QList<Provider> entries = sampleVault();
    const QByteArray key = VaultCiphertextCodec::generateVaultKey();
    for ([[maybe_unused]] auto _ : state) {
        for (const Provider &entry : entries)
            benchmark::DoNotOptimize(VaultCiphertextCodec::encrypt(entry, key));
    }
    // Counts entries rather than passes over the vault: 5 iterations report 5,000 items, so the
    // rate reads as entries per second.
    state.SetItemsProcessed(state.iterations() * entryCount);
}

void BM_DecryptVault(benchmark::State &state)
{
    const QByteArray key = VaultCiphertextCodec::generateVaultKey();
    // Each ciphertext is kept with its entry's id, because decrypt() takes the id as well as the
    // key.
    QList<QPair<QString, QString>> ciphertexts;
    for (const Provider &entry : sampleVault())
        ciphertexts.append({ entry.id, VaultCiphertextCodec::encrypt(entry, key) });
    for ([[maybe_unused]] auto _ : state) {
        for (const auto &[id, ciphertext] : ciphertexts)
            benchmark::DoNotOptimize(VaultCiphertextCodec::decrypt(ciphertext, id, key));
    }
    state.SetItemsProcessed(state.iterations() * entryCount);
}

} // namespace

// These three must share one time unit, since RatioReporter divides their adjusted times, which
// are expressed in the unit set here.
BENCHMARK(BM_BarePBKDF2)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_WrapVaultKey)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_UnwrapVaultKey)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_EncryptVault)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecryptVault)->Unit(benchmark::kMillisecond);

// Prints the wrap and unwrap times as multiples of the bare derivation after the table.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    // Called as results arrive, so the times are stored until Finalize(). Names are matched by
    // prefix because the library appends settings such as the minimum time to them.
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            const std::string name = run.benchmark_name();
            if (name.rfind("BM_BarePBKDF2", 0) == 0)
                m_bare = run.GetAdjustedRealTime();
            else if (name.rfind("BM_WrapVaultKey", 0) == 0)
                m_wrap = run.GetAdjustedRealTime();
            else if (name.rfind("BM_UnwrapVaultKey", 0) == 0)
                m_unwrap = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Runs after the last report. With 200 ms bare and 202 ms wrapped it prints 1.01. If a filter
    // left out the baseline, m_bare is still 0 and no ratios are printed.
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        if (m_bare > 0) {
            GetOutputStream() << "wrap / bare PBKDF2 ratio:   " << m_wrap / m_bare << "\n"
                              << "unwrap / bare PBKDF2 ratio: " << m_unwrap / m_bare << "\n";
        }
    }

private:
    // Zero means that the benchmark has not reported.
    double m_bare = 0;
    double m_wrap = 0;
    double m_unwrap = 0;
};

// Written out instead of BENCHMARK_MAIN() so that the custom reporter can be passed in.
int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
