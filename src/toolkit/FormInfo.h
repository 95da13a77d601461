#pragma once
// The toolkit's window about the program: the program's icon, its name (letter-spaced), a
// one-line description, the version, the author line and clickable e-mail and homepage
// links, with one "OK" button. ShowInfoWindow opens it modally and frees it again; the
// window that had the foreground gets it back afterwards.
//
// Texts are Windows-1252. Tests answer the window in advance through ToolsModalScript.h.

#include <QDialog>

#include <cstdint>
#include <string>
#include <vector>

class QFrame;
class QLabel;
class QPushButton;
class FormCountdown;

// Colour letters used when the caller passes no colour string: name, description and
// version maroon, the author line and every link navy.
inline constexpr const char* DefaultInfoColors = "MMMN";

// The colour string as the window uses it: empty -> "MMMN"; padded with its last letter
// (or cut) to 10 letters.
std::string InfoColorLetters(const std::string& colors);

// The program name letter-spaced: every character preceded by a blank, trimmed, three
// blanks on each side; inline format codes at its start stay in front.
std::string SpacedProgramName(const std::string& name);

// "V-" and the version as six digits with leading zeros.
std::string InfoVersionLine(std::uint32_t version);

// Opens the info window modally. colors: up to 10 colour letters (empty = "MMMN");
// panelColor: RGB 0xRRGGBB of the logo panel (0 = default C0D8D8); linkOptions, linkLetter
// and linkText go to the link handling of the toolkit; left/top: position codes; transparency
// in per cent; countdownMs in ms (0 = none, negative also shows it in the caption),
// tickIntervalMs in ms.
void ShowInfoWindow(std::uint32_t version, bool debug, std::string programName, std::string description,
                    std::string descriptionAlign, std::string authorLine, std::string email, std::string homepage,
                    std::string extraText, std::string extraEmail, std::string colors, std::uint32_t panelColor,
                    int linkOptions, char linkLetter, std::string linkText, std::int32_t left, std::int32_t top,
                    bool wholeScreen, int transparency, bool stayOnTop, bool activate, bool copyToClipboard = false,
                    std::int32_t countdownMs = 0, int countdownFlags = 0, std::int32_t tickIntervalMs = 0,
                    std::string countdownColors = std::string(3, '\0'));

class TFormInfo : public QDialog {
    Q_OBJECT
public:
    explicit TFormInfo(QWidget* parent = nullptr);
    ~TFormInfo() override;

    // Every parameter of ShowInfoWindow after the version, with the version given as a number.
    void InitCardinalVersion(std::uint32_t version, bool debug, const std::string& programName,
                             const std::string& description, const std::string& descriptionAlign,
                             const std::string& authorLine, const std::string& email, const std::string& homepage,
                             const std::string& extraText, const std::string& extraEmail, const std::string& colors,
                             std::uint32_t panelColor, int linkOptions, std::int32_t left, std::int32_t top,
                             bool wholeScreen, int transparency, bool stayOnTop, bool activate, bool copyToClipboard,
                             std::int32_t* countdownMs, int countdownFlags, std::int32_t tickIntervalMs,
                             const std::string& countdownColors);
    // The same with the version line given as text.
    void InitStringVersion(const std::string& versionLine, bool debug, const std::string& programName,
                           const std::string& description, const std::string& descriptionAlign,
                           const std::string& authorLine, const std::string& email, const std::string& homepage,
                           const std::string& extraText, const std::string& extraEmail, const std::string& colors,
                           std::uint32_t panelColor, int linkOptions, std::int32_t left, std::int32_t top,
                           bool wholeScreen, int transparency, bool stayOnTop, bool activate, bool copyToClipboard,
                           std::int32_t* countdownMs, int countdownFlags, std::int32_t tickIntervalMs,
                           const std::string& countdownColors);

    // The window's texts as Ctrl+C copies them (Windows-1252, lines ended by "\r\n").
    std::string ClipboardText() const;
    // True when the countdown closed the window.
    bool TimedOut() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Line {
        std::string text;
        QLabel* label = nullptr;
    };

    void FormCreate();
    void FormDestroy();
    void ButtonOKClick();
    void LabelEMailClick();
    void LabelHomepageClick();
    void LabelZusatzEMailClick();
    void CopyToClipboard();
    void LayoutWindow();
    QLabel* AddTextLine(const std::string& text, const char* name, char size, bool bold, char color, char align);
    QLabel* AddLinkLabel(const std::string& text, const char* name, char color);

    std::vector<Line> m_lines;
    std::vector<QLabel*> m_links;
    QFrame* PanelLogo = nullptr;
    QLabel* Image = nullptr;
    QFrame* Bevel1 = nullptr;
    QFrame* Bevel2 = nullptr;
    QLabel* LabelEMail = nullptr;
    QLabel* LabelHomepage = nullptr;
    QLabel* LabelZusatztext = nullptr;
    QLabel* LabelZusatzEMail = nullptr;
    QPushButton* ButtonOK = nullptr;
    QLabel* Panel = nullptr;
    FormCountdown* m_countdown = nullptr;

    std::string m_title;
    QString m_caption;
    std::string m_email;
    std::string m_homepage;
    std::string m_extraEmail;
    std::string m_colors;
    double m_savedLineSpacing = 0.0;
    bool m_copyOnFirstPaint = false;
    bool m_firstPaint = true;
    bool m_activate = true;
    std::int32_t m_left = 0;
    std::int32_t m_top = 0;
    bool m_wholeScreen = false;
};
