#include "ToolsCountdown.h"

#include "ToolsContrast.h"
#include "ToolsLineFormat.h"
#include "ToolsQtText.h"
#include "ToolsSound.h"
#include "ToolsText.h"

#include <QDialog>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QTimer>

#include <algorithm>

namespace {

std::int32_t RoundToTenths(std::int64_t ms) {
    return static_cast<std::int32_t>(RoundHalfAway(ms / 100.0) * 100);
}

QColor Mix(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t);
}

} // namespace

FormCountdown::FormCountdown(QDialog* window, QLabel* panel, int expiredResult, const char* timerName)
    : QObject(window), m_window(window), m_panel(panel), m_timer(new QTimer(this)), m_expiredResult(expiredResult) {
    m_timer->setObjectName(timerName);
    connect(m_timer, &QTimer::timeout, this, &FormCountdown::TimerTimer);
    m_panel->installEventFilter(this);
}

void FormCountdown::Init(std::int32_t* countdownMs, int flags, std::int32_t tickIntervalMs, const std::string& colors) {
    m_variable = countdownMs;
    std::int64_t countdown = countdownMs != nullptr ? *countdownMs : 0;
    m_flags = flags;
    if (countdown < 0) {
        countdown = -countdown;
        m_flags |= 1;
    }
    if ((m_flags & 3) == 0)
        m_flags = 0;
    m_total = m_flags != 0 ? RoundToTenths(countdown) : 0;
    m_left = m_total;
    std::int64_t tick = tickIntervalMs <= 0 ? 1000 : tickIntervalMs;
    m_tickInterval = RoundToTenths(std::clamp<std::int64_t>(tick, 100, 3600000));
    m_colors = colors;
}

int FormCountdown::IntervalMs() const {
    int interval = 100;
    for (int candidate : {1000, 500}) {
        if (m_total % candidate == 0 && m_tickInterval % candidate == 0) {
            interval = candidate;
            break;
        }
    }
    if ((m_flags & 2) != 0)
        interval = std::min(interval, 200); // the panel's colour fades in small steps
    if (m_total % interval != 0)
        interval = 100;
    return interval;
}

void FormCountdown::Start(const QString& caption) {
    m_caption = caption;
    if (!Active())
        return;
    m_panel->setVisible((m_flags & 2) != 0);
    UpdateDisplay();
    m_timer->start(IntervalMs());
    if (m_variable != nullptr)
        *m_variable = 0;
}

void FormCountdown::PanelClick() {
    if ((m_flags & 8) == 0 || !Active() || m_left <= 0)
        return;
    m_paused = !m_paused;
    if ((m_flags & 16) != 0)
        ClipTick(0, 1, 255);
    UpdateDisplay();
}

void FormCountdown::TimerTimer() {
    if (m_paused || !Active() || m_timedOut)
        return;
    const int interval = m_timer->interval();
    m_left = std::max(0, m_left - interval);
    if ((m_flags & 4) != 0) {
        m_sinceTick += interval;
        if (m_sinceTick >= m_tickInterval && m_left > 0) {
            m_sinceTick = 0;
            ClipTick(0, 1, 255);
        }
    }
    UpdateDisplay();
    if (m_left > 0)
        return;
    m_timer->stop();
    m_timedOut = true;
    if ((m_flags & 4) != 0)
        ClipAlert(0, 1, 255);
    if (m_variable != nullptr)
        *m_variable = CountdownRanOut;
    m_window->done(m_expiredResult);
}

void FormCountdown::UpdateDisplay() {
    const bool tenths = m_timer->interval() < 1000;
    const QString left = ToQString(RealToText(tenths ? 1 : 0, tenths ? 1 : 0, m_left / 1000.0) + " s");
    if ((m_flags & 1) != 0)
        m_window->setWindowTitle(m_caption + QStringLiteral("      – ") + left + QStringLiteral(" –"));
    if ((m_flags & 2) == 0)
        return;
    auto colorAt = [this](std::size_t i, char fallback) {
        const char letter = i < m_colors.size() && m_colors[i] != '\0' ? m_colors[i] : fallback;
        return QColor::fromRgb(ColorOfCode(letter) & 0xFFFFFFu);
    };
    const QColor from = colorAt(0, 'G'), middle = colorAt(1, 'O'), to = colorAt(2, 'R');
    const double f = m_total > 0 ? 1.0 - static_cast<double>(m_left) / m_total : 1.0;
    const QColor color = f < 0.5 ? Mix(from, middle, f * 2) : Mix(middle, to, (f - 0.5) * 2);
    QFont font = m_panel->font();
    font.setItalic(m_paused);
    m_panel->setFont(font);
    QPalette palette = m_panel->palette();
    palette.setColor(QPalette::WindowText, ReadableOn(m_paused ? QColor(Qt::red) : color,
                                                          palette.color(m_panel->backgroundRole())));
    m_panel->setPalette(palette);
    m_panel->setText(left); // screen readers read the panel's text
}

bool FormCountdown::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_panel && event->type() == QEvent::MouseButtonPress)
        PanelClick();
    return QObject::eventFilter(watched, event);
}

QLabel* MakeCountdownPanel(QWidget* window) {
    auto* panel = new QLabel(window);
    panel->setObjectName("Panel");
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Sunken);
    panel->setAlignment(Qt::AlignCenter);
    QFont font = panel->font();
    font.setPointSize(9);
    panel->setFont(font);
    panel->hide();
    return panel;
}
