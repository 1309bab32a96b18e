#pragma once

#include "core/Provider.h"

#include <QColor>
#include <QList>
#include <QString>

// How an entry is told apart at a glance: its accent colour and its symbol.
namespace ProviderPresentation {

// A colour from a hex text the way phones write and read them: characters that
// are not letters or digits are trimmed from both ends, "0x" is accepted, the
// leading hex digits are read (none: black), a value beyond 64 bits reads as all
// ones, and only the low 24 bits are the colour.
QColor colorFromHex(const QString &text);

// The twelve accent colours, by index.
const QList<QColor> &accentPalette();
// The palette index of an entry without a brand colour: the first byte of the
// MD5 of the UTF-8 of issuer + ":" + name (both as stored), modulo 12.
int accentIndex(const QString &issuer, const QString &name);
// The brand colour when one is stored, else the palette colour above.
QColor accentColor(const Provider &provider);

// The symbol name: the stored logo identifier when there is one, else the
// issuer's well-known keyword (lower-cased, then trimmed, exact match), else
// "lock.shield.fill".
QString symbolName(const Provider &provider);
QString symbolForIssuer(const QString &issuer);
// Every issuer keyword the table knows.
QStringList issuerKeywords();

inline constexpr const char *fallbackSymbol = "lock.shield.fill";

} // namespace ProviderPresentation
