#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// Concealed copies from QML (a passphrase the user typed, an export text):
// cleared after `seconds` unless something else was copied meanwhile.
class KivoClipboard : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    // Codes stay 60 s; setup keys, export texts and passphrases 120 s.
    static constexpr double codeSeconds = 60;
    static constexpr double secretSeconds = 120;

    using QObject::QObject;

    Q_INVOKABLE void copyConcealed(const QString &text, double seconds);

    static KivoClipboard *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);
};
