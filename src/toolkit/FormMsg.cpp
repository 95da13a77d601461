#include "FormMsg.h"

#include "ToolsCodePage.h"
#include "ToolsContrast.h"
#include "ToolsInlineFormat.h"
#include "ToolsPlacement.h"
#include "ToolsQtText.h"
#include "ToolsSound.h"
#include "ToolsTextLabel.h"
#include "ToolsText.h"
#include "ToolsTitleBar.h"
#include "ToolsWait.h"
#include "ToolsWindow.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QCursor>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMargins>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdlib>

int OpenMessageWindows = 0;
std::function<void(int)> MessageHelpLauncher;

namespace {

constexpr std::int32_t CountdownExpired = 2147483647;
constexpr int PanelHeight = 24;
constexpr int SideMargin = 20;

MessageWindowRecord LastRecord;
int ShownCount = 0;

int Round(double x) {
    return static_cast<int>(RoundHalfAway(x));
}

// One of the four 32 x 32 icons, in the order of the icon kinds.
QPixmap MakeIcon(int kind) {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill;
    QString sign;
    if (kind == IconWarning) {
        QPainterPath triangle;
        triangle.moveTo(16, 2);
        triangle.lineTo(30.5, 29);
        triangle.lineTo(1.5, 29);
        triangle.closeSubpath();
        p.setPen(QPen(QColor(0x80, 0x60, 0x00), 1.2));
        p.setBrush(QColor(0xFF, 0xD0, 0x20));
        p.drawPath(triangle);
        fill = Qt::black;
        sign = QStringLiteral("!");
    } else {
        QColor circle = kind == IconError ? QColor(0xD0, 0x20, 0x20) : QColor(0x20, 0x60, 0xC0);
        p.setPen(QPen(circle.darker(130), 1.2));
        p.setBrush(circle);
        p.drawEllipse(QRectF(1.5, 1.5, 29, 29));
        fill = Qt::white;
        sign = kind == IconError         ? QStringLiteral("X")
               : kind == IconInformation ? QStringLiteral("i")
                                         : QStringLiteral("?");
    }
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(kind == IconWarning ? 18 : 20);
    font.setBold(true);
    p.setFont(font);
    p.setPen(fill);
    QRect area = kind == IconWarning ? QRect(0, 9, 32, 20) : QRect(0, 0, 32, 32);
    p.drawText(area, Qt::AlignCenter, sign);
    return pixmap;
}

QColor ColorOf(char letter) {
    std::uint32_t rgb = ColorOfCode(letter);
    return rgb == SpecialColor ? QColor(Qt::black) : QColor::fromRgb(rgb);
}

QScreen* ScreenFor(const QWidget* widget) {
    if (widget != nullptr && widget->screen() != nullptr)
        return widget->screen();
    return QGuiApplication::primaryScreen();
}

// Offset of a window of extent `extent` inside an area of extent `area` for a position value.
int PlacedOffset(std::int32_t code, int area, int extent) {
    double d = area - extent;
    switch (std::abs(static_cast<std::int64_t>(code))) {
    case PosCentre:
        return Round(d / 2);
    case PosNear29:
        return Round(0.58 * d / 2);
    case PosNear14:
        return Round(0.29 * d / 2);
    case PosFar29:
        return Round(d - 0.58 * d / 2);
    case PosFar14:
        return Round(d - 0.29 * d / 2);
    default: // a pixel offset; far beyond any screen it is as good as the screen's edge
        return static_cast<int>(std::min<std::int64_t>(std::abs(static_cast<std::int64_t>(code)), 1000000));
    }
}

bool IsPlacementCode(std::int32_t code) {
    std::int64_t a = std::abs(static_cast<std::int64_t>(code));
    return a >= PosFar14 && a <= PosCentre;
}

QWidget* ApplicationWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->isEnabled() && !qobject_cast<TFormMsg*>(w) &&
            (w->windowType() == Qt::Window || w->windowType() == Qt::Dialog))
            return w;
    return nullptr;
}

} // namespace

// ---- TFormMsg --------------------------------------------------------------------------

TFormMsg::TFormMsg(QWidget* parent)
    : QDialog(parent, ToolkitWindowFlags() | Qt::WindowStaysOnTopHint) {
    ++OpenMessageWindows;
    setObjectName(QStringLiteral("FormMsg"));
    setWindowTitle(QStringLiteral("   M e s s a g e"));
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    for (int kind = 0; kind < 4; ++kind)
        m_icons.push_back(MakeIcon(kind));

    m_panel = new QLabel(this);
    m_panel->setObjectName(QStringLiteral("Panel"));
    m_panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_panel->setAlignment(Qt::AlignCenter);
    m_panel->setFont(QFont(QStringLiteral("Arial"), 9));
    m_panel->hide();
    m_panel->installEventFilter(this);

    m_textLabel = new QLabel(this);
    m_textLabel->setObjectName(QStringLiteral("LabelText"));
    m_textLabel->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("Timer"));
    connect(m_timer, &QTimer::timeout, this, &TFormMsg::TimerTimer);
}

TFormMsg::~TFormMsg() {
    --OpenMessageWindows;
}

double TFormMsg::HorizontalFactorFor(double scale) { return HorizontalButtonFactor(scale); }

double TFormMsg::VerticalFactorFor(double scale) { return VerticalButtonFactor(scale); }

void TFormMsg::FormInit(const std::string& text, const std::string& alignCodes, const std::string& colorCodes,
                        const std::string& sizeCodes, const std::string& styleCodes, const std::string& fontCodes,
                        int iconKind, const std::string& buttons, const std::string& answers, bool autoAccelerators,
                        int minWindowWidth, int minTextWidth, int helpContext, const std::string& title,
                        int linkOptions, std::int32_t left, std::int32_t top, bool wholeScreen, int transparency,
                        bool stayOnTop, bool activate, MessagePosition* position, bool activeWindowAsReference,
                        std::int32_t& countdownMs, int countdownFlags, std::int32_t tickIntervalMs,
                        const std::string& countdownColors) {
    // 1-2. Button defaults, text and codes, scale factors.
    QFont buttonFont(QStringLiteral("Arial"), 8);
    m_text = text;
    QScreen* screen = ScreenFor(QApplication::activeWindow());
    m_scale = screen != nullptr ? screen->logicalDotsPerInchX() / 96.0 : 1.0;
    m_hFactor = HorizontalFactorFor(m_scale);
    m_vFactor = VerticalFactorFor(m_scale);

    // 3. Buttons from the button list.
    m_buttonEntries = ParseButtonList(buttons, answers);
    m_rows = m_buttonEntries.empty() ? 0 : m_buttonEntries.back().row + 1;
    if (autoAccelerators)
        AddAutomaticAccelerators(m_buttonEntries);
    const int minButtonWidth = Round(75 * m_hFactor);

    // 4. Measure the captions.
    QFontMetrics buttonMetrics(buttonFont);
    const int h = buttonMetrics.height();
    const double k = std::clamp(1.35 - 0.0035 * buttonFont.pointSize(), 1.0, 2.0);
    // The measured height, but never below the 25 pixels the buttons are created with: our
    // fonts report a smaller text height than the original platform's, and lower buttons
    // would cut the style's focus frame.
    const int buttonHeight = std::max(Round(std::max(h * k, h + 3.0) * m_vFactor), Round(25 * m_vFactor));
    std::vector<int> widths(m_buttonEntries.size());
    std::vector<int> rowWidth(static_cast<std::size_t>(m_rows), 0);
    std::vector<int> rowCount(static_cast<std::size_t>(m_rows), 0);
    int widestButton = 0;
    for (std::size_t i = 0; i < m_buttonEntries.size(); ++i) {
        QString caption = ToQString(StripAccelerators(m_buttonEntries[i].caption));
        int w = Round((buttonMetrics.horizontalAdvance(caption) + 27) * m_hFactor);
        w = std::max({w, minButtonWidth, 2 * buttonHeight});
        widths[i] = w;
        widestButton = std::max(widestButton, w);
        rowCount[static_cast<std::size_t>(m_buttonEntries[i].row)] += 1;
    }
    int gap = std::clamp(widestButton / 5, 5, m_rows > 1 ? 10 : 20);
    int rowGap = std::min(7, gap);
    int widestRow = 0;
    int fullestRow = 0;
    for (std::size_t i = 0; i < m_buttonEntries.size(); ++i)
        rowWidth[static_cast<std::size_t>(m_buttonEntries[i].row)] += widths[i];
    for (int r = 0; r < m_rows; ++r) {
        auto ri = static_cast<std::size_t>(r);
        rowWidth[ri] += gap * std::max(0, rowCount[ri] - 1);
        widestRow = std::max(widestRow, rowWidth[ri]);
        if (rowCount[ri] > rowCount[static_cast<std::size_t>(fullestRow)])
            fullestRow = r;
    }

    // 5. Limits by the work area.
    QRect work = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    minWindowWidth = std::min(minWindowWidth, work.width());
    minTextWidth = std::min(minTextWidth, work.width());

    // 6. Transparency.
    if (transparency > 100)
        transparency = 50;
    setWindowOpacity(transparency >= 1 ? Round((25500 - 255.0 * transparency) / 100) / 255.0 : 1.0);

    // 7. Flags, position record, help.
    m_stayOnTop = stayOnTop;
    m_activate = activate || !stayOnTop;
    m_position = position;
    m_helpContext = helpContext < 1 ? 0 : helpContext;
    m_linkOptions = linkOptions;
    setWindowFlag(Qt::WindowStaysOnTopHint, m_stayOnTop);
    setAttribute(Qt::WA_ShowWithoutActivating, !m_activate);

    // 8. Icon and title.
    if (iconKind >= 0 && iconKind <= 3) {
        m_iconIndex = iconKind;
        m_iconLeft = 10;
        m_iconSize = 32;
    } else {
        m_iconIndex = -1;
    }
    m_title = TrimSet(title, " ");
    if (m_title.empty() && m_iconIndex >= 0)
        m_title = std::string(1, '#').append(IconTitle(iconKind)); // not "#" + ...: a false GCC 12 -Wrestrict

    // 9-10. Text area and text lines.
    m_textWidth = std::max({widestRow, minWindowWidth, minTextWidth});
    if (minTextWidth == 0)
        m_textWidth = std::max(m_textWidth, 300);
    m_textLeft = m_iconIndex >= 0 ? 10 + 32 + 10 : SideMargin;
    m_textTop = 20;
    m_lines.clear();
    const std::string sizes = NormaliseSizeCodes(sizeCodes);
    std::string codeText = InlineCodeText(text);
    int lineNumber = 0;
    std::size_t start = 0;
    int y = m_textTop;
    while (true) {
        std::size_t end = codeText.find('\n', start);
        TextLine line;
        line.text = codeText.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.text.empty() && line.text.back() == '\r')
            line.text.pop_back();
        ++lineNumber;
        line.align = AlignOfCode(CodeForLine(alignCodes, lineNumber, 'L'));
        line.color = ColorOf(CodeForLine(colorCodes, lineNumber, 'S'));
        line.pointSize = SizeOfCode(CodeForLine(sizes, lineNumber, DefaultSizeLetter));
        line.style = StyleOfCode(CodeForLine(styleCodes, lineNumber, 'N'));
        line.family = ToQString(FontOfCode(CodeForLine(fontCodes, lineNumber, 'A')));
        InlineFont font{line.family, line.pointSize, line.style, line.color};
        line.font = InlineQFont(font);
        line.height = Round(QFontMetrics(line.font).height() * TextLineSpacing);
        // Justified lines are laid out like left-aligned ones.
        line.width = DrawInlineLine(nullptr, line.text, font, 0, 0, m_scale);
        line.top = y;
        y += line.height;
        m_textWidth = std::max(m_textWidth, line.width);
        m_lines.push_back(line);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    m_textHeight = y - m_textTop;
    int windowWidth = std::max(m_textLeft + m_textWidth + SideMargin, minWindowWidth);

    // 11. Buttons, row by row.
    m_buttons.clear();
    int rowTop = m_textTop + m_textHeight + Round(2.0 * 20 / 3);
    int lastBottom = rowTop;
    const int areaLeft = m_textLeft;
    const int areaWidth = windowWidth - SideMargin - m_textLeft;
    const int fullWidth = m_rows > 0 ? rowWidth[static_cast<std::size_t>(fullestRow)] : 0;
    const int fullCount = m_rows > 0 ? rowCount[static_cast<std::size_t>(fullestRow)] : 0;
    std::size_t index = 0;
    for (int r = 0; r < m_rows; ++r) {
        auto ri = static_cast<std::size_t>(r);
        int count = rowCount[ri];
        int sum = rowWidth[ri] - gap * std::max(0, count - 1);
        int x = 0;
        int spread = gap;
        if (count < fullCount && fullWidth - sum >= (count + 1) * 5) {
            spread = (fullWidth - sum) / (count + 1);
            x = areaLeft + (areaWidth - fullWidth) / 2 + spread;
        } else {
            x = areaLeft + (areaWidth - rowWidth[ri]) / 2;
        }
        for (int c = 0; c < count; ++c, ++index) {
            ButtonEntry& entry = m_buttonEntries[index];
            int number = static_cast<int>(index) + 1;
            auto* button = new QPushButton(this);
            button->setObjectName(QStringLiteral("Button%1").arg(number));
            button->setFont(buttonFont);
            button->setAutoDefault(false);
            button->setGeometry(x, rowTop, widths[index], buttonHeight);
            button->installEventFilter(this);
            connect(button, &QPushButton::clicked, this, [this, number] { ButtonsClick(number); });
            if (entry.separator) {
                button->hide();
                auto* bevel = new QFrame(this);
                bevel->setFrameStyle(QFrame::HLine | QFrame::Sunken);
                bevel->setGeometry(x, rowTop + buttonHeight / 2 - 1, widths[index], 2);
                m_bevels.push_back(bevel);
            } else {
                button->setText(ToQString(entry.caption));
                // Accelerators are the window's own (FormKeyDown): with or without Alt, at once.
                button->setShortcut(QKeySequence());
                button->setEnabled(!entry.disabled);
                std::string plain = UpperCopy(StripAccelerators(entry.caption));
                if ((plain == "HILFE" || plain == "HELP") && m_helpContext > 0 && MessageHelpLauncher)
                    m_helpButton = number;
                if (entry.pointer)
                    m_pointerButton = number;
            }
            m_buttons.push_back(button);
            x += widths[index] + spread;
        }
        lastBottom = rowTop + buttonHeight;
        rowTop = lastBottom + rowGap;
    }
    if (m_buttons.empty())
        lastBottom = m_textTop + m_textHeight;

    // Focus: the "~" button, else the first; a disabled one passes it to an enabled neighbour.
    m_focusButton = 0;
    for (std::size_t i = 0; i < m_buttonEntries.size() && m_focusButton == 0; ++i)
        if (m_buttonEntries[i].focus && !m_buttonEntries[i].separator)
            m_focusButton = static_cast<int>(i) + 1;
    // "The first" is the first button: a separator line in front of it holds no focus.
    for (std::size_t i = 0; i < m_buttonEntries.size() && m_focusButton == 0; ++i)
        if (!m_buttonEntries[i].separator)
            m_focusButton = static_cast<int>(i) + 1;
    if (m_focusButton == 0 && !m_buttons.empty())
        m_focusButton = 1;
    if (m_focusButton > 0) {
        auto usable = [this](int n) { return !m_buttonEntries[n - 1].separator && m_buttons[n - 1]->isEnabled(); };
        if (!usable(m_focusButton)) {
            int found = 0;
            for (int n = m_focusButton + 1; n <= ButtonCount() && found == 0; ++n)
                if (usable(n))
                    found = n;
            for (int n = m_focusButton - 1; n >= 1 && found == 0; --n)
                if (usable(n))
                    found = n;
            if (found != 0)
                m_focusButton = found;
            else if (!m_buttonEntries[m_focusButton - 1].separator)
                m_buttons[m_focusButton - 1]->setEnabled(true);
        }
        m_buttons[m_focusButton - 1]->setFocus();
    }

    // 13. Height, panel and place.
    std::int64_t countdown64 = countdownMs;
    m_countdownFlags = countdownFlags;
    if (countdown64 < 0) {
        countdown64 = -countdown64;
        m_countdownFlags |= 1;
    }
    countdown64 = std::min<std::int64_t>(RoundHalfAway(static_cast<double>(countdown64) / 100.0) * 100, 2147483600);
    auto countdown = static_cast<std::int32_t>(countdown64);
    if ((m_countdownFlags & 3) == 0)
        m_countdownFlags = 0;
    bool panelShown = countdown > 0 && (m_countdownFlags & 2) != 0;
    int clientHeight = Round(2 * m_scale) + lastBottom + (panelShown ? PanelHeight : 0) + 12;
    setFixedSize(windowWidth, clientHeight);
    m_iconTop = 20 + (lastBottom - 20) / 5;
    if (panelShown) {
        m_panel->setGeometry(0, clientHeight - PanelHeight, windowWidth, PanelHeight);
        m_panel->show();
    }
    m_textLabel->setGeometry(m_textLeft, m_textTop, m_textWidth, std::max(1, m_textHeight));
    m_textLabel->lower();
    PrepareToolkitTitleBar(*this);
    Place(left, top, wholeScreen || !activeWindowAsReference);

    // Screen readers: the title as the window's name, the text as a label and description.
    std::string plain;
    for (const TextLine& line : m_lines) {
        if (!plain.empty())
            plain += '\n';
        plain += InlinePlainText(line.text);
    }
    std::string plainTitle = !m_title.empty() && m_title[0] == '#' ? m_title.substr(1) : m_title;
    setAccessibleName(ToQString(TrimSet(plainTitle, " ")));
    setAccessibleDescription(ToQString(plain));
    m_textLabel->setAccessibleName(ToQString(plain));

    // 14. Links: none is searched for and the program's texts mark none, so there is nothing
    // to activate; the options are kept for a window that gets a link finder.

    // 15. Countdown.
    m_countdownColors = countdownColors;
    m_countdownVariable = &countdownMs;
    m_countdownTotal = countdown;
    m_countdownLeft = countdown;
    m_paused = false;
    if (countdown > 0) {
        std::int32_t tick = tickIntervalMs <= 0 ? 1000 : tickIntervalMs;
        tick = std::clamp<std::int32_t>(tick, 100, 3600000);
        m_tickInterval = static_cast<std::int32_t>(RoundHalfAway(tick / 100.0)) * 100;
        int interval = 100;
        for (int candidate : {1000, 500})
            if (countdown % candidate == 0 && m_tickInterval % candidate == 0) {
                interval = candidate;
                break;
            }
        if (panelShown)
            interval = std::min(interval, 200); // the panel's colour fades in small steps
        if (countdown % interval != 0)
            interval = 100;
        m_sinceTick = 0;
        m_timer->setInterval(interval);
        m_timer->start();
        countdownMs = 0;
    }
    ApplyCaption();
    UpdateCountdownDisplay();
    m_firstShow = true;
    m_firstPaint = true;
}

void TFormMsg::Place(std::int32_t left, std::int32_t top, bool wholeScreen) {
    QWidget* active = QApplication::activeWindow();
    if (active == this)
        active = nullptr;
    QScreen* screen = ScreenFor(active);
    QRect screenRect = screen != nullptr ? screen->geometry() : QRect(0, 0, 1024, 768);
    QRect desktop = screen != nullptr ? screen->availableGeometry() : screenRect;
    QSize client = this->size().boundedTo(screenRect.size() * 2);
    if (client != this->size())
        setFixedSize(client);
    QMargins frame = ToolkitFrameMargins(*this);
    QSize size = client.grownBy(frame);

    auto place = [&](std::int32_t code, bool horizontal) {
        bool onScreen = wholeScreen || code < 0 || active == nullptr;
        QRect area = onScreen ? screenRect : active->frameGeometry();
        int origin = horizontal ? area.left() : area.top();
        int extent = horizontal ? area.width() : area.height();
        int own = horizontal ? size.width() : size.height();
        // A pixel offset on the top counts from the client area of the reference window.
        if (!onScreen && !horizontal && !IsPlacementCode(code))
            origin = active->geometry().top();
        return origin + PlacedOffset(code, extent, own);
    };
    int x = place(left, true);
    int y = place(top, false);
    m_askedLeft = x;
    m_askedTop = y;
    if (x + size.width() > desktop.right() + 1)
        x = desktop.right() + 1 - size.width();
    if (y + size.height() > desktop.bottom() + 1)
        y = desktop.bottom() + 1 - size.height();
    x = std::max(x, desktop.left());
    y = std::max(y, desktop.top());
    // The codes placed the frame; the window itself is its client area inside it.
    setGeometry(QRect(QPoint(x + frame.left(), y + frame.top()), client));
}

void TFormMsg::ApplyCaption() {
    std::string caption;
    std::string spaced = SpacedTitle(m_title);
    if (!m_title.empty() && m_title[0] == '#') {
        QFontMetrics metrics(QApplication::font());
        if (metrics.horizontalAdvance(ToQString(spaced)) > width() - 40)
            spaced = std::string(1, ' ').append(TrimSet(m_title.substr(1), " ")); // see FormInit
    }
    caption = m_title.empty() ? std::string() : spaced;
    if ((m_countdownFlags & 1) != 0 && m_countdownTotal > 0)
        caption += "      \x96 " + CountdownTimeText() + " \x96";
    setWindowTitle(ToQString(caption));
}

std::string TFormMsg::CountdownTimeText() const {
    bool tenths = m_timer->interval() < 1000;
    return RealToText(tenths ? 1 : 0, tenths ? 1 : 0, m_countdownLeft / 1000.0) + " s";
}

void TFormMsg::UpdateCountdownDisplay() {
    if (m_countdownTotal <= 0)
        return;
    if ((m_countdownFlags & 1) != 0)
        ApplyCaption();
    if ((m_countdownFlags & 2) != 0) {
        auto colorAt = [this](std::size_t i, char fallback) {
            char c = i < m_countdownColors.size() && m_countdownColors[i] != '\0' ? m_countdownColors[i] : fallback;
            return ColorOf(c);
        };
        QColor from = colorAt(0, 'G'), middle = colorAt(1, 'O'), to = colorAt(2, 'R');
        double f = 1.0 - static_cast<double>(m_countdownLeft) / m_countdownTotal;
        auto mix = [](const QColor& a, const QColor& b, double t) {
            return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                                    a.blueF() + (b.blueF() - a.blueF()) * t);
        };
        QColor color = f < 0.5 ? mix(from, middle, f * 2) : mix(middle, to, (f - 0.5) * 2);
        QFont font = m_panel->font();
        font.setItalic(m_paused);
        m_panel->setFont(font);
        QPalette palette = m_panel->palette();
        palette.setColor(QPalette::WindowText, ReadableOn(m_paused ? QColor(Qt::red) : color,
                                                          palette.color(m_panel->backgroundRole())));
        m_panel->setPalette(palette);
        m_panel->setText(ToQString(CountdownTimeText()));
    }
}

void TFormMsg::TimerTimer() {
    if (m_paused || m_countdownTotal <= 0)
        return;
    int interval = m_timer->interval();
    m_countdownLeft = std::max(0, m_countdownLeft - interval);
    if ((m_countdownFlags & 4) != 0) {
        m_sinceTick += interval;
        if (m_sinceTick >= m_tickInterval && m_countdownLeft > 0) {
            m_sinceTick = 0;
            ClipTick(0, 1, 255);
        }
    }
    UpdateCountdownDisplay();
    if (m_countdownLeft == 0) {
        m_timer->stop();
        if ((m_countdownFlags & 4) != 0)
            ClipAlert(0, 1, 255);
        if (m_countdownVariable != nullptr)
            *m_countdownVariable = CountdownExpired;
        done(0);
    }
}

void TFormMsg::PanelClick() {
    if ((m_countdownFlags & 8) == 0 || m_countdownTotal <= 0 || m_countdownLeft <= 0)
        return;
    m_paused = !m_paused;
    if ((m_countdownFlags & 16) != 0)
        ClipTick(0, 1, 255);
    UpdateCountdownDisplay();
}

QPushButton* TFormMsg::Button(int number) const {
    return number >= 1 && number <= ButtonCount() ? m_buttons[static_cast<std::size_t>(number) - 1] : nullptr;
}

int TFormMsg::CancelButton() const {
    for (std::size_t i = 0; i < m_buttonEntries.size(); ++i)
        if (!m_buttonEntries[i].separator && m_buttonEntries[i].IsCancel())
            return static_cast<int>(i) + 1;
    return 0;
}

int TFormMsg::FocusedButton() const {
    QWidget* focus = focusWidget();
    for (std::size_t i = 0; i < m_buttons.size(); ++i)
        if (m_buttons[i] == focus)
            return static_cast<int>(i) + 1;
    return 0;
}

QPushButton* TFormMsg::UsableFocusedButton() const {
    QPushButton* button = Button(FocusedButton());
    return button != nullptr && button->isVisible() && button->isEnabled() ? button : nullptr;
}

std::string TFormMsg::ClipboardText() const {
    std::string title = !m_title.empty() && m_title[0] == '#' ? m_title.substr(1) : m_title;
    std::string out = title + "\r\n" + std::string(title.size(), '\xAF') + "\r\n";
    for (const TextLine& line : m_lines)
        out += InlinePlainText(line.text) + "\r\n";
    return out;
}

void TFormMsg::CopyToClipboard() const {
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(ToQString(ClipboardText()));
}

void TFormMsg::ButtonsClick(int number) {
    if (number == m_helpButton && MessageHelpLauncher) {
        MessageHelpLauncher(m_helpContext);
        return;
    }
    done(number + 20);
}

void TFormMsg::FocusButton(int number) {
    if (QPushButton* button = Button(number))
        button->setFocus(Qt::OtherFocusReason);
}

void TFormMsg::MoveFocusToRow(int direction) {
    int current = FocusedButton();
    if (current == 0)
        current = m_focusButton;
    if (current == 0)
        return;
    QRect from = Button(current)->geometry();
    int row = (m_buttonEntries[static_cast<std::size_t>(current) - 1].row + direction + m_rows) % m_rows;
    int best = 0;
    int bestDistance = 0;
    bool bestOverlaps = false;
    for (int n = 1; n <= ButtonCount(); ++n) {
        const ButtonEntry& entry = m_buttonEntries[static_cast<std::size_t>(n) - 1];
        QPushButton* b = Button(n);
        if (entry.row != row || entry.separator || !b->isEnabled())
            continue;
        QRect g = b->geometry();
        bool overlaps = g.left() <= from.right() && g.right() >= from.left();
        int distance = std::abs(g.center().x() - from.center().x());
        if (best == 0 || (overlaps && !bestOverlaps) || (overlaps == bestOverlaps && distance < bestDistance)) {
            best = n;
            bestDistance = distance;
            bestOverlaps = overlaps;
        }
    }
    if (best != 0)
        FocusButton(best);
}

bool TFormMsg::FormKeyDown(QKeyEvent* event) {
    const Qt::KeyboardModifiers mods =
        event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier);
    const bool ctrl = (mods & Qt::ControlModifier) != 0;
    const bool alt = (mods & Qt::AltModifier) != 0;
    const int key = event->key();
    if (ctrl && !alt && (key == Qt::Key_C || key == Qt::Key_Insert)) {
        CopyToClipboard();
        return true;
    }
    if (ctrl && !alt && key == Qt::Key_S) {
        PanelClick();
        return true;
    }
    if (!ctrl && !alt && (key == Qt::Key_Home || key == Qt::Key_End)) {
        int step = key == Qt::Key_Home ? 1 : -1;
        for (int n = step > 0 ? 1 : ButtonCount(); n >= 1 && n <= ButtonCount(); n += step)
            if (!m_buttonEntries[static_cast<std::size_t>(n) - 1].separator && Button(n)->isEnabled()) {
                FocusButton(n);
                break;
            }
        return true;
    }
    if (!ctrl && !alt && (key == Qt::Key_Up || key == Qt::Key_Down) && m_rows > 1) {
        MoveFocusToRow(key == Qt::Key_Up ? -1 : 1);
        return true;
    }
    if (!ctrl && !alt && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
        QPushButton* button = Button(FocusedButton() != 0 ? FocusedButton() : m_focusButton);
        if (button != nullptr && button->isEnabled() && button->isVisible())
            button->click();
        return true;
    }
    if (key == Qt::Key_Escape) {
        QPushButton* button = Button(CancelButton());
        if (button != nullptr && button->isEnabled())
            button->click();
        return true; // never closes the window by itself
    }
    // Accelerators, with or without Alt, national letters in either case.
    if (!ctrl && event->text().size() == 1) {
        unsigned char typed = UpperChar(UnicodeToCp1252(event->text().at(0).unicode(), 0));
        if (typed > ' ') {
            for (int n = 1; n <= ButtonCount(); ++n) {
                const ButtonEntry& entry = m_buttonEntries[static_cast<std::size_t>(n) - 1];
                QPushButton* b = Button(n);
                char accel = entry.separator ? '\0' : AcceleratorOf(entry.caption);
                if (accel != '\0' && UpperChar(static_cast<unsigned char>(accel)) == typed && b->isEnabled()) {
                    b->setFocus(Qt::ShortcutFocusReason);
                    b->click();
                    return true;
                }
            }
        }
    }
    return false;
}

bool TFormMsg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && FormKeyDown(static_cast<QKeyEvent*>(event)))
        return true;
    if (watched == m_panel && event->type() == QEvent::MouseButtonPress && (m_countdownFlags & 2) != 0) {
        PanelClick();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TFormMsg::keyPressEvent(QKeyEvent* event) {
    if (!FormKeyDown(event))
        QDialog::keyPressEvent(event);
}

bool TFormMsg::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::NonClientAreaMouseButtonPress:
        if ((m_countdownFlags & 1) != 0)
            PanelClick();
        break;
    case QEvent::WindowActivate:
    case QEvent::ApplicationStateChange:
        update();
        break;
    default:
        break;
    }
    return QDialog::event(event);
}

void TFormMsg::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    painter.translate(0, ToolkitContentTop(*this)); // below a title bar of the window's own
    if (m_iconIndex >= 0 && m_iconIndex < static_cast<int>(m_icons.size()))
        painter.drawPixmap(m_iconLeft, m_iconTop, m_iconSize, m_iconSize,
                           m_icons[static_cast<std::size_t>(m_iconIndex)]);
    painter.setClipRect(QRect(m_textLeft, m_textTop, m_textWidth, std::max(1, m_textHeight)));
    for (const TextLine& line : m_lines) {
        int x = m_textLeft;
        if (line.align == 'R')
            x = m_textLeft + m_textWidth - line.width;
        else if (line.align == 'Z')
            x = m_textLeft + (m_textWidth - line.width) / 2;
        InlineFont font{line.family, line.pointSize, line.style, line.color};
        DrawInlineLine(&painter, line.text, font, x, line.top, m_scale);
    }
    painter.end();
    if (m_copyOnPaint) {
        m_copyOnPaint = false;
        CopyToClipboard();
    }
    if (m_firstPaint) {
        m_firstPaint = false;
        QTimer::singleShot(0, this, &TFormMsg::AfterFirstPaint);
    }
}

void TFormMsg::AfterFirstPaint() {
    if (QPushButton* pointer = Button(m_pointerButton); pointer != nullptr && pointer->isVisible())
        QCursor::setPos(pointer->mapToGlobal(pointer->rect().center()));
    if (m_activate)
        ForceForeground(this, nullptr, 200);
    else {
        if (m_stayOnTop)
            ProcessPendingMessages();
        if (m_foreground != nullptr && m_foreground != this)
            ForceForeground(m_foreground, nullptr, 200);
    }
}

void TFormMsg::showEvent(QShowEvent* event) {
    if (m_firstShow) {
        m_firstShow = false;
        // Warnings and errors are announced by screen readers as alerts.
        if (m_iconIndex == IconWarning || m_iconIndex == IconError) {
            QAccessibleEvent alert(this, QAccessible::Alert);
            QAccessible::updateAccessibility(&alert);
        }
        if (!m_activate) {
            QWidget* active = QApplication::activeWindow();
            m_foreground = active != this ? active : nullptr;
        }
    }
    QDialog::showEvent(event);
}

void TFormMsg::done(int result) {
    if (m_position != nullptr) {
        m_position->left = x();
        m_position->top = y();
        m_position->leftKept = x() == m_askedLeft;
        m_position->topKept = y() == m_askedTop;
    }
    m_timer->stop();
    QDialog::done(result);
}

void TFormMsg::closeEvent(QCloseEvent* event) {
    // The window has no close button: only its buttons and the countdown end it.
    event->ignore();
}

// ---- Entry operations ------------------------------------------------------------------

char OpenMessageWindow(std::string title, std::string text, std::string alignCodes, std::string colorCodes,
                       std::string sizeCodes, std::string styleCodes, std::string fontCodes, int iconKind,
                       std::string buttons, std::string answers, bool autoAccelerators, int minWindowWidth,
                       int minTextWidth, int helpContext, int linkOptions, std::int32_t left, std::int32_t top,
                       bool wholeScreen, int transparency, bool stayOnTop, bool activate, MessagePosition* position,
                       bool copyToClipboard, std::int32_t countdownMs, int countdownFlags, std::int32_t tickIntervalMs,
                       std::string countdownColors) {
    QPointer<QWidget> foreground = QApplication::activeWindow();
    char answer = 0;
    std::int32_t countdown = countdownMs;
    {
        TFormMsg form;
        form.FormInit(text, alignCodes, colorCodes, NormaliseSizeCodes(sizeCodes), styleCodes, fontCodes, iconKind,
                      buttons, answers, autoAccelerators, minWindowWidth, minTextWidth, helpContext, title, linkOptions,
                      left, top, wholeScreen, transparency, stayOnTop, activate, position, true, countdown,
                      countdownFlags, tickIntervalMs, countdownColors);
        form.SetCopyOnPaint(copyToClipboard);
        ++ShownCount;
        LastRecord = MessageWindowRecord{form.Title(), text, buttons, answers, iconKind, 0};
        int result = ExecModal(form);
        int n = result - 20;
        if (n >= 1 && n <= static_cast<int>(answers.size()))
            answer = answers[static_cast<std::size_t>(n) - 1];
        LastRecord.answer = answer;
    }
    if (countdown != CountdownExpired) {
        if (!ForceForeground(foreground, nullptr, 200))
            ForceForeground(ApplicationWindow(), nullptr, 200);
    }
    return answer;
}

bool ShowErrorMessage(std::string text, std::string colorCodes, std::string sizeCodes, std::string styleCodes,
                      bool sound, int buttonSet, int minWindowWidth, int linkOptions, std::int32_t left,
                      std::int32_t top, bool wholeScreen, int transparency, bool stayOnTop, bool activate,
                      bool copyToClipboard, std::int32_t countdownMs, int countdownFlags, std::int32_t tickIntervalMs,
                      std::string countdownColors) {
    if (sound)
        ClipAlert(0, 1, 255);
    // Built without assigning literals: GCC 12 reports a false -Wrestrict on those here.
    std::string buttons(buttonSet == 3 ? AcceleratedCaption(Caption::Weiter) : std::string());
    std::string answers(1, 'O');
    if (buttonSet == 2 || buttonSet == 3) {
        buttons += buttonSet == 3 ? ";/" : "/";
        buttons += AcceleratedCaption(Caption::Abbruch);
        if (buttonSet == 2)
            answers.clear();
        answers += AnswerEsc;
    } else {
        buttons.append("/&OK");
    }
    std::string title = "#";
    title += CaptionText(Caption::Fehler);
    char answer = OpenMessageWindow(title, text, "Z", colorCodes, sizeCodes, styleCodes, "A", IconError, buttons,
                                    answers, true, minWindowWidth, 0, 0, linkOptions, left, top, wholeScreen,
                                    transparency, stayOnTop, activate, nullptr, copyToClipboard, countdownMs,
                                    countdownFlags, tickIntervalMs, countdownColors);
    return answer != AnswerEsc && answer != 0;
}

void ShowMessageWindow(std::string title, std::string text, std::string alignCodes, std::string colorCodes,
                       std::string sizeCodes, std::string styleCodes, bool sound, int minWindowWidth, int linkOptions,
                       std::int32_t left, std::int32_t top, bool wholeScreen, int transparency, bool stayOnTop,
                       bool activate, bool copyToClipboard, std::int32_t countdownMs, int countdownFlags,
                       std::int32_t tickIntervalMs, std::string countdownColors) {
    if (sound)
        ClipClick(0, 1, 255);
    OpenMessageWindow(title, text, alignCodes, colorCodes, sizeCodes, styleCodes, "A", IconInformation, "&OK",
                      std::string(1, AnswerEsc), true, minWindowWidth, 0, 0, linkOptions, left, top, wholeScreen,
                      transparency, stayOnTop, activate, nullptr, copyToClipboard, countdownMs, countdownFlags,
                      tickIntervalMs, countdownColors);
}

char AskConfirmation(std::string text, std::string colorCodes, std::string sizeCodes, std::string styleCodes,
                     int focusVariant, bool withCancel, bool sound, int minWindowWidth, int linkOptions,
                     std::int32_t left, std::int32_t top, bool wholeScreen, int transparency, bool stayOnTop,
                     bool activate, bool copyToClipboard, std::int32_t countdownMs, int countdownFlags,
                     std::int32_t tickIntervalMs, std::string countdownColors) {
    if (sound)
        ClipClick(0, 1, 255);
    std::string buttons = AcceleratedCaption(Caption::Ja) + ";&";
    if (!withCancel)
        buttons += "/";
    if (focusVariant == 2)
        buttons += "~";
    buttons += CaptionText(Caption::Nein);
    std::string answers = "JN";
    if (withCancel) {
        buttons += ";&";
        if (focusVariant == 3)
            buttons += "~";
        buttons += CaptionText(Caption::Abbruch);
        answers += AnswerEsc;
    }
    char answer = OpenMessageWindow("", text, "Z", colorCodes, sizeCodes, styleCodes, "A", IconConfirmation, buttons,
                                    answers, true, minWindowWidth, 0, 0, linkOptions, left, top, wholeScreen,
                                    transparency, stayOnTop, activate, nullptr, copyToClipboard, countdownMs,
                                    countdownFlags, tickIntervalMs, countdownColors);
    if (!withCancel && answer == AnswerEsc)
        answer = 'N';
    return answer;
}

const MessageWindowRecord& LastMessageWindow() {
    return LastRecord;
}

int MessageWindowsShown() {
    return ShownCount;
}

void ResetMessageWindowRecord() {
    LastRecord = MessageWindowRecord();
    ShownCount = 0;
}
