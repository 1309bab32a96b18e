import QtQuick
import Kivo

// The backdrop behind every window's content: top to bottom gradient.
Rectangle {
    Accessible.ignored: true
    gradient: Gradient {
        GradientStop { position: 0; color: KivoPalette.backgroundTop }
        GradientStop { position: 1; color: KivoPalette.backgroundBottom }
    }
}
