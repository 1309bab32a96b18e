/*
 * Chooses the sentences shown to the user when something fails, and logs technical detail behind a
 * privacy switch. The message functions match codes from sign-in, the network, recovery, the
 * document database or callable functions; an unknown code falls back to a general sentence or,
 * for callable functions, to no sentence at all. Other functions check typed email addresses and
 * sort errors into lost connections and user cancellations. logError prints its context as given
 * but masks the detail unless an environment variable asks for it.
 */
#include "Kivo/state/ErrorMessages.h"

#include "Kivo/state/AppStateError.h"
#include "Kivo/state/NetworkError.h"

#include "core/KivoConfiguration.h"
#include "core/PasswordCrypto.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace ErrorMessages {

namespace {

QString trimmedWhitespaceAndNewlines(const QString &text)
{
    return text.trimmed();
}

QString signInUnavailable()
{
    return QStringLiteral("Signing in isn't available right now. Try again later, or write to ")
        + KivoConfiguration::supportEmail() + QStringLiteral(".");
}

// Only fills in the wording of the messages below; no password is measured against it here.
constexpr int minimumPasswordLength = 10;

const char *passwordCryptoCodeName(PasswordCryptoError::Code code)
{
    using Code = PasswordCryptoError::Code;
    switch (code) {
    case Code::encryptionFailed:
        return "encryptionFailed";
    case Code::decryptionFailed:
        return "decryptionFailed";
    case Code::incorrectPassphrase:
        return "incorrectPassphrase";
    case Code::invalidWrappedKey:
        return "invalidWrappedKey";
    case Code::keyDerivationFailed:
        return "keyDerivationFailed";
    }
    return "unknown";
}

} // namespace

QString genericFailureSentence()
{
    return QStringLiteral("Something went wrong. Try again in a moment.");
}

QString serverBusySentence()
{
    return QStringLiteral("Kivo's server is busy right now. Try again in a moment.");
}

QString accountDataSentence()
{
    return QStringLiteral(
               "Kivo couldn't open your account data. Sign out and sign in again. If that doesn't help, "
               "write to ")
        + KivoConfiguration::supportEmail() + QStringLiteral(".");
}

// Keeps what stands before the first colon, so "WEAK_PASSWORD : Password should be longer" gives
// "WEAK_PASSWORD". A text made of colons alone has no pieces and is used whole; an empty one gives
// an empty code, which authErrorMessage treats as unknown.
QString firebaseAuthErrorCode(const QString &message)
{
    const auto pieces = message.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return trimmedWhitespaceAndNewlines(pieces.isEmpty() ? message : pieces.first()).toUpper();
}

// Turns a bracketed list into sentences: "[Add a digit, Add a symbol.]" becomes "Add a digit. Add
// a symbol." The search runs from the first "[" to the last "]", so brackets nested inside stay in
// the text.
std::optional<QString> passwordRequirementsText(const QString &message)
{
    const qsizetype open = message.indexOf(QLatin1Char('['));
    const qsizetype close = message.lastIndexOf(QLatin1Char(']'));
    // Also refuses a "]" that comes before the "[". An empty pair "[]" passes here and ends
    // without sentences further down.
    if (open < 0 || close < 0 || close <= open)
        return std::nullopt;
    const QString inner = message.mid(open + 1, close - open - 1);
    QStringList sentences;
    // Every comma separates, so a requirement that contains a comma itself comes out as two
    // sentences.
    for (const QString &piece : inner.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // White space other than line breaks.
        static const QRegularExpression edges(QStringLiteral("^[^\\S\\n\\r]+|[^\\S\\n\\r]+$"));
        QString sentence = piece;
        // Removes both matches, the leading and the trailing run, in one call. Without multiline
        // mode "^" and "$" stand for the ends of the whole piece, so inner spaces are untouched.
        sentence.remove(edges);
        if (sentence.isEmpty())
            continue;
        if (!sentence.endsWith(QLatin1Char('.')))
            sentence += QLatin1Char('.');
        sentences << sentence;
    }
    if (sentences.isEmpty())
        return std::nullopt;
    return sentences.join(QLatin1Char(' '));
}

QString authErrorMessage(const QString &message)
{
    // The branches compare this short code, while the full message is kept for the requirements
    // list and the log. No code appears in two branches, so their order does not affect the
    // result.
    const QString code = firebaseAuthErrorCode(message);
    const auto is = [&code](std::initializer_list<const char *> codes) {
        for (const char *candidate : codes)
            if (code == QLatin1String(candidate))
                return true;
        return false;
    };
    const QString support = KivoConfiguration::supportEmail();
    // These codes share one sentence on purpose of meaning: separate texts would show at sign-in
    // whether an email has an account.
    if (is({ "INVALID_LOGIN_CREDENTIALS", "INVALID_PASSWORD", "EMAIL_NOT_FOUND", "USER_NOT_FOUND" }))
        return QStringLiteral(
            "That email and password don't match. Check them and try again, or reset your password.");
    if (is({ "EMAIL_EXISTS" }))
        return QStringLiteral("There's already a Kivo account for this email. Sign in instead, or reset your "
                              "password if you forgot it.");
    if (is({ "INVALID_EMAIL" }))
        return QStringLiteral("That doesn't look like an email address. Check it and try again.");
    if (is({ "MISSING_EMAIL" }))
        return QStringLiteral("Enter your email address.");
    if (is({ "MISSING_PASSWORD" }))
        return QStringLiteral("Enter your password.");
    if (is({ "WEAK_PASSWORD" }))
        return QStringLiteral("Choose a longer password, with at least %1 characters.")
            .arg(minimumPasswordLength);
    if (is({ "PASSWORD_DOES_NOT_MEET_REQUIREMENTS" })) {
        // Takes the full message, because the bracketed list stands after the colon that
        // firebaseAuthErrorCode cuts at. Without a usable list the minimum length is named
        // instead.
        const auto requirements = passwordRequirementsText(message);
        return QStringLiteral("Choose a stronger password. ")
            + (requirements ? *requirements
                            : QStringLiteral("Use at least %1 characters.").arg(minimumPasswordLength));
    }
    if (is({ "TOO_MANY_ATTEMPTS_TRY_LATER" }))
        return QStringLiteral("Too many attempts. To protect your account, wait a few minutes before you try "
                              "again, or reset your password.");
    if (is({ "RESET_PASSWORD_EXCEED_LIMIT", "QUOTA_EXCEEDED" }))
        return QStringLiteral(
            "Too many reset emails were requested. Wait a while, then check your inbox for the latest one.");
    if (is({ "USER_DISABLED" }))
        return QStringLiteral("This account has been disabled. Write to ") + support
            + QStringLiteral(" and we'll help.");
    // Trying again with other input would not help with these codes, so the sentence points to
    // support.
    if (is({ "OPERATION_NOT_ALLOWED", "ADMIN_ONLY_OPERATION", "PROJECT_NOT_FOUND", "API_KEY_INVALID",
            "INVALID_API_KEY", "CONFIGURATION_NOT_FOUND" }))
        return signInUnavailable();
    if (is({ "TOKEN_EXPIRED", "INVALID_ID_TOKEN", "INVALID_REFRESH_TOKEN", "CREDENTIAL_TOO_OLD_LOGIN_AGAIN",
            "USER_MISMATCH", "MISSING_REFRESH_TOKEN", "INVALID_GRANT_TYPE" }))
        return QStringLiteral("Your session has ended. Sign in again to continue.");
    if (is({ "EXPIRED_OOB_CODE", "INVALID_OOB_CODE" }))
        return QStringLiteral("This link has expired or was already used. Request a new one.");
    // A new server code shows up here first: the user sees the general sentence, and the raw
    // message goes to the log as private detail.
    logError(QStringLiteral("Unmapped Firebase Auth error"), message);
    return genericFailureSentence();
}

QString networkErrorMessage(const NetworkError &error)
{
    using C = NetworkError::Code;
    QString couldNotReach
        = QStringLiteral("Kivo couldn't reach its server. Check your internet connection and try again.");
    switch (error.code()) {
    case C::notConnectedToInternet:
    case C::networkConnectionLost:
    case C::dataNotAllowed:
    case C::internationalRoamingOff:
        return QStringLiteral(
            "You're offline or the connection is unstable. Check your internet connection and try again.");
    case C::timedOut:
    case C::cannotFindHost:
    case C::cannotConnectToHost:
    case C::dnsLookupFailed:
        return couldNotReach;
    case C::secureConnectionFailed:
    case C::serverCertificateUntrusted:
    case C::serverCertificateHasBadDate:
    case C::serverCertificateNotYetValid:
    case C::serverCertificateHasUnknownRoot:
    case C::clientCertificateRejected:
        return QStringLiteral(
            "Kivo couldn't open a secure connection. If you're on a public or company network, "
            "try another network.");
    // Codes without a group of their own get the same sentence as a timeout, but they leave a log
    // line with the numeric code, its name and the description, which the groups above do not.
    default:
        logError(QStringLiteral("URL error"),
            QString::number(error.numericCode()) + QLatin1Char(' ') + NetworkError::codeName(error.code())
                + QStringLiteral(": ") + error.description());
        return couldNotReach;
    }
}

// A wrong passphrase is the one listed code that is not logged. The last return is reached only by
// a value outside the listed codes.
QString recoveryErrorMessage(const PasswordCryptoError &error)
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
    case PasswordCryptoError::Code::keyDerivationFailed:
        logError(
            QStringLiteral("Recovery key error"), QString::fromLatin1(passwordCryptoCodeName(error.code())));
        return QStringLiteral("Kivo couldn't unlock the vault on this device. Try again.");
    }
    return genericFailureSentence();
}

QString firestoreErrorMessage(
    int httpStatus, const std::optional<QString> &status, const std::optional<QString> &message)
{
    // Logged on each call, also when a specific sentence follows. The HTTP and status codes are
    // part of the context and always readable; the server's message is the detail and is masked by
    // default.
    logError(QStringLiteral("Firestore request failed (%1 %2)")
                 .arg(httpStatus)
                 .arg(status ? *status : QStringLiteral("-")),
        message.value_or(QString()));
    // The HTTP number never picks the sentence. A 403 without a status text gets the general one,
    // not the account-data one.
    if (!status)
        return genericFailureSentence();
    if (*status == QLatin1String("PERMISSION_DENIED") || *status == QLatin1String("UNAUTHENTICATED"))
        return accountDataSentence();
    if (*status == QLatin1String("NOT_FOUND"))
        return QStringLiteral(
            "Kivo couldn't find this item anymore. It may have been deleted on another device.");
    if (*status == QLatin1String("RESOURCE_EXHAUSTED"))
        return serverBusySentence();
    return genericFailureSentence();
}

// No value means there is no sentence fit to show, and the caller has to supply its own. Each such
// case has been logged.
std::optional<QString> callableErrorMessage(const std::optional<QString> &status, const QString &message)
{
    if (!status) {
        logError(QStringLiteral("Cloud Function failed (-)"), message);
        return std::nullopt;
    }
    // For these statuses the server's message reaches the user word for word, so the functions
    // that send them must phrase it for readers.
    if (*status == QLatin1String("FAILED_PRECONDITION") || *status == QLatin1String("PERMISSION_DENIED")
        || *status == QLatin1String("NOT_FOUND") || *status == QLatin1String("ALREADY_EXISTS")
        || *status == QLatin1String("OUT_OF_RANGE"))
        return message;
    if (*status == QLatin1String("RESOURCE_EXHAUSTED"))
        return serverBusySentence();
    logError(QStringLiteral("Cloud Function failed (%1)").arg(*status), message);
    return std::nullopt;
}

bool isPlausibleEmail(const QString &text)
{
    const QString trimmed = trimmedWhitespaceAndNewlines(text);
    for (const QChar c : trimmed)
        if (c.isSpace())
            return false;
    const QStringList pieces = trimmed.split(QLatin1Char('@'));
    // Empty pieces are kept by this split, so "a@@b.de" has three pieces and "@b.de" an empty
    // first one; both are refused.
    if (pieces.size() != 2 || pieces[0].isEmpty())
        return false;
    const QString &domain = pieces[1];
    const qsizetype dot = domain.lastIndexOf(QLatin1Char('.'));
    // Covers a domain without a dot (-1) and one whose only dot comes first (0), as in "a@.com".
    if (dot <= 0)
        return false;
    // Two characters as the reader sees them: one emoji or accented letter is one.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, domain.mid(dot + 1));
    int characters = 0;
    while (characters < 2 && finder.toNextBoundary() > 0)
        ++characters;
    return characters >= 2;
}

QString exampleEmail()
{
    return QStringLiteral("name@example.com");
}

// An empty field gets no message, so "no message" does not mean that the address can be used; that
// takes isPlausibleEmail.
std::optional<QString> emailValidationMessage(const QString &text)
{
    const QString trimmed = trimmedWhitespaceAndNewlines(text);
    if (trimmed.isEmpty() || isPlausibleEmail(trimmed))
        return std::nullopt;
    return QStringLiteral("Enter a full email address, like ") + exampleEmail() + QStringLiteral(".");
}

bool isConnectivityError(const std::exception_ptr &error)
{
    // Rethrowing a null exception_ptr is undefined, so it has to be caught beforehand.
    if (!error)
        return false;
    try {
        // Throwing again is how the type behind the pointer is found. The handlers below take
        // every exception, so nothing leaves this function.
        std::rethrow_exception(error);
    } catch (const AppStateError &appError) {
        return appError.code() == AppStateError::Code::serverUnavailable;
    } catch (const NetworkError &networkError) {
        using C = NetworkError::Code;
        // Wider than the offline group in networkErrorMessage: timeouts, failed lookups and a
        // failed secure connection count too. The certificate codes named there fall to the
        // default and do not count.
        switch (networkError.code()) {
        case C::notConnectedToInternet:
        case C::networkConnectionLost:
        case C::timedOut:
        case C::cannotFindHost:
        case C::cannotConnectToHost:
        case C::dnsLookupFailed:
        case C::internationalRoamingOff:
        case C::dataNotAllowed:
        case C::callIsActive:
        case C::secureConnectionFailed:
        case C::cannotLoadFromNetwork:
        case C::backgroundSessionWasDisconnected:
            return true;
        default:
            return false;
        }
    } catch (...) {
        return false;
    }
}

// The whole text has to match after trimming and lower-casing: " Canceled" with a line break
// counts, "Cancelled by the server" does not.
bool isUserCancellationMessage(const QString &text)
{
    const QString normalized = trimmedWhitespaceAndNewlines(text).toLower();
    return normalized == QLatin1String("cancelled") || normalized == QLatin1String("canceled")
        || normalized == QLatin1String("local authentication was cancelled.")
        || normalized == QLatin1String("local authentication was canceled.");
}

} // namespace ErrorMessages

const QLoggingCategory &errorLogger()
{
    // QLoggingCategory keeps the pointer it is given and does not copy the text, so the name must
    // be static as well and be set up before the category.
    static const QByteArray name
        = (KivoConfiguration::bundleIdentifier() + QStringLiteral(".errors")).toUtf8();
    static const QLoggingCategory category(name.constData());
    return category;
}

// Callers must put anything private into the detail, because the context is always printed. By
// default a line reads "URL error: <private>".
void logError(const QString &context, const QString &detail)
{
    // Read once, at the first logged error; changing the variable later has no effect on the
    // running process. Only the number 1 turns details on.
    static const bool showsDetails = qEnvironmentVariableIntValue("KIVO_LOG_PRIVATE_DETAILS") == 1;
    qCCritical(errorLogger).noquote()
        << context + QStringLiteral(": ") + (showsDetails ? detail : QStringLiteral("<private>"));
}
