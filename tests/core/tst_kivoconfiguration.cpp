/*
 * Checks that environment variables win over built-in settings and that further values are derived
 * from the result. initTestCase() sets the variables before any test runs, and the tests then read
 * them back through static functions.
 */
#include "core/KivoConfiguration.h"
#include <QTest>
#include <QUrl>

// Values are read once per process, so the environment is set before the
// first read and the whole binary sees the overridden deployment.
class TestKivoConfiguration : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("KIVO_BUNDLE_ID", "org.example.kivo-test");
        qputenv("KIVO_API_KEY", "test-key");
        qputenv("KIVO_FIRESTORE_URL", "http://127.0.0.1:9999/firestore//");
        qputenv("KIVO_WEBSITE_URL", "https://kivo.example/");
        // A variable that is set but empty counts as not set, so the built-in project ID must
        // still come through.
        qputenv("KIVO_PROJECT_ID", "");
    }

    void environmentOverridesTheBuild()
    {
        QCOMPARE(KivoConfiguration::bundleIdentifier(), "org.example.kivo-test");
        QCOMPARE(KivoConfiguration::backendAPIKey(), "test-key");
    }

    void emptyVariableKeepsTheBuiltInValue() { QVERIFY(!KivoConfiguration::backendProjectID().isEmpty()); }

    void derivedValues()
    {
        QCOMPARE(KivoConfiguration::appName(), "Kivo");
        QCOMPARE(KivoConfiguration::keychainService(), KivoConfiguration::bundleIdentifier());
        QCOMPARE(KivoConfiguration::recoveryBackupKeychainService(), "org.example.kivo-test.recovery-backup");
        // The variable ends in two slashes and both must go, not just one.
        QCOMPARE(KivoConfiguration::firestoreBaseURL(), "http://127.0.0.1:9999/firestore");
        QCOMPARE(KivoConfiguration::websiteURL(), "https://kivo.example");
        QCOMPARE(KivoConfiguration::termsURL(), "https://kivo.example/terms");
        QCOMPARE(KivoConfiguration::privacyURL(), "https://kivo.example/privacy");
    }

    void builtInAddressesAreUsable()
    {
        // No variable is set above under these names, so the test checks the form of the addresses
        // and not a fixed text.
        for (const QString &address : { KivoConfiguration::identityBaseURL(),
                 KivoConfiguration::secureTokenBaseURL(), KivoConfiguration::functionsBaseURL() }) {
            // Strict mode rejects a malformed address, where QUrl's default mode would try to
            // repair it.
            const QUrl url(address, QUrl::StrictMode);
            QVERIFY2(url.isValid() && !url.host().isEmpty(), qPrintable(address));
            QVERIFY(!address.endsWith('/'));
        }
        QVERIFY(KivoConfiguration::supportEmail().contains('@'));
    }
};

QTEST_GUILESS_MAIN(TestKivoConfiguration)
#include "tst_kivoconfiguration.moc"
