#pragma once

#include "core/Provider.h"

#include <QAbstractListModel>
#include <QColor>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class AppState;
class CodeTicker;
class ConcealedCopier;

// The entries as the screens list them. Roles carry what is drawn (labels,
// accent, symbol, the current code and its seconds left), never the secret; the
// code is computed here on the shared ticker, and a copy goes straight to the
// concealed clipboard.
class EntryListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Scope scope READ scope WRITE setScope NOTIFY scopeChanged)
    Q_PROPERTY(bool searchable READ isSearchable WRITE setSearchable NOTIFY searchableChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Scope
    {
        // Entries shown on this computer.
        ShownHere,
        // Entries hidden on this computer.
        HiddenHere,
        All
    };
    Q_ENUM(Scope)

    enum Role
    {
        EntryIdRole = Qt::UserRole + 1,
        NameRole,
        IssuerRole,
        TitleRole,
        PrimaryLabelRole,
        AccentColorRole,
        SymbolNameRole,
        IsPinnedRole,
        VisibleOnMacRole,
        PeriodRole,
        DigitsRole,
        CodeRole,
        SecondsRemainingRole,
        // The code of the next period during the last seconds of this one, else empty.
        NextCodeRole
    };
    Q_ENUM(Role)

    // The application's state and services.
    explicit EntryListModel(QObject *parent = nullptr);
    EntryListModel(AppState *state, CodeTicker *ticker, ConcealedCopier *copier, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    Scope scope() const { return m_scope; }
    void setScope(Scope scope);
    bool isSearchable() const { return m_searchable; }
    void setSearchable(bool searchable);
    int count() const { return int(m_rows.size()); }

    // Copies the row's current code (the dash placeholder when none can be
    // computed) concealed for 60 s; returns the text for the copied toast.
    Q_INVOKABLE QString copyCode(int row);
    Q_INVOKABLE QString entryId(int row) const;

    // Recomputes codes for the ticker's instant; only changed rows notify.
    void refreshCodes();

signals:
    void scopeChanged();
    void searchableChanged();
    void countChanged();

private:
    struct Row
    {
        Provider provider;
        QColor accent;
        QString symbol;
        QString code;
        qint64 secondsRemaining = 0;
        QString nextCode;
        // The period the code belongs to; the code is recomputed only when it changes.
        qint64 counter = -1;
    };

    static qint64 counterAt(const Provider &provider, double at);
    // The next period's code while `secondsRemaining` is within the preview's last seconds.
    static QString nextCodeAt(const Provider &provider, double at, qint64 secondsRemaining);

public:
    static constexpr qint64 nextCodePreviewSeconds = 5;

private:
    void rebuild();
    double codeInstant() const;

    QPointer<AppState> m_state;
    QPointer<CodeTicker> m_ticker;
    ConcealedCopier *m_copier = nullptr;
    Scope m_scope = ShownHere;
    bool m_searchable = true;
    std::vector<Row> m_rows;
};
