/*
 * Chooses the first screen from stored facts: resolve weighs the session's user against the owner
 * of the cached vault and builds its answer through the three factories, which fix the fields that
 * a kind does not use.
 */
#include "core/LaunchRoute.h"

LaunchRoute::LaunchRoute(Kind kind, const QString &userID, bool sessionExpired)
    : m_kind(kind)
    , m_userID(userID)
    , m_sessionExpired(sessionExpired)
{ }

LaunchRoute LaunchRoute::cachedVault(const QString &userID, bool sessionExpired)
{
    return LaunchRoute(Kind::cachedVault, userID, sessionExpired);
}

LaunchRoute LaunchRoute::onlineCheck(const QString &userID)
{
    return LaunchRoute(Kind::onlineCheck, userID, false);
}

LaunchRoute LaunchRoute::welcome()
{
    return LaunchRoute(Kind::welcome, QString(), false);
}

LaunchRoute LaunchRoute::resolve(const std::optional<QString> &storedSessionUserID,
    const std::optional<QString> &cachedVaultOwnerID,
    const std::function<bool(const QString &)> &hasCachedVault)
{
    if (storedSessionUserID) {
        const QString &userID = *storedSessionUserID;
        // Ownership is compared before the cache is asked for, so a session of one user with a
        // vault owned by another goes to the online check.
        if (cachedVaultOwnerID && *cachedVaultOwnerID == userID && hasCachedVault(userID))
            return cachedVault(userID, false);
        return onlineCheck(userID);
    }
    if (cachedVaultOwnerID && hasCachedVault(*cachedVaultOwnerID))
        return cachedVault(*cachedVaultOwnerID, true);
    return welcome();
}
