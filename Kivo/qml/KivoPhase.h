#pragma once

#include "Kivo/state/AppState.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// The state's phase as QML reads it: QML cannot see lower-camel enum keys, so
// the screens compare `KivoPhase.current` with `KivoPhase.VaultReady` and the
// like. The one mapping from AppState::Phase is fromState().
class KivoPhase : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(Value current READ current NOTIFY currentChanged)

public:
    enum Value
    {
        SignedOut,
        CheckingAccount,
        RecoverySetup,
        RecoveryUnlock,
        VaultReady
    };
    Q_ENUM(Value)

    explicit KivoPhase(AppState *state, QObject *parent = nullptr);

    static Value fromState(AppState::Phase phase);
    Value current() const;

    static KivoPhase *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

signals:
    void currentChanged();

private:
    QPointer<AppState> m_state;
};
