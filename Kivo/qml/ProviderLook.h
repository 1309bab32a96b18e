#pragma once

#include <QColor>
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// An entry's accent colour and symbol from its fields, for screens that draw
// one before it is saved (the editor's preview) and for the kit gallery.
class ProviderLook : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QStringList issuerKeywords READ issuerKeywords CONSTANT)

public:
    using QObject::QObject;

    Q_INVOKABLE static QColor accentColor(
        const QString &issuer, const QString &name, const QString &brandColorHex = QString());
    Q_INVOKABLE static QString symbolName(const QString &issuer, const QString &logoIdentifier = QString());
    static QStringList issuerKeywords();

    static ProviderLook *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);
};
