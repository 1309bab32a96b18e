#pragma once

#include "core/Provider.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class AppState;

// The drafts whose saves never reached the server, kept until the vault screen
// gives them back in the editor: one set per application state, which outlives
// the screen (the lock or the recovery screen may come between). A draft goes
// back only to the account it was typed for, and the set empties when the
// account signs out.
class UnsavedDrafts : public QObject
{
    Q_OBJECT

public:
    // Where the draft came from: the editor's note says it in those words.
    enum class Origin
    {
        added,
        edited,
        imported
    };

    struct Draft
    {
        ProviderDraft draft;
        // The entry an edit rewrites; empty for a new entry.
        QString entryId;
        Origin origin = Origin::added;
        // The account the draft was typed for.
        QString userID;
        // Why it was not saved, as the user reads it.
        QString reason;
    };

    // The set of `state`, made at its first use.
    static UnsavedDrafts *of(AppState *state);

    // Whether a draft of `userID` waits.
    bool hasDraftFor(const QString &userID) const;
    void keep(Draft draft);
    // The oldest draft of `userID`; none when none waits.
    std::optional<Draft> takeNext(const QString &userID);

    // The editor's note over a draft given back.
    static QString notice(Origin origin, const QString &reason);

signals:
    void changed();

private:
    explicit UnsavedDrafts(AppState *state);
    void clear();

    QList<Draft> m_drafts;
};
