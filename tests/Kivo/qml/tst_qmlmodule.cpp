/*
 * Checks what QML gets from the `Kivo` module, with a real engine and inline QML instead of the
 * app's screens. The test makes an AppState, hands it to AppStateForeign, then creates an object
 * whose bindings read the state, the phase and the palette; setters called in C++ must show up in
 * those bindings. A second check goes through Qt's property system to see that secrets are left
 * out.
 */
#include "Kivo/qml/AppStateForeign.h"
#include "Kivo/qml/KivoPalette.h"
#include "Kivo/qml/KivoPhase.h"
#include "Kivo/state/AppState.h"
#include "tests/Kivo/support/TestEnvironment.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QtPlugin>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

// The module's plugin is linked statically; this import registers it so that `import Kivo` can be
// resolved.
Q_IMPORT_QML_PLUGIN(KivoPlugin)

namespace {
Provider entry(const QString &id, const QString &secret)
{
    Provider provider;
    provider.id = id;
    provider.name = QStringLiteral("alice");
    provider.issuer = QStringLiteral("Example");
    provider.secret = secret;
    return provider;
}
} // namespace

// The module `Kivo` as a screen sees it: the one state, its phase with names QML
// can read, and the palette.
class TestQmlModule : public QObject
{
    Q_OBJECT

private slots:
    void phaseMapping_data();
    void phaseMapping();
    void screensSeeTheOneState();
    void stateShowsNoSecretToQml();
};

void TestQmlModule::phaseMapping_data()
{
    QTest::addColumn<AppState::Phase>("phase");
    QTest::addColumn<int>("shown");
    // The pairs are written out by name, so the test doesn't rely on both enums having the same
    // order.
    QTest::newRow("signed out") << AppState::Phase::signedOut << int(KivoPhase::SignedOut);
    QTest::newRow("checking") << AppState::Phase::checkingAccount << int(KivoPhase::CheckingAccount);
    QTest::newRow("setup") << AppState::Phase::recoverySetup << int(KivoPhase::RecoverySetup);
    QTest::newRow("unlock") << AppState::Phase::recoveryUnlock << int(KivoPhase::RecoveryUnlock);
    QTest::newRow("ready") << AppState::Phase::vaultReady << int(KivoPhase::VaultReady);
}

void TestQmlModule::phaseMapping()
{
    QFETCH(AppState::Phase, phase);
    QFETCH(int, shown);
    QCOMPARE(int(KivoPhase::fromState(phase)), shown);
}

void TestQmlModule::screensSeeTheOneState()
{
    TestDevice device;
    AppState state(device.environment());
    // Set before the engine creates anything, since the QML below reads `AppState` as soon as its
    // bindings run.
    AppStateForeign::setInstance(&state);

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import Kivo
        QtObject {
            property bool sameState: AppState.phase !== undefined
            property bool vaultReady: KivoPhase.current === KivoPhase.VaultReady
            property bool signedOut: KivoPhase.current === KivoPhase.SignedOut
            property string error: AppState.errorMessage
            property color accent: KivoPalette.accent
            property color top: KivoPalette.backgroundTop
        }
    )",
        QUrl(QStringLiteral("qrc:/tst_qmlmodule.qml")));
    // Null when the QML fails to compile or an import is missing; errorString() then says why.
    std::unique_ptr<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    QVERIFY(object->property("sameState").toBool());
    QVERIFY(!object->property("vaultReady").toBool());

    // No event loop runs between a setter and its check: the change signals must update the
    // bindings at once.
    state.setPhase(AppState::Phase::vaultReady);
    state.setErrorMessage(QStringLiteral("Something went wrong."));
    QVERIFY(object->property("vaultReady").toBool());
    QCOMPARE(object->property("error").toString(), QStringLiteral("Something went wrong."));
    state.setPhase(AppState::Phase::signedOut);
    QVERIFY(object->property("signedOut").toBool());

    QCOMPARE(object->property("accent").value<QColor>(), QColor(0xE8, 0x50, 0x1F));
    // An engine keeps one instance of a singleton, so this is the palette the bindings read, and
    // setDark() has to change the colours they already hold.
    auto *palette = engine.singletonInstance<KivoPalette *>(qmlTypeId("Kivo", 1, 0, "KivoPalette"));
    QVERIFY(palette);
    palette->setDark(true);
    QCOMPARE(object->property("accent").value<QColor>(), QColor(0xFF, 0x8F, 0x66));
    QCOMPARE(object->property("top").value<QColor>(), QColor(0x15, 0x15, 0x17));
    // The state outlives the engine: QML never owns it.
    object.reset();
}

void TestQmlModule::stateShowsNoSecretToQml()
{
    TestDevice device;
    AppState state(device.environment());
    state.setProviders({ entry("a", QStringLiteral("JBSWY3DPEHPK3PXP")) });
    state.setAccount(AccountProfile(QStringLiteral("u1"), QStringLiteral("a@example.org"), true,
        QStringLiteral("v2$600000$c2VjcmV0"), QStringLiteral("rev")));

    // property() gives an invalid value for a name that isn't a Qt property, so QML has no
    // `providers` to read.
    QVERIFY(!state.property("providers").isValid());
    const QVariantMap account = state.property("account").toMap();
    QCOMPARE(account.value(QStringLiteral("email")).toString(), QStringLiteral("a@example.org"));
    // QML learns that a wrapped key exists, but the map has no entry with the key itself.
    QVERIFY(account.value(QStringLiteral("hasWrappedVaultKey")).toBool());
    QVERIFY(!account.contains(QStringLiteral("wrappedVaultKey")));
}

QTEST_MAIN(TestQmlModule)
#include "tst_qmlmodule.moc"
