#include "Kivo/platform/TrayPanelPlacement.h"

#include <algorithm>

namespace TrayPanelPlacement {

QPoint topLeft(const QPoint &pointer, const QSize &panel, const QRect &available)
{
    // Centred on the pointer horizontally, just below it; above it when a
    // bottom panel leaves no room below.
    int x = pointer.x() - panel.width() / 2;
    int y = pointer.y() + 4;
    if (y + panel.height() > available.bottom() + 1)
        y = pointer.y() - 4 - panel.height();
    x = std::clamp(x, available.left(), std::max(available.left(), available.right() + 1 - panel.width()));
    y = std::clamp(y, available.top(), std::max(available.top(), available.bottom() + 1 - panel.height()));
    return { x, y };
}

} // namespace TrayPanelPlacement
