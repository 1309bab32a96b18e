#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QQuickItem;

// Marks a text field that holds a secret (a setup key, a setup link, a
// passphrase): its text reaches the clipboard only as a concealed copy that
// clears itself after the secrets' delay.
//
// Copy and cut (the platform's keys: Ctrl+C, Ctrl+Insert, Ctrl+X, Shift+Delete)
// go to the concealed clipboard; a masked field copies nothing, as the toolkit
// does. Nothing of it stays on X11's PRIMARY selection, which is neither
// concealed nor ever cleared: the mouse selects nothing in the field, and what
// the field publishes there itself (a TextEdit does for a selection by keyboard)
// is replaced at once, before any other client can ask for it.
//
// QML: `SecretField.enabled: true` on a TextInput, TextField, TextEdit or TextArea.
class SecretField : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("SecretField is attached to a text field.")
    QML_ATTACHED(SecretField)
    Q_PROPERTY(bool enabled READ isEnabled WRITE setEnabled NOTIFY enabledChanged)

public:
    explicit SecretField(QObject *field);
    static SecretField *qmlAttachedProperties(QObject *field);

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);

signals:
    void enabledChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    // Also when something turns it back on.
    void keepMouseSelectionOff();
    void withdrawFromPrimary();

private:
    // What the keys do: the selection to the concealed clipboard; a cut
    // then removes it as the user's own edit.
    void copy();
    void cut();
    // False for a masked field: what shows is not what it holds.
    bool showsItsText() const;

    QPointer<QQuickItem> m_field;
    bool m_enabled = false;
};
