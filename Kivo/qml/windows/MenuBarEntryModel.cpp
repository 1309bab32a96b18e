/*
 * Adds the tray panel's two texts, help and accessible name, to the rows of the live code list.
 * Both are worked out on request by MenuBarPresenter's static functions, so the wording lives in
 * one place. Other roles fall through to the base model.
 */
#include "Kivo/qml/windows/MenuBarEntryModel.h"

#include "Kivo/qml/windows/MenuBarPresenter.h"

MenuBarEntryModel::MenuBarEntryModel(CodeTicker *ticker, QObject *parent)
    : LiveCodeListModel(ticker, NextCodePreview::hidden, parent)
{ }

QVariant MenuBarEntryModel::data(const QModelIndex &index, int role) const
{
    const Row *row = rowAt(index);
    if (!row)
        return {};
    switch (role) {
    case HelpTextRole:
        return MenuBarPresenter::helpText(row->provider);
    case AccessibleNameRole:
        return MenuBarPresenter::accessibleName(row->provider);
    default:
        return LiveCodeListModel::data(index, role);
    }
}

QHash<int, QByteArray> MenuBarEntryModel::roleNames() const
{
    QHash<int, QByteArray> names = LiveCodeListModel::roleNames();
    names.insert(HelpTextRole, "helpText");
    names.insert(AccessibleNameRole, "accessibleName");
    return names;
}

QString MenuBarEntryModel::title(const Provider &provider) const
{
    return MenuBarPresenter::rowTitle(provider);
}

// Points into the model's own row, or is null for an unknown id. Use the pointer before the rows
// are set again, and copy what must live longer.
const Provider *MenuBarEntryModel::entry(const QString &id) const
{
    for (const Row &row : rows())
        if (row.provider.id == id)
            return &row.provider;
    return nullptr;
}
