/*
 * Hands the text and its lifetime in seconds to the current desktop services' copier, doing
 * nothing without services.
 */
#include "Kivo/qml/KivoClipboard.h"

#include "Kivo/platform/ConcealedClipboard.h"
#include "Kivo/qml/DesktopServices.h"

void KivoClipboard::copyConcealed(const QString &text, double seconds)
{
    if (DesktopServices *services = DesktopServices::current())
        services->copier()->copy(text, seconds);
}

KivoClipboard *KivoClipboard::create(QQmlEngine *, QJSEngine *)
{
    return new KivoClipboard;
}
