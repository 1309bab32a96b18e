#pragma once

#include <QQuickImageProvider>

// Serves image://kivoicon/<rrggbbaa>/<name>: the named symbol, tinted, drawn
// at the requested size (the caller multiplies by the device pixel ratio).
class KivoIconProvider : public QQuickImageProvider
{
public:
    KivoIconProvider();
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
};
