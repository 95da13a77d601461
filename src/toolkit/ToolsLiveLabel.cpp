#include "ToolsLiveLabel.h"

#include "ToolsGroupBoxFrames.h"

#include <QAccessibleWidget>
#include <QEvent>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QTextOption>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {
// Characters before the first changed one whose glyphs may change with it: a kerned pair
// moves only the changed glyph, a ligature of up to three letters takes two before it.
constexpr int ShapingReach = 2;

// What screen readers get of a live label: its shown text is its name, also when that is empty
// (an empty status line says nothing). Qt's own label interface would then fall back on the
// title of the group box around the label.
class LiveLabelAccessible : public QAccessibleWidget {
public:
    explicit LiveLabelAccessible(QLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}
    QString text(QAccessible::Text kind) const override {
        if (kind != QAccessible::Name)
            return QAccessibleWidget::text(kind);
        const QString name = widget()->accessibleName();
        return name.isEmpty() ? static_cast<const QLabel*>(widget())->text() : name;
    }
};

QAccessibleInterface* liveLabelAccessible(const QString& /*className*/, QObject* object) {
    auto* label = dynamic_cast<LiveLabel*>(object);
    return label != nullptr ? new LiveLabelAccessible(label) : nullptr;
}

} // namespace

LiveLabel::LiveLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    static const bool accessibleInstalled = (QAccessible::installFactory(liveLabelAccessible), true);
    (void)accessibleInstalled;
    setTextFormat(Qt::PlainText);
    setAttribute(Qt::WA_OpaquePaintEvent);
    Watch(parent);
}

void LiveLabel::SetLiveForTesting(bool live) {
    m_live = live;
    setAttribute(Qt::WA_OpaquePaintEvent, live);
    ForgetBackground();
    m_laid = {};
    update();
}

void LiveLabel::ForgetBackground() {
    m_background = QPixmap();
    m_fill = QColor();
}

bool LiveLabel::BackgroundKept(qreal ratio) const {
    if (m_fill.isValid())
        return m_fillRatio == ratio && m_fillSize == size();
    return !m_background.isNull() && m_background.devicePixelRatio() == ratio &&
           m_background.deviceIndependentSize().toSize() == size();
}

// A background of one opaque colour throughout (the usual case: a window's or a panel's
// plain fill) is kept as that colour, which fills the same pixels; anything else as the
// picture. Only at whole device pixel ratios, where both cover the same device pixels.
void LiveLabel::KeepBackground(const QPixmap& background, qreal ratio) {
    ForgetBackground();
    const QImage image = background.toImage();
    bool uniform = ratio == std::floor(ratio) && image.depth() == 32 && !image.isNull();
    const QRgb first = uniform ? image.pixel(0, 0) : 0;
    uniform = uniform && qAlpha(first) == 255;
    for (int y = 0; uniform && y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        uniform = std::all_of(line, line + image.width(), [&](QRgb pixel) { return pixel == line[0]; }) &&
                  image.pixel(0, y) == first;
    }
    if (uniform) {
        m_fill = QColor::fromRgb(first);
        m_fillSize = size();
        m_fillRatio = ratio;
    } else {
        m_background = background;
    }
}

void LiveLabel::DrawBackground(QPainter& painter) const {
    if (m_fill.isValid())
        painter.fillRect(rect(), m_fill);
    else
        painter.drawPixmap(0, 0, m_background);
}

void LiveLabel::Watch(QWidget* parent) {
    if (m_watched)
        m_watched->removeEventFilter(this);
    m_watched = parent;
    if (m_watched)
        m_watched->installEventFilter(this);
}

bool LiveLabel::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::ParentChange:
        Watch(parentWidget());
        ForgetBackground();
        break;
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::StyleChange:
    case QEvent::ScreenChangeInternal:
        ForgetBackground();
        break;
    case QEvent::FontChange:
    case QEvent::LayoutDirectionChange:
        m_laid = {};
        break;
    default:
        break;
    }
    return QLabel::event(event);
}

// Whatever the parent paints may change what lies behind the label; the next paint of the
// label takes it again (a parent repainted over the label's place repaints the label too).
bool LiveLabel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_watched && !m_grabbing) {
        switch (event->type()) {
        case QEvent::Paint:
        case QEvent::Resize:
        case QEvent::StyleChange:
        case QEvent::PaletteChange:
        case QEvent::FontChange:
        case QEvent::EnabledChange:
            ForgetBackground();
            break;
        default:
            break;
        }
    }
    return QLabel::eventFilter(watched, event);
}

// One line of plain left-to-right text that the style draws as it is.
bool LiveLabel::PlainLine(const QString& text) const {
    if (textFormat() == Qt::RichText || textFormat() == Qt::MarkdownText ||
        (textFormat() == Qt::AutoText && Qt::mightBeRichText(text)))
        return false;
    if (!text.isEmpty() && text.back().isSpace())
        return false;
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'\n':
        case u'\r':
        case u'\t':
        case 0x009C: // separates length variants
        case 0x2028:
        case 0x2029:
            return false;
        default:
            break;
        }
        switch (c.direction()) {
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirRLI:
        case QChar::DirFSI:
            return false;
        default:
            break;
        }
    }
    return true;
}

// A label whose text the style draws as nothing but the line (for a line of plain text).
bool LiveLabel::Drawable() const {
    static const QByteArray fusion = "QFusionStyle";
    return m_live && isEnabled() && layoutDirection() == Qt::LeftToRight && buddy() == nullptr && frameWidth() == 0 &&
           indent() <= 0 && !wordWrap() && pixmap().isNull() &&
           !(textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable)) &&
           DrawingStyle(style())->metaObject()->className() == fusion;
}

QRect LiveLabel::TextRect() const {
    return contentsRect().adjusted(margin(), margin(), -margin(), -margin());
}

LiveLabel::Laid LiveLabel::LayOut(const QString& text) const {
    Laid laid;
    laid.text = text;
    laid.plain = PlainLine(text);
    laid.layout = std::make_shared<QTextLayout>(text, font(), this);
    QTextOption option;
    option.setTextDirection(layoutDirection());
    option.setAlignment(Qt::AlignLeft);
    laid.layout->setTextOption(option);
    laid.layout->setCacheEnabled(true); // drawn later without being laid out again
    laid.layout->beginLayout();
    QTextLine line = laid.layout->createLine();
    if (line.isValid()) {
        line.setLineWidth(0x01000000);
        line.setPosition(QPointF(0, 0));
    }
    laid.layout->endLayout();
    if (line.isValid()) {
        laid.advance = line.horizontalAdvance();
        laid.width = line.naturalTextWidth();
        laid.height = line.ascent() + line.descent();
    }
    return laid;
}

// The layout of text(), made when it is missing.
const LiveLabel::Laid* LiveLabel::Current() {
    if (!m_laid.layout || m_laid.text != text())
        m_laid = LayOut(text());
    return &m_laid;
}

// Where the style puts the line in the label.
QPointF LiveLabel::Origin(const Laid& laid) const {
    const QRectF r = TextRect();
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    qreal x = 0;
    if (align & Qt::AlignRight)
        x = r.width() - laid.advance;
    else if (align & Qt::AlignHCenter)
        x = (r.width() - laid.advance) / 2;
    qreal y = 0;
    if (align & Qt::AlignBottom)
        y = r.height() - laid.height;
    else if (align & Qt::AlignVCenter)
        y = (r.height() - laid.height) / 2;
    return {r.x() + x, r.y() + y};
}

QRect LiveLabel::ChangedRect(const Laid& before, const Laid& after) const {
    const QRect r = TextRect();
    const Qt::Alignment horizontal =
        QStyle::visualAlignment(layoutDirection(), alignment()) & Qt::AlignHorizontal_Mask;
    // A text that moves as a whole.
    if (!before.layout || !after.layout || horizontal == Qt::AlignJustify ||
        (horizontal != Qt::AlignLeft && before.advance != after.advance))
        return r;
    const QString& a = before.text;
    const QString& b = after.text;
    qsizetype same = 0;
    while (same < a.size() && same < b.size() && a[same] == b[same])
        ++same;
    if (same == a.size() && same == b.size())
        return QRect();
    // The glyphs before the first changed character stay where they are, but for the few
    // that shaping may join with it (a kerned pair, a ligature).
    const int from = static_cast<int>(std::max<qsizetype>(0, same - ShapingReach));
    const QTextLine lineBefore = before.layout->lineAt(0);
    const QTextLine lineAfter = after.layout->lineAt(0);
    const qreal left = std::min(lineBefore.isValid() ? lineBefore.cursorToX(from) : 0.0,
                                lineAfter.isValid() ? lineAfter.cursorToX(from) : 0.0);
    const qreal right = std::max(before.width, after.width);
    // A few pixels either way for rounding and for glyphs that reach beyond their advance.
    const QFontMetrics metrics(font());
    const int reach = 2 + std::max({0, -metrics.minLeftBearing(), -metrics.minRightBearing()});
    const qreal origin = Origin(before).x(); // the same for both texts here
    const int x0 = static_cast<int>(std::floor(origin + left)) - reach;
    const int x1 = static_cast<int>(std::ceil(origin + right)) + reach;
    return QRect(x0, rect().top(), x1 - x0, rect().height()).intersected(rect());
}

void LiveLabel::SetLiveText(const QString& text) {
    if (text == this->text())
        return;
    if (!isVisible() || !Drawable()) {
        m_laid = {};
        setText(text);
        return;
    }
    Laid after = LayOut(text);
    const Laid* before = Current();
    const QRect changed = before->plain && after.plain ? ChangedRect(*before, after) : rect();
    m_laid = std::move(after);
    // The label's own update would repaint all of it.
    const bool held = testAttribute(Qt::WA_UpdatesDisabled);
    setAttribute(Qt::WA_UpdatesDisabled, true);
    setText(text);
    setAttribute(Qt::WA_UpdatesDisabled, held);
    if (!changed.isEmpty())
        update(changed);
}

void LiveLabel::paintEvent(QPaintEvent* event) {
    if (!m_live) {
        QLabel::paintEvent(event);
        return;
    }
    const qreal ratio = devicePixelRatioF();
    if (!BackgroundKept(ratio)) {
        QPixmap background(size() * ratio);
        background.setDevicePixelRatio(ratio);
        if (QWidget* parent = parentWidget()) {
            m_grabbing = true;
            parent->render(&background, QPoint(), QRegion(geometry()), QWidget::DrawWindowBackground);
            m_grabbing = false;
        } else {
            background.fill(palette().color(backgroundRole()));
        }
        KeepBackground(background, ratio);
    }
    if (!Drawable() || !Current()->plain) {
        {
            QPainter painter(this);
            DrawBackground(painter);
        }
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    DrawBackground(painter);
    const Laid* laid = Current();
    if (text().isEmpty() || laid->layout->lineCount() == 0)
        return;
    // As the style draws a label's text: its colour, the line at its place, clipped to
    // the text's rectangle only when the text does not fit.
    painter.setPen(QPen(palette().brush(foregroundRole()), painter.pen().widthF()));
    const QPointF origin = Origin(*laid);
    const QRectF r = TextRect();
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    qreal x = r.x();
    if (align & Qt::AlignRight)
        x += r.width() - laid->width;
    else if (align & Qt::AlignHCenter)
        x += (r.width() - laid->width) / 2;
    if (!r.contains(QRectF(x, origin.y(), laid->width, laid->height)))
        painter.setClipRect(r, Qt::IntersectClip);
    laid->layout->lineAt(0).draw(&painter, origin);
}
