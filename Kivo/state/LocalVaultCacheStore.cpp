/*
 * Keeps one JSON file per user in a single folder, and reports trouble as a missing result instead
 * of an error. Saving, loading and removing all go through cacheFilePath, so they agree on the
 * name and share its refusal when there is no folder or no usable id. The name is a reduced form
 * of the id, so load also compares the id stored inside the file.
 */
#include "Kivo/state/LocalVaultCacheStore.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextBoundaryFinder>

LocalVaultCacheStore::LocalVaultCacheStore(std::optional<QString> directory)
    : m_directory(std::move(directory))
{
    // An empty path counts as no location; otherwise the file paths would begin at the root
    // folder.
    if (m_directory && m_directory->isEmpty())
        m_directory.reset();
}

std::optional<QString> LocalVaultCacheStore::defaultDirectory()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        return std::nullopt;
    return base + QStringLiteral("/Kivo");
}

// The first code point of each cluster decides for the whole cluster, so a letter keeps its
// combining accents. "ab/c.d" becomes "abcd".
QString LocalVaultCacheStore::filteredUserID(const QString &userID)
{
    QString kept;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, userID);
    qsizetype start = 0;
    while (start < userID.size()) {
        finder.setPosition(start);
        qsizetype end = finder.toNextBoundary();
        // Without a further boundary the rest is taken as one cluster, so the loop still ends.
        if (end < 0)
            end = userID.size();
        const QString cluster = userID.mid(start, end - start);
        const char32_t first = cluster.toUcs4().value(0);
        const auto category = QChar::category(first);
        const bool alphabetic = QChar::isLetter(first) || category == QChar::Number_Letter
            || category == QChar::Mark_SpacingCombining;
        if (alphabetic || QChar::isNumber(first) || first == U'-' || first == U'_')
            kept += cluster;
        start = end;
    }
    return kept;
}

std::optional<QString> LocalVaultCacheStore::cacheFilePath(const QString &userID) const
{
    if (!m_directory)
        return std::nullopt;
    const QString filtered = filteredUserID(userID);
    if (filtered.isEmpty())
        return std::nullopt;
    return *m_directory + QStringLiteral("/vault-cache-") + filtered + QStringLiteral(".json");
}

void LocalVaultCacheStore::save(const LocalVaultCache &cache) const
{
    const auto path = cacheFilePath(cache.userID);
    if (!m_directory || !path)
        return;
    if (!QDir().mkpath(*m_directory))
        return;
    // Runs on each save, so a folder that already existed with a wider mode is narrowed too.
    QFile::setPermissions(*m_directory, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QSaveFile file(*path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    // Set before any content is written to the temporary file.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    const QByteArray bytes = cache.toJson();
    // A short write drops the temporary file and leaves the previous cache in place.
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return;
    }
    if (file.commit())
        QFile::setPermissions(*path, QFile::ReadOwner | QFile::WriteOwner);
}

std::optional<LocalVaultCache> LocalVaultCacheStore::load(const QString &userID) const
{
    const auto path = cacheFilePath(userID);
    if (!path)
        return std::nullopt;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    auto cache = LocalVaultCache::fromJson(file.readAll());
    // Different ids can share a file: "a.b" and "ab" both filter to "ab". The exact id stored
    // inside settles whose it is.
    if (!cache || cache->userID != userID)
        return std::nullopt;
    return cache;
}

bool LocalVaultCacheStore::hasAnyCache() const
{
    if (!m_directory)
        return false;
    return !QDir(*m_directory).entryList({ QStringLiteral("vault-cache-*.json") }, QDir::Files).isEmpty();
}

void LocalVaultCacheStore::removeCache(const QString &userID) const
{
    if (const auto path = cacheFilePath(userID))
        QFile::remove(*path);
}
