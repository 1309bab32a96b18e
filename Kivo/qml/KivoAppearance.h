#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class Appearance;
class QJSEngine;
class QQmlEngine;

// The appearance as QML sees it: the stored preference ("system", "light",
// "dark"), which the General tab and the gallery's switch write, and the
// resulting look.
class KivoAppearance : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString preference READ preference WRITE setPreference NOTIFY preferenceChanged)
    Q_PROPERTY(bool isDark READ isDark NOTIFY isDarkChanged)

public:
    explicit KivoAppearance(Appearance *appearance, QObject *parent = nullptr);

    QString preference() const;
    void setPreference(const QString &preference);
    bool isDark() const;

    static KivoAppearance *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

signals:
    void preferenceChanged();
    void isDarkChanged();

private:
    QPointer<Appearance> m_appearance;
};
