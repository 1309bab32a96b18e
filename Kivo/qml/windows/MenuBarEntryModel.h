#pragma once

#include "core/Provider.h"

#include <QAbstractListModel>
#include <QColor>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class CodeTicker;

// The rows of the tray panel: display fields, the current code and its seconds
// left on the shared ticker, never the secret.
class MenuBarEntryModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role
    {
        EntryIdRole = Qt::UserRole + 1,
        TitleRole,
        NameRole,
        IssuerRole,
        AccentColorRole,
        SymbolNameRole,
        IsPinnedRole,
        PeriodRole,
        CodeRole,
        SecondsRemainingRole,
        HelpTextRole,
        AccessibleNameRole
    };
    Q_ENUM(Role)

    explicit MenuBarEntryModel(CodeTicker *ticker, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(m_rows.size()); }

    void setEntries(const QList<Provider> &entries);
    const Provider *entry(const QString &id) const;
    // Recomputes the codes at the ticker's server time; only changed rows notify.
    void refreshCodes();

signals:
    void countChanged();

private:
    struct Row
    {
        Provider provider;
        QColor accent;
        QString symbol;
        QString code;
        qint64 secondsRemaining = 0;
    };
    double codeInstant() const;

    QPointer<CodeTicker> m_ticker;
    std::vector<Row> m_rows;
};
