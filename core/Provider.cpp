/*
 * Converts two-factor entries to and from JSON, orders them for display, supplies their codes and
 * checks edited drafts. Both JSON forms pass through one encoder and one decoder, steered by a
 * small record that says which members are required and which epoch the date uses; the id is
 * handled by the public methods around them. Codes and remaining seconds come from TOTPGenerator,
 * with a placeholder where it gives no code. Reading accepts digits and periods of any size,
 * whereas a draft is held to the supported ones.
 */
#include "core/Provider.h"

#include "core/JSONCoding.h"
#include "core/TOTPGenerator.h"

#include <QCollator>
#include <QHash>
#include <QLocale>
#include <algorithm>

namespace {

// These names are the stored format, shared by encoder and decoder. Changing one would make
// existing data unreadable where the member is required, and silently replace it with a default
// where it is optional.
const QString idKey = QStringLiteral("id");
const QString nameKey = QStringLiteral("name");
const QString issuerKey = QStringLiteral("issuer");
const QString secretKey = QStringLiteral("secret");
const QString algorithmKey = QStringLiteral("algorithm");
const QString digitsKey = QStringLiteral("digits");
const QString periodKey = QStringLiteral("period");
const QString brandColorHexKey = QStringLiteral("brandColorHex");
const QString logoIdentifierKey = QStringLiteral("logoIdentifier");
const QString visibleOnMacKey = QStringLiteral("visibleOnMac");
const QString visibleOnMobileKey = QStringLiteral("visibleOnMobile");
const QString visibleOnWatchKey = QStringLiteral("visibleOnWatch");
const QString isPinnedKey = QStringLiteral("isPinned");
const QString updatedAtKey = QStringLiteral("updatedAt");

// Which members a JSON form must carry; the two forms differ only in this and
// in the epoch of `updatedAt`: the payload form writes the entry's own number
// of seconds since 2001, the entry form seconds since 1970.
struct JSONForm
{
    // Covers issuer, visibleOnMac and visibleOnMobile together; visibleOnWatch stays optional in
    // both forms.
    bool issuerAndVisibilityRequired;
    bool updatedAtRequired;
    bool datesSince1970;
};

constexpr JSONForm entryForm { false, false, true };
constexpr JSONForm payloadForm { true, true, false };

double dateNumber(EntryDate date, const JSONForm &form)
{
    // Must stay the inverse of dateFromNumber for each form. The start of 2001 is 0 in the payload
    // form and 978307200 in the entry form, so mixing them up would shift a date by 31 years.
    return form.datesSince1970 ? date.toKivoDate() : date.secondsSinceReferenceDate;
}

EntryDate dateFromNumber(double number, const JSONForm &form)
{
    return form.datesSince1970 ? EntryDate::fromKivoDate(number) : EntryDate { number };
}

QJsonObject encodeFields(const Provider &provider, const JSONForm &form)
{
    QJsonObject object;
    object.insert(nameKey, provider.name);
    object.insert(issuerKey, provider.issuer);
    object.insert(secretKey, provider.secret);
    object.insert(algorithmKey, rawValue(provider.algorithm));
    object.insert(digitsKey, provider.digits);
    object.insert(periodKey, provider.period);
    // An absent value is left out instead of written as null, and the decoder turns the missing
    // member back into an absent value.
    if (provider.brandColorHex)
        object.insert(brandColorHexKey, *provider.brandColorHex);
    if (provider.logoIdentifier)
        object.insert(logoIdentifierKey, *provider.logoIdentifier);
    object.insert(visibleOnMacKey, provider.visibleOnMac);
    object.insert(visibleOnMobileKey, provider.visibleOnMobile);
    object.insert(visibleOnWatchKey, provider.visibleOnWatch);
    object.insert(isPinnedKey, provider.isPinned);
    object.insert(updatedAtKey, dateNumber(provider.updatedAt, form));
    return object;
}

Provider decodeFields(QString id, const QJsonObject &object, const JSONForm &form, KivoDate decodingTime)
{
    using namespace JSONCoding;
    Provider provider;
    provider.id = std::move(id);
    provider.name = requiredString(object, nameKey);
    provider.issuer = form.issuerAndVisibilityRequired
        ? requiredString(object, issuerKey)
        : optionalString(object, issuerKey).value_or(QString());
    provider.secret = requiredString(object, secretKey);
    // A missing algorithm keeps the SHA1 default of Provider. An unknown name throws instead of
    // falling back, because another hash function would produce plausible but wrong codes.
    if (const auto algorithm = optionalString(object, algorithmKey)) {
        const auto known = totpAlgorithmFromRawValue(*algorithm);
        if (!known)
            throw JSONDecodingError(
                JSONDecodingError::Code::dataCorrupted, algorithmKey, QStringLiteral("unknown algorithm"));
        provider.algorithm = *known;
    }
    provider.digits = optionalInteger(object, digitsKey).value_or(6);
    provider.period = optionalInteger(object, periodKey).value_or(30);
    provider.brandColorHex = optionalString(object, brandColorHexKey);
    provider.logoIdentifier = optionalString(object, logoIdentifierKey);
    if (form.issuerAndVisibilityRequired) {
        provider.visibleOnMac = requiredBool(object, visibleOnMacKey);
        provider.visibleOnMobile = requiredBool(object, visibleOnMobileKey);
    } else {
        // A missing member means visible, so an entry written without these flags is not hidden.
        provider.visibleOnMac = optionalBool(object, visibleOnMacKey).value_or(true);
        provider.visibleOnMobile = optionalBool(object, visibleOnMobileKey).value_or(true);
    }
    provider.visibleOnWatch = optionalBool(object, visibleOnWatchKey).value_or(true);
    provider.isPinned = optionalBool(object, isPinnedKey).value_or(false);
    if (form.updatedAtRequired) {
        provider.updatedAt = dateFromNumber(requiredDouble(object, updatedAtKey), form);
    } else {
        const auto updatedAt = optionalDouble(object, updatedAtKey);
        provider.updatedAt
            = updatedAt ? dateFromNumber(*updatedAt, form) : EntryDate::fromKivoDate(decodingTime);
    }
    return provider;
}

// Localized, case-insensitive comparison in the user's current locale. One
// collator per thread, rebuilt when the default locale changes.
int compareLocalized(const QString &a, const QString &b)
{
    struct Cache
    {
        QLocale locale;
        QCollator collator;
        explicit Cache(const QLocale &forLocale)
            : locale(forLocale)
            , collator(forLocale)
        {
            collator.setCaseSensitivity(Qt::CaseInsensitive);
        }
    };
    // Kept between calls because a sort makes many comparisons and building a collator for each
    // would be slow. Being per thread, it needs no lock.
    thread_local std::optional<Cache> cache;
    // A default-constructed QLocale is the application's current default locale, so a change is
    // noticed at the next comparison.
    const QLocale current;
    if (!cache || cache->locale != current)
        cache.emplace(current);
    return cache->collator.compare(a, b);
}

// Code-point order (the order of the UTF-8 bytes), not QString's UTF-16
// order, which puts characters above U+FFFF before U+E000..U+FFFF.
bool precedesInCodePointOrder(const QString &a, const QString &b)
{
    // Moves surrogates above all other units while keeping the order inside each group: E000..FFFF
    // drops to D800..F7FF, and D800..DFFF rises to F800..FFFF. For example, U+FF21 maps to F721
    // and U+1F600, which starts with D83D, to F83D, so U+FF21 comes first, as its code point
    // demands.
    const auto key = [](char16_t unit) -> quint32 {
        if (unit >= 0xE000)
            return unit - 0x800u;
        if (unit >= 0xD800)
            return unit + 0x2000u;
        return unit;
    };
    return std::lexicographical_compare(a.cbegin(), a.cend(), b.cbegin(), b.cend(),
        [&](QChar x, QChar y) { return key(x.unicode()) < key(y.unicode()); });
}

} // namespace

QString rawValue(TOTPAlgorithm algorithm)
{
    switch (algorithm) {
    case TOTPAlgorithm::sha1:
        return QStringLiteral("SHA1");
    case TOTPAlgorithm::sha256:
        return QStringLiteral("SHA256");
    case TOTPAlgorithm::sha512:
        return QStringLiteral("SHA512");
    }
    return QStringLiteral("SHA1");
}

std::optional<TOTPAlgorithm> totpAlgorithmFromRawValue(const QString &text)
{
    // Compares against rawValue itself, so reading and writing cannot drift apart. A new algorithm
    // has to be added both to the switch there and to allTOTPAlgorithms.
    for (const TOTPAlgorithm algorithm : allTOTPAlgorithms) {
        if (text == rawValue(algorithm))
            return algorithm;
    }
    return std::nullopt;
}

std::optional<TOTPAlgorithm> totpAlgorithmFromLinkParameter(const QString &text)
{
    // "sha-512" becomes "SHA-512", then "SHA512", and matches; "sha_512" keeps its underscore and
    // gives nothing.
    return totpAlgorithmFromRawValue(text.toUpper().remove(QLatin1Char('-')));
}

QString noCodePlaceholder(qint64 digits)
{
    // 8 gives eight dashes, 0 or -3 gives six, and 1000000 gives sixteen. Clamping comes before
    // the string is built, so an absurd stored number cannot cause a huge allocation.
    return QString(qsizetype(std::clamp<qint64>(digits, 6, maximumPlaceholderLength)), QLatin1Char('-'));
}

QString Provider::displayTitle() const
{
    return issuer.isEmpty() ? name : issuer + QStringLiteral(": ") + name;
}

QString Provider::primaryLabel() const
{
    return issuer.isEmpty() ? name : issuer;
}

QString Provider::code(KivoDate date) const
{
    return TOTPGenerator::code(secret, date, period, digits, algorithm).value_or(noCodePlaceholder(digits));
}

QString Provider::currentCode() const
{
    // Reads the clock on each call. To show a code with its matching remaining seconds, pass one
    // date to both code() and secondsRemaining(), otherwise a period may end between the two
    // readings.
    return code(KivoClock::now());
}

qint64 Provider::secondsRemaining(KivoDate date) const
{
    return TOTPGenerator::secondsRemaining(date, period);
}

qint64 Provider::secondsRemaining() const
{
    return secondsRemaining(KivoClock::now());
}

bool Provider::usesCustomSettings() const
{
    // The same defaults appear in the member initialisers, in decodeFields and in
    // ProviderDraft::usesCustomSettings; change them together.
    return algorithm != TOTPAlgorithm::sha1 || digits != 6 || period != 30;
}

// Each criterion decides only when the two entries differ in it. The final comparison by id
// matters because std::sort does not keep the order of equal elements: without it, entries with
// the same label and name could change places between sorts. Two entries with equal ids as well
// give false both ways, as a sort predicate must.
bool Provider::displaysBefore(const Provider &a, const Provider &b)
{
    if (a.isPinned != b.isPinned)
        return a.isPinned;
    if (const int order = compareLocalized(a.primaryLabel(), b.primaryLabel()); order != 0)
        return order < 0;
    if (const int order = compareLocalized(a.name, b.name); order != 0)
        return order < 0;
    return precedesInCodePointOrder(a.id, b.id);
}

QJsonObject Provider::toJson() const
{
    QJsonObject object = encodeFields(*this, entryForm);
    object.insert(idKey, id);
    return object;
}

Provider Provider::fromJson(const QJsonObject &object, KivoDate decodingTime)
{
    return decodeFields(JSONCoding::requiredString(object, idKey), object, entryForm, decodingTime);
}

QJsonObject Provider::toPayloadJson() const
{
    return encodeFields(*this, payloadForm);
}

Provider Provider::fromPayloadJson(const QString &id, const QJsonObject &object)
{
    // The 0 is never used as a date: payloadForm requires `updatedAt`, so decodeFields either
    // reads it or throws.
    return decodeFields(id, object, payloadForm, 0);
}

size_t qHash(const Provider &provider, size_t seed)
{
    // Hashes whether a value is present along with the value, so an absent text and an empty one,
    // which operator== tells apart, are fed in differently.
    const auto optionalHash = [](const std::optional<QString> &text, size_t runningSeed) {
        return text ? qHashMulti(runningSeed, true, *text) : qHash(false, runningSeed);
    };
    seed = qHashMulti(seed, provider.id, provider.name, provider.issuer, provider.secret,
        rawValue(provider.algorithm), provider.digits, provider.period);
    seed = optionalHash(provider.brandColorHex, seed);
    seed = optionalHash(provider.logoIdentifier, seed);
    return qHashMulti(seed, provider.visibleOnMac, provider.visibleOnMobile, provider.visibleOnWatch,
        provider.isPinned, provider.updatedAt);
}

QList<Provider> sortedForDisplay(const QList<Provider> &providers)
{
    // The list shares its data until std::sort asks for mutable iterators; it then detaches, so
    // the caller's list keeps its order.
    QList<Provider> sorted = providers;
    std::sort(sorted.begin(), sorted.end(), &Provider::displaysBefore);
    return sorted;
}

// A new editable field must be added here too, or the draft would silently carry that field's
// default instead of the entry's value.
ProviderDraft::ProviderDraft(const Provider &provider)
    : name(provider.name)
    , issuer(provider.issuer)
    , secret(provider.secret)
    , algorithm(provider.algorithm)
    , digits(provider.digits)
    , period(provider.period)
    , brandColorHex(provider.brandColorHex)
    , logoIdentifier(provider.logoIdentifier)
    , visibleOnMac(provider.visibleOnMac)
    , visibleOnMobile(provider.visibleOnMobile)
    , visibleOnWatch(provider.visibleOnWatch)
    , isPinned(provider.isPinned)
{ }

QString ProviderDraft::trimmedName() const
{
    // QString::trimmed removes exactly the Unicode white space and line breaks.
    return name.trimmed();
}

QString ProviderDraft::trimmedSecret() const
{
    // White space inside the secret is kept and left for TOTPGenerator::isValidSecret to judge.
    return secret.trimmed();
}

bool ProviderDraft::isValid() const
{
    // Stricter than reading JSON: an entry stored with unsupported digits or period loads, but its
    // draft stays invalid until they are changed. Visibility on the watch alone is not enough.
    return !trimmedName().isEmpty() && TOTPGenerator::isValidSecret(trimmedSecret())
        && TOTPGenerator::supportedDigits.contains(digits) && TOTPGenerator::supportedPeriods.contains(period)
        && isVisibleOnMacOrMobile();
}

bool ProviderDraft::hasInvalidSecret() const
{
    // Judges the trimmed secret, as isValid does, so a space pasted at the end does not by itself
    // raise the error.
    const QString trimmed = trimmedSecret();
    return !trimmed.isEmpty() && !TOTPGenerator::isValidSecret(trimmed);
}

bool ProviderDraft::isVisibleOnMacOrMobile() const
{
    return visibleOnMac || visibleOnMobile;
}

bool ProviderDraft::usesCustomSettings() const
{
    return algorithm != TOTPAlgorithm::sha1 || digits != 6 || period != 30;
}
