#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class AppearancePreference;

// The General tab: which appearance tile is selected and what a click stores.
// Only the stored text decides; a text Kivo does not know selects System and
// stays as it is until the user picks a tile. Every window follows the
// preference's change at once.
class GeneralSettingsPresenter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList choices READ choices CONSTANT)
    Q_PROPERTY(QString selected READ selected NOTIFY changed)
    Q_PROPERTY(QColor selectionColor READ selectionColor CONSTANT)
    Q_PROPERTY(QString caption READ caption CONSTANT)

public:
    // The application's preference.
    explicit GeneralSettingsPresenter(QObject *parent = nullptr);
    explicit GeneralSettingsPresenter(AppearancePreference *preference, QObject *parent = nullptr);

    // "system", "light", "dark", in the order the tiles show them.
    static QStringList choices();
    QString selected() const;
    // The desktop's selection colour, which rings the selected tile.
    static QColor selectionColor();
    static QString caption();

    Q_INVOKABLE static QString title(const QString &choice);
    // Stores the choice, even when it is already the stored one.
    Q_INVOKABLE void choose(const QString &choice);

signals:
    void changed();

private:
    QPointer<AppearancePreference> m_preference;
};
