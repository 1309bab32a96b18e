#pragma once

#include <QImage>
#include <QSize>
#include <QStringList>

// Pictures of QR codes made with ZXing's writer, as a screen would show them:
// black modules on white, each code in its own quiet zone, side by side from
// the top left corner.
namespace QRCodeImages {

// The picture is just large enough unless `size` is given; no texts gives a
// blank picture.
QImage withCodes(const QStringList &texts, int moduleSize = 4, QSize size = {});

} // namespace QRCodeImages
