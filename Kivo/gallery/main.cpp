// kivo-kit-gallery: shows every kit component in both appearances.
//   kivo-kit-gallery                   the page in a window, following the desktop
//   kivo-kit-gallery --screenshot DIR  writes DIR/kit-light.png and DIR/kit-dark.png
//                                      (offscreen, software renderer) and exits

#include "Kivo/gallery/KitGallery.h"
#include "Kivo/platform/AppearancePreference.h"
#include "Kivo/qml/DesktopServices.h"

#include <QCommandLineParser>
#include <QDir>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSettings>
#include <QTemporaryDir>
#include <QtPlugin>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>
#include <memory>

// Pulls the statically linked QML module into the executable; nothing else here refers to it.
Q_IMPORT_QML_PLUGIN(KivoPlugin)

namespace {
// Looks at the raw arguments because the platform and renderer must be settled before the
// application object exists, while the parser below needs that object. Both spellings count:
// "--screenshot DIR" and "--screenshot=DIR", whose prefix is 13 characters long.
bool wantsScreenshots(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--screenshot") == 0 || qstrncmp(argv[i], "--screenshot=", 13) == 0)
            return true;
    }
    return false;
}
} // namespace

int main(int argc, char **argv)
{
    const bool screenshots = wantsScreenshots(argc, argv);
    if (screenshots) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("kivo-kit-gallery"));
    QGuiApplication::setOrganizationName(QStringLiteral("Kivo"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Shows every component of Kivo's visual kit."));
    parser.addHelpOption();
    const QCommandLineOption screenshotOption(QStringLiteral("screenshot"),
        QStringLiteral("Write kit-light.png and kit-dark.png into <dir> and exit."), QStringLiteral("dir"));
    parser.addOption(screenshotOption);
    // Ends the process itself on --help, an unknown option or --screenshot without a directory, so
    // the code below sees only valid arguments.
    parser.process(app);

    // Screenshots never touch the user's own preference.
    QTemporaryDir scratch;
    // The scratch directory is declared before the parts and services, so it is destroyed after
    // them and still exists while their settings file may be written.
    DesktopServices::Parts parts;
    if (screenshots)
        parts.settings = std::make_shared<QSettings>(
            scratch.filePath(QStringLiteral("gallery.ini")), QSettings::IniFormat);
    // Has to exist before the gallery, which installs the services into its engine, and outlives
    // it by being declared first.
    DesktopServices services(parts);

    KitGallery gallery;
    if (!gallery.isLoaded())
        return 1;
    if (!screenshots)
        return app.exec();

    const QDir directory(parser.value(screenshotOption));
    if (!directory.mkpath(QStringLiteral(".")))
        return 1;
    for (const auto &[value, file] : { std::pair { AppearancePreference::Value::light, "kit-light.png" },
             std::pair { AppearancePreference::Value::dark, "kit-dark.png" } }) {
        // Set before the grab, whose settling rounds run the event loop and give the page time to
        // redraw in the new appearance.
        services.preference()->setValue(value);
        const QString path = directory.filePath(QString::fromLatin1(file));
        // A null image fails to save too, so an empty grab is reported here as well.
        if (!gallery.grabWholePage().save(path)) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(path));
            return 1;
        }
        std::printf("%s\n", qPrintable(path));
    }
    return 0;
}
