/*
 * Translates the app state's phase into values QML can compare and relays its change signal, so
 * bindings read current() again. With no state, or after it is destroyed, the phase reads as
 * CheckingAccount.
 */
#include "Kivo/qml/KivoPhase.h"

#include "Kivo/qml/AppStateForeign.h"

KivoPhase::KivoPhase(AppState *state, QObject *parent)
    : QObject(parent)
    , m_state(state)
{
    if (state)
        connect(state, &AppState::phaseChanged, this, &KivoPhase::currentChanged);
}

KivoPhase::Value KivoPhase::fromState(AppState::Phase phase)
{
    switch (phase) {
    case AppState::Phase::signedOut:
        return SignedOut;
    case AppState::Phase::checkingAccount:
        return CheckingAccount;
    case AppState::Phase::recoverySetup:
        return RecoverySetup;
    case AppState::Phase::recoveryUnlock:
        return RecoveryUnlock;
    case AppState::Phase::vaultReady:
        return VaultReady;
    }
    // Reached only by a value outside the named phases; the switch has no default, so compilers
    // can warn about an unhandled phase.
    return CheckingAccount;
}

KivoPhase::Value KivoPhase::current() const
{
    return m_state ? fromState(m_state->phase()) : CheckingAccount;
}

KivoPhase *KivoPhase::create(QQmlEngine *, QJSEngine *)
{
    return new KivoPhase(AppStateForeign::instance());
}
