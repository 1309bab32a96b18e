#pragma once

#include "Kivo/async/AsyncTask.h"
#include "Kivo/state/AppState.h"
#include "Kivo/state/DevicePairingSession.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

// Everything the pairing sheet shows and does, apart from drawing it: the
// texts, whether to poll, the approval button, and the sheet's own tasks. The
// start task runs once per sheet (one presenter per opening); the poll task
// follows the published session's id and asks again every 2 s while that can
// still lead somewhere. Both belong to the presenter and end with it.
class DevicePairingPresenter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Mode mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(QString title READ title NOTIFY modeChanged)
    Q_PROPERTY(QString explanation READ explanation NOTIFY modeChanged)
    Q_PROPERTY(bool hasSession READ hasSession NOTIFY changed)
    Q_PROPERTY(QString qrPayload READ qrPayload NOTIFY changed)
    Q_PROPERTY(QString verificationCode READ verificationCode NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
    Q_PROPERTY(bool showsApproveButton READ showsApproveButton NOTIFY changed)
    Q_PROPERTY(QString approveButtonTitle READ approveButtonTitle NOTIFY changed)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY changed)
    Q_PROPERTY(bool shouldPoll READ shouldPoll NOTIFY changed)

public:
    enum Mode
    {
        // This computer receives the vault key from a trusted phone or tablet.
        Receiving,
        // This computer gives it to a new phone or tablet.
        Giving
    };
    Q_ENUM(Mode)

    static constexpr double pollInterval = 2;

    // This computer's name, as the other device will show it.
    using NameLookup = std::function<QCoro::Task<QString>()>;

    // The application's state; the name from the system.
    explicit DevicePairingPresenter(QObject *parent = nullptr);
    DevicePairingPresenter(AppState *state, NameLookup nameLookup, QObject *parent = nullptr);
    // Ends the sheet's tasks and forgets the pairing, however the sheet closed.
    ~DevicePairingPresenter() override;

    static DevicePairingMode pairingMode(Mode mode);
    static QString title(DevicePairingMode mode);
    static QString explanation(DevicePairingMode mode);
    static QString statusText(DevicePairingMode mode, const std::optional<DevicePairingSession> &session);
    static bool shouldPoll(
        DevicePairingMode mode, const std::optional<DevicePairingSession> &session, AppState::Phase phase);
    static bool showsApproveButton(
        DevicePairingMode mode, const std::optional<DevicePairingSession> &session);
    static QString approveButtonTitle(const DevicePairingSession &session);

    Mode mode() const { return m_mode; }
    void setMode(Mode mode);
    QString title() const { return title(pairingMode(m_mode)); }
    QString explanation() const { return explanation(pairingMode(m_mode)); }
    bool hasSession() const;
    QString qrPayload() const;
    QString verificationCode() const;
    QString statusText() const;
    QString errorMessage() const;
    bool showsApproveButton() const;
    QString approveButtonTitle() const;
    bool isBusy() const;
    bool shouldPoll() const;

    // The sheet appeared: starts a session the first time only, and the poll.
    Q_INVOKABLE void open();
    // Forgets the shown session and always starts a new one.
    Q_INVOKABLE void generateNewCode();
    // Approves the session shown now.
    Q_INVOKABLE void approve();
    // "Close": forgets the pairing and asks the sheet to go.
    Q_INVOKABLE void close();
    // The sheet went away by any means: its tasks end, the pairing is forgotten.
    Q_INVOKABLE void dismantle();

    // The running tasks, for tests.
    AsyncTaskPtr startTask() const { return m_startTask; }
    AsyncTaskPtr pollTask() const { return m_pollTask; }

signals:
    void modeChanged();
    void changed();
    // The sheet should close: "Close", the key arrived, or the vault locked
    // under a giving sheet.
    void dismissRequested();

private:
    void startPairing();
    void followSession();
    void reactToPhase();
    void reactToLock();
    static QCoro::Task<void> runStart(
        QPointer<AppState> state, NameLookup nameLookup, DevicePairingMode mode);
    static QCoro::Task<void> runPoll(QPointer<DevicePairingPresenter> self, QPointer<AppState> state);

    QPointer<AppState> m_state;
    NameLookup m_nameLookup;
    Mode m_mode = Receiving;
    bool m_didStart = false;
    bool m_isOpen = false;
    bool m_dismantled = false;
    std::optional<QString> m_polledSessionId;
    AsyncTaskPtr m_startTask;
    AsyncTaskPtr m_pollTask;
};
