/*
 * Converts between Base32 text and bytes through a small bit accumulator, taking 5 bits per
 * character in one direction and 8 bits per byte in the other. Both directions drop the bits they
 * have already written, so the accumulator never overflows however long the input is.
 */
#include "core/Base32.h"

#include <openssl/crypto.h>

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

int valueOf(char16_t character)
{
    if (character >= u'A' && character <= u'Z')
        return character - u'A';
    if (character >= u'2' && character <= u'7')
        return character - u'2' + 26;
    return -1;
}

} // namespace

namespace Base32 {

std::optional<QByteArray> decode(const QString &text)
{
    // toUpper applies the full mapping (so "ß" becomes "SS"); a letter with a
    // combining mark keeps the mark and is refused below.
    QString upper = text.toUpper();
    // Clears the upper-cased copy on each way out of the function, including the refusal inside
    // the loop.
    struct Wipe
    {
        QString &text;
        ~Wipe() { OPENSSL_cleanse(text.data(), size_t(text.size()) * sizeof(QChar)); }
    } wipeUpper { upper };
    QByteArray bytes;
    bytes.reserve(upper.size() * 5 / 8);
    quint32 buffer = 0;
    int bitCount = 0;
    for (const QChar character : upper) {
        const char16_t unit = character.unicode();
        if (unit == u' ' || unit == u'=')
            continue;
        const int value = valueOf(unit);
        if (value < 0)
            return std::nullopt;
        buffer = (buffer << 5) | quint32(value);
        bitCount += 5;
        // "MY" is 12 and 24, giving the ten bits 408; 408 >> 2 is 102, the byte "f", and two bits
        // stay unused.
        if (bitCount >= 8) {
            bitCount -= 8;
            bytes.append(char((buffer >> bitCount) & 0xFF));
        }
        buffer &= (1u << bitCount) - 1;
    }
    if (bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

QString encode(const QByteArray &bytes)
{
    QString text;
    text.reserve((bytes.size() + 4) / 5 * 8);
    quint32 buffer = 0;
    int bitCount = 0;
    for (const char byte : bytes) {
        buffer = (buffer << 8) | quint8(byte);
        bitCount += 8;
        while (bitCount >= 5) {
            bitCount -= 5;
            text.append(QLatin1Char(alphabet[(buffer >> bitCount) & 0x1F]));
        }
        buffer &= (1u << bitCount) - 1;
    }
    // One to four bits can remain, and zeros fill them up on the right. Byte 102 leaves 110, which
    // becomes 11000, or "Y".
    if (bitCount > 0)
        text.append(QLatin1Char(alphabet[(buffer << (5 - bitCount)) & 0x1F]));
    while (text.size() % 8 != 0)
        text.append(QLatin1Char('='));
    return text;
}

} // namespace Base32
