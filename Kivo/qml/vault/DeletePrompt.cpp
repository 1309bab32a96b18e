/*
 * Builds the delete question's title from the trimmed issuer and name, and supplies the fixed
 * explanation.
 */
#include "Kivo/qml/vault/DeletePrompt.h"

QString deletePrompt(const Provider &provider)
{
    const QString issuer = provider.issuer.trimmed();
    const QString name = provider.name.trimmed();
    if (issuer.isEmpty())
        return QStringLiteral("Delete %1?").arg(name);
    // "GitHub" and "github" count as the same text, so the title then shows the issuer's spelling
    // alone.
    if (!name.isEmpty() && issuer.compare(name, Qt::CaseInsensitive) != 0)
        return QStringLiteral("Delete %1 (%2)?").arg(issuer, name);
    return QStringLiteral("Delete %1?").arg(issuer);
}

QString deleteEntryMessage()
{
    return QStringLiteral("This removes it from all your devices. Turn off two-factor authentication on the "
                          "website first, or keep a backup, so you don't lose access.");
}
