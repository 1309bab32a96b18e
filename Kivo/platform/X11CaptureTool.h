#pragma once

#include "Kivo/platform/ScreenCapture.h"

#include <QStringList>

#include <optional>

// Captures through an X11 selection tool run as a program (no shell): maim
// ("--select --hidecursor"), else scrot ("--select --silent"), whichever is
// installed first on the PATH. The tool writes into a new private folder
// (0700; the tools write with the umask) that is removed on every path, also
// when Kivo quits while the user is still selecting (the tool is killed).
//
// Exit status 0 with a readable image is a capture, any other status the user
// cancelling; status 0 without a readable image is captureFailed.
class X11CaptureTool : public ScreenCapture
{
public:
    X11CaptureTool(QString program, QStringList options);

    // The first tool found on the PATH, none when neither is installed.
    static std::optional<X11CaptureTool> find();

    QString program() const { return m_program; }

    QCoro::Task<void> ensureAvailable() override;
    QCoro::Task<QImage> captureSelection() override;

    // Kills every running tool and removes its folder. Runs when the
    // application is about to quit.
    static void abandonRunningCaptures();

private:
    QString m_program;
    QStringList m_options;
};
