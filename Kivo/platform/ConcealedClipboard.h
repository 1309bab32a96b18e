#pragma once

#include "Kivo/async/Sleeper.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class QClipboard;
class QMimeData;

// Copies a secret (a code, a setup key, a passphrase, the export text) so that
// clipboard managers leave it out of their history, and takes it off the
// clipboard again after a delay unless something else was copied meanwhile.
class ConcealedCopier
{
public:
    virtual ~ConcealedCopier();
    virtual void copy(const QString &text, double seconds) = 0;
};

// The desktop clipboard implementation.
//
// A copy is our own QMimeData carrying text/plain, the KDE password-manager hint
// "secret" (Klipper, CopyQ) and the empty concealed-type marker. The copy is
// still ours while that object lives and the clipboard serves it: Qt deletes it
// as soon as another client, or our own next copy, takes the clipboard.
//
// At the deadline a copy that is still ours first withdraws every format it
// holds, then the clipboard gets an empty content of our own. QClipboard::clear()
// is never used: GNOME's shell keeps a copy of every text and serves it again when
// the owner leaves without a successor, while a new owner makes it drop it.
// Wayland accepts a change only from the focused client: without focus the
// withdrawn copy stays (pastes get nothing) and is replaced when a Kivo window
// gets focus, or when Kivo quits with the focus. Quitting without it (the
// tray's "Quit", `kivo --quit`) cannot replace it, and a window cannot take the
// focus there by itself: the copy goes with Kivo, and a desktop that kept its
// text (GNOME's shell does) may serve it again. That quit is logged, without
// the text.
class ConcealedClipboard : public QObject, public ConcealedCopier
{
    Q_OBJECT

public:
    static constexpr const char *passwordManagerHintFormat = "x-kde-passwordManagerHint";
    static constexpr const char *concealedTypeFormat = "org.nspasteboard.ConcealedType";

    // `clipboard`: the application's when none.
    explicit ConcealedClipboard(
        std::shared_ptr<Sleeper> sleeper, QClipboard *clipboard = nullptr, QObject *parent = nullptr);
    ~ConcealedClipboard() override;

    // Puts `text` on the clipboard and clears it after `seconds` (0: at the
    // next turn of the event loop) if it is still this copy.
    void copy(const QString &text, double seconds) override;
    Q_INVOKABLE void copyConcealed(const QString &text, double seconds) { copy(text, seconds); }

    // The quit hook: replaces every copy of ours that is still on the clipboard,
    // pending or withdrawn, with an empty content, so neither the desktop's
    // clipboard keeper nor the hand-over at exit keeps the secret. Without the
    // focus on Wayland it only withdraws the copy and logs that it stays.
    void clearOnQuit();

    // Whether the clipboard may be changed now; by default false only on
    // Wayland while no Kivo window has the focus.
    void setFocusCheck(std::function<bool()> mayChangeClipboard);

    // Copies whose deadline has not come yet.
    int pendingCount() const;
    // Withdrawn copies waiting for focus to be replaced.
    int withdrawnCount() const;

private:
    struct Copy
    {
        QPointer<QMimeData> data;
        quint64 timer = 0;
        bool withdrawn = false;
    };

    bool isOnClipboard(const QMimeData *data) const;
    // Wayland refuses clipboard changes from clients without focus.
    static bool hasFocusWhereNeeded();
    bool mayChangeClipboardNow() const;
    void expire(QMimeData *data);
    void replaceWithEmptyContent();
    void replaceWithdrawnCopies();
    void forgetGoneCopies();

    std::shared_ptr<Sleeper> m_sleeper;
    QPointer<QClipboard> m_clipboard;
    std::function<bool()> m_mayChangeClipboard = &ConcealedClipboard::hasFocusWhereNeeded;
    std::vector<Copy> m_copies;
};
