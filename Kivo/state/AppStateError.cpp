/*
 * Builds the application's failures and gives each one two texts: a sentence for the user and a
 * name with its payload for logs. A failure starts from a bare code, or from a named factory when
 * it carries an HTTP status or a message; both ways end in one private constructor, which fixes
 * the what() text at once. The user sentence is worked out only when asked for. A new code
 * therefore needs a case in codeName and in errorDescription, and one in description if it has a
 * payload.
 */
#include "Kivo/state/AppStateError.h"

#include "Kivo/state/ErrorMessages.h"
#include "Kivo/state/PlatformWording.h"

#include "core/KivoConfiguration.h"

namespace {

// The switch has no default, so a compiler can warn when a new code is left out. The final return
// serves only a value outside the enumeration.
const char *codeName(AppStateError::Code code)
{
    using Code = AppStateError::Code;
    switch (code) {
    case Code::serverUnavailable:
        return "serverUnavailable";
    case Code::permissionDenied:
        return "permissionDenied";
    case Code::remoteError:
        return "remoteError";
    case Code::identity:
        return "identity";
    case Code::signedOut:
        return "signedOut";
    case Code::accountDocumentMissing:
        return "accountDocumentMissing";
    case Code::authSessionUnavailable:
        return "authSessionUnavailable";
    case Code::invalidResponse:
        return "invalidResponse";
    case Code::invalidPairingQRCode:
        return "invalidPairingQRCode";
    case Code::invalidPairingSession:
        return "invalidPairingSession";
    case Code::pairingSessionExpired:
        return "pairingSessionExpired";
    case Code::unsupportedPairingMode:
        return "unsupportedPairingMode";
    case Code::pairingRequiresUnlockedVault:
        return "pairingRequiresUnlockedVault";
    case Code::pairingRecipientKeyMissing:
        return "pairingRecipientKeyMissing";
    case Code::pairingEnvelopeMissing:
        return "pairingEnvelopeMissing";
    case Code::recoveryPhraseBackupMissing:
        return "recoveryPhraseBackupMissing";
    case Code::sessionExpired:
        return "sessionExpired";
    case Code::pairingKeyMismatch:
        return "pairingKeyMismatch";
    case Code::recoveryAlreadyConfigured:
        return "recoveryAlreadyConfigured";
    case Code::accountGone:
        return "accountGone";
    case Code::pairingKeyDoesNotOpenVault:
        return "pairingKeyDoesNotOpenVault";
    }
    return "unknown";
}

} // namespace

// Meant for codes without a payload: the status becomes 0 and the message empty. With
// serverUnavailable, the log text would read "serverUnavailable(0)", so that code should come from
// its factory.
AppStateError::AppStateError(Code code)
    : AppStateError(code, 0, {})
{ }

// m_what has to be initialised last because description() reads the code, status and message.
// Members are initialised in the order the class declares them, so m_what must stay below those
// three there. A status of 503 gives "AppStateError.serverUnavailable(503)".
AppStateError::AppStateError(Code code, int statusCode, const QString &message)
    : m_code(code)
    , m_statusCode(statusCode)
    , m_message(message)
    , m_what(("AppStateError." + description()).toStdString())
{ }

AppStateError AppStateError::serverUnavailable(int statusCode)
{
    return AppStateError(Code::serverUnavailable, statusCode, {});
}

AppStateError AppStateError::permissionDenied(const QString &message)
{
    return AppStateError(Code::permissionDenied, 0, message);
}

AppStateError AppStateError::remoteError(const QString &message)
{
    return AppStateError(Code::remoteError, 0, message);
}

// The message is the service's raw error text, not a sentence for the user; errorDescription
// translates it through ErrorMessages.
AppStateError AppStateError::identity(const QString &message)
{
    return AppStateError(Code::identity, 0, message);
}

// Works on a copy, so the original stays unmarked. The code and what() text remain the same, yet
// the two compare as unequal because operator== includes the flag.
AppStateError AppStateError::asAuthenticationRefusal() const
{
    AppStateError refusal = *this;
    refusal.m_authenticationRefusal = true;
    return refusal;
}

std::optional<QString> AppStateError::errorDescription() const
{
    switch (m_code) {
    case Code::serverUnavailable:
        return ErrorMessages::serverBusySentence();
    case Code::permissionDenied:
    case Code::remoteError:
        // Shown word for word, so whoever creates these two failures must pass a finished
        // sentence.
        return m_message;
    case Code::identity:
        return ErrorMessages::authErrorMessage(m_message);
    case Code::signedOut:
        // No sentence at all, as distinct from an empty one: the caller has to handle the missing
        // value.
        return std::nullopt;
    case Code::accountDocumentMissing:
        return QStringLiteral("Kivo couldn't load your account. Check your connection and try again.");
    case Code::authSessionUnavailable:
        return QStringLiteral(
            "Kivo couldn't save your sign-in on this device. Quit and reopen Kivo, then sign in again.");
    case Code::invalidResponse:
        return ErrorMessages::genericFailureSentence();
    case Code::invalidPairingQRCode:
        return QStringLiteral("This QR code is not a valid Kivo device setup request.");
    case Code::invalidPairingSession:
        return QStringLiteral("The device setup request could not be loaded.");
    case Code::pairingSessionExpired:
        return QStringLiteral("This device setup request expired. Generate a new QR code and try again.");
    case Code::unsupportedPairingMode:
        return QStringLiteral("This QR code uses a pairing mode that is not supported yet.");
    case Code::pairingRequiresUnlockedVault:
        return QStringLiteral("Unlock Kivo on your existing device before approving another device.");
    case Code::pairingRecipientKeyMissing:
        return QStringLiteral("The new device did not provide a valid pairing key.");
    case Code::pairingEnvelopeMissing:
        return QStringLiteral("The device setup package is missing.");
    case Code::recoveryPhraseBackupMissing:
        return PlatformWording::recoveryBackupMissing();
    case Code::sessionExpired:
        return QStringLiteral("Your session has ended. Sign in again to continue.");
    case Code::pairingKeyMismatch:
        return QStringLiteral(
            "This device setup request could not be verified. Generate a new QR code and try again.");
    case Code::recoveryAlreadyConfigured:
        return QStringLiteral(
            "This account already has a recovery passphrase. Enter it to unlock this device.");
    case Code::accountGone:
        return PlatformWording::accountGone(KivoConfiguration::supportEmail());
    case Code::pairingKeyDoesNotOpenVault:
        return QStringLiteral(
            "The key from your other device doesn't open this account's entries. Check that "
            "both devices are signed in to the same Kivo account, then start the setup again.");
    }
    // Fallback for a value outside the enumeration; the switch above returns for each named code.
    return ErrorMessages::genericFailureSentence();
}

// Runs inside the constructor to build m_what, so it may use only members that are set before it.
QString AppStateError::description() const
{
    QString name = QString::fromLatin1(codeName(m_code));
    switch (m_code) {
    case Code::serverUnavailable:
        return name + QStringLiteral("(%1)").arg(m_statusCode);
    case Code::permissionDenied:
    case Code::remoteError:
    case Code::identity:
        // The quotes mark where the message begins and ends, so an empty one still shows, as in
        // remoteError("").
        return name + QStringLiteral("(\"%1\")").arg(m_message);
    // This default also catches codes added later: one with a payload would be logged by its bare
    // name, without a compiler warning, until it gets a case here.
    default:
        return name;
    }
}
