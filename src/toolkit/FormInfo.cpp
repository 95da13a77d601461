/*
 * Builds and runs a modal information window with a logo panel and centred lines for the program
 * name, description, version, debug mark and author. It can also show link lines for two mail
 * addresses, a homepage and an extra text, plus an OK button and a countdown panel. The
 * constructor only creates the widgets; InitStringVersion, or InitCardinalVersion after formatting
 * the number, fills them and records each line in m_lines and each link in m_links. It must run
 * before showing, because it lays out and places the window and starts the countdown. Layout,
 * clipboard text and the accessible description all walk those two lists and skip hidden links.
 */
#include "FormInfo.h"

#include "ToolsCodePage.h"
#include "ToolsCountdown.h"
#include "ToolsDate.h"
#include "ToolsLineFormat.h"
#include "ToolsModalScript.h"
#include "ToolsPlacement.h"
#include "ToolsQtText.h"
#include "ToolsText.h"
#include "ToolsTextLabel.h"
#include "ToolsTitleBar.h"
#include "ToolsWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <cmath>

namespace {

// Background of the logo panel when the caller passes colour 0.
constexpr std::uint32_t DefaultPanelColor = 0xC0D8D8;
// Bounds on the width of the text block, whatever its longest line measures.
constexpr int MinBlockWidth = 150;  // px
constexpr int MaxBlockWidth = 1024; // px
constexpr int LogoSize = 50;        // px
constexpr int LogoLeft = 12;        // px
constexpr int BlockPadding = 12;    // px between Bevel1 and the texts
constexpr int PanelHeight = 24;     // px, countdown panel

// A link label: underlined, a hand over it, a click opens what it names.
class LinkLabel : public FormattedLineLabel {
public:
    using FormattedLineLabel::FormattedLineLabel;
    // Set only when bit 0 of the link options is on; otherwise the label looks like a link but a
    // click does nothing.
    std::function<void()> onClick;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Fires only when the left button is released inside the label, so pressing and then
        // dragging off cancels the click.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick)
            onClick();
    }
};

// Length of the inline codes at the start of `text` (codes introduced by "|" or "¦"; a
// doubled code character or a raised/lowered character is text, not a code).
std::size_t LeadingCodeLength(const std::string& text) {
    // A code takes two characters, or three for $ ( [ and &, while "^" runs to the next "^" (two
    // characters when none follows). "|B|$5Name" gives 2 + 3 = 5. The scan stops at a character
    // that cannot start a code, or at a last character with nothing after it.
    std::size_t i = 0;
    while (i + 1 < text.size() && (text[i] == '|' || static_cast<unsigned char>(text[i]) == 0xA6)) {
        const char code = text[i + 1];
        if (code == text[i] || code == 'h' || code == 't')
            break;
        std::size_t length = 2;
        if (code == '$' || code == '(' || code == '[' || code == '&') {
            length = 3;
        } else if (code == '^') {
            const std::size_t close = text.find('^', i + 2);
            length = close == std::string::npos ? 2 : close - i + 1;
        }
        // Clamped so that an unterminated code at the end cannot step past the text.
        i = std::min(i + length, text.size());
    }
    return i;
}

void OpenAddress(const QString& address) {
    // The shell's "open": a failure is not reported.
    QDesktopServices::openUrl(QUrl::fromUserInput(address));
}

} // namespace

std::string InfoColorLetters(const std::string& colors) {
    // Extra letters are dropped and missing ones repeat the last given letter: "AB" becomes
    // "ABBBBBBBBB". InitStringVersion indexes positions 0 to 7.
    std::string letters = colors.empty() ? std::string(DefaultInfoColors) : colors;
    if (letters.size() > 10)
        letters.resize(10);
    while (letters.size() < 10)
        letters += letters.back();
    return letters;
}

std::string SpacedProgramName(const std::string& name) {
    // The inline codes stay unspaced in front, so they still apply. Each following character gets
    // a space before it, the first space is trimmed, and three spaces frame the result: "Kel"
    // gives "   K e l   ".
    const std::size_t codes = LeadingCodeLength(name);
    std::string spaced;
    for (std::size_t i = codes; i < name.size(); ++i) {
        spaced += ' ';
        spaced += name[i];
    }
    return name.substr(0, codes) + "   " + TrimSet(spaced) + "   ";
}

std::string InfoVersionLine(std::uint32_t version) {
    // Six digits, zero-padded: 123 gives "V-000123". A longer number is not cut.
    return "V-" + IntToPadded(6, '0', version);
}

TFormInfo::TFormInfo(QWidget* parent) : QDialog(parent) {
    FormCreate();
}

TFormInfo::~TFormInfo() {
    FormDestroy();
}

void TFormInfo::FormCreate() {
    setObjectName("FormInfo");
    setWindowFlags(ToolkitWindowFlags() | Qt::WindowStaysOnTopHint);
    setAutoFillBackground(true);
    // Taller lines while this window is open; the saved value is put back when it closes.
    m_savedLineSpacing = TextLineSpacing;
    TextLineSpacing = m_savedLineSpacing * 1.25;

    PanelLogo = new QFrame(this);
    PanelLogo->setObjectName("PanelLogo");
    PanelLogo->setFrameShape(QFrame::Panel);
    PanelLogo->setFrameShadow(QFrame::Raised);
    PanelLogo->setAutoFillBackground(true);
    Image = new QLabel(PanelLogo);
    Image->setObjectName("Image");
    Image->setAlignment(Qt::AlignCenter);
    Image->setAccessibleName(QStringLiteral("Logo"));

    Bevel1 = new QFrame(this);
    Bevel1->setObjectName("Bevel1");
    Bevel1->setFrameShape(QFrame::Box);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Bevel2 = new QFrame(this);
    Bevel2->setObjectName("Bevel2");
    Bevel2->setFrameShape(QFrame::HLine);
    Bevel2->setFrameShadow(QFrame::Sunken);

    ButtonOK = new QPushButton(this);
    ButtonOK->setObjectName("ButtonOK");
    ButtonOK->setText(ToQString(AcceleratedCaption(Caption::OK)));
    ButtonOK->setDefault(true);
    ButtonOK->setAutoDefault(true);
    connect(ButtonOK, &QPushButton::clicked, this, &TFormInfo::ButtonOKClick);

    Panel = MakeCountdownPanel(this);

    // Created after Panel, which it drives. Its Init and Start calls come later, in
    // InitStringVersion.
    m_countdown = new FormCountdown(this, Panel, 0, "Timer");
}

void TFormInfo::FormDestroy() {
    // Runs from the destructor, so the spacing is restored even when Init never ran. Until then
    // every text measured anywhere uses the larger spacing, because TextLineSpacing is shared.
    TextLineSpacing = m_savedLineSpacing;
}

QLabel* TFormInfo::AddTextLine(const std::string& text, const char* name, char size, bool bold, char color,
                               char align) {
    auto* label = new FormattedLineLabel(this);
    label->setObjectName(name);
    InlineFont font;
    font.family = ToQString(FontOfCode('A'));
    font.pointSize = SizeOfCode(size);
    font.style = bold ? StyleBold : 0;
    const std::uint32_t rgb = ColorOfCode(color);
    // A SpecialColor result is drawn in black.
    font.color = rgb == SpecialColor ? QColor(Qt::black) : QColor::fromRgb(rgb);
    label->SetLine(text, font, align);
    // The source text is kept with the label: ClipboardText rebuilds plain lines from it, and
    // LayoutWindow stacks the labels in this order.
    m_lines.push_back({text, label});
    return label;
}

QLabel* TFormInfo::AddLinkLabel(const std::string& text, const char* name, char color) {
    auto* label = new LinkLabel(this);
    label->setObjectName(name);
    InlineFont font;
    font.family = ToQString(FontOfCode('A'));
    font.pointSize = 9;
    font.style = StyleUnderline;
    const std::uint32_t rgb = ColorOfCode(color);
    font.color = rgb == SpecialColor ? QColor(Qt::black) : QColor::fromRgb(rgb);
    label->SetLine(text, font, 'Z');
    label->setCursor(Qt::PointingHandCursor);
    // An empty link stays in m_links but hidden, so the four link members are never null. Layout,
    // clipboard and accessibility all skip hidden links.
    if (text.empty())
        label->hide();
    m_links.push_back(label);
    return label;
}

void TFormInfo::InitCardinalVersion(std::uint32_t version, bool debug, const std::string& programName,
                                    const std::string& description, const std::string& descriptionAlign,
                                    const std::string& authorLine, const std::string& email,
                                    const std::string& homepage, const std::string& extraText,
                                    const std::string& extraEmail, const std::string& colors, std::uint32_t panelColor,
                                    int linkOptions, std::int32_t left, std::int32_t top, bool wholeScreen,
                                    int transparency, bool stayOnTop, bool activate, bool copyToClipboard,
                                    std::int32_t* countdownMs, int countdownFlags, std::int32_t tickIntervalMs,
                                    const std::string& countdownColors) {
    InitStringVersion(InfoVersionLine(version), debug, programName, description, descriptionAlign, authorLine, email,
                      homepage, extraText, extraEmail, colors, panelColor, linkOptions, left, top, wholeScreen,
                      transparency, stayOnTop, activate, copyToClipboard, countdownMs, countdownFlags, tickIntervalMs,
                      countdownColors);
}

void TFormInfo::InitStringVersion(const std::string& versionLine, bool debug, const std::string& programName,
                                  const std::string& description, const std::string& descriptionAlign,
                                  const std::string& authorLine, const std::string& email, const std::string& homepage,
                                  const std::string& extraText, const std::string& extraEmail,
                                  const std::string& colors, std::uint32_t panelColor, int linkOptions,
                                  std::int32_t left, std::int32_t top, bool wholeScreen, int transparency,
                                  bool stayOnTop, bool activate, bool copyToClipboard, std::int32_t* countdownMs,
                                  int countdownFlags, std::int32_t tickIntervalMs, const std::string& countdownColors) {
    m_colors = InfoColorLetters(colors);
    m_email = TrimSet(email);
    m_homepage = TrimSet(homepage);
    m_extraEmail = TrimSet(extraEmail);
    m_left = left;
    m_top = top;
    m_wholeScreen = wholeScreen;
    // A window that does not stay on top is always activated. m_activate decides both
    // WA_ShowWithoutActivating below and the foreground request on the first paint.
    m_activate = activate || !stayOnTop;
    m_copyOnFirstPaint = copyToClipboard;

    // Caption: the letter-spaced word, as the message window shows a "#" title.
    m_title = W(LanguageIndex == 2 ? "Program Information" : "Programminformation");
    const char* spaced =
        LanguageIndex == 2 ? "   P r o g r a m    I n f o r m a t i o n" : "   P r o g r a m m i n f o r m a t i o n";
    m_caption = ToQString(W(spaced));
    setWindowTitle(m_caption);
    setAccessibleName(ToQString(m_title));

    // Logo: the application's icon on the caller's panel colour.
    QPalette logoPalette = PanelLogo->palette();
    logoPalette.setColor(QPalette::Window, QColor::fromRgb(panelColor != 0 ? panelColor : DefaultPanelColor));
    PanelLogo->setPalette(logoPalette);
    QIcon icon = QApplication::windowIcon();
    // Without an application icon, the style's information icon is used.
    if (icon.isNull())
        icon = style()->standardIcon(QStyle::SP_MessageBoxInformation);
    Image->setPixmap(icon.pixmap(QSize(32, 32)));

    // The text lines, each centred in its font.
    std::string name = programName.empty() ? FromQString(QGuiApplication::applicationDisplayName()) : programName;
    QLabel* nameLine = AddTextLine(SpacedProgramName(name), "TextName", 'C', true, m_colors[0], 'Z');
    nameLine->setAccessibleName(ToQString(TrimSet(InlinePlainText(name)))); // read as a word, not letter by letter
    int descriptionLine = 0;
    std::string rest = description;
    // Each "\n" in the description starts a new line, with its own alignment code from CodeForLine
    // counted from 1. An empty description still adds one empty line.
    for (;;) {
        const std::size_t lineEnd = rest.find('\n');
        ++descriptionLine;
        AddTextLine(rest.substr(0, lineEnd), "TextDescription", 'A', false, m_colors[1],
                    CodeForLine(descriptionAlign, descriptionLine, 'Z'));
        if (lineEnd == std::string::npos)
            break;
        rest.erase(0, lineEnd + 1);
    }
    AddTextLine(versionLine, "TextVersion", '9', false, m_colors[2], 'Z');
    if (debug)
        AddTextLine("(Debug-Version)", "TextDebug", 'D', true, 'R', 'Z');
    if (!authorLine.empty())
        AddTextLine(W("© ") + authorLine, "TextAuthor", '9', false, m_colors[3], 'Z');

    LabelEMail = AddLinkLabel(m_email.empty() ? std::string() : "E-Mail: " + m_email, "LabelEMail", m_colors[4]);
    LabelHomepage =
        AddLinkLabel(m_homepage.empty() ? std::string() : "Homepage: " + m_homepage, "LabelHomepage", m_colors[5]);
    // The extra text never gets a click handler below; it looks like a link but is only text.
    LabelZusatztext = AddLinkLabel(extraText, "LabelZusatztext", m_colors[6]);
    LabelZusatzEMail =
        AddLinkLabel(m_extraEmail.empty() ? std::string() : "E-Mail: " + m_extraEmail, "LabelZusatzEMail", m_colors[7]);
    // Links work when the link options make them active (bit 0).
    if ((linkOptions & 1) != 0) {
        // These casts hold because AddLinkLabel creates every link as a LinkLabel.
        static_cast<LinkLabel*>(LabelEMail)->onClick = [this] { LabelEMailClick(); };
        static_cast<LinkLabel*>(LabelHomepage)->onClick = [this] { LabelHomepageClick(); };
        static_cast<LinkLabel*>(LabelZusatzEMail)->onClick = [this] { LabelZusatzEMailClick(); };
    } else {
        // Inactive links lose the hand cursor but keep their underline.
        for (QLabel* link : m_links)
            link->setCursor(Qt::ArrowCursor);
    }

    // Screen readers: the window's texts as its description.
    QStringList plain;
    // The name line gives its accessible name, the word without letter spacing, instead of its
    // shown text.
    for (const Line& line : m_lines)
        plain << (line.label->accessibleName().isEmpty() ? line.label->text() : line.label->accessibleName()).trimmed();
    for (QLabel* link : m_links)
        if (!link->isHidden())
            plain << link->text();
    setAccessibleDescription(plain.join(QLatin1Char('\n')));

    // countdownMs points to the caller's value, which the countdown may read and change while the
    // window runs.
    m_countdown->Init(countdownMs, countdownFlags, tickIntervalMs, countdownColors);
    // Must come before LayoutWindow, which reserves room for the panel only when it is not hidden.
    Panel->setVisible(m_countdown->ShowsPanel());

    setWindowOpacity(OpacityOfTransparency(transparency));
    setWindowFlag(Qt::WindowStaysOnTopHint, stayOnTop);
    setAttribute(Qt::WA_ShowWithoutActivating, !m_activate);

    // Layout comes first because placement needs the final fixed size. The countdown starts only
    // once the window is placed.
    LayoutWindow();
    PrepareToolkitTitleBar(*this);
    PlaceToolkitWindow(*this, m_left, m_top, m_wholeScreen);

    m_countdown->Start(m_caption);
}

void TFormInfo::LayoutWindow() {
    const double r = DisplayScale(this);

    int blockWidth = MinBlockWidth;
    for (const Line& line : m_lines)
        blockWidth = std::max(blockWidth, static_cast<FormattedLineLabel*>(line.label)->LineWidth());
    // isHidden rather than isVisible: before the window is shown no child counts as visible,
    // whereas an empty link was hidden explicitly.
    for (QLabel* link : m_links)
        if (!link->isHidden())
            blockWidth = std::max(blockWidth, static_cast<FormattedLineLabel*>(link)->LineWidth());
    blockWidth = std::min(blockWidth, MaxBlockWidth);

    // With these constants the logo column ends at 62, the bevel starts at 72 and the texts at 84.
    // The window is the block plus 106, so a 300-pixel block gives a 406-pixel window.
    const int logoColumn = LogoLeft + LogoSize;
    const int bevelLeft = logoColumn + 10;
    const int textLeft = bevelLeft + BlockPadding;
    const int windowWidth = blockWidth + 44 + logoColumn;
    const int bevelTop = 10;

    // Lines stack from y = 20, each as tall as its font needs at the current line spacing.
    int y = bevelTop + 10;
    for (const Line& line : m_lines) {
        auto* label = static_cast<FormattedLineLabel*>(line.label);
        const int height = label->LineHeight(TextLineSpacing);
        label->setGeometry(textLeft, y, blockWidth, height);
        y += height;
    }
    const bool anyLink = std::any_of(m_links.begin(), m_links.end(), [](QLabel* l) { return !l->isHidden(); });
    // The separator line and gaps of 4 and 8 pixels appear only when some link is shown. Otherwise
    // the separator is hidden and the bevel closes 6 pixels under the last text line.
    if (anyLink) {
        y += 4;
        Bevel2->setGeometry(textLeft, y, blockWidth, 2);
        y += 8;
        for (QLabel* link : m_links) {
            if (link->isHidden())
                continue;
            auto* label = static_cast<FormattedLineLabel*>(link);
            const int height = label->LineHeight(TextLineSpacing);
            // As wide as its text, centred: the hand and the click belong to the link's text
            // only, not to the whole width of the block.
            const int width = std::min(label->LineWidth() + 2, blockWidth);
            label->setGeometry(textLeft + (blockWidth - width) / 2, y, width, height);
            y += height;
        }
    } else {
        Bevel2->hide();
    }
    const int bevelBottom = y + 6;
    Bevel1->setGeometry(bevelLeft, bevelTop, blockWidth + 2 * BlockPadding, bevelBottom - bevelTop);

    // The logo is centred on the bevel's height but never placed above the bevel's top, even when
    // the bevel is shorter than 50 pixels.
    const int logoTop = bevelTop + std::max(0, (bevelBottom - bevelTop - LogoSize) / 2);
    PanelLogo->setGeometry(LogoLeft, logoTop, LogoSize, LogoSize);
    Image->setGeometry(0, 0, LogoSize, LogoSize);

    // The button's 75 by 25 pixels are scaled by the display factors and centred under the bevel,
    // 12 pixels below it.
    const int buttonWidth = static_cast<int>(RoundHalfAway(75 * HorizontalButtonFactor(r)));
    const int buttonHeight = static_cast<int>(RoundHalfAway(25 * VerticalButtonFactor(r)));
    const int buttonTop = bevelBottom + 12;
    ButtonOK->setGeometry(bevelLeft + (blockWidth + 2 * BlockPadding - buttonWidth) / 2, buttonTop, buttonWidth,
                          buttonHeight);
    int clientHeight = static_cast<int>(RoundHalfAway(2 * r)) + buttonTop + buttonHeight + 12;
    // A shown countdown panel adds 24 pixels across the full width at the bottom. The fixed size
    // keeps the user from resizing the window.
    if (!Panel->isHidden()) {
        Panel->setGeometry(0, clientHeight, windowWidth, PanelHeight);
        clientHeight += PanelHeight;
    }
    setFixedSize(windowWidth, clientHeight);
}

void TFormInfo::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Focus goes to OK on every show, whichever widget Qt picked.
    ButtonOK->setFocus();
}

void TFormInfo::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    // Only the first paint counts: by then the window is on screen, so the clipboard copy and the
    // foreground request happen once, when it can be seen.
    if (!m_firstPaint)
        return;
    m_firstPaint = false;
    if (m_copyOnFirstPaint)
        CopyToClipboard();
    if (m_activate) // after this paint, not inside it: bringing it forward processes events
        QTimer::singleShot(0, this, [this] { ForceForeground(this, ButtonOK, 200); });
}

void TFormInfo::keyPressEvent(QKeyEvent* event) {
    const bool ctrl = event->modifiers().testFlag(Qt::ControlModifier);
    // Ctrl+C and Ctrl+Insert copy the window's text, and Ctrl+S acts as a click on the countdown
    // panel.
    if (ctrl && (event->key() == Qt::Key_C || event->key() == Qt::Key_Insert)) {
        CopyToClipboard();
        return;
    }
    if (ctrl && event->key() == Qt::Key_S) {
        m_countdown->PanelClick();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    // Escape also goes through OK, so it ends the window with result 1 instead of QDialog's
    // reject.
    case Qt::Key_Escape:
        ButtonOK->click();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void TFormInfo::ButtonOKClick() {
    done(1);
}

void TFormInfo::LabelEMailClick() {
    // The "MailTo:" prefix turns the address into a mail link for the desktop's mail handler.
    OpenAddress(ToQString("MailTo:" + m_email));
}

void TFormInfo::LabelHomepageClick() {
    OpenAddress(ToQString(m_homepage));
}

void TFormInfo::LabelZusatzEMailClick() {
    OpenAddress(ToQString("MailTo:" + m_extraEmail));
}

bool TFormInfo::TimedOut() const {
    return m_countdown->TimedOut();
}

std::string TFormInfo::ClipboardText() const {
    // The heading is underlined with one 0xAF byte per title byte, which matches its length
    // because Windows-1252 uses one byte per character. Every line ends in CR LF.
    std::string text = m_title + "\r\n" + std::string(m_title.size(), static_cast<char>(0xAF)) + "\r\n";
    for (const Line& line : m_lines)
        text += TrimSet(InlinePlainText(line.text)) + "\r\n";
    for (QLabel* link : m_links)
        if (!link->isHidden())
            text += FromQString(link->text()) + "\r\n";
    return text;
}

void TFormInfo::CopyToClipboard() {
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(QString::fromStdString(Cp1252ToUtf8(ClipboardText())));
}

void ShowInfoWindow(std::uint32_t version, bool debug, std::string programName, std::string description,
                    std::string descriptionAlign, std::string authorLine, std::string email, std::string homepage,
                    std::string extraText, std::string extraEmail, std::string colors, std::uint32_t panelColor,
                    int linkOptions, char linkLetter, std::string linkText, std::int32_t left, std::int32_t top,
                    bool wholeScreen, int transparency, bool stayOnTop, bool activate, bool copyToClipboard,
                    std::int32_t countdownMs, int countdownFlags, std::int32_t tickIntervalMs,
                    std::string countdownColors) {
    (void)linkLetter; // the link finder is not built: nothing in the window's texts is searched
    (void)linkText;
    // Taken before the window exists, so it names whatever had the foreground before.
    const QPointer<QWidget> previous = CurrentForeground();
    bool timedOut = false;
    {
        // Scoped so that the window is destroyed, restoring the line spacing, before the
        // foreground is handed back.
        TFormInfo window;
        // &countdownMs lets the countdown work on this call's own copy of the value.
        window.InitCardinalVersion(version, debug, programName, description, descriptionAlign, authorLine, email,
                                   homepage, extraText, extraEmail, colors, panelColor, linkOptions, left, top,
                                   wholeScreen, transparency, stayOnTop, activate, copyToClipboard, &countdownMs,
                                   countdownFlags, tickIntervalMs, countdownColors);
        ExecModal(window);
        timedOut = window.TimedOut();
    }
    // After a timeout the foreground is left where it is.
    if (!timedOut)
        HandBackForeground(previous);
}
