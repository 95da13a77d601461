#include "ToolsHintWin.h"

#include "ToolsInlineFormat.h"
#include "ToolsLineFormat.h"
#include "ToolsQtText.h"
#include "ToolsText.h"

#include <QAccessible>
#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QPainter>
#include <QScreen>
#include <algorithm>

namespace {

int SharedHideTimeout = 4000;
std::string SharedFontName = "Arial";
int SharedFontSize = 10;
std::uint8_t SharedFontStyle = 0;
QColor SharedFontColor = Qt::black;
double SharedLineSpace = 1.4;
QColor SharedWinColor = QColor(0xF8, 0xFF, 0xD8);

// The window that currently shows the program's tips (at most one).
THintWin* ActiveHintWindow = nullptr;
THintWin* TheHintWindow = nullptr;

// Marks an accessible description that came from a tip, so a later tip may replace it.
const char* const PlainTipProperty = "kelvariPlainTip";

InlineFont HintFont() {
    return InlineFont{ToQString(SharedFontName), SharedFontSize, SharedFontStyle, SharedFontColor};
}

int Round(double x) {
    return static_cast<int>(RoundHalfAway(x));
}

double ScaleOf(const QScreen* screen) {
    return screen != nullptr ? screen->logicalDotsPerInchX() / 96.0 : 1.0;
}

} // namespace

THintWin::THintWin(QWidget* owner)
    : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowTransparentForInput) {
    setObjectName(QStringLiteral("HintWin"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    m_hideTimer = new QTimer(this);
    m_hideTimer->setObjectName(QStringLiteral("HideTimer"));
    m_hideTimer->setSingleShot(true);
    connect(m_hideTimer, &QTimer::timeout, this, &THintWin::HideHint);
    SetActive(true);
}

THintWin::~THintWin() {
    SetActive(false);
    if (TheHintWindow == this)
        TheHintWindow = nullptr;
}

void THintWin::SetActive(bool active) {
    if (active == m_active)
        return;
    m_active = active;
    if (active) {
        if (ActiveHintWindow != nullptr && ActiveHintWindow != this)
            ActiveHintWindow->SetActive(false);
        ActiveHintWindow = this;
        qApp->installEventFilter(this);
        for (QWidget* widget : QApplication::allWidgets())
            if (!widget->toolTip().isEmpty())
                ExposePlainTip(widget);
    } else {
        qApp->removeEventFilter(this);
        if (ActiveHintWindow == this)
            ActiveHintWindow = nullptr;
        HideHint();
    }
}

// ---- Settings ---------------------------------------------------------------------------

int THintWin::HideTimeout() {
    return SharedHideTimeout;
}
void THintWin::SetHideTimeout(int ms) {
    SharedHideTimeout = ms <= 0 ? 4000 : ms;
}
std::string THintWin::FontName() {
    return SharedFontName;
}
void THintWin::SetFontName(const std::string& name) {
    SharedFontName = name.empty() ? "Arial" : name;
}
int THintWin::FontSize() {
    return SharedFontSize;
}
void THintWin::SetFontSize(int points) {
    SharedFontSize = points <= 0 ? SizeOfCode(DefaultSizeLetter) : points;
}
std::uint8_t THintWin::FontStyle() {
    return SharedFontStyle;
}
void THintWin::SetFontStyle(std::uint8_t style) {
    SharedFontStyle = style;
}
QColor THintWin::FontColor() {
    return SharedFontColor;
}
void THintWin::SetFontColor(const QColor& color) {
    SharedFontColor = color;
}
double THintWin::LineSpace() {
    return SharedLineSpace;
}
void THintWin::SetLineSpace(double factor) {
    SharedLineSpace = factor;
}
QColor THintWin::WinColor() {
    return SharedWinColor;
}
void THintWin::SetWinColor(const QColor& color) {
    SharedWinColor = color;
}

// ---- Painting ---------------------------------------------------------------------------

int THintWin::LinePitch() {
    QFontMetrics metrics(InlineQFont(HintFont()));
    return Round(metrics.height() * SharedLineSpace);
}

QSize THintWin::Paint(QPainter* painter, const std::string& caption, double scale) {
    const std::string text = InlineCodeText(caption);
    const InlineFont font = HintFont();
    const int p = LinePitch();
    const bool oneLine = text.find('\n') == std::string::npos;
    const int margin = oneLine ? 10 : 15;
    int y = oneLine ? Round(p / 3.3) : Round(p / 2.1);
    const int extraBottom = oneLine ? 0 : Round(p / 3.8);
    int widest = 0;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty()) {
            y += p / 3;
        } else {
            widest = std::max(widest, DrawInlineLine(painter, line, font, margin, y, scale));
            y += p;
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return QSize(2 * margin + widest, y + extraBottom);
}

QSize THintWin::HintSize(const std::string& text) {
    return Paint(nullptr, text, ScaleOf(QGuiApplication::primaryScreen()));
}

std::string THintWin::PlainHintText(const std::string& text) {
    std::string code = InlineCodeText(text);
    std::string out;
    std::size_t start = 0;
    while (true) {
        std::size_t end = code.find('\n', start);
        out += InlinePlainText(code.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        out += '\n';
        start = end + 1;
    }
    return out;
}

void THintWin::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), SharedWinColor);
    Paint(&painter, m_caption, ScaleOf(screen()));
    painter.setPen(QColor(0x76, 0x76, 0x76));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

// ---- Showing ----------------------------------------------------------------------------

void THintWin::ActivateHint(const QRect& rect, const std::string& text) {
    m_caption = text;
    QRect bounds = rect.adjusted(0, 0, 20, 14);
    QScreen* screen = QGuiApplication::screenAt(rect.topLeft());
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    // Paint gives the window its final size; it is applied here already, so that the tip
    // that is kept on the desktop is the tip that is drawn.
    bounds.setSize(Paint(nullptr, text, ScaleOf(screen)));
    QRect desktop = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    if (bounds.top() + bounds.height() > desktop.top() + desktop.height())
        bounds.moveTop(desktop.top() + desktop.height() - bounds.height());
    if (bounds.left() + bounds.width() > desktop.left() + desktop.width())
        bounds.moveLeft(desktop.left() + desktop.width() - bounds.width());
    if (bounds.left() < desktop.left())
        bounds.moveLeft(desktop.left());
    if (bounds.top() < desktop.top())
        bounds.moveTop(desktop.top());
    // A tip never covers the mouse pointer: under it the pointer would leave the control
    // and the tip would vanish at once. One moved up to stay on the desktop goes above the
    // pointer instead; where that does not fit either, beside it.
    const QPoint pointer = QCursor::pos();
    if (bounds.contains(pointer)) {
        constexpr int Gap = 4; // px between the pointer and the tip
        if (pointer.y() - Gap - bounds.height() >= desktop.top()) {
            bounds.moveBottom(pointer.y() - Gap);
        } else if (pointer.x() + 16 + bounds.width() <= desktop.left() + desktop.width()) {
            bounds.moveLeft(pointer.x() + 16);
        } else {
            bounds.moveRight(pointer.x() - Gap);
        }
    }
    setGeometry(bounds);
    QString plain = ToQString(PlainHintText(text));
    setAccessibleName(plain);
    show();
    raise();
    update();
    QAccessibleEvent shown(this, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}

void THintWin::HideHint() {
    m_hideTimer->stop();
    m_tipOwner = nullptr;
    if (isVisible())
        hide();
}

void THintWin::ExposePlainTip(QWidget* widget) {
    QString description = widget->accessibleDescription();
    if (!description.isEmpty() && !widget->property(PlainTipProperty).toBool())
        return; // a description of its own wins
    std::string tip = FromQString(widget->toolTip());
    widget->setAccessibleDescription(ToQString(PlainHintText(tip)));
    widget->setProperty(PlainTipProperty, !tip.empty());
}

namespace {
std::function<void(QWidget*)>& BeforeTip() {
    static std::function<void(QWidget*)> refresh;
    return refresh;
}
} // namespace

void THintWin::SetBeforeTip(std::function<void(QWidget*)> refresh) {
    BeforeTip() = std::move(refresh);
}

bool THintWin::eventFilter(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    switch (event->type()) {
    case QEvent::ToolTip:
        if (widget != nullptr && widget != this) {
            auto* help = static_cast<QHelpEvent*>(event);
            if (BeforeTip())
                BeforeTip()(widget);
            QString tip = widget->toolTip();
            if (tip.isEmpty()) {
                HideHint();
                return false;
            }
            // Where the platform puts a tip: below and right of the pointer, as wide as
            // the text.
            QFontMetrics metrics(InlineQFont(HintFont()));
            QRect rect(help->globalPos() + QPoint(2, 16), metrics.boundingRect(tip).size());
            m_tipOwner = widget;
            ActivateHint(rect, FromQString(tip));
            m_hideTimer->start(SharedHideTimeout);
            return true;
        }
        break;
    case QEvent::ToolTipChange:
        if (widget != nullptr)
            ExposePlainTip(widget);
        break;
    case QEvent::Leave:
        if (widget != nullptr && widget == m_tipOwner)
            HideHint();
        break;
    case QEvent::MouseButtonPress:
    case QEvent::KeyPress:
    case QEvent::Wheel:
    case QEvent::WindowDeactivate:
        if (isVisible() && watched != this)
            HideHint();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

THintWin* HintWindow() {
    if (TheHintWindow == nullptr && qApp != nullptr) {
        TheHintWindow = new THintWin(nullptr);
        qAddPostRoutine([] { delete TheHintWindow; });
    }
    return TheHintWindow;
}
