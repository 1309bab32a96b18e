/*
 * Loads the gallery's QML page into an engine of its own and renders it to an image on request.
 * The constructor readies the engine before loading, then keeps the first root object if it is a
 * window. That window belongs to the engine and dies with it; when the load gave none, grabbing
 * returns a null image.
 */
#include "Kivo/gallery/KitGallery.h"

#include "Kivo/qml/DesktopServices.h"
#include "Kivo/qml/LocalOnlyNetworkAccess.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

KitGallery::KitGallery(QObject *parent)
    : QObject(parent)
    , m_engine(std::make_unique<QQmlApplicationEngine>())
{
    LocalOnlyNetworkAccess::installInto(*m_engine);
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    DesktopServices::installInto(*m_engine);
    m_engine->load(QUrl(QStringLiteral("qrc:/kivo/gallery/KitGallery.qml")));
    const auto roots = m_engine->rootObjects();
    if (!roots.isEmpty())
        m_window = qobject_cast<QQuickWindow *>(roots.first());
}

// Defined here because the header only forward-declares the engine, and unique_ptr needs the
// complete type to delete it.
KitGallery::~KitGallery() = default;

QImage KitGallery::grabWholePage()
{
    if (!m_window)
        return {};
    const auto settle = [] {
        // Let images load, layouts finish and bindings settle.
        for (int round = 0; round < 5; ++round) {
            QEventLoop loop;
            QTimer::singleShot(20, &loop, &QEventLoop::quit);
            loop.exec();
        }
    };
    settle();
    const QVariant pageHeight = m_window->property("pageHeight");
    // A page of 12000 is grabbed at 8000; a missing or zero height leaves the window's size alone.
    if (pageHeight.isValid() && pageHeight.toInt() > 0)
        m_window->resize(m_window->width(), qMin(pageHeight.toInt(), 8000));
    settle();
    return m_window->grabWindow();
}
