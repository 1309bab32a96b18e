#pragma once

#include "core/EntryDate.h"
#include "core/KivoClock.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <array>
#include <optional>

// The hash function of an entry's codes.
enum class TOTPAlgorithm
{
    sha1,
    sha256,
    sha512
};

// Every algorithm, in the order the screens offer them.
inline constexpr std::array<TOTPAlgorithm, 3> allTOTPAlgorithms { TOTPAlgorithm::sha1, TOTPAlgorithm::sha256,
    TOTPAlgorithm::sha512 };

// "SHA1", "SHA256" or "SHA512": the stored form and the label the screens show.
QString rawValue(TOTPAlgorithm algorithm);
// Exactly one of the three raw values, case-sensitive.
std::optional<TOTPAlgorithm> totpAlgorithmFromRawValue(const QString &text);
// A lenient reading of an algorithm name from a setup link: upper-cased and
// with every "-" removed, it must be one of the raw values ("sha-256" works).
std::optional<TOTPAlgorithm> totpAlgorithmFromLinkParameter(const QString &text);

// The no-code text: "-" repeated max(digits, 6) times, but never longer than
// maximumPlaceholderLength, whatever a stored entry claims.
inline constexpr qint64 maximumPlaceholderLength = 16;
QString noCodePlaceholder(qint64 digits);

// One two-factor entry as stored and synchronised. The record enforces no
// ranges: an entry whose secret, digits or period give no code shows the
// no-code placeholder instead. Aggregate initialisation takes the fields in
// this order.
struct Provider
{
    QString id;
    QString name;
    QString issuer;
    QString secret;
    TOTPAlgorithm algorithm = TOTPAlgorithm::sha1;
    qint64 digits = 6;
    qint64 period = 30;
    std::optional<QString> brandColorHex;
    std::optional<QString> logoIdentifier;
    bool visibleOnMac = true;
    bool visibleOnMobile = true;
    bool visibleOnWatch = true;
    bool isPinned = false;
    EntryDate updatedAt;

    // "issuer: name", or the name alone when the issuer is empty (untrimmed).
    QString displayTitle() const;
    // The issuer when it is non-empty, otherwise the name.
    QString primaryLabel() const;

    // The code at `date`, or the no-code placeholder.
    QString code(KivoDate date) const;
    // The code at the server-corrected current time.
    QString currentCode() const;
    qint64 secondsRemaining(KivoDate date) const;
    qint64 secondsRemaining() const;
    // Anything but SHA1, 6 digits and 30 seconds.
    bool usesCustomSettings() const;

    // The entry's "otpauth://totp/" setup link (written in OTPAuthParser.cpp,
    // next to the reader of the same format).
    QString otpauthURI() const;

    // Display order: pinned first, then by primary label, then by name (both
    // localized and case-insensitive), then by id in code-point order.
    static bool displaysBefore(const Provider &a, const Provider &b);

    // JSON with the field names as keys and `updatedAt` as seconds since 1970
    // (moved onto that epoch, so it may round). "brandColorHex" and
    // "logoIdentifier" are written only when present.
    QJsonObject toJson() const;
    // Reads that form: "id", "name" and "secret" are required; other members
    // that are missing or null take the defaults of a new entry, and
    // `updatedAt` becomes `decodingTime`. Throws JSONDecodingError for a wrong
    // type or an unknown algorithm. Digits and period are not range-checked.
    static Provider fromJson(const QJsonObject &object, KivoDate decodingTime = KivoClock::localNow());

    // The fields sealed into an encrypted entry: everything but `id`, with
    // `updatedAt` as its own number of seconds since 2001-01-01 00:00:00 UTC,
    // so an entry read from a payload writes back the number it was read with.
    QJsonObject toPayloadJson() const;
    // Reads that form for the entry `id` (a member named "id" is ignored):
    // "name", "issuer", "secret", "visibleOnMac", "visibleOnMobile" and
    // "updatedAt" are required; "algorithm", "digits", "period",
    // "visibleOnWatch" and "isPinned" default to SHA1, 6, 30, true and false
    // when missing or null. Throws JSONDecodingError.
    static Provider fromPayloadJson(const QString &id, const QJsonObject &object);

    bool operator==(const Provider &other) const = default;
};

size_t qHash(const Provider &provider, size_t seed = 0);

// A copy of `providers` in display order.
QList<Provider> sortedForDisplay(const QList<Provider> &providers);

// The editable copy of an entry: every field but `id` and `updatedAt`.
struct ProviderDraft
{
    QString name;
    QString issuer;
    QString secret;
    TOTPAlgorithm algorithm = TOTPAlgorithm::sha1;
    qint64 digits = 6;
    qint64 period = 30;
    std::optional<QString> brandColorHex;
    std::optional<QString> logoIdentifier;
    bool visibleOnMac = true;
    bool visibleOnMobile = true;
    bool visibleOnWatch = true;
    bool isPinned = false;

    // The draft of a new entry: empty texts, SHA1, 6 digits, 30 seconds,
    // visible everywhere, not pinned.
    ProviderDraft() = default;
    // The editable fields of `provider`, unchanged.
    explicit ProviderDraft(const Provider &provider);

    // Name and secret without Unicode white space and line breaks at the ends.
    QString trimmedName() const;
    QString trimmedSecret() const;

    // A name, a Base32 secret, supported digits and period, and shown on the
    // computer or on mobile devices.
    bool isValid() const;
    // The secret is non-empty but not Base32 (an empty one is not flagged).
    bool hasInvalidSecret() const;
    bool isVisibleOnMacOrMobile() const;
    bool usesCustomSettings() const;

    bool operator==(const ProviderDraft &other) const = default;
};
