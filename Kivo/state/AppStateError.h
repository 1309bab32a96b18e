#pragma once

#include <QString>

#include <exception>
#include <optional>
#include <string>

// The application's own failures, each with the sentence the user sees.
class AppStateError : public std::exception
{
public:
    enum class Code
    {
        serverUnavailable, // statusCode: the HTTP status
        permissionDenied, // message: the sentence to show
        remoteError, // message: the sentence to show
        identity, // message: the identity or secure-token service's error message
        signedOut,
        accountDocumentMissing,
        authSessionUnavailable,
        invalidResponse,
        invalidPairingQRCode,
        invalidPairingSession,
        pairingSessionExpired,
        unsupportedPairingMode,
        pairingRequiresUnlockedVault,
        pairingRecipientKeyMissing,
        pairingEnvelopeMissing,
        recoveryPhraseBackupMissing,
        sessionExpired,
        pairingKeyMismatch,
        recoveryAlreadyConfigured,
        accountGone,
        pairingKeyDoesNotOpenVault,
    };

    explicit AppStateError(Code code);
    static AppStateError serverUnavailable(int statusCode);
    static AppStateError permissionDenied(const QString &message);
    static AppStateError remoteError(const QString &message);
    static AppStateError identity(const QString &message);

    Code code() const { return m_code; }
    int statusCode() const { return m_statusCode; }
    QString message() const { return m_message; }

    // The server did not take the request's ID token (HTTP 401 or status
    // "UNAUTHENTICATED"). It answered, so this says nothing about the connection.
    bool isAuthenticationRefusal() const { return m_authenticationRefusal; }
    AppStateError asAuthenticationRefusal() const;

    // The user sentence; none only for `signedOut`.
    std::optional<QString> errorDescription() const;
    // The case name with its payload, for logs.
    QString description() const;
    const char *what() const noexcept override { return m_what.c_str(); }

    bool operator==(const AppStateError &other) const
    {
        return m_code == other.m_code && m_statusCode == other.m_statusCode && m_message == other.m_message
            && m_authenticationRefusal == other.m_authenticationRefusal;
    }

private:
    AppStateError(Code code, int statusCode, const QString &message);

    Code m_code;
    int m_statusCode = 0;
    QString m_message;
    bool m_authenticationRefusal = false;
    std::string m_what;
};
