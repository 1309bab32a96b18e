/*
 * Packs loose entry fields into a temporary Provider and lets ProviderPresentation derive the
 * look, so the choice of colour and symbol is made there.
 */
#include "Kivo/qml/ProviderLook.h"

#include "Kivo/qml/kit/ProviderPresentation.h"

QColor ProviderLook::accentColor(const QString &issuer, const QString &name, const QString &brandColorHex)
{
    Provider provider;
    provider.issuer = issuer;
    provider.name = name;
    // An empty string means the caller gave no colour, so the field keeps its default.
    if (!brandColorHex.isEmpty())
        provider.brandColorHex = brandColorHex;
    return ProviderPresentation::accentColor(provider);
}

QString ProviderLook::symbolName(const QString &issuer, const QString &logoIdentifier)
{
    Provider provider;
    provider.issuer = issuer;
    if (!logoIdentifier.isEmpty())
        provider.logoIdentifier = logoIdentifier;
    return ProviderPresentation::symbolName(provider);
}

QStringList ProviderLook::issuerKeywords()
{
    return ProviderPresentation::issuerKeywords();
}

ProviderLook *ProviderLook::create(QQmlEngine *, QJSEngine *)
{
    return new ProviderLook;
}
