#pragma once

// Fixed labels mixed into the vault cryptography. Every device that shares a
// vault (phones and watches included) uses the same bytes, so these are part of
// the wire format: never change one once released.
namespace CryptoLabels {

// Message of the key check HMAC sent to the server beside the wrapped vault key.
inline constexpr char vaultKeyCheck[] = "kivo.vault-key-check.v1";

// HKDF salt of the key that seals a vault key for a newly paired device.
inline constexpr char devicePairing[] = "kivo.device-pairing.v1";

// HKDF salt and associated data of the phone-to-watch snapshot.
inline constexpr char watchSync[] = "kivo.watch-sync.v1";

static_assert(sizeof(vaultKeyCheck) - 1 == 23);
static_assert(sizeof(devicePairing) - 1 == 22);
static_assert(sizeof(watchSync) - 1 == 18);

} // namespace CryptoLabels
