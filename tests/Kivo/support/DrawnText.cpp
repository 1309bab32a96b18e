/*
 * Tells whether the text items in a Qt Quick tree show their characters unchanged. within() walks
 * the visible items from the root down, and for each non-empty text isLiteral() builds a plain
 * Text in the same engine and compares the natural widths of the two. The engine has to come from
 * the item itself, so an item without one counts as not literal.
 */
#include "tests/Kivo/support/DrawnText.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <cmath>
#include <memory>

namespace {

// A text item: it has a format to draw its text in (TextInput has none and is always plain).
bool isTextItem(const QQuickItem *item)
{
    return item->metaObject()->indexOfProperty("textFormat") >= 0
        && item->metaObject()->indexOfProperty("text") >= 0
        && item->metaObject()->indexOfProperty("font") >= 0;
}

void collect(QQuickItem *item, QList<DrawnText::Drawing> &drawings)
{
    // QQuickItem reports effective visibility, so below a hidden item nothing is shown and the
    // whole branch can be skipped.
    if (!item->isVisible())
        return;
    if (isTextItem(item)) {
        const QString text = item->property("text").toString();
        if (!text.isEmpty())
            drawings.append({ text, DrawnText::isLiteral(item) });
    }
    for (QQuickItem *child : item->childItems())
        collect(child, drawings);
}

} // namespace

bool DrawnText::isLiteral(QQuickItem *textItem)
{
    QQmlEngine *engine = qmlEngine(textItem);
    if (!engine)
        return false;
    QQmlComponent component(engine);
    component.setData("import QtQuick\nText { textFormat: Text.PlainText }", QUrl());
    const std::unique_ptr<QObject> reference(component.create());
    if (!reference)
        return false;
    reference->setProperty("font", textItem->property("font"));
    reference->setProperty("text", textItem->property("text"));
    const auto padding = [textItem](const char *name) {
        const QVariant value = textItem->property(name);
        return value.isValid() ? value.toDouble() : 0.0;
    };
    // The reference has no padding, so the item's own is taken off first; an item without these
    // properties counts as having 0.
    const double natural = textItem->implicitWidth() - padding("leftPadding") - padding("rightPadding");
    // The tolerance is 2 up to a plain width of 100 and 2% beyond that, so 6 for a width of 300.
    const double plain = reference->property("implicitWidth").toDouble();
    // A text edit lays out a little differently; markup moves the width far more.
    return std::abs(natural - plain) <= std::max(2.0, plain * 0.02);
}

QList<DrawnText::Drawing> DrawnText::within(QQuickItem *root)
{
    QList<Drawing> drawings;
    if (root)
        collect(root, drawings);
    return drawings;
}
