#pragma once

#include <QString>

// A note about the local lock waiting to be shown.
struct LocalVaultProtectionPrompt
{
    QString title;
    QString message;

    static QString id() { return QStringLiteral("local-vault-protection-prompt"); }
    bool operator==(const LocalVaultProtectionPrompt &) const = default;
};
