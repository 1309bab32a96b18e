/*
 * Keeps unsaved drafts in memory, in an object that is a child of the application state. of()
 * finds or makes that child, keep() appends to its list, and takeNext() removes the first draft
 * that matches the account, so each account gets its drafts back oldest first. Changes to the list
 * emit changed().
 */
#include "Kivo/qml/vault/UnsavedDrafts.h"

#include "Kivo/state/AppState.h"

#include <algorithm>

UnsavedDrafts *UnsavedDrafts::of(AppState *state)
{
    if (!state)
        return nullptr;
    // The state's direct children serve as the registry, so no separate map is needed and the set
    // is destroyed with its state.
    if (auto *drafts = state->findChild<UnsavedDrafts *>(QString(), Qt::FindDirectChildrenOnly))
        return drafts;
    return new UnsavedDrafts(state);
}

UnsavedDrafts::UnsavedDrafts(AppState *state)
    : QObject(state)
{
    // Typed secrets do not outlive the sign-in they were typed in.
    connect(state, &AppState::phaseChanged, this, [this, state] {
        if (state->phase() == AppState::Phase::signedOut)
            clear();
    });
}

bool UnsavedDrafts::hasDraftFor(const QString &userID) const
{
    return std::any_of(
        m_drafts.begin(), m_drafts.end(), [&userID](const Draft &kept) { return kept.userID == userID; });
}

void UnsavedDrafts::keep(Draft draft)
{
    m_drafts.append(std::move(draft));
    emit changed();
}

std::optional<UnsavedDrafts::Draft> UnsavedDrafts::takeNext(const QString &userID)
{
    const auto found = std::find_if(
        m_drafts.begin(), m_drafts.end(), [&userID](const Draft &kept) { return kept.userID == userID; });
    if (found == m_drafts.end())
        return std::nullopt;
    // Moved out before erase() invalidates the iterator, and removed before the signal, so a
    // listener no longer finds it in the list.
    Draft taken = std::move(*found);
    m_drafts.erase(found);
    emit changed();
    return taken;
}

void UnsavedDrafts::clear()
{
    if (m_drafts.isEmpty())
        return;
    m_drafts.clear();
    emit changed();
}

QString UnsavedDrafts::notice(Origin origin, const QString &reason)
{
    QString opening;
    switch (origin) {
    case Origin::added:
        opening = QStringLiteral("This entry wasn't saved.");
        break;
    case Origin::edited:
        opening = QStringLiteral("Your changes weren't saved.");
        break;
    case Origin::imported:
        opening = QStringLiteral("This entry from the QR code wasn't saved.");
        break;
    }
    // A blank reason gives "Your changes weren't saved. Try again." for an edit; any other text
    // takes the place of "Try again."
    const QString why = reason.trimmed();
    return why.isEmpty() ? opening + QStringLiteral(" Try again.") : opening + QLatin1Char(' ') + why;
}
