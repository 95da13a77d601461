#include "ToolsPlacement.h"

#include "FormMsg.h"
#include "ToolsText.h"
#include "ToolsWindow.h"
#include "WindowFrame.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <cstdlib>

int PlaceAxis(std::int32_t code, int areaStart, int areaExtent, int pixelBase, int windowExtent) {
    const std::int64_t value = std::llabs(static_cast<std::int64_t>(code));
    const double free = static_cast<double>(areaExtent) - static_cast<double>(windowExtent);
    switch (value) {
    case PosCentre:
        return areaStart + static_cast<int>(RoundHalfAway(free / 2.0));
    case PosNear29:
        return areaStart + static_cast<int>(RoundHalfAway(0.58 * free / 2.0));
    case PosNear14:
        return areaStart + static_cast<int>(RoundHalfAway(0.29 * free / 2.0));
    case PosFar29:
        return areaStart + static_cast<int>(RoundHalfAway(free - 0.58 * free / 2.0));
    case PosFar14:
        return areaStart + static_cast<int>(RoundHalfAway(free - 0.29 * free / 2.0));
    default:
        return pixelBase + static_cast<int>(value);
    }
}

QPoint PlaceByCodes(QSize size, std::int32_t left, std::int32_t top, bool wholeScreen, const QRect& reference,
                    int referenceClientTop, const QRect& screen, const QRect& desktop) {
    const bool noReference = wholeScreen || reference.isNull();
    const bool leftOnScreen = noReference || left < 0;
    const bool topOnScreen = noReference || top < 0;
    const QRect& leftArea = leftOnScreen ? screen : reference;
    const QRect& topArea = topOnScreen ? screen : reference;
    int x = PlaceAxis(left, leftArea.left(), leftArea.width(), leftArea.left(), size.width());
    int y = PlaceAxis(top, topArea.top(), topArea.height(), topOnScreen ? topArea.top() : referenceClientTop,
                      size.height());
    // Keep it on the desktop: pulled back from the right and bottom first, then never left of
    // or above the desktop's edge.
    if (x + size.width() > desktop.left() + desktop.width())
        x = desktop.left() + desktop.width() - size.width();
    if (y + size.height() > desktop.top() + desktop.height())
        y = desktop.top() + desktop.height() - size.height();
    if (x < desktop.left())
        x = desktop.left();
    if (y < desktop.top())
        y = desktop.top();
    return {x, y};
}

QMargins ToolkitFrameMargins(QWidget& window) {
    window.winId(); // the native window the window manager is asked about
    if (std::optional<QMargins> asked = RequestFrameExtents(window.windowHandle()))
        return *asked;
    for (QWidget* other : QApplication::topLevelWidgets()) {
        // The tray icon's window sits in the panel, not in a frame of the window manager.
        if (other == &window || !other->isVisible() || other->isMinimized() ||
            (other->windowType() != Qt::Window && other->windowType() != Qt::Dialog) ||
            other->inherits("QSystemTrayIconSys"))
            continue;
        const QRect f = other->frameGeometry(), g = other->geometry();
        const QMargins m(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom());
        constexpr int Widest = 64; // px; anything wider is no window frame
        if (f != g && m.left() >= 0 && m.top() >= 0 && m.right() >= 0 && m.bottom() >= 0 && m.left() <= Widest &&
            m.top() <= Widest && m.right() <= Widest && m.bottom() <= Widest)
            return m;
    }
    return {};
}

void PlaceToolkitWindow(QWidget& window, std::int32_t left, std::int32_t top, bool wholeScreen) {
    QWidget* active = QApplication::activeWindow();
    if (active == &window)
        active = nullptr;
    QScreen* screen =
        active != nullptr && active->screen() != nullptr ? active->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    const QRect screenRect = screen->geometry();
    QSize size = window.size();
    if (size.width() > 2 * screenRect.width() || size.height() > 2 * screenRect.height()) {
        size = size.boundedTo(QSize(2 * screenRect.width(), 2 * screenRect.height()));
        window.resize(size);
    }
    const QRect reference = active != nullptr ? active->frameGeometry() : QRect();
    const int clientTop = active != nullptr ? active->geometry().top() : 0;
    // The codes place the frame; the window itself is its client area inside it.
    const QMargins frame = ToolkitFrameMargins(window);
    const QPoint outerTopLeft = PlaceByCodes(size.grownBy(frame), left, top, wholeScreen, reference, clientTop,
                                             screenRect, screen->availableGeometry());
    window.setGeometry(QRect(outerTopLeft + QPoint(frame.left(), frame.top()), size));
}

Qt::WindowFlags ToolkitWindowFlags() {
    return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
}

double OpacityOfTransparency(int transparency) {
    if (transparency > 100)
        transparency = 50;
    if (transparency < 1)
        return 1.0;
    return static_cast<double>(RoundHalfAway((25500.0 - 255.0 * transparency) / 100.0)) / 255.0;
}

QPointer<QWidget> CurrentForeground() {
    return QPointer<QWidget>(QApplication::activeWindow());
}

void HandBackForeground(const QPointer<QWidget>& previous) {
    if (previous.isNull())
        return; // no window of the program had the foreground
    if (ForceForeground(previous.data(), nullptr, 200))
        return;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top != previous.data() && top->isVisible() && qobject_cast<QDialog*>(top) == nullptr) {
            ForceForeground(top, nullptr, 200);
            return;
        }
    }
}

double DisplayScale(const QWidget* widget) {
    const QScreen* screen =
        widget != nullptr && widget->screen() != nullptr ? widget->screen() : QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->logicalDotsPerInchX() / 96.0 : 1.0;
}

double HorizontalButtonFactor(double r) {
    return r > 1 ? r * std::max(1.5 - 0.56 * r, 0.45) : 1.0;
}

double VerticalButtonFactor(double r) {
    return r > 1 ? 0.97375 * r : 1.0;
}
