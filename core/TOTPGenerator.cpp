/*
 * Turns a Base32 secret and a moment in time into a one-time code, and tells how long that code
 * lasts. code() decodes the key, divides the seconds since 1970 by the period to get a counter,
 * runs HMAC over the counter and cuts a decimal number out of the result. The HMAC contexts are
 * set up once and shared, and each code works on its own copy. Bad input or a failed HMAC gives no
 * code.
 */
#include "core/TOTPGenerator.h"

#include "core/Base32.h"

#include <array>
#include <cmath>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

namespace {

constexpr double twoToThe63 = 9223372036854775808.0;

// Whole seconds since 1970 of an instant, with the negative ones counted as 0;
// nothing for an instant no clock can give.
std::optional<quint64> wholeSeconds(KivoDate date)
{
    // Converting a NaN, an infinity or a too large double to an integer is undefined, so these are
    // turned away before the cast, which drops the fraction: 59.9 gives 59.
    if (!std::isfinite(date) || date >= twoToThe63)
        return std::nullopt;
    return date <= 0 ? 0 : quint64(date);
}

const char *digestName(TOTPAlgorithm algorithm)
{
    switch (algorithm) {
    case TOTPAlgorithm::sha1:
        return "SHA1";
    case TOTPAlgorithm::sha256:
        return "SHA256";
    case TOTPAlgorithm::sha512:
        return "SHA512";
    }
    return "SHA1";
}

// One HMAC context per hash function, with its digest already fetched, made
// once and copied for each code: fetching by name on every call costs more
// than the HMAC itself.
class HmacTemplates
{
public:
    HmacTemplates()
    {
        // If this fails, every context stays null and authenticate() gives 0.
        EVP_MAC *mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
        for (const TOTPAlgorithm algorithm : allTOTPAlgorithms) {
            EVP_MAC_CTX *context = mac ? EVP_MAC_CTX_new(mac) : nullptr;
            char *digest = const_cast<char *>(digestName(algorithm));
            // Length 0 makes OpenSSL measure the string itself.
            const OSSL_PARAM parameters[]
                = { OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                      OSSL_PARAM_construct_end() };
            if (context && EVP_MAC_CTX_set_params(context, parameters) != 1) {
                EVP_MAC_CTX_free(context);
                context = nullptr;
            }
            // The enum's value is the index, so the algorithms must number from 0 without gaps.
            m_contexts[size_t(algorithm)] = context;
        }
        EVP_MAC_free(mac); // the contexts hold their own references
    }
    ~HmacTemplates()
    {
        for (EVP_MAC_CTX *context : m_contexts)
            EVP_MAC_CTX_free(context);
    }
    HmacTemplates(const HmacTemplates &) = delete;
    HmacTemplates &operator=(const HmacTemplates &) = delete;

    const EVP_MAC_CTX *context(TOTPAlgorithm algorithm) const { return m_contexts[size_t(algorithm)]; }

private:
    std::array<EVP_MAC_CTX *, allTOTPAlgorithms.size()> m_contexts {};
};

// A private copy of a template: init, update and final change a context, and the templates are
// shared between calls. Null when the template is null or copying fails.
struct MacContext
{
    EVP_MAC_CTX *context;
    explicit MacContext(const EVP_MAC_CTX *source)
        : context(source ? EVP_MAC_CTX_dup(source) : nullptr)
    { }
    ~MacContext() { EVP_MAC_CTX_free(context); }
    MacContext(const MacContext &) = delete;
    MacContext &operator=(const MacContext &) = delete;
};

// HMAC of `message` keyed by `key`; fills `out` and gives its length, 0 on failure.
size_t authenticate(TOTPAlgorithm algorithm, const QByteArray &key, const unsigned char *message,
    size_t messageLength, unsigned char *out, size_t outSize)
{
    static const HmacTemplates templates;
    MacContext mac(templates.context(algorithm));
    if (!mac.context)
        return 0;
    size_t length = 0;
    // No parameters are passed, since the copy already carries its digest.
    if (EVP_MAC_init(mac.context, reinterpret_cast<const unsigned char *>(key.constData()),
            size_t(key.size()), nullptr)
            != 1
        || EVP_MAC_update(mac.context, message, messageLength) != 1
        || EVP_MAC_final(mac.context, out, &length, outSize) != 1)
        return 0;
    return length;
}

} // namespace

namespace TOTPGenerator {

std::optional<QByteArray> decodeBase32(const QString &secret)
{
    return Base32::decode(secret);
}

bool isValidSecret(const QString &secret)
{
    std::optional<QByteArray> bytes = Base32::decode(secret);
    if (!bytes)
        return false;
    OPENSSL_cleanse(bytes->data(), size_t(bytes->size()));
    return true;
}

std::optional<QString> code(
    const QString &secret, KivoDate date, qint64 period, qint64 digits, TOTPAlgorithm algorithm)
{
    // Also guards the arithmetic below: the period must not be 0, and 9 digits is the most that
    // `modulus` can hold.
    if (!supportedDigits.contains(digits) || !supportedPeriods.contains(period))
        return std::nullopt;
    std::optional<QByteArray> key = Base32::decode(secret);
    if (!key)
        return std::nullopt;
    // Declared after `key`, so it wipes the bytes before they are freed, on every return from here
    // on.
    struct Wipe
    {
        QByteArray &bytes;
        ~Wipe() { OPENSSL_cleanse(bytes.data(), size_t(bytes.size())); }
    } wipeKey { *key };

    const std::optional<quint64> seconds = wholeSeconds(date);
    if (!seconds)
        return std::nullopt;
    // With a period of 30, seconds 30 to 59 all give counter 1.
    const quint64 counter = *seconds / quint64(period);

    // Big-endian, lowest byte last: counter 258 ends in the bytes 1, 2.
    unsigned char message[8];
    for (int index = 7, shift = 0; index >= 0; --index, shift += 8)
        message[index] = static_cast<unsigned char>((counter >> shift) & 0xFF);

    unsigned char mac[EVP_MAX_MD_SIZE];
    const size_t length = authenticate(algorithm, *key, message, sizeof message, mac, sizeof mac);
    // Catches the 0 of a failed HMAC too. The offset is at most 15, so the four bytes read end at
    // index 18 at the latest.
    if (length < 20)
        return std::nullopt;

    const size_t offset = mac[length - 1] & 0x0F;
    const quint32 value = (quint32(mac[offset] & 0x7F) << 24) | (quint32(mac[offset + 1]) << 16)
        | (quint32(mac[offset + 2]) << 8) | quint32(mac[offset + 3]);
    OPENSSL_cleanse(mac, sizeof mac);

    // For 6 digits, the value 1234005678 leaves 5678, padded to "005678".
    quint32 modulus = 1;
    for (qint64 i = 0; i < digits; ++i)
        modulus *= 10;
    return QStringLiteral("%1").arg(value % modulus, int(digits), 10, QLatin1Char('0'));
}

// Runs from the full period down to 1, never 0: with a period of 30, second 60 gives 30 and second
// 89 gives 1. An unusable date gives the full period.
qint64 secondsRemaining(KivoDate date, qint64 period)
{
    const qint64 clampedPeriod = period < 1 ? 1 : period;
    const std::optional<quint64> seconds = wholeSeconds(date);
    if (!seconds)
        return clampedPeriod;
    return clampedPeriod - qint64(*seconds % quint64(clampedPeriod));
}

} // namespace TOTPGenerator
