#pragma once
// The title bar of the toolkit windows. They are dialogs whose title bar carries the caption and
// no buttons. Most window managers leave the buttons off when asked (WindowFrame.h); where the
// manager would keep them, the window asks it for a border only and draws a title bar of its own
// above its content: the window's title in bold, in the colours of an active or an inactive title
// bar, and dragged with the mouse it moves the window. The bar never takes the keyboard focus.
//
// The choice is made before the window is mapped, from the window manager's name. A manager that
// is not known to keep buttons is checked on the first window it maps: when it still offers
// closing or minimising there, that window and every later one get the drawn title bar.

#include <QPoint>
#include <QWidget>

// The drawn title bar: a child of the window at its top, as wide as the window.
class ToolsTitleBar : public QWidget {
    Q_OBJECT
public:
    explicit ToolsTitleBar(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    bool m_movedByManager = false; // the window manager was asked to move the window with the pointer
    bool m_movingByHand = false;   // the window manager cannot move the window: the bar moves it
    QPoint m_pressedAt;            // global position of the press
    QPoint m_windowAt;             // the window's position (its frame's) at the press
};

// Gives a toolkit window its title bar as designed. Call once the window is laid out at its final
// fixed size and before it is placed: where the window manager would keep buttons, the drawn bar
// is put above the content (the window grows by its height, the content moves down by it) and the
// manager is asked for a border only; elsewhere the manager is asked for a title bar without
// buttons. The hints are asked for again each time the window is shown, before it is mapped.
void PrepareToolkitTitleBar(QWidget& window);

// Where the window's designed content starts, in px from its top: the drawn title bar's height,
// 0 without one.
int ToolkitContentTop(const QWidget& window);
