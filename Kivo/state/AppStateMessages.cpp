// AppState's one mapping from any failure to the sentence the user sees.
#include "Kivo/state/AppState.h"

#include "Kivo/state/AppStateError.h"
#include "Kivo/state/ErrorMessages.h"
#include "Kivo/state/LocalAuthenticationError.h"
#include "Kivo/state/NetworkError.h"

#include "core/DevicePairingCrypto.h"
#include "core/KeychainError.h"
#include "core/PasswordCrypto.h"
#include "core/VaultCiphertextCodec.h"

namespace {

QString keychainDescription(const KeychainError &error)
{
    static const char *const names[]
        = { "unhandled", "itemNotFound", "invalidData", "invalidStringEncoding" };
    QString text = QString::fromLatin1(names[int(error.code())]);
    if (error.code() == KeychainError::Code::unhandled)
        text += QStringLiteral("(%1)").arg(error.status());
    return text;
}

QString pairingSentence(const DevicePairingError &error)
{
    switch (error.code()) {
    case DevicePairingError::Code::invalidPrivateKey:
        return QStringLiteral("The local pairing key is invalid.");
    case DevicePairingError::Code::invalidPublicKey:
        return QStringLiteral("The recipient pairing key is invalid.");
    case DevicePairingError::Code::invalidEnvelope:
        return QStringLiteral("The pairing envelope is invalid.");
    case DevicePairingError::Code::encryptionFailed:
        return QStringLiteral("The vault key could not be prepared for the new device.");
    case DevicePairingError::Code::decryptionFailed:
        return QStringLiteral("The vault key could not be recovered from the pairing envelope.");
    }
    return ErrorMessages::genericFailureSentence();
}

} // namespace

QString ErrorMessages::recoveryErrorMessage(const PasswordCryptoError &error)
{
    switch (error.code()) {
    case PasswordCryptoError::Code::incorrectPassphrase:
        return QStringLiteral(
            "That recovery passphrase isn't right. It's the passphrase you chose when you set up "
            "your vault, not your account password.");
    case PasswordCryptoError::Code::invalidWrappedKey:
        logError(QStringLiteral("Recovery key error"), QStringLiteral("invalid wrapped key"));
        return QStringLiteral("Your vault's recovery data couldn't be read. Write to ")
            + KivoConfiguration::supportEmail() + QStringLiteral(" and we'll help you get back in.");
    case PasswordCryptoError::Code::encryptionFailed:
    case PasswordCryptoError::Code::decryptionFailed:
    case PasswordCryptoError::Code::keyDerivationFailed: {
        static const char *const names[] = { "encryptionFailed", "decryptionFailed", "incorrectPassphrase",
            "invalidWrappedKey", "keyDerivationFailed" };
        logError(QStringLiteral("Recovery key error"), QString::fromLatin1(names[int(error.code())]));
        return QStringLiteral("Kivo couldn't unlock the vault on this device. Try again.");
    }
    }
    return genericFailureSentence();
}

QString AppState::userMessage(const std::exception_ptr &error) const
{
    try {
        std::rethrow_exception(error);
    } catch (const AppStateError &appError) {
        if (appError.code() == AppStateError::Code::signedOut)
            return QStringLiteral("You're signed out. Sign in to continue.");
        return appError.errorDescription().value_or(ErrorMessages::genericFailureSentence());
    } catch (const NetworkError &networkError) {
        return ErrorMessages::networkErrorMessage(networkError);
    } catch (const PasswordCryptoError &cryptoError) {
        return ErrorMessages::recoveryErrorMessage(cryptoError);
    } catch (const KeychainError &keychainError) {
        logError(QStringLiteral("Keychain error"), keychainDescription(keychainError));
        if (keychainError.code() == KeychainError::Code::itemNotFound)
            return QStringLiteral("Kivo couldn't find its saved sign-in on this device. Sign in again.");
        return QStringLiteral("Kivo couldn't read its saved data from the keychain on this device. Quit and "
                              "reopen Kivo, then try again.");
    } catch (const LocalAuthenticationError &authenticationError) {
        return authenticationError.errorDescription();
    } catch (const DevicePairingError &pairingError) {
        return pairingSentence(pairingError);
    } catch (const DecodingError &decodingError) {
        logError(QStringLiteral("Unexpected response"), decodingError.description());
        return ErrorMessages::genericFailureSentence();
    } catch (const VaultCiphertextError &ciphertextError) {
        const QString description = ciphertextError.description();
        if (!description.isEmpty())
            return description;
        logError(QStringLiteral("Unhandled error"), QString::fromUtf8(ciphertextError.what()));
        return ErrorMessages::genericFailureSentence();
    } catch (const std::exception &other) {
        logError(QStringLiteral("Unhandled error"), QString::fromUtf8(other.what()));
        return ErrorMessages::genericFailureSentence();
    } catch (...) {
        logError(QStringLiteral("Unhandled error"), QStringLiteral("unknown failure"));
        return ErrorMessages::genericFailureSentence();
    }
}
