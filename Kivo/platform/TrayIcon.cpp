#include "Kivo/platform/TrayIcon.h"

#include <QGuiApplication>
#include <QMenu>

TrayIcon::TrayIcon(QObject *parent)
    : QObject(parent)
{ }

TrayIcon::~TrayIcon() = default;

bool TrayIcon::show()
{
    if (!m_icon)
        makeIcon();
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return false;
    m_icon->show();
    return true;
}

bool TrayIcon::isShown() const
{
    return m_icon && m_icon->isVisible();
}

void TrayIcon::makeIcon()
{
    m_menu = std::make_unique<QMenu>();
    m_icon = new QSystemTrayIcon(QGuiApplication::windowIcon(), this);
    m_icon->setToolTip(QStringLiteral("Kivo"));
    const QStringList texts = menuTexts();
    connect(m_menu->addAction(texts.at(0)), &QAction::triggered, this, &TrayIcon::showCodesRequested);
    connect(m_menu->addAction(texts.at(1)), &QAction::triggered, this, &TrayIcon::openKivoRequested);
    connect(m_menu->addAction(texts.at(2)), &QAction::triggered, this, &TrayIcon::settingsRequested);
    m_menu->addSeparator();
    connect(m_menu->addAction(texts.at(3)), &QAction::triggered, this, &TrayIcon::quitRequested);
    m_icon->setContextMenu(m_menu.get());
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (actionFor(reason) == Action::togglePanel)
            emit togglePanelRequested();
    });
}

TrayIcon::Action TrayIcon::actionFor(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Trigger:
    case QSystemTrayIcon::MiddleClick:
        return Action::togglePanel;
    case QSystemTrayIcon::Context:
    case QSystemTrayIcon::DoubleClick:
    case QSystemTrayIcon::Unknown:
        break;
    }
    return Action::none;
}

QStringList TrayIcon::menuTexts()
{
    return { QStringLiteral("Show Codes"), QStringLiteral("Open Kivo"), QStringLiteral("Settings\u2026"),
        QStringLiteral("Quit") };
}
