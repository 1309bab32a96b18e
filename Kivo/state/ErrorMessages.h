#pragma once

#include <QLoggingCategory>
#include <QString>

#include <exception>
#include <optional>

class NetworkError;
class PasswordCryptoError;

// How failures of the backend and the network become the user's sentences, and
// the error log. Pure functions apart from the log writes.
namespace ErrorMessages {

QString genericFailureSentence();
QString serverBusySentence();
// The account's data cannot be opened with this sign-in.
QString accountDataSentence();

// The identity or secure-token service's code: the text before the first ":",
// trimmed and upper-cased.
QString firebaseAuthErrorCode(const QString &message);
QString authErrorMessage(const QString &message);
std::optional<QString> passwordRequirementsText(const QString &message);
QString networkErrorMessage(const NetworkError &error);
QString recoveryErrorMessage(const PasswordCryptoError &error);
// Always writes a log entry.
QString firestoreErrorMessage(
    int httpStatus, const std::optional<QString> &status, const std::optional<QString> &message);
std::optional<QString> callableErrorMessage(const std::optional<QString> &status, const QString &message);

bool isPlausibleEmail(const QString &text);
// The caption under the e-mail field; none while it is empty or plausible.
std::optional<QString> emailValidationMessage(const QString &text);
// The example address of that caption.
QString exampleEmail();

bool isConnectivityError(const std::exception_ptr &error);
bool isUserCancellationMessage(const QString &text);

} // namespace ErrorMessages

// The error log: category "<bundle identifier>.errors". The context is always
// written; the detail only when KIVO_LOG_PRIVATE_DETAILS=1, since it may hold
// what a server answered. Nothing logged ever holds a key, token or password.
const QLoggingCategory &errorLogger();
void logError(const QString &context, const QString &detail);
