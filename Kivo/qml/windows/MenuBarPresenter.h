#pragma once

#include "Kivo/async/AsyncTask.h"
#include "Kivo/async/Sleeper.h"
#include "Kivo/qml/windows/MenuBarEntryModel.h"
#include "Kivo/state/AppState.h"

#include "core/Provider.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <memory>

class CodeTicker;
class ConcealedCopier;

// What the tray panel decides, apart from drawing it: which entries it lists,
// the texts of its empty, status and locked states, the list's height, the pin
// item, and the copy with its short-lived copied mark. Its state (the panel's
// own search, the mark) lives as long as the panel, shown or hidden.
class MenuBarPresenter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(MenuBarEntryModel *entries READ entries CONSTANT)
    Q_PROPERTY(bool showsVault READ showsVault NOTIFY stateChanged)
    Q_PROPERTY(bool isLocked READ isLocked NOTIFY stateChanged)
    Q_PROPERTY(bool isOffline READ isOffline NOTIFY stateChanged)
    Q_PROPERTY(bool canPin READ canPin NOTIFY stateChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY stateChanged)
    Q_PROPERTY(QString emptyStateText READ emptyStateText NOTIFY listChanged)
    Q_PROPERTY(QString copiedProviderId READ copiedProviderId NOTIFY copiedProviderIdChanged)
    Q_PROPERTY(double listHeight READ listHeight WRITE setListHeight NOTIFY listHeightChanged)
    Q_PROPERTY(double panelListHeight READ panelListHeight NOTIFY listHeightChanged)
    Q_PROPERTY(QString offlineText READ offlineText CONSTANT)
    Q_PROPERTY(QString unlockButtonTitle READ unlockButtonTitle CONSTANT)

public:
    static constexpr double copiedMarkSeconds = 1.2;
    static constexpr double minimumListHeight = 44;
    static constexpr double maximumListHeight = 350;

    // The application's state and services.
    explicit MenuBarPresenter(QObject *parent = nullptr);
    MenuBarPresenter(AppState *state, CodeTicker *ticker, ConcealedCopier *copier,
        std::shared_ptr<Sleeper> sleeper, QObject *parent = nullptr);
    ~MenuBarPresenter() override;

    // ---- Decisions -----------------------------------------------------------
    // `shown`: the entries shown on this computer after the main window's search.
    static QList<Provider> menuProviders(const QList<Provider> &shown, const QString &searchText);
    static QString emptyStateText(
        const QString &searchText, const QList<Provider> &shown, const QList<Provider> &allProviders);
    static QString statusText(AppState::Phase phase, const std::optional<QString> &startupErrorMessage);
    static double clampedListHeight(double measured);
    static bool showsVault(AppState::Phase phase, bool unlockRequired);
    static bool canPin(AppState::Phase phase, bool hasSession, bool unlockRequired);
    static QString rowTitle(const Provider &provider);
    static QString helpText(const Provider &provider);
    static QString accessibleName(const Provider &provider);
    static QString offlineText();
    static QString unlockButtonTitle();

    // ---- Published values ------------------------------------------------------
    QString searchText() const { return m_searchText; }
    void setSearchText(const QString &text);
    MenuBarEntryModel *entries() const { return m_entries; }
    bool showsVault() const;
    bool isLocked() const;
    bool isOffline() const;
    bool canPin() const;
    QString statusText() const;
    QString emptyStateText() const;
    QString copiedProviderId() const { return m_copiedProviderId.value_or(QString()); }
    double listHeight() const { return m_listHeight; }
    void setListHeight(double height);
    double panelListHeight() const { return clampedListHeight(m_listHeight); }

    // ---- Actions --------------------------------------------------------------
    // Copies the entry's code at this moment, concealed for 60 s, and marks its row.
    Q_INVOKABLE void copy(const QString &entryId);
    Q_INVOKABLE void setPinned(const QString &entryId, bool isPinned);
    Q_INVOKABLE void unlock();
    // The panel's window observer.
    Q_INVOKABLE void reportVisible(bool visible);
    Q_INVOKABLE void becameKey();

    AsyncTaskPtr resetTask() const { return m_resetTask; }

signals:
    void searchTextChanged();
    void stateChanged();
    void listChanged();
    void copiedProviderIdChanged();
    void listHeightChanged();

private:
    QList<Provider> shownProviders() const;
    void rebuild();
    void setCopiedProviderId(const std::optional<QString> &id);

    QPointer<AppState> m_state;
    ConcealedCopier *m_copier = nullptr;
    std::shared_ptr<Sleeper> m_sleeper;
    MenuBarEntryModel *m_entries = nullptr;
    QString m_searchText;
    std::optional<QString> m_copiedProviderId;
    AsyncTaskPtr m_resetTask;
    double m_listHeight = 0;
};
