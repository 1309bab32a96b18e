/*
 * Keeps a list of the copies put on the clipboard, each with a guarded pointer to its data, a
 * timer and a withdrawn flag. A copy enters with a running timer; at the deadline it is emptied,
 * then replaced at once or, while the clipboard may not be changed, kept as withdrawn until a
 * window gains focus. The pointer turns null when the data is deleted, which is how a replaced
 * copy is recognised and swept from the list.
 */
#include "Kivo/platform/ConcealedClipboard.h"

#include "Kivo/state/ErrorMessages.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <QWindow>

#include <algorithm>

ConcealedCopier::~ConcealedCopier() = default;

ConcealedClipboard::ConcealedClipboard(
    std::shared_ptr<Sleeper> sleeper, QClipboard *clipboard, QObject *parent)
    : QObject(parent)
    , m_sleeper(std::move(sleeper))
    , m_clipboard(clipboard ? clipboard : QGuiApplication::clipboard())
{
    if (qGuiApp) {
        connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow *window) {
            if (window)
                replaceWithdrawnCopies();
        });
        connect(qGuiApp, &QCoreApplication::aboutToQuit, this, &ConcealedClipboard::clearOnQuit);
    }
}

ConcealedClipboard::~ConcealedClipboard()
{
    // Only the timers are stopped here; the clipboard content is left as it is.
    for (const Copy &copy : m_copies) {
        if (copy.timer != 0)
            m_sleeper->disarm(copy.timer);
    }
}

void ConcealedClipboard::copy(const QString &text, double seconds)
{
    if (!m_clipboard)
        return;
    auto *data = new QMimeData;
    data->setText(text);
    data->setData(QString::fromLatin1(passwordManagerHintFormat), QByteArrayLiteral("secret"));
    data->setData(QString::fromLatin1(concealedTypeFormat), QByteArray());
    m_clipboard->setMimeData(data, QClipboard::Clipboard);

    // The sweep has to follow setMimeData(): taking the clipboard deletes our previous copy, and
    // only then does its entry count as gone and its timer get disarmed.
    forgetGoneCopies();
    QPointer<QMimeData> guarded(data);
    QPointer<ConcealedClipboard> self(this);
    // Negative delays count as 0: at time 100, 30 seconds give a deadline of 130 and -5 gives 100.
    const double deadline = m_sleeper->now() + std::max(seconds, 0.0);
    const quint64 timer = m_sleeper->arm(deadline, [self, guarded] {
        if (self)
            self->expire(guarded);
    });
    m_copies.push_back(Copy { guarded, timer, false });
}

bool ConcealedClipboard::isOnClipboard(const QMimeData *data) const
{
    if (!data || !m_clipboard)
        return false;
    // Offscreen the clipboard lives in the process and never reports ownership.
    const bool ownershipKnown = QGuiApplication::platformName() != QLatin1String("offscreen");
    if (ownershipKnown && !m_clipboard->ownsClipboard())
        return false;
    // Compares the object, not the text, so the same words copied by someone else are left alone.
    return m_clipboard->mimeData(QClipboard::Clipboard) == data;
}

bool ConcealedClipboard::hasFocusWhereNeeded()
{
    return QGuiApplication::platformName() != QLatin1String("wayland") || QGuiApplication::focusWindow();
}

bool ConcealedClipboard::mayChangeClipboardNow() const
{
    return m_mayChangeClipboard();
}

void ConcealedClipboard::setFocusCheck(std::function<bool()> mayChangeClipboard)
{
    // An empty function brings back the default, so the check can be called without testing it
    // first.
    m_mayChangeClipboard = mayChangeClipboard ? std::move(mayChangeClipboard) : &hasFocusWhereNeeded;
}

void ConcealedClipboard::expire(QMimeData *data)
{
    // This timer has fired: its number is cleared first so that pendingCount() stops counting it
    // and no later sweep disarms it.
    for (Copy &copy : m_copies) {
        if (copy.data == data)
            copy.timer = 0;
    }
    if (isOnClipboard(data)) {
        // Whoever asks from now on gets nothing, including the formats the
        // platform plugin added to our data.
        data->clear();
        // The flag carries the entry through the sweep below although its timer is 0, so a later
        // focus change can still find it.
        for (Copy &copy : m_copies) {
            if (copy.data == data)
                copy.withdrawn = true;
        }
        if (mayChangeClipboardNow())
            replaceWithEmptyContent();
    }
    forgetGoneCopies();
}

void ConcealedClipboard::replaceWithEmptyContent()
{
    // Our next content deletes the data it replaces.
    m_clipboard->setMimeData(new QMimeData, QClipboard::Clipboard);
    forgetGoneCopies();
}

void ConcealedClipboard::replaceWithdrawnCopies()
{
    for (const Copy &copy : m_copies) {
        if (copy.withdrawn && isOnClipboard(copy.data)) {
            replaceWithEmptyContent();
            // The replacement has erased entries from m_copies, so the loop over it must end here.
            return;
        }
    }
}

void ConcealedClipboard::clearOnQuit()
{
    for (const Copy &copy : m_copies) {
        if (isOnClipboard(copy.data)) {
            copy.data->clear();
            if (mayChangeClipboardNow())
                replaceWithEmptyContent();
            else
                qCWarning(errorLogger()).noquote()
                    << "Quit without the focus: the concealed copy on the clipboard could not be "
                       "replaced, and the desktop may keep its text after Kivo exits";
            break;
        }
    }
    for (Copy &copy : m_copies) {
        if (copy.timer != 0)
            m_sleeper->disarm(copy.timer);
        copy.timer = 0;
    }
    forgetGoneCopies();
}

int ConcealedClipboard::pendingCount() const
{
    return int(
        std::count_if(m_copies.begin(), m_copies.end(), [](const Copy &copy) { return copy.timer != 0; }));
}

int ConcealedClipboard::withdrawnCount() const
{
    return int(std::count_if(
        m_copies.begin(), m_copies.end(), [](const Copy &copy) { return copy.withdrawn && copy.data; }));
}

// An entry stays only while its data lives and it is pending or withdrawn. Live data with timer 0
// and no flag, as when clearOnQuit() has just stopped its timer, is dropped as well.
void ConcealedClipboard::forgetGoneCopies()
{
    // A copy whose data is gone was replaced; its timer has nothing left to do.
    std::erase_if(m_copies, [this](const Copy &copy) {
        if (copy.data)
            return copy.timer == 0 && !copy.withdrawn;
        if (copy.timer != 0)
            m_sleeper->disarm(copy.timer);
        return true;
    });
}
