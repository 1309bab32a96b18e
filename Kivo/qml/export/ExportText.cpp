/*
 * Builds the plain-text export: a dated header, the warning, then a label and setup link for each
 * entry. The functions keep no state, and build joins the results of the others.
 */
#include "Kivo/qml/export/ExportText.h"

#include <QDateTime>
#include <QLocale>
#include <QStringList>

#include <unicode/udat.h>
#include <unicode/ustring.h>

#include <memory>

namespace ExportText {

QString headerPrefix()
{
    return QStringLiteral("Kivo export, ");
}

QString warningLine()
{
    return QStringLiteral("Keep this private: anyone with these links can create your codes.");
}

QString labelLine(const Provider &provider)
{
    // Trimmed first, so an issuer of spaces alone counts as missing. "Bank" with the name "ann"
    // gives "Bank (ann)".
    const QString issuer = provider.issuer.trimmed();
    if (issuer.isEmpty())
        return provider.name;
    return issuer + QStringLiteral(" (") + provider.name + QStringLiteral(")");
}

QString formatDate(KivoDate date, const QString &locale, const QString &timeZone)
{
    // ICU's long date and short time pair is what a reader expects ("December
    // 17, 2026 at 2:05 PM"); QLocale's long format would add the weekday.
    const QByteArray localeName = (locale.isEmpty() ? QLocale().name() : locale).toUtf8();
    const std::u16string zone = timeZone.toStdU16String();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UDateFormat, decltype(&udat_close)> format(
        udat_open(UDAT_SHORT, UDAT_LONG, localeName.constData(),
            timeZone.isEmpty() ? nullptr : reinterpret_cast<const UChar *>(zone.data()),
            timeZone.isEmpty() ? 0 : int32_t(zone.size()), nullptr, 0, &status),
        &udat_close);
    // Falls back to Qt's short format when ICU cannot open the formatter, so the header still
    // carries a date.
    if (U_FAILURE(status) || !format)
        return QLocale().toString(QDateTime::fromMSecsSinceEpoch(qint64(date * 1000)), QLocale::ShortFormat);
    UChar buffer[256];
    status = U_ZERO_ERROR;
    // KivoDate counts seconds and ICU milliseconds, hence the factor of 1000.
    const int32_t length = udat_format(format.get(), UDate(date * 1000.0), buffer, 256, nullptr, &status);
    if (U_FAILURE(status) || length > 256)
        return QLocale().toString(QDateTime::fromMSecsSinceEpoch(qint64(date * 1000)), QLocale::ShortFormat);
    // The length is passed explicitly because a result of exactly 256 units leaves no room for a
    // terminator.
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer), length);
}

QString build(const QList<Provider> &providers, KivoDate date, const QString &locale, const QString &timeZone)
{
    QStringList lines { headerPrefix() + formatDate(date, locale, timeZone), warningLine(), QString() };
    for (const Provider &provider : providers)
        lines << labelLine(provider) << provider.otpauthURI() << QString();
    // The closing empty item makes the text end in a newline. One entry gives six items: header,
    // warning, blank, label, link, blank.
    return lines.join(QLatin1Char('\n'));
}

} // namespace ExportText
