/*
 * Keeps a row of computed values per entry and refreshes them on each tick of the shared ticker.
 * setRows() fills the rows with a model reset; after that refreshCodes() updates them in place and
 * reports single rows, so views keep their delegates. Both take one instant from codeInstant() for
 * the whole pass, which keeps rows with the same period in step. data() only reads what these two
 * stored and computes no code itself.
 */
#include "Kivo/qml/LiveCodeListModel.h"

#include "Kivo/platform/CodeTicker.h"
#include "Kivo/qml/kit/ProviderPresentation.h"

#include "core/KivoClock.h"

#include <cmath>

LiveCodeListModel::LiveCodeListModel(CodeTicker *ticker, NextCodePreview preview, QObject *parent)
    : QAbstractListModel(parent)
    , m_ticker(ticker)
    , m_preview(preview)
{
    if (ticker)
        connect(ticker, &CodeTicker::nowChanged, this, &LiveCodeListModel::refreshCodes);
}

int LiveCodeListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant LiveCodeListModel::data(const QModelIndex &index, int role) const
{
    const Row *row = rowAt(index);
    if (!row)
        return {};
    switch (role) {
    case EntryIdRole:
        return row->provider.id;
    case NameRole:
        return row->provider.name;
    case IssuerRole:
        return row->provider.issuer;
    case Qt::DisplayRole:
    case TitleRole:
        return title(row->provider);
    case AccentColorRole:
        return row->accent;
    case SymbolNameRole:
        return row->symbol;
    case IsPinnedRole:
        return row->provider.isPinned;
    case PeriodRole:
        return int(row->provider.period);
    case CodeRole:
        return row->code;
    case SecondsRemainingRole:
        return int(row->secondsRemaining);
    case NextCodeRole:
        return m_preview == NextCodePreview::shown ? QVariant(row->nextCode) : QVariant();
    default:
        return {};
    }
}

QHash<int, QByteArray> LiveCodeListModel::roleNames() const
{
    QHash<int, QByteArray> names {
        { EntryIdRole, "entryId" },
        { NameRole, "name" },
        { IssuerRole, "issuer" },
        { TitleRole, "title" },
        { AccentColorRole, "accentColor" },
        { SymbolNameRole, "symbolName" },
        { IsPinnedRole, "isPinned" },
        { PeriodRole, "period" },
        { CodeRole, "code" },
        { SecondsRemainingRole, "secondsRemaining" },
    };
    if (m_preview == NextCodePreview::shown)
        names.insert(NextCodeRole, "nextCode");
    return names;
}

// The pointer refers into the row vector, so it holds only until the next setRows().
const LiveCodeListModel::Row *LiveCodeListModel::rowAt(int row) const
{
    if (row < 0 || row >= count())
        return nullptr;
    return &m_rows.at(size_t(row));
}

const LiveCodeListModel::Row *LiveCodeListModel::rowAt(const QModelIndex &index) const
{
    return index.isValid() ? rowAt(index.row()) : nullptr;
}

// A stopped ticker is passed over because its last instant no longer advances and would give an
// outdated code.
double LiveCodeListModel::codeInstant() const
{
    // The ticker's instant while it runs, else the present; both on the server clock.
    if (m_ticker && m_ticker->isRunning())
        return KivoClock::serverDate(m_ticker->now());
    return KivoClock::now();
}

void LiveCodeListModel::setRows(const QList<Provider> &entries)
{
    // Taken before the rows are cleared, so that countChanged is emitted only when the number
    // really differs, and after the reset has ended.
    const int oldCount = count();
    const double at = codeInstant();
    beginResetModel();
    m_rows.clear();
    m_rows.reserve(size_t(entries.size()));
    for (const Provider &provider : entries) {
        const qint64 seconds = provider.secondsRemaining(at);
        m_rows.push_back(Row { provider, ProviderPresentation::accentColor(provider),
            ProviderPresentation::symbolName(provider), provider.code(at), seconds,
            nextCodeAt(provider, at, seconds), counterAt(provider, at) });
    }
    endResetModel();
    if (oldCount != count())
        emit countChanged();
}

// Whole seconds divided by the period, rounded down: with a period of 30, instant 59.9 gives 1 and
// 60.0 gives 2. Instants before zero count as zero. A non-finite instant or a period below 1 gives
// -1, which also avoids a division by zero.
qint64 LiveCodeListModel::counterAt(const Provider &provider, double at)
{
    if (!std::isfinite(at) || provider.period < 1)
        return -1;
    return qint64(std::floor(std::max(at, 0.0))) / provider.period;
}

// Adding a full period lands at the same offset in the next one. With a period of 30 and 4 seconds
// left, the code is computed for 30 seconds later; with 6 left the result is empty.
QString LiveCodeListModel::nextCodeAt(const Provider &provider, double at, qint64 secondsRemaining) const
{
    if (m_preview == NextCodePreview::hidden || secondsRemaining < 1
        || secondsRemaining > nextCodePreviewSeconds)
        return {};
    return provider.code(at + double(provider.period));
}

void LiveCodeListModel::refreshCodes()
{
    const double at = codeInstant();
    static const QList<int> codeRoles { CodeRole, SecondsRemainingRole };
    static const QList<int> codeAndPreviewRoles { CodeRole, SecondsRemainingRole, NextCodeRole };
    for (size_t i = 0; i < m_rows.size(); ++i) {
        Row &row = m_rows[i];
        const qint64 counter = counterAt(row.provider, at);
        const qint64 seconds = row.provider.secondsRemaining(at);
        // A negative counter means the period is unknown, so equal counters prove nothing and the
        // code is computed each time.
        const bool newPeriod = counter != row.counter || counter < 0;
        QString code = newPeriod ? row.provider.code(at) : row.code;
        // Nothing visible changed, so no signal is sent. The counter is still stored, because two
        // periods can happen to share a code.
        if (code == row.code && seconds == row.secondsRemaining) {
            row.counter = counter;
            continue;
        }
        row.code = std::move(code);
        QString nextCode = nextCodeAt(row.provider, at, seconds);
        // Compared before the move below overwrites the old preview. It typically differs twice
        // per period: when the preview appears and when it vanishes.
        const bool previewChanged = nextCode != row.nextCode;
        row.nextCode = std::move(nextCode);
        row.secondsRemaining = seconds;
        row.counter = counter;
        const QModelIndex changed = index(int(i));
        emit dataChanged(changed, changed, previewChanged ? codeAndPreviewRoles : codeRoles);
    }
}
