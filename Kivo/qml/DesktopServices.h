#pragma once

#include <QObject>
#include <QSettings>

#include <memory>

class Appearance;
class AppearancePreference;
class CodeTicker;
class ConcealedClipboard;
class ConcealedCopier;
class PortalColorScheme;
class QQmlEngine;
class Sleeper;
class SystemColorScheme;

// The desktop services the QML types reach: one of each for the application,
// built by its entry point (or a test) before any QML loads and kept for the
// life of the process.
class DesktopServices : public QObject
{
    Q_OBJECT

public:
    struct Parts
    {
        std::shared_ptr<Sleeper> sleeper;
        std::shared_ptr<QSettings> settings;
        // None: the desktop portal's scheme.
        SystemColorScheme *colorScheme = nullptr;
        // None: the real clipboard.
        ConcealedCopier *copier = nullptr;
    };

    // Real services: the boot-time sleeper, the application's settings, the
    // desktop portal and clipboard.
    explicit DesktopServices(QObject *parent = nullptr);
    explicit DesktopServices(Parts parts, QObject *parent = nullptr);
    ~DesktopServices() override;

    // The services QML types use from now on; the latest one built wins.
    static DesktopServices *current();

    // Adds the icon provider to an engine.
    static void installInto(QQmlEngine &engine);

    const std::shared_ptr<Sleeper> &sleeper() const { return m_sleeper; }
    CodeTicker *ticker() const { return m_ticker; }
    ConcealedCopier *copier() const { return m_copier; }
    // The real clipboard, when this set uses it.
    ConcealedClipboard *clipboard() const { return m_clipboard; }
    AppearancePreference *preference() const { return m_preference; }
    SystemColorScheme *colorScheme() const { return m_colorScheme; }
    Appearance *appearance() const { return m_appearance; }

private:
    std::shared_ptr<Sleeper> m_sleeper;
    CodeTicker *m_ticker = nullptr;
    ConcealedClipboard *m_clipboard = nullptr;
    ConcealedCopier *m_copier = nullptr;
    AppearancePreference *m_preference = nullptr;
    SystemColorScheme *m_colorScheme = nullptr;
    Appearance *m_appearance = nullptr;
};
