#pragma once

#include "core/Provider.h"

#include <QList>
#include <QString>

class E2ESession;

// A user who already uses Kivo on this computer: signed up, recovery
// passphrase set, `entryCount` entries saved. Made through the application
// state itself, with the session's application id and folders, so the
// keyring items and the cache file are exactly those Kivo leaves.
struct SeededAccount
{
    QString email;
    QString password;
    QString passphrase;
    QString userID;
    QString errorString;
    bool isValid() const { return errorString.isEmpty() && !userID.isEmpty(); }

    // `lockOn`: the local lock on, as if the user had turned it on.
    static SeededAccount create(E2ESession &session, int entryCount = 3, bool lockOn = false);
    // The same with exactly these entries, saved in this order; under `email`
    // when one is given.
    static SeededAccount create(E2ESession &session, const QList<ProviderDraft> &drafts, bool lockOn = false,
        const QString &email = {});
};
