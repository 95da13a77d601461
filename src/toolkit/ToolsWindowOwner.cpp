#include "ToolsWindowOwner.h"

#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace {

QPointer<QWidget> OwnerWindow;

} // namespace

void SetToolkitOwnerWindow(QWidget* window) {
    OwnerWindow = window;
}

void AttachToOwnerWindow(QWidget& window) {
    QWidget* owner = OwnerWindow.data();
    const bool shown = owner != nullptr && owner != &window && owner->isVisible() && !owner->isMinimized();
    window.winId(); // the native window whose transient-for hint is set
    QWindow* handle = window.windowHandle();
    if (handle == nullptr)
        return;
    if (shown) {
        owner->winId();
        handle->setTransientParent(owner->windowHandle());
    } else {
        handle->setTransientParent(nullptr);
    }
}
