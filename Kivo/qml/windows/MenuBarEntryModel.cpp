#include "Kivo/qml/windows/MenuBarEntryModel.h"

#include "Kivo/platform/CodeTicker.h"
#include "Kivo/qml/kit/ProviderPresentation.h"
#include "Kivo/qml/windows/MenuBarPresenter.h"

#include "core/KivoClock.h"

MenuBarEntryModel::MenuBarEntryModel(CodeTicker *ticker, QObject *parent)
    : QAbstractListModel(parent)
    , m_ticker(ticker)
{
    if (ticker)
        connect(ticker, &CodeTicker::nowChanged, this, &MenuBarEntryModel::refreshCodes);
}

int MenuBarEntryModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant MenuBarEntryModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    const Row &row = m_rows.at(size_t(index.row()));
    switch (role) {
    case EntryIdRole:
        return row.provider.id;
    case Qt::DisplayRole:
    case TitleRole:
        return MenuBarPresenter::rowTitle(row.provider);
    case NameRole:
        return row.provider.name;
    case IssuerRole:
        return row.provider.issuer;
    case AccentColorRole:
        return row.accent;
    case SymbolNameRole:
        return row.symbol;
    case IsPinnedRole:
        return row.provider.isPinned;
    case PeriodRole:
        return int(row.provider.period);
    case CodeRole:
        return row.code;
    case SecondsRemainingRole:
        return int(row.secondsRemaining);
    case HelpTextRole:
        return MenuBarPresenter::helpText(row.provider);
    case AccessibleNameRole:
        return MenuBarPresenter::accessibleName(row.provider);
    default:
        return {};
    }
}

QHash<int, QByteArray> MenuBarEntryModel::roleNames() const
{
    return {
        { EntryIdRole, "entryId" },
        { TitleRole, "title" },
        { NameRole, "name" },
        { IssuerRole, "issuer" },
        { AccentColorRole, "accentColor" },
        { SymbolNameRole, "symbolName" },
        { IsPinnedRole, "isPinned" },
        { PeriodRole, "period" },
        { CodeRole, "code" },
        { SecondsRemainingRole, "secondsRemaining" },
        { HelpTextRole, "helpText" },
        { AccessibleNameRole, "accessibleName" },
    };
}

double MenuBarEntryModel::codeInstant() const
{
    if (m_ticker && m_ticker->isRunning())
        return KivoClock::serverDate(m_ticker->now());
    return KivoClock::now();
}

void MenuBarEntryModel::setEntries(const QList<Provider> &entries)
{
    const double at = codeInstant();
    const int oldCount = count();
    beginResetModel();
    m_rows.clear();
    m_rows.reserve(size_t(entries.size()));
    for (const Provider &provider : entries)
        m_rows.push_back(Row { provider, ProviderPresentation::accentColor(provider),
            ProviderPresentation::symbolName(provider), provider.code(at), provider.secondsRemaining(at) });
    endResetModel();
    if (oldCount != count())
        emit countChanged();
}

const Provider *MenuBarEntryModel::entry(const QString &id) const
{
    for (const Row &row : m_rows)
        if (row.provider.id == id)
            return &row.provider;
    return nullptr;
}

void MenuBarEntryModel::refreshCodes()
{
    const double at = codeInstant();
    static const QList<int> roles { CodeRole, SecondsRemainingRole };
    for (size_t i = 0; i < m_rows.size(); ++i) {
        Row &row = m_rows[i];
        QString code = row.provider.code(at);
        const qint64 seconds = row.provider.secondsRemaining(at);
        if (code == row.code && seconds == row.secondsRemaining)
            continue;
        row.code = std::move(code);
        row.secondsRemaining = seconds;
        emit dataChanged(index(int(i)), index(int(i)), roles);
    }
}
