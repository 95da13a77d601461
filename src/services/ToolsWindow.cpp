#include "ToolsWindow.h"

#include "ToolsText.h"
#include "ToolsWait.h"

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>
#include <QWidget>

#include <algorithm>

int MenuItemHeight = 0;

namespace {

double ElapsedSince(std::int64_t startMs) {
    return MilliClock() - static_cast<double>(startMs);
}

// The one request a program can make on Linux: raise the window and ask the window
// manager to activate it (on X11 a _NET_ACTIVE_WINDOW request), then let the answer in.
void BringToFront(QWidget* window) {
    window->raise();
    window->activateWindow();
    ProcessPendingMessages();
}

bool HoldsFocus(QWidget* widget) {
    if (!widget->isWindow())
        return widget->hasFocus();
    QWidget* focused = QApplication::focusWidget();
    return widget->isActiveWindow() && focused != nullptr && (focused == widget || widget->isAncestorOf(focused));
}

// The item-measuring handler shared by every prepared menu: captioned items get the one
// global item height, everything else what the underlying style computes.
class MenuItemMeasure : public QProxyStyle {
public:
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override {
        QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
        if (type != CT_MenuItem)
            return result;
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (item == nullptr || item->menuItemType == QStyleOptionMenuItem::Separator || item->text.isEmpty() ||
            item->text == QStringLiteral("-"))
            return result;
        if (MenuItemHeight == 0) {
            const QFont font = widget != nullptr ? widget->font() : item->font;
            MenuItemHeight = QFontMetrics(font).size(Qt::TextSingleLine, QStringLiteral("H")).height() + 4;
        }
        result.setHeight(MenuItemHeight);
        return result;
    }
};

MenuItemMeasure* SharedMenuItemMeasure() {
    static QPointer<MenuItemMeasure> measure;
    if (measure.isNull()) {
        measure = new MenuItemMeasure;
        measure->setParent(qApp); // owned by the application object, like every menu using it
    }
    return measure;
}

void InstallMeasure(QMenu* menu, QStyle* style) {
    menu->setStyle(style);
    for (QAction* action : menu->actions())
        if (QMenu* sub = action->menu())
            InstallMeasure(sub, style);
}

} // namespace

bool SetFocusWithin(QWidget* widget, std::uint32_t limitMs) {
    ProcessPendingMessages();
    if (widget == nullptr)
        return true;
    const std::int64_t start = RoundHalfAway(MilliClock());
    bool done = false;
    do {
        WaitProcessing(1, 2);
        if (widget->isWindow()) {
            QWidget* inner = widget->focusWidget();
            (inner != nullptr ? inner : widget)->setFocus(Qt::ActiveWindowFocusReason);
        } else {
            if (!widget->isActiveWindow())
                widget->activateWindow();
            widget->setFocus(Qt::OtherFocusReason);
        }
        ProcessPendingMessages();
        done = HoldsFocus(widget);
    } while (!done && ElapsedSince(start) <= static_cast<double>(limitMs));
    return done;
}

bool ForceForeground(QWidget* window, QWidget* focusTarget, std::uint32_t limitMs) {
    ProcessPendingMessages();
    if (window == nullptr)
        return true;
    window = window->window();
    const std::int64_t start = RoundHalfAway(MilliClock());
    do {
        WaitProcessing(1, 2);
        if (window->isMinimized())
            window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        if (!window->isVisible() || !window->isEnabled())
            return false;
        BringToFront(window);
    } while (!window->isActiveWindow() && ElapsedSince(start) <= static_cast<double>(limitMs));
    if (!window->isActiveWindow())
        return false;
    window->setEnabled(true);
    if (focusTarget == nullptr)
        SetFocusWithin(window, 27);
    else
        SetFocusWithin(focusTarget, static_cast<std::uint32_t>(std::max(ElapsedSince(start), 27.0)));
    return true;
}

void PreparePopupMenu(QMenu* menu) {
    if (menu != nullptr)
        InstallMeasure(menu, SharedMenuItemMeasure());
}

void ModifierKeys(bool* shift, bool* ctrl, bool* alt, bool* windowsKey, bool* altGr) {
    const Qt::KeyboardModifiers held = QGuiApplication::queryKeyboardModifiers();
    if (shift != nullptr)
        *shift = held.testFlag(Qt::ShiftModifier);
    if (ctrl != nullptr)
        *ctrl = held.testFlag(Qt::ControlModifier);
    if (alt != nullptr)
        *alt = held.testFlag(Qt::AltModifier);
    if (windowsKey != nullptr)
        *windowsKey = held.testFlag(Qt::MetaModifier);
    if (altGr != nullptr)
        *altGr = held.testFlag(Qt::GroupSwitchModifier);
}
