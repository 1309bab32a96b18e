#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Where the tray panel opens on X11: under the pointer (the click on the tray
// icon), its top-left corner nudged so the whole panel stays inside the
// screen's available area. Tray icons report no usable geometry, so the
// pointer stands for the icon.
namespace TrayPanelPlacement {

QPoint topLeft(const QPoint &pointer, const QSize &panel, const QRect &available);

} // namespace TrayPanelPlacement
