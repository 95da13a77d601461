#pragma once
// The program's tool tips. Instead of the plain tip window, THintWin draws each tip with the
// toolkit's inline format language (ToolsInlineFormat.h): bold, italic, colours, fonts and
// column stops, which lets a tip show aligned two-column explanations. While a THintWin is
// Active it is the application's tip window: an application-wide event filter catches every
// tool-tip request, shows the tip in this window and hides it after HideTimeout.
//
// Screen readers never see the codes: a widget's tip is exposed (as its accessible
// description) in plain text, and so is the tip window's own text.

#include <QColor>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

class THintWin : public QWidget {
    Q_OBJECT
public:
    // Create: a tip window that is Active at once.
    explicit THintWin(QWidget* owner = nullptr);
    // Destroy: stops being the tip window first.
    ~THintWin() override;

    // true: this window shows every tip of the program; false: the standard tips again.
    // Setting the current value again does nothing.
    bool Active() const { return m_active; }
    void SetActive(bool active);

    // Shows `text` (Windows-1252, "\n" between lines, "¦" introducing inline codes) at the
    // place the platform computed (`rect`, screen coordinates), kept on the desktop, topmost
    // and without taking the focus. The size is the one Paint gives the text.
    void ActivateHint(const QRect& rect, const std::string& text);

    // The text shown, and the client size the paint rules give it (pixels).
    const std::string& Caption() const { return m_caption; }
    static QSize HintSize(const std::string& text);
    // Line pitch p of the current settings: round(height of "þ" x LineSpace), pixels.
    static int LinePitch();
    // A tip's text for screen readers: codes removed, lines kept.
    static std::string PlainHintText(const std::string& text);

    // Called with the widget whose tip is about to show, before its text is read: a tip
    // that is only kept current on demand is brought up to date there. Empty: none.
    static void SetBeforeTip(std::function<void(QWidget*)> refresh);

    // Settings shared by every tip window.
    static int HideTimeout();           // ms
    static void SetHideTimeout(int ms); // 0 (or less) stores 4000
    static std::string FontName();
    static void SetFontName(const std::string& name); // empty stores "Arial"
    static int FontSize();                            // pt
    static void SetFontSize(int points);              // 0 or less stores 10 (the default size letter)
    static std::uint8_t FontStyle();                  // StyleBold | StyleItalic | StyleUnderline
    static void SetFontStyle(std::uint8_t style);
    static QColor FontColor();
    static void SetFontColor(const QColor& color);
    static double LineSpace();
    static void SetLineSpace(double factor);
    static QColor WinColor();
    static void SetWinColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static QSize Paint(QPainter* painter, const std::string& text, double scale);
    void HideHint();
    static void ExposePlainTip(QWidget* widget);

    std::string m_caption;
    bool m_active = false;
    QTimer* m_hideTimer; // "HideTimer"
    QPointer<QWidget> m_tipOwner;
};

// The program's one tip window, created (and made Active) on first use once the application
// object exists; freed when the application ends.
THintWin* HintWindow();
