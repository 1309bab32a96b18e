// Device pairing: the pairing state this computer keeps while a pairing runs.
#include "Kivo/state/AppState.h"

void AppState::clearDesktopPairing()
{
    setActiveDesktopPairingSession(std::nullopt);
    setActiveDesktopPairingQRPayload(std::nullopt);
    m_activeDesktopPairingPrivateKeyBase64.reset();
    m_activeDesktopPairingSecret.reset();
}
