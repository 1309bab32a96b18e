#pragma once

#include "core/Provider.h"

#include <QList>
#include <QString>
#include <optional>

// Reads "otpauth://totp/" setup links into drafts of new entries and says why
// a text is not one. The writer is Provider::otpauthURI.
namespace OTPAuthParser {

// One query item of a link, percent-decoded. `value` is absent for an item
// written without "=", which is not the same as an empty value.
struct QueryItem
{
    QString name;
    std::optional<QString> value;
    bool operator==(const QueryItem &other) const = default;
};

// The draft of a new entry, or nothing when `text` is not an acceptable TOTP
// link. No side effects.
std::optional<ProviderDraft> parse(const QString &text);

// The sentence to show when parse() gave nothing for `text`, chosen by the
// text's beginning alone.
QString failureMessage(const QString &text);

// The query items of an encoded query (the part after "?"), in link order.
QList<QueryItem> queryItems(const QString &encodedQuery);

// The first item, in link order, whose lower-cased name is `name` (given in
// lower case): its value trimmed of white space, or nothing when that item has
// no "=", even if a later item of the same name has a value.
std::optional<QString> queryValue(const QString &name, const QList<QueryItem> &items);

} // namespace OTPAuthParser
