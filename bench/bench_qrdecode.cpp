#include "Kivo/platform/QRCodeReader.h"
#include "tests/Kivo/support/QRCodeImages.h"

#include <QPainter>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>

// Milliseconds to find the setup code in a capture of a whole screen: the
// import reads the user's selection, which is at most this large. The code
// sits among text-like marks, as on a web page.
static QImage screenWithOneCode(int width, int height, int moduleSize)
{
    QImage screen(width, height, QImage::Format_RGB32);
    screen.fill(QColor(246, 246, 248));
    QPainter painter(&screen);
    QRandomGenerator random(42);
    for (int y = 40; y < height - 40; y += 28) {
        for (int x = 40; x < width - 200;) {
            const int word = 20 + int(random.bounded(90));
            painter.fillRect(x, y, word, 12, QColor(60, 60, 70));
            x += word + 10;
        }
    }
    const QImage code = QRCodeImages::withCodes(
        { QStringLiteral("otpauth://totp/Example:alice@example.com?secret=JBSWY3DPEHPK3PXP&issuer=Example") },
        moduleSize);
    painter.drawImage((width - code.width()) / 2, (height - code.height()) / 2, code);
    painter.end();
    return screen;
}

static void BM_DecodeScreen(benchmark::State &state)
{
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    const QImage screen = screenWithOneCode(width, height, width > 2000 ? 8 : 4);
    for ([[maybe_unused]] auto _ : state) {
        const QStringList payloads = QRCodeReader::payloads(screen);
        if (payloads.size() != 1)
            state.SkipWithError("the code was not found");
        benchmark::DoNotOptimize(payloads);
    }
    state.SetLabel(std::to_string(width) + "x" + std::to_string(height));
}
BENCHMARK(BM_DecodeScreen)->Args({ 1920, 1080 })->Args({ 3840, 2160 })->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
