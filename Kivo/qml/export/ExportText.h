#pragma once

#include "core/KivoClock.h"
#include "core/Provider.h"

#include <QList>
#include <QString>

// The plain-text export of setup keys, the same bytes for "Copy All" and the
// saved file: a dated header, a warning, then a label line and a setup link per
// entry, every line ended by a line feed.
namespace ExportText {

QString headerPrefix();
QString warningLine();

// The label line of one entry: "Issuer (name)" with the issuer trimmed, or the
// stored name alone when the trimmed issuer is empty.
QString labelLine(const Provider &provider);

// The locale's long date without the weekday and its short time, in the given
// time zone ("December 17, 2026 at 2:05 PM"). `locale` is an ICU locale name
// and `timeZone` an Olson id; empty means the user's own.
QString formatDate(KivoDate date, const QString &locale = QString(), const QString &timeZone = QString());

// The whole text for `providers`, in their order, dated `date`.
QString build(const QList<Provider> &providers, KivoDate date, const QString &locale = QString(),
    const QString &timeZone = QString());

} // namespace ExportText
