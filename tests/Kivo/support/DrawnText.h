#pragma once

#include <QList>
#include <QString>

class QQuickItem;

// Whether a text item draws the characters it holds as they are. Drawn as rich
// or styled text, a string with tags loses them and changes its font, so its
// natural width differs from that of a plain text of the same font and
// characters, which this lays out in the item's own engine to compare.
namespace DrawnText {

struct Drawing
{
    QString text;
    bool literal = false;
};

// A Text or TextEdit item: whether it draws its text literally.
bool isLiteral(QQuickItem *textItem);

// The shown Text and TextEdit items holding text in `root` and below.
QList<Drawing> within(QQuickItem *root);

} // namespace DrawnText
