#pragma once

#include "Kivo/state/LocalVaultCache.h"

#include <QString>

#include <optional>

// Where the per-user cache files live ($XDG_DATA_HOME/Kivo by default), and
// writing, reading and removing them. Files are written atomically with mode
// 0600 in a 0700 folder. No operation throws: a cache that cannot be written is
// simply not there next time.
class LocalVaultCacheStore
{
public:
    // `directory` none: there is no cache location, and every operation does nothing.
    explicit LocalVaultCacheStore(std::optional<QString> directory = defaultDirectory());
    static std::optional<QString> defaultDirectory();

    std::optional<QString> cacheDirectoryPath() const { return m_directory; }
    // "vault-cache-<filtered user id>.json"; none when the filter keeps nothing.
    std::optional<QString> cacheFilePath(const QString &userID) const;

    void save(const LocalVaultCache &cache) const;
    // The user's file when it exists, decodes and belongs to that user id.
    std::optional<LocalVaultCache> load(const QString &userID) const;
    void removeCache(const QString &userID) const;
    // Whether a file of any user is there; not whether it loads.
    bool hasAnyCache() const;

    // Letters and numbers (Unicode), "-" and "_", by user-perceived character.
    static QString filteredUserID(const QString &userID);

private:
    std::optional<QString> m_directory;
};
