#pragma once
// The toolkit's window for entering one value: a framed prompt, one input field with an
// up-down control, the buttons "&O K", "&Abbrechen" and "&Hilfe", and an optional countdown
// panel. ShowInputWindow opens it modally, frees it again and answers with a letter:
// "J" (OK), "N" (cancel), "T" (countdown), "S"/"H" (the help button standing in for OK or
// cancel), 0 otherwise. The program enters numbers with it: the field takes only the
// characters a number in the range can contain, the up-down control steps by the increment
// (x5 with Shift, x10 with Ctrl, x50 with Shift+Ctrl, x100 with Shift+Ctrl+Alt), and a value
// outside the range never leaves the window through OK.
//
// Texts are Windows-1252. Tests answer the window in advance through ToolsModalScript.h.

#include <QDialog>

#include <cstdint>
#include <string>
#include <vector>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QToolButton;
class FormattedLineLabel;
class FormCountdown;

// Modal results of the input window.
inline constexpr int InputResultOK = 1;
inline constexpr int InputResultCancel = 2;
inline constexpr int InputResultTimeout = 3;
inline constexpr int InputResultHelpAsOK = 4097;
inline constexpr int InputResultHelpAsCancel = 4098;
inline constexpr int InputResultExternalCheck = 4100;

// The answer letter of a modal result of the input window ("J", "N", "T", "S", "H", "K", 0).
char InputAnswerOf(int modalResult);

// Field kinds: how a value outside the range (or not a number) is handled.
inline constexpr int FieldReportError = 0; // error window, the text stays selected
inline constexpr int FieldClamp = 1;       // replaced by the nearest limit, no window
inline constexpr int FieldReportAndClamp = 2;
inline constexpr int FieldNoCheck = 3;

// Opens the input window. `value` is the initial text and receives the entered text on the
// answers "J", "S" and "K". maxLength in characters; selectFlag 1 = the text starts selected;
// allowedChars empty = derived from the range; prompt lines separated by "\n" with their line
// format codes; helpContext: > 0 help topic, 0 no help button, -2 a second cancel button, -1
// or below -2 a second OK button; fieldWidth/historyWidth in pixels (the edit field and its
// history variant); minimum/maximum/increment: the numeric range and step; left/top: position
// codes; transparency in per cent; countdownMs in ms (0 = none), tickIntervalMs in ms.
char ShowInputWindow(std::string& value, int maxLength, std::string caption, int selectFlag, std::string allowedChars,
                     std::string prompt, std::string alignCodes, std::string colorCodes, std::string sizeCodes,
                     std::string styleCodes, std::string fontCodes, int helpContext, int fieldWidth, int historyWidth,
                     int fieldKind, double minimum, double maximum, double increment, int linkOptions,
                     std::int32_t left, std::int32_t top, bool wholeScreen, bool stayOnTop, bool activate,
                     int transparency, std::int32_t countdownMs = 0, int countdownFlags = 0,
                     std::int32_t tickIntervalMs = 0, std::string countdownColors = std::string(3, '\0'),
                     std::string labelText = std::string());

class TFormInp1 : public QDialog {
    Q_OBJECT
public:
    explicit TFormInp1(QWidget* parent = nullptr);
    ~TFormInp1() override;

    // Takes every parameter of ShowInputWindow (the countdown by reference: it is set to 0 once
    // the countdown runs and to 2147483647 when it closed the window).
    void Init(const std::string& value, int maxLength, const std::string& caption, int selectFlag,
              const std::string& allowedChars, const std::string& prompt, const std::string& alignCodes,
              const std::string& colorCodes, const std::string& sizeCodes, const std::string& styleCodes,
              const std::string& fontCodes, int helpContext, int fieldWidth, int historyWidth, int fieldKind,
              double minimum, double maximum, double increment, int linkOptions, std::int32_t left, std::int32_t top,
              bool wholeScreen, bool stayOnTop, bool activate, int transparency, std::int32_t* countdownMs,
              int countdownFlags, std::int32_t tickIntervalMs, const std::string& countdownColors,
              const std::string& labelText);

    // The entered text once the window closed with OK (or the help button standing in for it).
    const std::string& ResultValue() const { return m_resultValue; }
    bool TimedOut() const;

    // State for callers and tests.
    int Decimals() const { return m_decimals; }
    int MaxLength() const;
    const std::string& AllowedChars() const { return m_allowed; }
    bool UpDownEnabled() const;
    int HelpContext() const { return m_helpContext; }
    int TextWidth() const { return m_textWidth; }
    // What Ctrl+C puts on the clipboard (Windows-1252, "\r\n" line ends).
    std::string ClipboardText() const;

    // The handlers, callable as the controls call them.
    void UpDownInpChangingEx(bool up);
    bool Ueberpruefe_Wert(bool evenIfUnchanged);
    void ButtonOKClick();
    void ButtonAbbrechenClick();
    void ButtonHilfeClick();
    void TimerChangeTimer();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void reject() override;

private:
    void FormCreate();
    bool FormKeyDown(QKeyEvent* event);
    bool InpKeyPress(QKeyEvent* event);
    void LayoutWindow(int fieldWidth, const std::string& labelText);
    void CopyToClipboard() const;
    std::string FormatValue(double value) const;
    std::string FieldText() const;
    void SetFieldText(const std::string& text, bool select);

    // Controls, named as in the window's design.
    QFrame* Bevel = nullptr;
    QLabel* LabelInp1 = nullptr;
    QLineEdit* EditInp1 = nullptr;
    QWidget* UpDownInp1 = nullptr;
    QToolButton* m_upButton = nullptr;
    QToolButton* m_downButton = nullptr;
    QPushButton* ButtonHilfe = nullptr;
    QPushButton* ButtonOK = nullptr;
    QPushButton* ButtonAbbrechen = nullptr;
    QLabel* Panel = nullptr;
    FormCountdown* m_countdown = nullptr;
    QTimer* TimerChange = nullptr;
    std::vector<FormattedLineLabel*> m_promptLines;

    // Numeric field state.
    double m_minimum = 0.0;
    double m_maximum = 0.0;
    double m_increment = 0.0;
    double m_steps[5] = {0, 0, 0, 0, 0};
    double m_initialValue = 0.0;
    bool m_initialIsNumber = false;
    int m_decimals = 0;
    std::string m_allowed;
    int m_fieldKind = FieldReportError;
    std::string m_lastChecked;
    bool m_checking = false;

    std::string m_caption;
    std::string m_prompt;
    std::string m_initialText;
    std::string m_resultValue;
    int m_helpContext = 0;
    bool m_helpWithoutFile = false; // a help topic was asked for, but there is no help file
    int m_acceptAs = InputResultOK;
    int m_cancelAs = InputResultCancel;
    int m_linkOptions = 0;
    int m_transparency = 0;
    int m_textWidth = 300;
    int m_selectFlag = 1;
    bool m_activate = true;
    bool m_firstShow = true;
    bool m_firstPaint = true;
};
