/*
 * Assembles desktop services from parts the test owns; the colour scheme and copier are passed as
 * plain pointers and, being declared before the services, outlive them.
 */
#include "tests/Kivo/support/TestDesktop.h"

#include "tests/Kivo/support/ManualSleeper.h"

#include <QSettings>

TestDesktop::TestDesktop(std::shared_ptr<Sleeper> sleeper)
{
    DesktopServices::Parts parts;
    parts.sleeper = sleeper ? std::move(sleeper) : std::make_shared<ManualSleeper>();
    parts.settings = std::make_shared<QSettings>(
        m_scratch.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    parts.colorScheme = &m_colorScheme;
    parts.copier = &m_copier;
    m_services = std::make_unique<DesktopServices>(parts);
}

TestDesktop::~TestDesktop() = default;
