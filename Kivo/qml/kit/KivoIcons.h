#pragma once

#include <QColor>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// The symbols the screens name ("lock.shield.fill", "exclamationmark.circle"),
// drawn from the bootstrap-icons glyphs compiled into the resources and tinted
// with any colour. A name the table does not know draws the fallback glyph; a
// stored symbol name is only ever read, never rewritten.
class KivoIcons : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static constexpr const char *providerId = "kivoicon";

    using QObject::QObject;

    // Every name the table maps, sorted.
    Q_INVOKABLE static QStringList names();
    static bool isKnown(const QString &name);
    // The glyph behind a name: a resource path, "letter:X", or the fallback's.
    static QString glyphFor(const QString &name);
    // The image://kivoicon/<rrggbbaa>/<name> address of a tinted symbol.
    Q_INVOKABLE static QString source(const QString &name, const QColor &color);
    // Draws the symbol filling `pixels`, in `color`.
    static QImage render(const QString &name, const QSize &pixels, const QColor &color);

    static KivoIcons *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);
};
