/*
 * Attaches to a QML text field and takes over how its text reaches the clipboard. Once enabled, it
 * filters the field's copy and cut keys, sends the selected text through the app's own copier with
 * a time limit, keeps mouse selection off and empties the primary selection when the field
 * publishes to it. The field is reached through properties looked up by name, so different kinds
 * of text item can be used. Until setEnabled(true) nothing is hooked up.
 */
#include "Kivo/qml/kit/SecretField.h"

#include "Kivo/platform/ConcealedClipboard.h"
#include "Kivo/qml/DesktopServices.h"
#include "Kivo/qml/KivoClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMetaProperty>
#include <QMimeData>
#include <QQuickItem>

namespace {
const char selectByMouseName[] = "selectByMouse";

// An unknown name gives an invalid property, which callers test through hasNotifySignal or
// isValid.
QMetaProperty fieldProperty(const QObject *field, const char *name)
{
    const QMetaObject *meta = field->metaObject();
    return meta->property(meta->indexOfProperty(name));
}
} // namespace

// The field is also the parent, so this object is deleted with it. An object that is no QQuickItem
// leaves m_field null, and setEnabled then does nothing.
SecretField::SecretField(QObject *field)
    : QObject(field)
    , m_field(qobject_cast<QQuickItem *>(field))
{ }

SecretField *SecretField::qmlAttachedProperties(QObject *field)
{
    return new SecretField(field);
}

void SecretField::setEnabled(bool enabled)
{
    if (enabled == m_enabled || !m_field)
        return;
    m_enabled = enabled;
    const QMetaProperty selectByMouse = fieldProperty(m_field, selectByMouseName);
    // The notify signal is known only at run time, so the slot must be a QMetaMethod as well. The
    // text must match the slot's name.
    const QMetaMethod keepOff
        = staticMetaObject.method(staticMetaObject.indexOfSlot("keepMouseSelectionOff()"));
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (enabled) {
        m_field->installEventFilter(this);
        if (selectByMouse.hasNotifySignal())
            connect(m_field, selectByMouse.notifySignal(), this, keepOff);
        // Turning the property off fires its notify signal and calls the slot again, which finds
        // it false and stops.
        keepMouseSelectionOff();
        connect(clipboard, &QClipboard::selectionChanged, this, &SecretField::withdrawFromPrimary);
    } else {
        m_field->removeEventFilter(this);
        if (selectByMouse.hasNotifySignal())
            disconnect(m_field, selectByMouse.notifySignal(), this, keepOff);
        disconnect(clipboard, &QClipboard::selectionChanged, this, &SecretField::withdrawFromPrimary);
    }
    emit enabledChanged();
}

void SecretField::keepMouseSelectionOff()
{
    if (m_field && m_field->property(selectByMouseName).toBool())
        m_field->setProperty(selectByMouseName, false);
}

void SecretField::withdrawFromPrimary()
{
    // Runs inside the field's own publishing, so no client has read it yet.
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!m_field || !m_field->hasActiveFocus() || !clipboard->ownsSelection())
        return;
    const QMimeData *published = clipboard->mimeData(QClipboard::Selection);
    const bool selects = m_field->property("selectionStart") != m_field->property("selectionEnd");
    // Publishing empty data raises selectionChanged once more; the formats check ends that second
    // call. The clipboard takes ownership of the new object.
    if (published && !published->formats().isEmpty() && selects)
        clipboard->setMimeData(new QMimeData, QClipboard::Selection);
}

bool SecretField::showsItsText() const
{
    // A field without an echoMode property has no way to mask its text, so it counts as showing
    // it. Comparing the key's name avoids needing the field's C++ type.
    const QMetaProperty echoMode = fieldProperty(m_field, "echoMode");
    if (!echoMode.isValid())
        return true;
    return qstrcmp(echoMode.enumerator().valueToKey(echoMode.read(m_field).toInt()), "Normal") == 0;
}

void SecretField::copy()
{
    if (!m_field || !showsItsText())
        return;
    const QString selected = m_field->property("selectedText").toString();
    if (selected.isEmpty())
        return;
    if (DesktopServices *services = DesktopServices::current())
        services->copier()->copy(selected, KivoClipboard::secretSeconds);
}

void SecretField::cut()
{
    if (!m_field || !showsItsText() || m_field->property("readOnly").toBool())
        return;
    // The range is read before copying and handed to the field's own remove.
    const int start = m_field->property("selectionStart").toInt();
    const int end = m_field->property("selectionEnd").toInt();
    if (start == end)
        return;
    copy();
    // Through the field, so it keeps an undo step and says it was edited.
    QMetaObject::invokeMethod(m_field, "remove", Q_ARG(int, start), Q_ARG(int, end));
}

// Accepting ShortcutOverride makes the key arrive as a KeyPress instead of triggering a window
// shortcut. The work waits for that KeyPress, so one stroke does not copy twice.
bool SecretField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_field
        || (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride))
        return QObject::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    const bool copies = key->matches(QKeySequence::Copy);
    const bool cuts = key->matches(QKeySequence::Cut);
    if (!copies && !cuts)
        return false;
    // The keys are the field's, whatever shortcut the window has for them.
    event->accept();
    if (event->type() == QEvent::KeyPress) {
        if (copies)
            copy();
        else
            cut();
    }
    // Also returned when copy() or cut() declined, so the field's built-in handling does not run
    // for a masked text.
    return true;
}
