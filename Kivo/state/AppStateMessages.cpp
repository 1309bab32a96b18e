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

// Rethrows a stored failure and lets the order of the catch clauses choose the sentence. Failures
// with wording of their own mostly return it, while those whose details would not help a user are
// logged and answered in general terms. The two helpers build the log text for keychain failures,
// which does not reach the user.
const char *keychainCodeName(KeychainError::Code code)
{
    using Code = KeychainError::Code;
    // Without a default case a compiler can warn when a new enumerator has no name here. The
    // return after the switch covers a value outside the enumeration.
    switch (code) {
    case Code::unhandled:
        return "unhandled";
    case Code::itemNotFound:
        return "itemNotFound";
    case Code::invalidData:
        return "invalidData";
    case Code::invalidStringEncoding:
        return "invalidStringEncoding";
    }
    return "unknown";
}

QString keychainDescription(const KeychainError &error)
{
    QString text = QString::fromLatin1(keychainCodeName(error.code()));
    // Only this code adds the status: a status of 5 gives "unhandled(5)", while a missing item
    // gives plain "itemNotFound".
    if (error.code() == KeychainError::Code::unhandled)
        text += QStringLiteral("(%1)").arg(error.status());
    return text;
}

} // namespace

QString AppState::userMessage(const std::exception_ptr &error) const
{
    // The pointer must not be null, as rethrow_exception requires. The first matching clause wins,
    // so std::exception has to stay behind the specific types, or it would take those derived from
    // it.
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
        // Logged before either sentence is chosen, because neither tells the user which code it
        // was.
        logError(QStringLiteral("Keychain error"), keychainDescription(keychainError));
        if (keychainError.code() == KeychainError::Code::itemNotFound)
            return QStringLiteral("Kivo couldn't find its saved sign-in on this device. Sign in again.");
        return QStringLiteral("Kivo couldn't read its saved data from the keychain on this device. Quit and "
                              "reopen Kivo, then try again.");
    } catch (const LocalAuthenticationError &authenticationError) {
        return authenticationError.errorDescription();
    } catch (const DevicePairingError &pairingError) {
        return pairingError.description();
    } catch (const DecodingError &decodingError) {
        logError(QStringLiteral("Unexpected response"), decodingError.description());
        return ErrorMessages::genericFailureSentence();
    } catch (const VaultCiphertextError &ciphertextError) {
        // An empty description would show a blank message, so that case is logged with what() and
        // gets the generic sentence.
        QString description = ciphertextError.description();
        if (!description.isEmpty())
            return description;
        logError(QStringLiteral("Unhandled error"), QString::fromUtf8(ciphertextError.what()));
        return ErrorMessages::genericFailureSentence();
    } catch (const std::exception &other) {
        logError(QStringLiteral("Unhandled error"), QString::fromUtf8(other.what()));
        return ErrorMessages::genericFailureSentence();
    } catch (...) {
        // Something thrown that is not a std::exception has no text to log, hence the fixed words.
        logError(QStringLiteral("Unhandled error"), QStringLiteral("unknown failure"));
        return ErrorMessages::genericFailureSentence();
    }
}
