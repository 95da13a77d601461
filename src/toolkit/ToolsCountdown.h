#pragma once
// The optional countdown of the input and info windows: it closes the window when it runs
// out and shows the time left in the caption (flag 1) and/or in the bottom panel (flag 2),
// whose text colour fades through three colour letters (default green, orange, red).
// Flag 4 ticks every tick interval and sounds once at the end, flag 8 lets a click on the
// panel (or Ctrl+S) pause and resume it, flag 16 ticks on pause and resume.

#include <QObject>
#include <QString>
#include <cstdint>
#include <string>

class QDialog;
class QLabel;
class QWidget;
class QTimer;

// Value the caller's countdown variable receives when the countdown closed the window.
inline constexpr std::int32_t CountdownRanOut = 2147483647;

// The sunken panel at the bottom of a toolkit window that shows the time left (hidden until
// a countdown shows it).
QLabel* MakeCountdownPanel(QWidget* window);

class FormCountdown : public QObject {
public:
    // `panel` shows the time left; the window closes with `expiredResult` at the end.
    // `timerName`: the object name of its timer (the window's design name for it).
    FormCountdown(QDialog* window, QLabel* panel, int expiredResult, const char* timerName);

    // countdownMs: ms, rounded to tenths; negative also shows it in the caption. Without
    // flag 1 or 2 there is no countdown. tickIntervalMs: ms (<= 0: 1000; 100 ms .. 1 h).
    void Init(std::int32_t* countdownMs, int flags, std::int32_t tickIntervalMs, const std::string& colors);
    bool Active() const { return m_total > 0; }
    bool ShowsPanel() const { return Active() && (m_flags & 2) != 0; }
    // Starts it; the caller's variable is set to 0 so that it tells afterwards whether the
    // window timed out. `caption` is the window's caption without the time.
    void Start(const QString& caption);
    // A click on the panel or Ctrl+S: pauses or resumes when flag 8 allows it.
    void PanelClick();
    // One timer step (the timer calls it).
    void TimerTimer();

    bool TimedOut() const { return m_timedOut; }
    bool Paused() const { return m_paused; }
    std::int32_t LeftMs() const { return m_left; }
    int IntervalMs() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void UpdateDisplay();

    QDialog* m_window;
    QLabel* m_panel;
    QTimer* m_timer;
    int m_expiredResult;
    QString m_caption;
    std::int32_t* m_variable = nullptr;
    std::int32_t m_total = 0;
    std::int32_t m_left = 0;
    std::int32_t m_tickInterval = 1000;
    std::int32_t m_sinceTick = 0;
    int m_flags = 0;
    std::string m_colors;
    bool m_paused = false;
    bool m_timedOut = false;
};
