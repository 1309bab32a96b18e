#pragma once

#include "Kivo/async/AsyncTask.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class AppState;

// The guarded road to the export sheet: a request waits 0.35 s, then asks the
// device owner to confirm (or, where nobody can be asked, shows the warning),
// and only then opens the sheet. Requests are one-shot: request() may be called
// again at once. The open sheet closes when the vault locks.
class ExportKeysFlowPresenter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isConfirmingWithoutLock READ isConfirmingWithoutLock WRITE setConfirmingWithoutLock NOTIFY
            isConfirmingWithoutLockChanged)
    Q_PROPERTY(QString noLockTitle READ noLockTitle CONSTANT)
    Q_PROPERTY(QString noLockMessage READ noLockMessage CONSTANT)
    Q_PROPERTY(bool isShowingExport READ isShowingExport WRITE setShowingExport NOTIFY isShowingExportChanged)

public:
    static constexpr double requestDelay = 0.35;

    explicit ExportKeysFlowPresenter(QObject *parent = nullptr);
    explicit ExportKeysFlowPresenter(AppState *state, QObject *parent = nullptr);

    bool isConfirmingWithoutLock() const { return m_confirmingWithoutLock; }
    void setConfirmingWithoutLock(bool confirming);
    bool isShowingExport() const { return m_showingExport; }
    void setShowingExport(bool showing);

    Q_INVOKABLE void request();
    // "Show Keys" in the warning.
    Q_INVOKABLE void showWithoutLock();

    static QString authenticationReason();
    static QString noLockTitle();
    static QString noLockMessage();

signals:
    void isConfirmingWithoutLockChanged();
    void isShowingExportChanged();

private:
    QPointer<AppState> m_state;
    bool m_confirmingWithoutLock = false;
    bool m_showingExport = false;
    bool m_wasLocked = false;
};
