#pragma once

#include <QImage>
#include <QStringList>

// Finds the QR codes in a picture of the screen and returns their texts, in
// the detector's order (not necessarily left to right). Codes the detector
// cannot read fully, or that hold no text, are left out. Slow on large
// pictures: run it off the main thread.
namespace QRCodeReader {

QStringList payloads(const QImage &image);

} // namespace QRCodeReader
