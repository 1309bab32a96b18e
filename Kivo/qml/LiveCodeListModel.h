#pragma once

#include "core/Provider.h"

#include <QAbstractListModel>
#include <QColor>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class CodeTicker;

// What every list of entries with live codes shares: a row per entry with its
// accent and symbol, the current code and its seconds left on the shared
// ticker, and the roles that draw them, never the secret. A refresh recomputes
// a code only when its period has turned. Each list adds roles of its own from
// `FirstOwnRole` on and says how it titles a row.
class LiveCodeListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role
    {
        EntryIdRole = Qt::UserRole + 1,
        NameRole,
        IssuerRole,
        TitleRole,
        AccentColorRole,
        SymbolNameRole,
        IsPinnedRole,
        PeriodRole,
        CodeRole,
        SecondsRemainingRole,
        // The code of the next period during the last seconds of this one, else
        // empty; named only in lists that preview it.
        NextCodeRole,
        FirstOwnRole
    };
    Q_ENUM(Role)

    static constexpr qint64 nextCodePreviewSeconds = 5;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(m_rows.size()); }

    // Recomputes codes for the ticker's instant; only changed rows notify.
    void refreshCodes();

signals:
    void countChanged();

protected:
    enum class NextCodePreview
    {
        hidden,
        shown
    };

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

    LiveCodeListModel(CodeTicker *ticker, NextCodePreview preview, QObject *parent);

    // The row's title (also its display text).
    virtual QString title(const Provider &provider) const = 0;

    // Replaces the rows with `entries`, their codes computed for the present.
    void setRows(const QList<Provider> &entries);
    // The row at `row`, or null outside the list.
    const Row *rowAt(int row) const;
    const Row *rowAt(const QModelIndex &index) const;
    const std::vector<Row> &rows() const { return m_rows; }

private:
    static qint64 counterAt(const Provider &provider, double at);
    QString nextCodeAt(const Provider &provider, double at, qint64 secondsRemaining) const;
    double codeInstant() const;

    QPointer<CodeTicker> m_ticker;
    NextCodePreview m_preview;
    std::vector<Row> m_rows;
};
