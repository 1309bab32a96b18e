/*
 * Derives an entry's colour and symbol name from what is stored with it, falling back to values
 * computed from its issuer and name. Colours come from a stored hex text or a hash into a fixed
 * palette, symbols from a stored identifier or a keyword table. Nothing is saved here: the same
 * fields give the same result each time, and the tables are built on first use.
 */
#include "Kivo/qml/kit/ProviderPresentation.h"

#include <QCryptographicHash>
#include <QHash>

#include <limits>

namespace ProviderPresentation {

namespace {
// Combining marks count too, so trimming in colorFromHex stops at them as it does at letters.
bool isAlphanumeric(QChar c)
{
    return c.isLetterOrNumber() || c.category() == QChar::Mark_NonSpacing
        || c.category() == QChar::Mark_SpacingCombining || c.category() == QChar::Mark_Enclosing;
}

// Accepts ASCII digits alone; -1 marks the end of the number for colorFromHex.
int hexDigit(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    return -1;
}

// Keys must be lower case without outer spaces, since symbolForIssuer normalises the issuer that
// way before its lookup.
const QHash<QString, QString> &symbolTable()
{
    static const QHash<QString, QString> table {
        { "google", "g.circle.fill" },
        { "github", "chevron.left.forwardslash.chevron.right" },
        { "gitlab", "chevron.left.forwardslash.chevron.right" },
        { "bitbucket", "externaldrive.connected.to.line.below.fill" },
        { "aws", "cloud.fill" },
        { "amazon", "cloud.fill" },
        { "microsoft", "window.casement" },
        { "azure", "window.casement" },
        { "apple", "apple.logo" },
        { "slack", "number.square.fill" },
        { "discord", "gamecontroller.fill" },
        { "dropbox", "shippingbox.fill" },
        { "docker", "cube.fill" },
        { "twilio", "phone.fill" },
        { "1password", "lock.fill" },
        { "lastpass", "lock.fill" },
        { "heroku", "h.circle.fill" },
        { "vercel", "v.circle.fill" },
        { "digitalocean", "drop.fill" },
        { "npm", "shippingbox.fill" },
        { "twitter", "at.circle.fill" },
        { "x", "at.circle.fill" },
        { "facebook", "person.2.fill" },
        { "meta", "person.2.fill" },
        { "linkedin", "link.circle.fill" },
        { "stripe", "creditcard.fill" },
        { "cloudflare", "cloud.bolt.fill" },
        { "netlify", "network" },
        { "reddit", "bubble.left.fill" },
        { "okta", "person.badge.key.fill" },
        { "bitwarden", "lock.shield.fill" },
    };
    return table;
}
} // namespace

// "#FF9500" loses its "#" and reads as 255, 149, 0. Short forms are not expanded: "FFF" is the
// number 0x000FFF, so 0, 15, 255.
QColor colorFromHex(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && !isAlphanumeric(text.at(begin)))
        ++begin;
    while (end > begin && !isAlphanumeric(text.at(end - 1)))
        --end;
    const QStringView digits = QStringView(text).mid(begin, end - begin);

    qsizetype i = 0;
    // The prefix is skipped when a hex digit follows; otherwise reading stops at the "x" with the
    // value 0.
    if (digits.size() > 2 && digits[0] == u'0' && (digits[1] == u'x' || digits[1] == u'X')
        && hexDigit(digits[2]) >= 0)
        i = 2;
    quint64 value = 0;
    bool overflow = false;
    for (; i < digits.size(); ++i) {
        const int digit = hexDigit(digits[i]);
        if (digit < 0)
            break;
        // Checked before the shift: a value above this limit would lose its top four bits. The
        // loop still runs on, and the result becomes all ones, which is white.
        if (value > (std::numeric_limits<quint64>::max() >> 4))
            overflow = true;
        value = (value << 4) | quint64(digit);
    }
    if (overflow)
        value = std::numeric_limits<quint64>::max();
    return QColor(int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF));
}

// The order matters: accentIndex picks by position, so moving a colour recolours existing entries.
const QList<QColor> &accentPalette()
{
    static const QList<QColor> palette = [] {
        QList<QColor> colors;
        for (const char *hex : { "5856d6", "ff9500", "af52de", "30b0c7", "ff2d55", "34c759", "ff3b30",
                 "007aff", "ffcc00", "64d2ff", "ff6482", "a2845e" })
            colors.append(colorFromHex(QString::fromLatin1(hex)));
        return colors;
    }();
    return palette;
}

int accentIndex(const QString &issuer, const QString &name)
{
    const QByteArray digest
        = QCryptographicHash::hash((issuer + u':' + name).toUtf8(), QCryptographicHash::Md5);
    // The unsigned cast keeps the index from going negative where char is signed: byte 0xFF is
    // 255, giving 3. The 12 must match the palette's length.
    return int(quint8(digest.at(0)) % 12);
}

QColor accentColor(const Provider &provider)
{
    // A stored text that holds no hex digits still wins and gives black, not a palette colour.
    if (provider.brandColorHex && !provider.brandColorHex->isEmpty())
        return colorFromHex(*provider.brandColorHex);
    return accentPalette().at(accentIndex(provider.issuer, provider.name));
}

QString symbolForIssuer(const QString &issuer)
{
    // " GitHub " finds "github", but "GitHub Inc" gets the fallback.
    return symbolTable().value(issuer.toLower().trimmed(), QString::fromLatin1(fallbackSymbol));
}

QString symbolName(const Provider &provider)
{
    if (provider.logoIdentifier && !provider.logoIdentifier->isEmpty())
        return *provider.logoIdentifier;
    return symbolForIssuer(provider.issuer);
}

QStringList issuerKeywords()
{
    QStringList keywords = symbolTable().keys();
    // QHash returns its keys in no fixed order.
    keywords.sort();
    return keywords;
}

} // namespace ProviderPresentation
