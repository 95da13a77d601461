#include "FormInp1.h"

#include "FormMsg.h"
#include "ToolsCodePage.h"
#include "ToolsCountdown.h"
#include "ToolsLineFormat.h"
#include "ToolsModalScript.h"
#include "ToolsPlacement.h"
#include "ToolsQtText.h"
#include "ToolsSound.h"
#include "ToolsText.h"
#include "ToolsTextLabel.h"
#include "ToolsTitleBar.h"
#include "ToolsWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

constexpr int Margin = 10;        // px, window edge to the frame
constexpr int FramePadding = 10;  // px, frame to its contents
constexpr int ButtonGap = 10;     // px between the buttons
constexpr int UpDownWidth = 17;   // px
constexpr int PanelHeight = 24;   // px, countdown panel
constexpr int MinTextWidth = 300; // px, prompt area without a minimum width of its own
constexpr int SmallestTextWidth = 170;

// A real in the program's notation ("," decimals, optional sign, blanks around); false when
// the text is not exactly one finite number.
bool ParseReal(const std::string& text, double& value) {
    std::string number = TrimSet(text);
    if (!number.empty() && number[0] == '+')
        number.erase(0, 1);
    if (number.empty())
        return false;
    for (char& c : number) {
        if (c == DecimalSeparator)
            c = '.';
        else if (!((c >= '0' && c <= '9') || c == '-' || c == '.' || c == 'e' || c == 'E'))
            return false;
    }
    const char* end = number.data() + number.size();
    const auto [ptr, error] = std::from_chars(number.data(), end, value);
    return error == std::errc() && ptr == end && std::isfinite(value);
}

std::string WithoutThousands(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), ThousandsSeparator), text.end());
    return text;
}

// Decimal places a value needs (at most 9).
int DecimalsOf(double value) {
    const std::string text = RealToText(0, 9, value);
    const std::size_t point = text.find(DecimalSeparator);
    return point == std::string::npos ? 0 : static_cast<int>(text.size() - point - 1);
}

} // namespace

char InputAnswerOf(int modalResult) {
    switch (modalResult) {
    case InputResultOK:
        return 'J';
    case InputResultCancel:
        return 'N';
    case InputResultTimeout:
        return 'T';
    case InputResultHelpAsOK:
        return 'S';
    case InputResultHelpAsCancel:
        return 'H';
    case InputResultExternalCheck:
        return 'K';
    default:
        return 0;
    }
}

TFormInp1::TFormInp1(QWidget* parent) : QDialog(parent) {
    FormCreate();
}

TFormInp1::~TFormInp1() = default;

void TFormInp1::FormCreate() {
    setObjectName("FormInp1");
    setWindowFlags(ToolkitWindowFlags());
    QFont formFont = font();
    formFont.setFamily(QStringLiteral("MS Sans Serif"));
    formFont.setPointSize(8);
    setFont(formFont);

    Bevel = new QFrame(this);
    Bevel->setObjectName("Bevel");
    Bevel->setFrameShape(QFrame::Box);
    Bevel->setFrameShadow(QFrame::Sunken);

    LabelInp1 = new QLabel(this);
    LabelInp1->setObjectName("LabelInp1");
    LabelInp1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    EditInp1 = new QLineEdit(this);
    EditInp1->setObjectName("EditInp1");
    QFont editFont(QStringLiteral("Arial"));
    editFont.setPointSize(9);
    EditInp1->setFont(editFont);
    EditInp1->installEventFilter(this);
    LabelInp1->setBuddy(EditInp1);

    // The up-down control: two arrow buttons at the field's right edge. Like the platform's
    // up-down control it never takes the focus away from the field.
    UpDownInp1 = new QWidget(this);
    UpDownInp1->setObjectName("UpDownInp1");
    auto* upDownLayout = new QVBoxLayout(UpDownInp1);
    upDownLayout->setContentsMargins(0, 0, 0, 0);
    upDownLayout->setSpacing(0);
    m_upButton = new QToolButton(UpDownInp1);
    m_upButton->setObjectName("UpDownInp1Up");
    m_upButton->setArrowType(Qt::UpArrow);
    m_downButton = new QToolButton(UpDownInp1);
    m_downButton->setObjectName("UpDownInp1Down");
    m_downButton->setArrowType(Qt::DownArrow);
    m_upButton->setAccessibleName(ToQString(W("Wert erhöhen")));
    m_downButton->setAccessibleName(ToQString(W("Wert verringern")));
    for (QToolButton* button : {m_upButton, m_downButton}) {
        button->setFocusPolicy(Qt::NoFocus);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        upDownLayout->addWidget(button);
    }
    connect(m_upButton, &QToolButton::clicked, this, [this] { UpDownInpChangingEx(true); });
    connect(m_downButton, &QToolButton::clicked, this, [this] { UpDownInpChangingEx(false); });

    // Buttons take the focus by Tab only, so a click on one does not count as leaving the field.
    ButtonHilfe = new QPushButton(ToQString(AcceleratedCaption(Caption::Hilfe)), this);
    ButtonHilfe->setObjectName("ButtonHilfe");
    ButtonOK = new QPushButton(QStringLiteral("&O K"), this);
    ButtonOK->setObjectName("ButtonOK");
    ButtonOK->setDefault(true);
    ButtonAbbrechen = new QPushButton(ToQString(AcceleratedCaption(Caption::Abbrechen)), this);
    ButtonAbbrechen->setObjectName("ButtonAbbrechen");
    for (QPushButton* button : {ButtonHilfe, ButtonOK, ButtonAbbrechen}) {
        button->setFocusPolicy(Qt::TabFocus);
        button->installEventFilter(this);
    }
    connect(ButtonHilfe, &QPushButton::clicked, this, &TFormInp1::ButtonHilfeClick);
    connect(ButtonOK, &QPushButton::clicked, this, &TFormInp1::ButtonOKClick);
    connect(ButtonAbbrechen, &QPushButton::clicked, this, &TFormInp1::ButtonAbbrechenClick);

    Panel = MakeCountdownPanel(this);

    m_countdown = new FormCountdown(this, Panel, InputResultTimeout, "TimerTimeout");
    TimerChange = new QTimer(this);
    TimerChange->setObjectName("TimerChange");
    TimerChange->setInterval(1000);
    connect(TimerChange, &QTimer::timeout, this, &TFormInp1::TimerChangeTimer);
}

void TFormInp1::Init(const std::string& value, int maxLength, const std::string& caption, int selectFlag,
                     const std::string& allowedChars, const std::string& prompt, const std::string& alignCodes,
                     const std::string& colorCodes, const std::string& sizeCodes, const std::string& styleCodes,
                     const std::string& fontCodes, int helpContext, int fieldWidth, int historyWidth, int fieldKind,
                     double minimum, double maximum, double increment, int linkOptions, std::int32_t left,
                     std::int32_t top, bool wholeScreen, bool stayOnTop, bool activate, int transparency,
                     std::int32_t* countdownMs, int countdownFlags, std::int32_t tickIntervalMs,
                     const std::string& countdownColors, const std::string& labelText) {
    (void)historyWidth; // the history variant of the field is not built
    m_caption = caption;
    m_prompt = prompt;
    m_initialText = value;
    m_selectFlag = selectFlag;
    m_fieldKind = fieldKind;
    m_linkOptions = linkOptions;
    m_transparency = transparency;
    setWindowTitle(ToQString(SpacedTitle(caption)));
    setAccessibleName(ToQString(!caption.empty() && caption[0] == '#' ? caption.substr(1) : caption));

    // 1. The prompt, line by line in its line format; at least 300 pixels wide.
    int line = 0;
    std::string rest = prompt;
    QStringList plain;
    for (;;) {
        const std::size_t lineEnd = rest.find('\n');
        ++line;
        auto* label = new FormattedLineLabel(this);
        label->setObjectName(QStringLiteral("Prompt%1").arg(line));
        label->SetLine(rest.substr(0, lineEnd), LineFontOf(colorCodes, sizeCodes, styleCodes, fontCodes, line),
                       CodeForLine(alignCodes, line, 'L'));
        m_promptLines.push_back(label);
        plain << label->text();
        if (lineEnd == std::string::npos)
            break;
        rest.erase(0, lineEnd + 1);
    }
    m_textWidth = MinTextWidth;
    for (FormattedLineLabel* label : m_promptLines)
        m_textWidth = std::max(m_textWidth, label->LineWidth());
    m_textWidth = std::max(m_textWidth, SmallestTextWidth);
    // Screen readers: the prompt labels the field and describes the window.
    setAccessibleDescription(plain.join(QLatin1Char(' ')));
    EditInp1->setAccessibleName(plain.join(QLatin1Char(' ')));

    // 2. The numeric field.
    m_minimum = minimum;
    m_maximum = maximum;
    m_increment = increment;
    const double factors[5] = {1, 5, 10, 50, 100};
    for (int i = 0; i < 5; ++i)
        m_steps[i] = increment * factors[i];
    m_initialIsNumber = ParseReal(WithoutThousands(value), m_initialValue);
    m_decimals = std::max({DecimalsOf(minimum), DecimalsOf(maximum), DecimalsOf(increment),
                           m_initialIsNumber ? DecimalsOf(m_initialValue) : 0});
    m_decimals = std::min(m_decimals, 9);
    const bool upDown = m_initialIsNumber && increment != 0.0 && maximum > minimum;
    UpDownInp1->setEnabled(upDown);
    UpDownInp1->setVisible(upDown);

    // 3. The characters that may be typed.
    m_allowed = allowedChars;
    int length = maxLength;
    if (m_allowed.empty()) {
        if (maximum <= minimum) {
            for (int c = 32; c <= 255; ++c)
                m_allowed += static_cast<char>(c);
        } else {
            m_allowed = std::string("0123456789 ") + DecimalSeparator + ThousandsSeparator;
            if (minimum < 0)
                m_allowed += '-';
            length = static_cast<int>(std::max(FormatValue(minimum).size(), FormatValue(maximum).size()));
        }
    }
    // A longer initial value (one from the settings file may lie far outside the range) is
    // offered whole, never cut to a number the user did not give; the check makes it come
    // into range before the window accepts it.
    const std::string initialShown = m_initialIsNumber ? FormatValue(m_initialValue) : value;
    if (length > 0)
        EditInp1->setMaxLength(std::max(length, static_cast<int>(initialShown.size())));

    // 4. The help button.
    m_helpContext = helpContext;
    if (helpContext == 0) {
        ButtonHilfe->hide();
        ButtonHilfe->setEnabled(false);
    } else if (helpContext > 0 && !MessageHelpLauncher) {
        m_helpContext = 0; // no help file: the button opens the help without a topic
        m_helpWithoutFile = true;
    }

    // 5. Transparency, stay on top, activation, countdown.
    setWindowOpacity(OpacityOfTransparency(transparency));
    setWindowFlag(Qt::WindowStaysOnTopHint, stayOnTop);
    m_activate = activate || !stayOnTop;
    setAttribute(Qt::WA_ShowWithoutActivating, !m_activate);

    m_countdown->Init(countdownMs, countdownFlags, tickIntervalMs, countdownColors);
    Panel->setVisible(m_countdown->ShowsPanel());

    LayoutWindow(fieldWidth, labelText);
    PrepareToolkitTitleBar(*this);
    PlaceToolkitWindow(*this, left, top, wholeScreen);

    m_countdown->Start(ToQString(SpacedTitle(caption)));
    TimerChange->start();
}

void TFormInp1::LayoutWindow(int fieldWidth, const std::string& labelText) {
    const double r = DisplayScale(this);
    const int textLeft = Margin + FramePadding;
    int y = Margin + FramePadding;
    for (FormattedLineLabel* label : m_promptLines) {
        const int height = label->LineHeight(TextLineSpacing);
        label->setGeometry(textLeft, y, m_textWidth, height);
        y += height;
    }
    y += FramePadding;

    // The field row, centred under the prompt: [label] field [up-down].
    const int editWidth = fieldWidth > 0 ? fieldWidth : 75;
    const int editHeight = EditInp1->sizeHint().height();
    int labelWidth = 0;
    if (!labelText.empty()) {
        LabelInp1->setText(ToQString(labelText));
        labelWidth = LabelInp1->sizeHint().width() + 6;
    } else {
        LabelInp1->hide();
    }
    const int upDownWidth = UpDownInp1->isVisibleTo(this) ? UpDownWidth : 0;
    const int rowWidth = labelWidth + editWidth + upDownWidth;
    int x = textLeft + (m_textWidth - rowWidth) / 2;
    if (labelWidth > 0)
        LabelInp1->setGeometry(x, y, labelWidth - 6, editHeight);
    x += labelWidth;
    EditInp1->setGeometry(x, y, editWidth, editHeight);
    UpDownInp1->setGeometry(x + editWidth, y, UpDownWidth, editHeight);
    y += editHeight + FramePadding;
    const int frameWidth = m_textWidth + 2 * FramePadding;
    Bevel->setGeometry(Margin, Margin, frameWidth, y - Margin);

    // The buttons, 75 x 25 each (grown with the display's scale), right-aligned under the frame
    // in the order Hilfe, O K, Abbrechen.
    const int buttonWidth = static_cast<int>(RoundHalfAway(75 * HorizontalButtonFactor(r)));
    const int buttonHeight = static_cast<int>(RoundHalfAway(25 * VerticalButtonFactor(r)));
    std::vector<QPushButton*> buttons;
    for (QPushButton* button : {ButtonHilfe, ButtonOK, ButtonAbbrechen})
        if (!button->isHidden())
            buttons.push_back(button);
    const int buttonTop = y + Margin;
    const int rowRight = Margin + frameWidth;
    int buttonX = rowRight - static_cast<int>(buttons.size()) * (buttonWidth + ButtonGap) + ButtonGap;
    for (QPushButton* button : buttons) {
        button->setGeometry(buttonX, buttonTop, buttonWidth, buttonHeight);
        buttonX += buttonWidth + ButtonGap;
    }
    const int windowWidth = frameWidth + 2 * Margin;
    int clientHeight = static_cast<int>(RoundHalfAway(2 * r)) + buttonTop + buttonHeight + 12;
    if (!Panel->isHidden()) {
        Panel->setGeometry(0, clientHeight, windowWidth, PanelHeight);
        clientHeight += PanelHeight;
    }
    setFixedSize(windowWidth, clientHeight);
}

int TFormInp1::MaxLength() const {
    return EditInp1->maxLength();
}

bool TFormInp1::UpDownEnabled() const {
    return UpDownInp1->isEnabled() && !UpDownInp1->isHidden();
}

std::string TFormInp1::FormatValue(double value) const {
    return RealToText(m_decimals, m_decimals, value);
}

std::string TFormInp1::FieldText() const {
    return FromQString(EditInp1->text());
}

void TFormInp1::SetFieldText(const std::string& text, bool select) {
    EditInp1->setText(ToQString(text));
    if (select)
        EditInp1->selectAll();
}

void TFormInp1::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!m_firstShow)
        return;
    m_firstShow = false;
    SetFieldText(m_initialIsNumber ? FormatValue(m_initialValue) : m_initialText, m_selectFlag == 1);
    m_lastChecked = FieldText();
    EditInp1->setFocus();
}

void TFormInp1::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    if (!m_firstPaint)
        return;
    m_firstPaint = false;
    if (m_activate) // after this paint, not inside it: bringing it forward processes events
        QTimer::singleShot(0, this, [this] { ForceForeground(this, EditInp1, 200); });
}

bool TFormInp1::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (watched == EditInp1) {
            if (FormKeyDown(key) || InpKeyPress(key))
                return true;
        } else if (FormKeyDown(key)) {
            return true;
        }
    } else if (event->type() == QEvent::FocusOut && watched == EditInp1) {
        // Leaving the field (by Tab) checks it; closing the window or a window of our own on
        // top (the error window) does not.
        auto* focus = static_cast<QFocusEvent*>(event);
        if (focus->reason() == Qt::TabFocusReason || focus->reason() == Qt::BacktabFocusReason)
            QTimer::singleShot(0, this, [this] {
                if (isVisible() && !m_checking)
                    Ueberpruefe_Wert(false);
            });
    }
    return QDialog::eventFilter(watched, event);
}

void TFormInp1::keyPressEvent(QKeyEvent* event) {
    if (!FormKeyDown(event))
        QDialog::keyPressEvent(event);
}

// Key preview: what the window does with a key before the focused control sees it.
bool TFormInp1::FormKeyDown(QKeyEvent* event) {
    const bool ctrl = event->modifiers().testFlag(Qt::ControlModifier);
    const int key = event->key();
    if (ctrl && (key == Qt::Key_C || key == Qt::Key_Insert)) {
        CopyToClipboard();
        return true;
    }
    if (ctrl && key == Qt::Key_S) {
        m_countdown->PanelClick();
        return true;
    }
    if (key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta)
        return true;
    if (QApplication::focusWidget() != EditInp1)
        return false; // a focused button handles Enter and Space itself
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        ButtonOKClick();
        return true;
    case Qt::Key_Escape:
        ButtonAbbrechenClick();
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (UpDownEnabled())
            UpDownInpChangingEx(key == Qt::Key_Up);
        return true;
    default:
        return false;
    }
}

// A printable character outside the allowed set is dropped with a click.
bool TFormInp1::InpKeyPress(QKeyEvent* event) {
    const QString text = event->text();
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        if (c.unicode() < 32 || c.unicode() == 127)
            continue; // control characters such as Backspace always pass
        const unsigned char byte = UnicodeToCp1252(c.unicode(), 0);
        if (byte == 0 || m_allowed.find(static_cast<char>(byte)) == std::string::npos) {
            ClipClick(0, 1, 255);
            return true;
        }
    }
    return false;
}

void TFormInp1::UpDownInpChangingEx(bool up) {
    const std::string text = WithoutThousands(FieldText());
    double value = m_initialValue;
    if (!TrimSet(text).empty() && !ParseReal(text, value)) {
        ClipAlert(2, 1, 255);
        return;
    }
    bool shift = false, ctrl = false, alt = false;
    ModifierKeys(&shift, &ctrl, &alt);
    double step = m_steps[0];
    if (shift && ctrl && alt)
        step = m_steps[4];
    else if (shift && ctrl)
        step = m_steps[3];
    else if (ctrl)
        step = m_steps[2];
    else if (shift)
        step = m_steps[1];
    value += up ? step : -step;
    if (value < m_minimum || value > m_maximum) {
        value = std::clamp(value, m_minimum, m_maximum);
        ClipTick(0, 1, 255);
    }
    SetFieldText(FormatValue(value), true);
}

bool TFormInp1::Ueberpruefe_Wert(bool evenIfUnchanged) {
    if (m_checking)
        return false;
    const std::string text = FieldText();
    if (m_fieldKind == FieldNoCheck || TrimSet(text).empty() || !(m_minimum < m_maximum))
        return true;
    if (!evenIfUnchanged && text == m_lastChecked)
        return true;
    m_lastChecked = text;
    double value = 0.0;
    const bool number = ParseReal(WithoutThousands(text), value);
    if (number && value >= m_minimum && value <= m_maximum)
        return true;

    m_checking = true;
    EditInp1->setFocus();
    if (m_fieldKind == FieldReportError || m_fieldKind == FieldReportAndClamp) {
        const int decimals = std::max(DecimalsOf(m_minimum), DecimalsOf(m_maximum));
        const std::string message = "Der eingegebene Wert muss zwischen " + RealToText(decimals, decimals, m_minimum) +
                                    " und " + RealToText(decimals, decimals, m_maximum) + " liegen !";
        const QRect frame = frameGeometry();
        const std::int32_t below = -(frame.top() + frame.height() - 10);
        ShowErrorMessage(message, "R", std::string(1, DefaultSizeLetter), "N", true, 1, 0, m_linkOptions, PosCentre,
                         below, false, m_transparency, true, true);
    }
    if (number && (m_fieldKind == FieldClamp || m_fieldKind == FieldReportAndClamp)) {
        SetFieldText(FormatValue(std::clamp(value, m_minimum, m_maximum)), true);
        m_lastChecked = FieldText();
    } else {
        EditInp1->selectAll();
    }
    EditInp1->setFocus();
    m_checking = false;
    return false;
}

void TFormInp1::TimerChangeTimer() {
    // Only while this window is the one the user works in (not under the error window).
    if (!m_checking && QApplication::activeModalWidget() == this && FieldText() != m_lastChecked)
        Ueberpruefe_Wert(false);
}

void TFormInp1::ButtonOKClick() {
    if (!Ueberpruefe_Wert(true))
        return;
    std::string text = FieldText();
    if (m_decimals > 0 && m_minimum < m_maximum)
        text = WithoutThousands(text);
    m_resultValue = text;
    done(m_acceptAs);
}

void TFormInp1::ButtonAbbrechenClick() {
    done(m_cancelAs);
}

void TFormInp1::reject() {
    ButtonAbbrechenClick();
}

void TFormInp1::ButtonHilfeClick() {
    if (m_helpContext > 0 || m_helpWithoutFile) {
        if (MessageHelpLauncher)
            MessageHelpLauncher(m_helpContext);
        return;
    }
    if (m_helpContext == -2) {
        m_cancelAs = InputResultHelpAsCancel;
        ButtonAbbrechenClick();
        m_cancelAs = InputResultCancel;
    } else {
        m_acceptAs = InputResultHelpAsOK;
        ButtonOKClick();
        m_acceptAs = InputResultOK;
    }
}

bool TFormInp1::TimedOut() const {
    return m_countdown->TimedOut();
}

std::string TFormInp1::ClipboardText() const {
    const std::string title = !m_caption.empty() && m_caption[0] == '#' ? m_caption.substr(1) : m_caption;
    std::string text = title + "\r\n" + std::string(title.size(), static_cast<char>(0xAF)) + "\r\n";
    for (FormattedLineLabel* label : m_promptLines)
        text += FromQString(label->text()) + "\r\n";
    text += FieldText() + "\r\n";
    return text;
}

void TFormInp1::CopyToClipboard() const {
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(QString::fromStdString(Cp1252ToUtf8(ClipboardText())));
}

char ShowInputWindow(std::string& value, int maxLength, std::string caption, int selectFlag, std::string allowedChars,
                     std::string prompt, std::string alignCodes, std::string colorCodes, std::string sizeCodes,
                     std::string styleCodes, std::string fontCodes, int helpContext, int fieldWidth, int historyWidth,
                     int fieldKind, double minimum, double maximum, double increment, int linkOptions,
                     std::int32_t left, std::int32_t top, bool wholeScreen, bool stayOnTop, bool activate,
                     int transparency, std::int32_t countdownMs, int countdownFlags, std::int32_t tickIntervalMs,
                     std::string countdownColors, std::string labelText) {
    const QPointer<QWidget> previous = CurrentForeground();
    char answer = 0;
    bool timedOut = false;
    {
        TFormInp1 window;
        window.Init(value, maxLength, caption, selectFlag, allowedChars, prompt, alignCodes, colorCodes, sizeCodes,
                    styleCodes, fontCodes, helpContext, fieldWidth, historyWidth, fieldKind, minimum, maximum,
                    increment, linkOptions, left, top, wholeScreen, stayOnTop, activate, transparency, &countdownMs,
                    countdownFlags, tickIntervalMs, countdownColors, labelText);
        answer = InputAnswerOf(ExecModal(window));
        timedOut = window.TimedOut();
        if (answer == 'J' || answer == 'S' || answer == 'K')
            value = window.ResultValue();
    }
    if (!timedOut)
        HandBackForeground(previous);
    return answer;
}
