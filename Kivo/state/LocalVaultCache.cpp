/*
 * Converts a cache to compact JSON and back, with strict checks on the way in. Writing reduces the
 * date to a whole second in UTC; reading accepts that form only. Reading is all or nothing: the
 * first missing key, wrong type or bad entry ends it with none, so a caller does not get a
 * half-filled cache.
 */
#include "Kivo/state/LocalVaultCache.h"

#include "Kivo/state/BackendRecords.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>

namespace {

// Rounds down, also before 1970: 1.9 becomes second 1, and -0.5 becomes second -1, which is
// 1969-12-31T23:59:59Z. A cache with a fractional date therefore differs from its own reload.
QString wholeSecondText(KivoDate date)
{
    // NaN and infinity become the epoch, since converting them to an integer is undefined.
    const double seconds = std::isfinite(date) ? std::floor(date) : 0.0;
    return QDateTime::fromSecsSinceEpoch(qint64(seconds), Qt::UTC)
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'"));
}

std::optional<KivoDate> parseWholeSecondText(const QString &text)
{
    // Settles the shape before the parser sees the text; a fraction such as 05.5Z or an offset
    // such as +01:00 is turned away here.
    static const QRegularExpression pattern(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}Z$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    return parseFirestoreTimestamp(text, false);
}

} // namespace

QByteArray LocalVaultCache::toJson() const
{
    QJsonArray entryArray;
    for (const auto &entry : entries)
        entryArray.append(QJsonObject {
            { QStringLiteral("id"), entry.id }, { QStringLiteral("ciphertext"), entry.ciphertext } });
    QJsonObject object {
        { QStringLiteral("userID"), userID },
        { QStringLiteral("account"),
            QJsonObject { { QStringLiteral("email"), account.email },
                { QStringLiteral("hasWrappedVaultKey"), account.hasWrappedVaultKey } } },
        { QStringLiteral("entries"), entryArray },
        { QStringLiteral("cachedAt"), wholeSecondText(cachedAt) },
    };
    // The key is left out rather than written as null. Inserting it last has no effect on the
    // output, because QJsonObject keeps its keys sorted.
    if (vaultRevision)
        object.insert(QStringLiteral("vaultRevision"), *vaultRevision);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<LocalVaultCache> LocalVaultCache::fromJson(const QByteArray &json)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue userID = object.value(QStringLiteral("userID"));
    const QJsonValue account = object.value(QStringLiteral("account"));
    const QJsonValue entries = object.value(QStringLiteral("entries"));
    const QJsonValue cachedAt = object.value(QStringLiteral("cachedAt"));
    const QJsonValue vaultRevision = object.value(QStringLiteral("vaultRevision"));
    // A missing key yields an undefined value, which fails these type tests too, so absence needs
    // no check of its own.
    if (!userID.isString() || !account.isObject() || !entries.isArray() || !cachedAt.isString())
        return std::nullopt;
    // Null counts as no revision; a number or an object rejects the file.
    if (!vaultRevision.isUndefined() && !vaultRevision.isNull() && !vaultRevision.isString())
        return std::nullopt;
    const QJsonObject accountObject = account.toObject();
    const QJsonValue email = accountObject.value(QStringLiteral("email"));
    const QJsonValue hasKey = accountObject.value(QStringLiteral("hasWrappedVaultKey"));
    if (!email.isString() || !hasKey.isBool())
        return std::nullopt;
    const auto date = parseWholeSecondText(cachedAt.toString());
    if (!date)
        return std::nullopt;

    LocalVaultCache cache;
    cache.userID = userID.toString();
    cache.account = { email.toString(), hasKey.toBool() };
    const QJsonArray entryList = entries.toArray();
    // Order and repeated ids are kept as they stand. One malformed entry rejects the whole cache
    // instead of silently shortening the list.
    for (const auto &entry : entryList) {
        if (!entry.isObject())
            return std::nullopt;
        const QJsonValue id = entry.toObject().value(QStringLiteral("id"));
        const QJsonValue ciphertext = entry.toObject().value(QStringLiteral("ciphertext"));
        if (!id.isString() || !ciphertext.isString())
            return std::nullopt;
        cache.entries.append({ id.toString(), ciphertext.toString() });
    }
    if (vaultRevision.isString())
        cache.vaultRevision = vaultRevision.toString();
    cache.cachedAt = *date;
    return cache;
}
