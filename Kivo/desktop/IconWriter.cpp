// kivo-icon-writer DIR NAME: writes the application icon as
// DIR/<size>x<size>/apps/NAME.png for the sizes a desktop theme looks for.

#include "Kivo/qml/kit/KivoMark.h"

#include <QDir>
#include <QGuiApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    // The platform plugin is chosen while QGuiApplication is constructed, so this has to come
    // first; with it the tool needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: kivo-icon-writer DIR NAME\n");
        return 2;
    }
    const QDir root(arguments.at(1));
    for (const int size : { 16, 24, 32, 48, 64, 128, 256, 512 }) {
        // arg() replaces both %1 markers, so 48 gives 48x48/apps.
        const QString folder = QStringLiteral("%1x%1/apps").arg(size);
        const QString path = root.filePath(folder + u'/' + arguments.at(2) + QStringLiteral(".png"));
        // Saving creates no directories, hence mkpath first. The first failure ends the run,
        // leaving the smaller sizes already written.
        if (!root.mkpath(folder) || !KivoMark::appIconImage(size).save(path, "PNG")) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
