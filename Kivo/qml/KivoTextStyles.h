#pragma once

#include <QFont>
#include <QObject>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// The named text styles, in one place: body 13, callout 12, headline 13 bold,
// subheadline 11, footnote 10, caption 10, title 2 17 (logical pixels). The
// monospaced design is the system's fixed font.
class KivoTextStyles : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(KivoFont)
    QML_SINGLETON
    Q_PROPERTY(QFont body READ body CONSTANT)
    Q_PROPERTY(QFont callout READ callout CONSTANT)
    Q_PROPERTY(QFont headline READ headline CONSTANT)
    Q_PROPERTY(QFont subheadline READ subheadline CONSTANT)
    Q_PROPERTY(QFont footnote READ footnote CONSTANT)
    Q_PROPERTY(QFont caption READ caption CONSTANT)
    Q_PROPERTY(QFont title2 READ title2 CONSTANT)

public:
    enum Weight
    {
        Regular = QFont::Normal,
        Medium = QFont::Medium,
        Semibold = QFont::DemiBold,
        Bold = QFont::Bold,
        Heavy = QFont::ExtraBold
    };
    Q_ENUM(Weight)

    using QObject::QObject;

    // The system font at `pixelSize` and `weight`.
    Q_INVOKABLE static QFont system(qreal pixelSize, int weight = Regular);
    // The system's fixed font at `pixelSize` and `weight`.
    Q_INVOKABLE static QFont monospaced(qreal pixelSize, int weight = Regular);

    static QFont body() { return system(13); }
    static QFont callout() { return system(12); }
    static QFont headline() { return system(13, Bold); }
    static QFont subheadline() { return system(11); }
    static QFont footnote() { return system(10); }
    static QFont caption() { return system(10); }
    static QFont title2() { return system(17); }

    static KivoTextStyles *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);
};
