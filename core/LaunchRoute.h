#pragma once

#include <QString>
#include <functional>
#include <optional>

// What the application shows first at launch, decided before any network
// traffic from the stored session, the owner of the stored vault key and
// whether a user's vault cache file exists.
class LaunchRoute
{
public:
    enum class Kind
    {
        // Show this user's cached vault now; `sessionExpired` when no session is stored.
        cachedVault,
        // A session is stored but its cached vault cannot be shown: check the account online.
        onlineCheck,
        // No session and nothing to show: sign in.
        welcome,
    };

    static LaunchRoute cachedVault(const QString &userID, bool sessionExpired);
    static LaunchRoute onlineCheck(const QString &userID);
    static LaunchRoute welcome();

    // `hasCachedVault` is asked only about the user whose vault could be shown.
    static LaunchRoute resolve(const std::optional<QString> &storedSessionUserID,
        const std::optional<QString> &cachedVaultOwnerID,
        const std::function<bool(const QString &)> &hasCachedVault);

    Kind kind() const { return m_kind; }
    // Empty for `welcome`.
    QString userID() const { return m_userID; }
    // False except for the cached vault of an ended session.
    bool sessionExpired() const { return m_sessionExpired; }

    bool operator==(const LaunchRoute &) const = default;

private:
    LaunchRoute(Kind kind, const QString &userID, bool sessionExpired);

    Kind m_kind;
    QString m_userID;
    bool m_sessionExpired;
};
