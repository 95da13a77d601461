#include "ToolsGroupBoxFrames.h"

#include <QApplication>
#include <QEvent>
#include <QGroupBox>
#include <QList>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOption>

#include <algorithm>

namespace {

QList<QPointer<QWidget>> g_deferred;

bool Deferred(const QWidget* window) {
    return std::any_of(g_deferred.cbegin(), g_deferred.cend(),
                       [window](const QPointer<QWidget>& w) { return w.data() == window; });
}

class GroupBoxFrameStyle : public QProxyStyle {
public:
    // No base given: the desktop's style (or the one asked for on the command line).
    GroupBoxFrameStyle() = default;

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget) const override {
        if (control == CC_GroupBox && sub == SC_GroupBoxContents && widget != nullptr && Deferred(widget->window()))
            return option->rect; // for now; measured when the window first shows
        return QProxyStyle::subControlRect(control, option, sub, widget);
    }
};

} // namespace

void DeferGroupBoxFrames(QWidget* window) {
    if (dynamic_cast<GroupBoxFrameStyle*>(QApplication::style()) == nullptr)
        QApplication::setStyle(new GroupBoxFrameStyle);
    g_deferred.removeAll(nullptr);
    if (!Deferred(window))
        g_deferred.append(window);
}

void MeasureGroupBoxFrames(QWidget* window) {
    if (!Deferred(window))
        return;
    g_deferred.removeAll(window);
    // A group box measures its frame again on a style change.
    for (QGroupBox* box : window->findChildren<QGroupBox*>()) {
        QEvent change(QEvent::StyleChange);
        QCoreApplication::sendEvent(box, &change);
    }
}

const QStyle* DrawingStyle(const QStyle* style) {
    if (const auto* own = dynamic_cast<const GroupBoxFrameStyle*>(style))
        return own->baseStyle();
    return style;
}
