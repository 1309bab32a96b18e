#pragma once

#include "Kivo/platform/ConcealedClipboard.h"
#include "Kivo/platform/SystemColorScheme.h"
#include "Kivo/qml/DesktopServices.h"

#include <QList>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class Sleeper;

// A clipboard that keeps each copied text and how long it was to stay.
struct RecordingCopier : ConcealedCopier
{
    QStringList copies;
    QList<double> seconds;
    void copy(const QString &text, double forSeconds) override
    {
        copies << text;
        seconds << forSeconds;
    }
};

// A desktop whose colour scheme is light, whatever the machine's is.
struct LightColorScheme : SystemColorScheme
{
    bool prefersDark() const override { return false; }
};

// The desktop a Qt Quick test draws on: desktop services over a light colour
// scheme, a recording clipboard and settings in a scratch folder. They are the
// current services while this lives.
class TestDesktop
{
public:
    // A manual sleeper when the test does not bring its own.
    explicit TestDesktop(std::shared_ptr<Sleeper> sleeper = {});
    ~TestDesktop();

    DesktopServices &services() const { return *m_services; }
    RecordingCopier &copier() { return m_copier; }

private:
    QTemporaryDir m_scratch;
    LightColorScheme m_colorScheme;
    RecordingCopier m_copier;
    std::unique_ptr<DesktopServices> m_services;
};
