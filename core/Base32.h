#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// RFC 4648 Base32 as entered by people: decoding accepts any letter case
// (full Unicode upper-casing), spaces and "=" anywhere, and ignores the unused
// trailing bits.
namespace Base32 {

// The bytes of `text`, or nothing when a character is outside the alphabet
// (after upper-casing and removing U+0020 and "=") or no whole byte results.
std::optional<QByteArray> decode(const QString &text);

// Canonical upper-case encoding with "=" padding.
QString encode(const QByteArray &bytes);

} // namespace Base32
