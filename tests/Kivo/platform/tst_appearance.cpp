#include "Kivo/platform/Appearance.h"
#include "Kivo/platform/AppearancePreference.h"
#include "Kivo/platform/ProcessDumps.h"
#include "Kivo/platform/SystemColorScheme.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/prctl.h>

namespace {
// A desktop whose colour scheme the test sets.
class FixedColorScheme : public SystemColorScheme
{
public:
    explicit FixedColorScheme(bool dark)
        : m_dark(dark)
    { }
    bool prefersDark() const override { return m_dark; }
    void set(bool dark)
    {
        // Stored before the signal goes out, so a slot that calls prefersDark() already gets the
        // new value. The signal is sent even when the value is the same as before.
        m_dark = dark;
        emit changed();
    }

private:
    bool m_dark;
};

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
} // namespace

// A stand-in for the desktop portal's Settings interface on the test's private
// session bus: the real portal needs a desktop session.
class PortalSettingsStandIn : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    // The color-scheme value; none: the key is unknown.
    std::optional<uint> colorScheme;
    // Older portals have only Read, which wraps the value in one more variant.
    bool hasReadOne = true;

    // Changes the setting as a user would in a running desktop: the stored value first, so that a
    // later read agrees with the signal, then the broadcast.
    void announce(uint value)
    {
        colorScheme = value;
        QDBusMessage signal = QDBusMessage::createSignal(
            portalPath, QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("SettingChanged"));
        // The QDBusVariant makes the third argument a D-Bus variant (signature ssv). A bare uint
        // would give ssu, which a receiver expecting a variant would not match.
        signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
               << QVariant::fromValue(QDBusVariant(QVariant::fromValue(value)));
        // Goes out on the connection that owns the portal's service name in the tests, so a
        // receiver that filters by sender accepts it.
        QDBusConnection::sessionBus().send(signal);
    }

public slots:
    // After sendErrorReply Qt D-Bus ignores the slot's return value, so the empty variants
    // returned on the error paths are not sent.
    QDBusVariant ReadOne(const QString &nameSpace, const QString &key)
    {
        if (refusesNonDumpableCaller())
            return {};
        // The slot stays exported either way; an older portal is imitated by giving the error that
        // a missing method would give.
        if (!hasReadOne) {
            sendErrorReply(QDBusError::UnknownMethod, QStringLiteral("No such method ReadOne"));
            return {};
        }
        // This check must come before the dereference below, because known() is also what
        // establishes that colorScheme holds a value.
        if (!known(nameSpace, key))
            return notFound();
        return QDBusVariant(QVariant::fromValue(*colorScheme));
    }
    QDBusVariant Read(const QString &nameSpace, const QString &key)
    {
        if (refusesNonDumpableCaller())
            return {};
        if (!known(nameSpace, key))
            return notFound();
        // One layer more than ReadOne: a value of 1 arrives as a variant holding a variant holding
        // the uint 1, so the reader has to unwrap twice.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(*colorScheme))));
    }

private:
    // The real portal opens the caller's /proc/<pid>/root to tell who calls,
    // and refuses the call of a non-dumpable process. The caller is this process.
    bool refusesNonDumpableCaller()
    {
        // The flag belongs to the whole process and is read when the call is handled, not when it
        // was sent. Only 0 leads to a refusal; a caller must therefore still be dumpable while its
        // call is being answered.
        if (prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0)
            return false;
        sendErrorReply(QDBusError::AccessDenied,
            QStringLiteral("Portal operation not allowed: Unable to open /proc/%1/root")
                .arg(QCoreApplication::applicationPid()));
        return true;
    }
    bool known(const QString &nameSpace, const QString &key) const
    {
        return colorScheme && nameSpace == QLatin1String("org.freedesktop.appearance")
            && key == QLatin1String("color-scheme");
    }
    QDBusVariant notFound()
    {
        sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
            QStringLiteral("Requested setting not found"));
        return {};
    }
};

// Qt Test runs the private slots as tests and takes the rows for a test from the slot with the
// same name plus _data. freshSettings() is not a slot, so it is not run as a test.
class TestAppearance : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void storedPreference_data();
    void storedPreference();
    void rawValues();
    void preferenceAndSystem_data();
    void preferenceAndSystem();
    void followsChanges();
    void portal_data();
    void portal();
    void portalChangesLive();

private:
    std::shared_ptr<QSettings> freshSettings();
    QTemporaryDir m_directory;
    // Numbers the settings files, so that no two calls of freshSettings() share one.
    int m_files = 0;
};

// Each call raises the counter first, giving settings-1.ini, settings-2.ini and so on. A value
// stored by one row thus cannot show up in the next. The files go away with the temporary
// directory when the test object is destroyed.
std::shared_ptr<QSettings> TestAppearance::freshSettings()
{
    return std::make_shared<QSettings>(
        m_directory.filePath(QStringLiteral("settings-%1.ini").arg(++m_files)), QSettings::IniFormat);
}

void TestAppearance::initTestCase()
{
    // As the application runs: out of reach of core images and ptrace.
    QVERIFY(ProcessDumps::forbid());
}

void TestAppearance::storedPreference_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<AppearancePreference::Value>("value");
    // An invalid QVariant means that the key is not written at all, unlike the "empty" row, which
    // stores an empty string.
    QTest::newRow("nothing stored") << QVariant() << AppearancePreference::Value::system;
    QTest::newRow("system") << QVariant("system") << AppearancePreference::Value::system;
    QTest::newRow("light") << QVariant("light") << AppearancePreference::Value::light;
    QTest::newRow("dark") << QVariant("dark") << AppearancePreference::Value::dark;
    // Raw values are matched exactly, including case; anything unrecognised counts as system.
    QTest::newRow("capital Dark") << QVariant("Dark") << AppearancePreference::Value::system;
    QTest::newRow("auto") << QVariant("auto") << AppearancePreference::Value::system;
    QTest::newRow("empty") << QVariant("") << AppearancePreference::Value::system;
}

void TestAppearance::storedPreference()
{
    QFETCH(QVariant, stored);
    QFETCH(AppearancePreference::Value, value);
    auto settings = freshSettings();
    // Written before the preference is constructed, so the test covers a value that was already in
    // the file.
    if (stored.isValid())
        settings->setValue(QLatin1String(AppearancePreference::settingsKey), stored);
    AppearancePreference preference(settings);
    QCOMPARE(preference.value(), value);
}

void TestAppearance::rawValues()
{
    // The order is part of the check: system, light, dark.
    QCOMPARE(AppearancePreference::allCases(),
        (QList { AppearancePreference::Value::system, AppearancePreference::Value::light,
            AppearancePreference::Value::dark }));
    for (const auto value : AppearancePreference::allCases())
        QCOMPARE(AppearancePreference::fromRawValue(AppearancePreference::rawValue(value)), value);
    // Here an unknown value is reported as nullopt; the fallback to system seen in
    // storedPreference() belongs to the preference object.
    QCOMPARE(AppearancePreference::fromRawValue(QStringLiteral("Dark")), std::nullopt);
    QCOMPARE(AppearancePreference::fromRawValue(QString()), std::nullopt);

    // The preference writes the raw value and tells its followers.
    auto settings = freshSettings();
    AppearancePreference preference(settings);
    QSignalSpy changed(&preference, &AppearancePreference::changed);
    preference.setValue(AppearancePreference::Value::dark);
    QCOMPARE(
        settings->value(QLatin1String(AppearancePreference::settingsKey)).toString(), QStringLiteral("dark"));
    QCOMPARE(changed.count(), 1);
    // Setting the value it already has must not signal again, so the count stays at 1.
    preference.setValue(AppearancePreference::Value::dark);
    QCOMPARE(changed.count(), 1);
}

void TestAppearance::preferenceAndSystem_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("systemDark");
    QTest::addColumn<bool>("dark");
    QTest::newRow("system, desktop light") << "system" << false << false;
    QTest::newRow("system, desktop dark") << "system" << true << true;
    QTest::newRow("light, desktop light") << "light" << false << false;
    QTest::newRow("light, desktop dark") << "light" << true << false;
    QTest::newRow("dark, desktop light") << "dark" << false << true;
    QTest::newRow("dark, desktop dark") << "dark" << true << true;
    // The two unknown spellings meet opposite desktops and expect opposite results, which shows
    // that they follow the desktop and not a fixed default.
    QTest::newRow("unknown, desktop dark") << "auto" << true << true;
    QTest::newRow("unknown, desktop light") << "Dark" << false << false;
}

void TestAppearance::preferenceAndSystem()
{
    QFETCH(QString, stored);
    QFETCH(bool, systemDark);
    QFETCH(bool, dark);
    auto settings = freshSettings();
    settings->setValue(QLatin1String(AppearancePreference::settingsKey), stored);
    AppearancePreference preference(settings);
    FixedColorScheme system(systemDark);
    // Appearance gets plain pointers, so both objects are declared before it and outlive it.
    Appearance appearance(&preference, &system);
    QCOMPARE(appearance.isDark(), dark);
}

// Walks one Appearance through changes from both sources. The dark flag goes false, true, false,
// true, which makes three signals.
void TestAppearance::followsChanges()
{
    AppearancePreference preference(freshSettings());
    FixedColorScheme system(false);
    Appearance appearance(&preference, &system);
    QSignalSpy changed(&appearance, &Appearance::isDarkChanged);

    system.set(true);
    QVERIFY(appearance.isDark());
    preference.setValue(AppearancePreference::Value::light);
    QVERIFY(!appearance.isDark());
    // With light chosen, neither desktop change may alter the flag or emit isDarkChanged. The
    // desktop ends dark, so returning to system below must pick up that latest state.
    system.set(false);
    system.set(true);
    QVERIFY(!appearance.isDark()); // the preference decides
    preference.setValue(AppearancePreference::Value::system);
    QVERIFY(appearance.isDark());
    QCOMPARE(changed.count(), 3);
}

void TestAppearance::portal_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<bool>("readOne");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<PortalColorScheme::Source>("source");
    QTest::addColumn<bool>("darkPalette");
    using Source = PortalColorScheme::Source;
    QTest::newRow("no preference") << true << true << 0 << false << Source::portal << false;
    QTest::newRow("dark") << true << true << 1 << true << Source::portal << false;
    QTest::newRow("light") << true << true << 2 << false << Source::portal << false;
    QTest::newRow("unknown value") << true << true << 7 << false << Source::portal << false;
    QTest::newRow("light wins over a dark palette") << true << true << 0 << false << Source::portal << true;
    QTest::newRow("Read only, dark") << true << false << 1 << true << Source::portal << false;
    QTest::newRow("Read only, light") << true << false << 2 << false << Source::portal << false;
    QTest::newRow("unknown key") << true << true << -1 << false << Source::palette << false;
    QTest::newRow("no portal, light palette") << false << true << 1 << false << Source::palette << false;
    QTest::newRow("no portal, dark palette") << false << true << 1 << true << Source::palette << true;
}

void TestAppearance::portal()
{
    QFETCH(bool, present);
    QFETCH(bool, readOne);
    QFETCH(int, value);
    QFETCH(bool, dark);
    QFETCH(PortalColorScheme::Source, source);
    QFETCH(bool, darkPalette);
    // The desktop's own palette, as a platform theme would set it.
    const QPalette original = QGuiApplication::palette();
    QPalette desktop = original;
    // Set before the scheme is created, so the fallback has a clearly dark or clearly light window
    // colour to judge.
    desktop.setColor(QPalette::Window, darkPalette ? QColor(0x24, 0x24, 0x24) : QColor(0xF6, 0xF5, 0xF4));
    QGuiApplication::setPalette(desktop);
    // A failed check returns from the function early; the guard puts the palette back even then,
    // so later rows are unaffected.
    const auto restorePalette = qScopeGuard([&original] { QGuiApplication::setPalette(original); });

    QDBusConnection bus = QDBusConnection::sessionBus();
    QVERIFY2(bus.isConnected(), "runs inside scripts/with-test-session.sh");
    PortalSettingsStandIn standIn;
    standIn.hasReadOne = readOne;
    if (value >= 0)
        standIn.colorScheme = uint(value);
    if (present) {
        // The object comes before the name, so whoever sees the service appear can already call
        // it.
        QVERIFY(bus.registerObject(portalPath, &standIn, QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(portalService));
    }
    // Declared after standIn, so it runs first on the way out and the bus lets go of the object
    // before it is destroyed.
    const auto cleanup = qScopeGuard([&bus, present] {
        if (present) {
            bus.unregisterService(portalService);
            bus.unregisterObject(portalPath);
        }
    });

    PortalColorScheme scheme;
    QSignalSpy resolved(&scheme, &PortalColorScheme::resolved);
    QCOMPARE(scheme.source(), PortalColorScheme::Source::pending); // never blocks
    // wait() runs the event loop, which the reply needs, and gives up after 5 seconds.
    QVERIFY(resolved.wait(5000));
    QCOMPARE(scheme.source(), source);
    QCOMPARE(scheme.prefersDark(), dark);
}

void TestAppearance::portalChangesLive()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    PortalSettingsStandIn standIn;
    // Starts without a preference, so the announced 1 and then 2 each flip the flag and each
    // produce a signal to wait for.
    standIn.colorScheme = 0u;
    QVERIFY(bus.registerObject(portalPath, &standIn, QDBusConnection::ExportAllSlots));
    QVERIFY(bus.registerService(portalService));
    const auto cleanup = qScopeGuard([&bus] {
        bus.unregisterService(portalService);
        bus.unregisterObject(portalPath);
    });

    PortalColorScheme scheme;
    QSignalSpy resolved(&scheme, &PortalColorScheme::resolved);
    // The first answer must be in before Appearance is built, or its arrival could be mistaken for
    // a live change.
    QVERIFY(resolved.wait(5000));
    AppearancePreference preference(freshSettings());
    Appearance appearance(&preference, &scheme);
    QVERIFY(!appearance.isDark());

    QSignalSpy changed(&appearance, &Appearance::isDarkChanged);
    standIn.announce(1);
    QVERIFY(changed.wait(5000));
    QVERIFY(appearance.isDark());
    standIn.announce(2);
    QVERIFY(changed.wait(5000));
    QVERIFY(!appearance.isDark());
}

// The palette calls need a GUI application object, which QTEST_MAIN creates when Qt Gui is in use.
QTEST_MAIN(TestAppearance)
#include "tst_appearance.moc"
