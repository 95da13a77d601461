#include "ToolsTitleBar.h"

#include "WindowFrame.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWindow>

namespace {

constexpr int TextMargin = 6;       // px, the bar's left and right edge to the title
constexpr int CheckIntervalMs = 25; // ms between two looks at a mapped window's allowed actions
constexpr int CheckLimitMs = 2000;  // ms after showing; a manager that sets none by then is not asked again
constexpr int SettleLimitMs = 1000; // ms a window switched while shown waits for its new frame

// What screen readers get of the bar: a title bar named like its window (the name the window
// gives screen readers, else its title), so it adds no text of its own to the dialog.
class TitleBarAccessible : public QAccessibleWidget {
public:
    explicit TitleBarAccessible(QWidget* bar) : QAccessibleWidget(bar, QAccessible::TitleBar) {}
    QString text(QAccessible::Text kind) const override {
        if (kind != QAccessible::Name)
            return QAccessibleWidget::text(kind);
        const QWidget* window = widget()->window();
        return window->accessibleName().isEmpty() ? window->windowTitle().trimmed() : window->accessibleName();
    }
};

QAccessibleInterface* TitleBarAccessibleFactory(const QString& /*className*/, QObject* object) {
    auto* bar = dynamic_cast<ToolsTitleBar*>(object);
    return bar != nullptr ? new TitleBarAccessible(bar) : nullptr;
}

ToolsTitleBar* TitleBarOf(const QWidget& window) {
    return window.findChild<ToolsTitleBar*>(QString(), Qt::FindDirectChildrenOnly);
}

// Puts the drawn bar above the window's content: the window grows by the bar's height and every
// child moves down by it, so the content keeps its look and its place within the frame.
void AddTitleBar(QWidget& window) {
    if (TitleBarOf(window) != nullptr)
        return;
    auto* bar = new ToolsTitleBar(&window);
    const int height = bar->height();
    for (QObject* child : window.children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget != nullptr && widget != bar && !widget->isWindow())
            widget->move(widget->x(), widget->y() + height);
    }
    window.setFixedSize(window.width(), window.height() + height);
    bar->setGeometry(0, 0, window.width(), height);
    bar->raise();
    bar->show();
}

// Which title bar a toolkit window has, and the check of a manager that is not known to keep
// buttons on the first windows it maps.
class TitleBarChoice : public QObject {
public:
    explicit TitleBarChoice(QWidget& window) : QObject(&window), m_window(&window) {
        window.installEventFilter(this);
        m_check.setInterval(CheckIntervalMs);
        connect(&m_check, &QTimer::timeout, this, &TitleBarChoice::CheckMappedWindow);
        m_settle.setInterval(CheckIntervalMs);
        connect(&m_settle, &QTimer::timeout, this, &TitleBarChoice::KeepFramePlace);
    }

    void Decide() {
        m_window->winId(); // the native window the hints go to
        if (ManagerKeepsButtons())
            AddTitleBar(*m_window);
        AskForDecorations();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != m_window)
            return false;
        if (event->type() == QEvent::Show) {
            // Before the window is mapped: what Qt asked for in between is replaced.
            AskForDecorations();
            if (TitleBarOf(*m_window) == nullptr) {
                m_checkTicks = CheckLimitMs / CheckIntervalMs;
                m_check.start();
            }
        } else if (event->type() == QEvent::Hide) {
            m_check.stop();
            m_settle.stop();
        }
        return false;
    }

private:
    void AskForDecorations() {
        if (TitleBarOf(*m_window) != nullptr)
            SetBorderWithoutTitleBar(m_window->windowHandle());
        else
            SetTitleBarWithoutButtons(m_window->windowHandle());
    }

    void CheckMappedWindow() {
        if (!m_window->isVisible() || --m_checkTicks < 0) {
            m_check.stop();
            return;
        }
        const std::optional<std::vector<std::string>> actions = AllowedActions(m_window->windowHandle());
        if (!actions)
            return; // not managed yet
        m_check.stop();
        if (!KeepsTitleBarButtons(WindowManagerName(), *actions))
            return;
        RememberManagerKeepsButtons();
        // The outer frame stays where the window was placed: the manager's frame loses its title
        // while the window grows by its own.
        const std::optional<QMargins> frame = FrameExtents(m_window->windowHandle());
        m_frameTop = frame ? frame->top() : 0;
        m_frameTopLeft = m_window->geometry().topLeft() - (frame ? QPoint(frame->left(), frame->top()) : QPoint());
        AddTitleBar(*m_window);
        AskForDecorations();
        m_settleTicks = SettleLimitMs / CheckIntervalMs;
        m_settle.start();
    }

    void KeepFramePlace() {
        const std::optional<QMargins> frame = FrameExtents(m_window->windowHandle());
        const bool redrawn = frame && frame->top() != m_frameTop;
        if (!redrawn && --m_settleTicks >= 0)
            return;
        m_settle.stop();
        if (redrawn)
            m_window->setGeometry(QRect(m_frameTopLeft + QPoint(frame->left(), frame->top()), m_window->size()));
    }

    QWidget* m_window;
    QTimer m_check;
    QTimer m_settle;
    int m_checkTicks = 0;
    int m_settleTicks = 0;
    int m_frameTop = 0;
    QPoint m_frameTopLeft;
};

} // namespace

ToolsTitleBar::ToolsTitleBar(QWidget* window) : QWidget(window) {
    static const bool accessibleInstalled = (QAccessible::installFactory(TitleBarAccessibleFactory), true);
    (void)accessibleInstalled;
    setObjectName(QStringLiteral("TitleBar"));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The application's font in bold: the desktop's title font is not known everywhere (without a
    // desktop's own theme Qt names a far larger one), and the window's own font is the design's.
    QFont title = QApplication::font();
    title.setBold(true);
    setFont(title);
    resize(window->width(), QFontMetrics(title).height() + 8); // px, like a usual title bar
    window->installEventFilter(this);
}

bool ToolsTitleBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget()) {
        switch (event->type()) {
        case QEvent::Resize:
            resize(parentWidget()->width(), height());
            break;
        case QEvent::WindowTitleChange:
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
            update();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ToolsTitleBar::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange || event->type() == QEvent::PaletteChange)
        update();
    QWidget::changeEvent(event);
}

void ToolsTitleBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const bool active = window()->isActiveWindow();
    const QPalette& colours = palette();
    painter.fillRect(rect(), active ? colours.color(QPalette::Active, QPalette::Highlight)
                                    : colours.color(QPalette::Inactive, QPalette::Mid));
    painter.setPen(active ? colours.color(QPalette::Active, QPalette::HighlightedText)
                          : colours.color(QPalette::Inactive, QPalette::WindowText));
    const QRect area = rect().adjusted(TextMargin, 0, -TextMargin, 0);
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(window()->windowTitle(), Qt::ElideRight, area.width()));
}

void ToolsTitleBar::mousePressEvent(QMouseEvent* event) {
    // To the window, a click here is a click on its title bar, as where the manager draws it.
    QMouseEvent titleClick(QEvent::NonClientAreaMouseButtonPress, mapTo(window(), event->position().toPoint()),
                           event->globalPosition(), event->button(), event->buttons(), event->modifiers());
    QApplication::sendEvent(window(), &titleClick);
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    // The window manager moves the window while the button is held (_NET_WM_MOVERESIZE), from
    // where the button went down; without one that can, the bar moves it.
    QWindow* handle = window()->windowHandle();
    m_movedByManager = handle != nullptr && handle->startSystemMove();
    m_movingByHand = !m_movedByManager;
    m_pressedAt = event->globalPosition().toPoint();
    m_windowAt = window()->pos();
}

void ToolsTitleBar::mouseMoveEvent(QMouseEvent* event) {
    if (m_movingByHand && (event->buttons() & Qt::LeftButton) != 0)
        window()->move(m_windowAt + event->globalPosition().toPoint() - m_pressedAt);
    event->accept();
}

void ToolsTitleBar::mouseReleaseEvent(QMouseEvent* event) {
    // A release that reaches the bar came before the manager took the pointer (a quick click):
    // the manager would otherwise move the window until the next click.
    if (m_movedByManager && event->button() == Qt::LeftButton)
        CancelSystemMove(window()->windowHandle());
    m_movedByManager = false;
    m_movingByHand = false;
    event->accept();
}

void ToolsTitleBar::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept(); // no maximising, no shading
}

void PrepareToolkitTitleBar(QWidget& window) {
    TitleBarChoice* choice = nullptr;
    for (QObject* child : window.children())
        if ((choice = dynamic_cast<TitleBarChoice*>(child)) != nullptr)
            break;
    if (choice == nullptr)
        choice = new TitleBarChoice(window);
    choice->Decide();
}

int ToolkitContentTop(const QWidget& window) {
    const ToolsTitleBar* bar = TitleBarOf(window);
    return bar != nullptr ? bar->height() : 0;
}
