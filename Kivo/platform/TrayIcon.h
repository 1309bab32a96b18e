#pragma once

#include <QObject>
#include <QSystemTrayIcon>

#include <memory>

class QMenu;

// Kivo's item in the desktop's tray: the coloured application icon, the
// application's window icon when the item is made (trays on Linux do not tint
// template images). A left click toggles the code panel; the
// right-click menu serves trays that only show menus. Qt takes a
// StatusNotifierItem when a watcher with a host is on the session bus at start,
// else XEmbed on an X11 tray; with neither there is no icon, and the panel is
// reached through `kivo --panel` instead.
class TrayIcon : public QObject
{
    Q_OBJECT

public:
    explicit TrayIcon(QObject *parent = nullptr);
    ~TrayIcon() override;

    // Shows the icon when the desktop has a tray; false when it has none. The
    // icon and its menu are made at the first call: they talk to the desktop
    // over D-Bus and load the widget style, which a launch need not wait for.
    bool show();
    bool isShown() const;

    // What an activation of the icon asks for; none for the ones that open
    // the menu or mean nothing here.
    enum class Action
    {
        none,
        togglePanel
    };
    static Action actionFor(QSystemTrayIcon::ActivationReason reason);

    // The menu's entries, in order.
    static QStringList menuTexts();

signals:
    void togglePanelRequested();
    void showCodesRequested();
    void openKivoRequested();
    void settingsRequested();
    void quitRequested();

private:
    void makeIcon();

    std::unique_ptr<QMenu> m_menu;
    QSystemTrayIcon *m_icon = nullptr;
};
