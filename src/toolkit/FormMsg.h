#pragma once
// The toolkit's message window and the operations that open it. The program never talks to
// the window directly: ShowErrorMessage, ShowMessageWindow and AskConfirmation fill in its
// many parameters (icon, title, buttons, answer letters, format codes) and all end in
// OpenMessageWindow, which shows TFormMsg modally, frees it and turns the pressed button into
// its answer letter. Every parameter is taken by value in one call.
//
// Texts are Windows-1252. Lines are separated by "\n"; their look comes from the per-line
// code strings of ToolsLineFormat.h. Tests answer the window in advance through
// ToolsModalScript.h (ScriptModalKey / ScriptModalClick / ScriptModalCall).

#include "ToolsLineFormat.h"
#include "ToolsModalScript.h"

#include <QDialog>
#include <QPixmap>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QFrame;
class QLabel;
class QPushButton;
class QTimer;

// Answer letter of a cancel position (the Esc character).
inline constexpr char AnswerEsc = '\x1b';

// Icon kinds; any other value shows no icon.
inline constexpr int IconWarning = 0;
inline constexpr int IconError = 1;
inline constexpr int IconInformation = 2;
inline constexpr int IconConfirmation = 3;

// Placement codes for the left and top position values. Positive: relative to the window that
// is active when the message window is placed; negative (or whole screen = true): the screen.
// Any other value is a pixel offset from the area's left or top edge.
inline constexpr std::int32_t PosCentre = 2147483631; // 0x7FFFFFEF: d / 2
inline constexpr std::int32_t PosNear29 = 2147483630; // 0x7FFFFFEE: 0.58 d / 2 (29 % of the free space)
inline constexpr std::int32_t PosNear14 = 2147483629; // 0x7FFFFFED: 0.29 d / 2
inline constexpr std::int32_t PosFar29 = 2147483628;  // 0x7FFFFFEC: d - 0.58 d / 2
inline constexpr std::int32_t PosFar14 = 2147483627;  // 0x7FFFFFEB: d - 0.29 d / 2

// Optional record of where the window finally stood (pixels) and whether each coordinate
// is the one that was asked for.
struct MessagePosition {
    int left = 0;
    int top = 0;
    bool leftKept = false;
    bool topKept = false;
};

// Countdown colours as passed by the program: three characters 0 (= the defaults).
inline const std::string NoCountdownColors(3, '\0');

// The common operation. Returns the answer letter of the pressed button (0 when the button
// has none or the countdown closed the window). Afterwards the window that had the
// foreground gets it back. minWindowWidth/minTextWidth in pixels (0 = none / at least 300);
// transparency in per cent (0 opaque, > 100 counts as 50); countdownMs in ms (0 = none,
// negative = also shown in the caption); tickIntervalMs in ms.
char OpenMessageWindow(std::string title, std::string text, std::string alignCodes, std::string colorCodes,
                       std::string sizeCodes, std::string styleCodes, std::string fontCodes, int iconKind,
                       std::string buttons, std::string answers, bool autoAccelerators, int minWindowWidth,
                       int minTextWidth, int helpContext, int linkOptions, std::int32_t left, std::int32_t top,
                       bool wholeScreen, int transparency, bool stayOnTop, bool activate, MessagePosition* position,
                       bool copyToClipboard, std::int32_t countdownMs, int countdownFlags, std::int32_t tickIntervalMs,
                       std::string countdownColors);

// An error window titled "Fehler". buttonSet: 2 = "Abbruch", 3 = "Weiter" + "Abbruch",
// other = "OK" (which Esc presses as well). sound plays ClipAlert first.
// Returns false when the answer is Esc or none, true otherwise.
bool ShowErrorMessage(std::string text, std::string colorCodes, std::string sizeCodes, std::string styleCodes,
                      bool sound, int buttonSet, int minWindowWidth, int linkOptions, std::int32_t left,
                      std::int32_t top, bool wholeScreen, int transparency, bool stayOnTop, bool activate,
                      bool copyToClipboard = false, std::int32_t countdownMs = 0, int countdownFlags = 0,
                      std::int32_t tickIntervalMs = 0, std::string countdownColors = NoCountdownColors);

// An information window with one "OK" button (Enter and Esc both press it). sound plays
// ClipClick first.
void ShowMessageWindow(std::string title, std::string text, std::string alignCodes, std::string colorCodes,
                       std::string sizeCodes, std::string styleCodes, bool sound, int minWindowWidth, int linkOptions,
                       std::int32_t left, std::int32_t top, bool wholeScreen, int transparency, bool stayOnTop,
                       bool activate, bool copyToClipboard = false, std::int32_t countdownMs = 0,
                       int countdownFlags = 0, std::int32_t tickIntervalMs = 0,
                       std::string countdownColors = NoCountdownColors);

// A yes/no question titled "Bestätigung". focusVariant: 2 = "Nein" focused, 3 = "Abbruch"
// focused (with the cancel button only), other = "Ja". Returns 'J', 'N', AnswerEsc (with the
// cancel button) or 0; without the cancel button Esc answers 'N'. sound plays ClipClick first.
char AskConfirmation(std::string text, std::string colorCodes, std::string sizeCodes, std::string styleCodes,
                     int focusVariant, bool withCancel, bool sound, int minWindowWidth, int linkOptions,
                     std::int32_t left, std::int32_t top, bool wholeScreen, int transparency, bool stayOnTop,
                     bool activate, bool copyToClipboard = false, std::int32_t countdownMs = 0, int countdownFlags = 0,
                     std::int32_t tickIntervalMs = 0, std::string countdownColors = NoCountdownColors);

// Number of message windows currently open.
extern int OpenMessageWindows;

// What the last message window showed and answered (for tests of the callers).
struct MessageWindowRecord {
    std::string title;   // the title after the default-title rule, "#" kept
    std::string text;    // the message text
    std::string buttons; // the button list
    std::string answers; // the answer letters
    int iconKind = -1;
    char answer = 0; // the answer letter returned
};
const MessageWindowRecord& LastMessageWindow();
// Number of message windows opened since the start (or since the last reset).
int MessageWindowsShown();
void ResetMessageWindowRecord();

// The help launcher, when the program has one: shows the topic of a help context. Unset (the
// default) means there is no help file, so no button becomes a help button.
extern std::function<void(int helpContext)> MessageHelpLauncher;

// The message window. Created, initialised and freed by OpenMessageWindow; tests reach it
// through ScriptModalCall (qobject_cast<TFormMsg*>). Buttons are named "Button1", "Button2",
// ..., the countdown panel "Panel".
class TFormMsg : public QDialog {
    Q_OBJECT
public:
    explicit TFormMsg(QWidget* parent = nullptr);
    ~TFormMsg() override;

    // Builds the window from the parameters of OpenMessageWindow; `countdownMs` is set to 0
    // once the countdown runs and to 2147483647 when it closed the window.
    void FormInit(const std::string& text, const std::string& alignCodes, const std::string& colorCodes,
                  const std::string& sizeCodes, const std::string& styleCodes, const std::string& fontCodes,
                  int iconKind, const std::string& buttons, const std::string& answers, bool autoAccelerators,
                  int minWindowWidth, int minTextWidth, int helpContext, const std::string& title, int linkOptions,
                  std::int32_t left, std::int32_t top, bool wholeScreen, int transparency, bool stayOnTop,
                  bool activate, MessagePosition* position, bool activeWindowAsReference, std::int32_t& countdownMs,
                  int countdownFlags, std::int32_t tickIntervalMs, const std::string& countdownColors);

    // What Ctrl+C puts on the clipboard (Windows-1252, "\r\n" line ends).
    std::string ClipboardText() const;
    void CopyToClipboard() const;
    // Copy the content to the clipboard when the window is first painted.
    void SetCopyOnPaint(bool copy) { m_copyOnPaint = copy; }
    // Ends the modal loop; stores the final place into the position record (FormClose).
    void done(int result) override;

    // Layout facts (pixels, client coordinates).
    int ButtonCount() const { return static_cast<int>(m_buttons.size()); }
    QPushButton* Button(int number) const; // 1-based, nullptr outside
    int RowCount() const { return m_rows; }
    int TextLeft() const { return m_textLeft; }
    int TextTop() const { return m_textTop; }
    int TextWidth() const { return m_textWidth; }
    int TextHeight() const { return m_textHeight; }
    int IconIndex() const { return m_iconIndex; }
    int CancelButton() const;                     // 1-based number of the button Esc presses, 0 = none
    int FocusedButton() const;                    // 1-based number of the button that has the focus, 0 = none
    std::string Title() const { return m_title; } // after the default-title rule, "#" kept
    double HorizontalFactor() const { return m_hFactor; }
    double VerticalFactor() const { return m_vFactor; }
    // The focused button when it is visible and enabled, else nullptr.
    QPushButton* UsableFocusedButton() const;

    // One step of the countdown (the timer calls it; tests may too).
    void TimerTimer();
    // A click on the countdown panel or the title bar: pauses or resumes when allowed.
    void PanelClick();
    bool CountdownPaused() const { return m_paused; }
    std::int32_t CountdownLeft() const { return m_countdownLeft; }

    // Scale factors of a display with `scale` = pixels per inch / 96.
    static double HorizontalFactorFor(double scale);
    static double VerticalFactorFor(double scale);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct TextLine {
        std::string text;
        char align = 'L';
        int height = 0;
        int width = 0;
        int top = 0;
        QFont font;
        QColor color;
        std::uint8_t style = 0;
        QString family;
        int pointSize = 10;
    };

    bool FormKeyDown(QKeyEvent* event);
    void ButtonsClick(int number);
    void FocusButton(int number);
    void MoveFocusToRow(int direction);
    void Place(std::int32_t left, std::int32_t top, bool wholeScreen);
    void ApplyCaption();
    void UpdateCountdownDisplay();
    void AfterFirstPaint();
    std::string CountdownTimeText() const;

    std::string m_text;
    std::string m_title;
    std::vector<TextLine> m_lines;
    std::vector<ButtonEntry> m_buttonEntries;
    std::vector<QPushButton*> m_buttons;
    std::vector<QFrame*> m_bevels;
    std::vector<std::vector<int>> m_neighbours; // per button: overlapping buttons of the next rows
    int m_rows = 0;
    int m_focusButton = 0;
    int m_helpButton = 0;
    int m_pointerButton = 0;
    int m_helpContext = 0;
    int m_textLeft = 20;
    int m_textTop = 20;
    int m_textWidth = 300;
    int m_textHeight = 0;
    int m_iconIndex = -1;
    int m_iconLeft = 10;
    int m_iconTop = 20;
    int m_iconSize = 32;
    double m_scale = 1.0;
    double m_hFactor = 1.0;
    double m_vFactor = 1.0;
    bool m_stayOnTop = true;
    bool m_activate = true;
    int m_linkOptions = 0;
    QPointer<QWidget> m_foreground;
    MessagePosition* m_position = nullptr;
    int m_askedLeft = 0;
    int m_askedTop = 0;
    bool m_firstShow = false;
    bool m_firstPaint = false;
    bool m_copyOnPaint = false;
    std::vector<QPixmap> m_icons;
    QLabel* m_panel = nullptr;
    QLabel* m_textLabel = nullptr;
    QTimer* m_timer = nullptr;
    std::int32_t* m_countdownVariable = nullptr;
    std::int32_t m_countdownTotal = 0;
    std::int32_t m_countdownLeft = 0;
    int m_countdownFlags = 0;
    std::int32_t m_tickInterval = 1000;
    std::int32_t m_sinceTick = 0;
    std::string m_countdownColors;
    bool m_paused = false;
};
