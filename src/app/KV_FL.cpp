#include "KV_FL.h"

#include "AppIcon.h"
#include "FormInfo.h"
#include "FormInp1.h"
#include "FormMsg.h"
#include "KV_Allg.h"
#include "KV_Datei.h"
#include "KV_Var.h"
#include "ToolsCodePage.h"
#include "ToolsDate.h"
#include "ToolsGroupBoxFrames.h"
#include "ToolsHintWin.h"
#include "ToolsInst2.h"
#include "ToolsQtText.h"
#include "ToolsSound.h"
#include "ToolsText.h"
#include "ToolsUpDown.h"
#include "ToolsWait.h"
#include "ToolsWindow.h"
#include "ToolsWindowOwner.h"

#include <QAbstractEventDispatcher>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QHash>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QToolButton>

#include <array>
#include <cstdio>
#include <optional>
#include <unistd.h>

TFL* FL = nullptr;

namespace {

constexpr int kVersion = 250824;
// The action property naming its toolbar picture, drawn again when the colour theme changes.
constexpr const char* ToolbarIconKind = "kelvariToolbarIcon";

std::function<void(int)> g_terminateForTesting;

// Whether the platform tells where a shown window is. A Wayland compositor keeps that to
// itself, and what the window reports is made up.
bool PlatformTellsWindowPositions() {
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

QFont arialPx(int pixels, bool bold = false) {
    QFont font("Arial");
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

QString q(const char* utf8) { return QString::fromUtf8(utf8); }

// The program's command-line argument `i` (of the first three that count), upper case in
// Windows-1252; empty where there is none.
std::string UpperArgument(const QStringList& arguments, int i) {
    std::string argument = i < arguments.size() ? Utf8ToCp1252(arguments[i].toStdString()) : std::string();
    UpperText(argument);
    return argument;
}

bool ArgumentsAskForTray(const QStringList& arguments) {
    for (int i = 0; i < 3; ++i)
        if (UpperArgument(arguments, i) == "/SYSTRAY")
            return true;
    return false;
}

// The server list. Its open list (a window of its own with a list view and scroll bars) is made
// when it first opens, not with the main window, and from then on the window's key handling
// watches it too, so that letters typed there pick an entry.
class ServerListBox : public QComboBox {
public:
    ServerListBox(QObject* keyWatcher, QWidget* parent) : QComboBox(parent), m_keyWatcher(keyWatcher) {}

    void showPopup() override {
        if (!m_watched) {
            m_watched = true;
            view()->installEventFilter(m_keyWatcher);
        }
        QComboBox::showPopup();
    }

protected:
    void changeEvent(QEvent* event) override {
        // The box answers a new font by making its list at once, to hand the font on. Before
        // the list exists there is nothing to hand on: the list takes the box's font when it
        // is made.
        if (event->type() == QEvent::FontChange && findChild<QAbstractItemView*>() == nullptr) {
            QWidget::changeEvent(event);
            return;
        }
        QComboBox::changeEvent(event);
    }

private:
    QObject* m_keyWatcher;
    bool m_watched = false;
};

// Ends the process the way the design ends it: everything that must survive is already
// written, so nothing else runs (no destructors of half-finished nested loops).
[[noreturn]] void terminateProcess(int code) {
    ReleaseAllSlots();
    EndSingleInstance();
    std::fflush(nullptr);
    ::_exit(code);
}

} // namespace

void TFL::SetTerminateForTesting(std::function<void(int)> terminate) { g_terminateForTesting = std::move(terminate); }

TFL::TFL(const QStringList& arguments, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      m_arguments(arguments) {
    FL = this;
    setObjectName("FL");
    m_textsPending = ArgumentsAskForTray(m_arguments);
    if (m_textsPending)
        DeferGroupBoxFrames(this);
    FormCreate();
}

TFL::~TFL() {
    if (FL == this)
        FL = nullptr;
}

void TFL::FormCreate() {
    MessagesAllowed = false;
    // The program ends only through EndProgram: closing the last visible window (a message
    // window while this one is hidden in the tray) must not leave the message loop.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // Message, input and info windows belong to this window while it is shown.
    SetToolkitOwnerWindow(this);

    setWindowTitle(ToQString("   K e l v a r i   (V-" + IntToPadded(6, '0', kVersion) + ")"));
    // The clock for every window of the program: toolkit windows, help and taskbar entries.
    QApplication::setWindowIcon(KelvariIcon());
    setWindowIcon(KelvariIcon());
    QFont windowFont("MS Sans Serif");
    windowFont.setPixelSize(11);
    setFont(windowFont);

    // Actions: caption, hint, shortcut.
    auto makeAction = [this](const char* name, const char* caption, const char* hint, const QKeySequence& key,
                             const char* icon) {
        auto* action = new QAction(q(caption), this);
        action->setObjectName(name);
        // The toolbar shows the caption as it is, "..." and accelerator included (a derived
        // icon text would drop both).
        action->setIconText(q(caption));
        action->setToolTip(q(hint));
        action->setStatusTip(q(hint));
        action->setShortcut(key);
        action->setShortcutContext(Qt::WindowShortcut);
        action->setProperty(ToolbarIconKind, QByteArray(icon));
        action->setIcon(ToolbarIcon(icon, palette().color(QPalette::Window)));
        addAction(action);
        return action;
    };
    AcAbgleich = makeAction("AcAbgleich", "&Abgleich", "Systemzeit mit dem Zeitserver abgleichen", Qt::Key_F2, "sync");
    AcProxy = makeAction("AcProxy", "Pro&xy", "Eigabefenster für Proxy-Optionen", Qt::Key_F5, "correction");
    AcKorrektur = makeAction("AcKorrektur", "&Korrektur", "Eigabefenster für einen Zeitkorrekturwert", Qt::Key_F10,
                             "correction");
    AcInfo = makeAction("AcInfo", "&Info ...", "Informationsfenster ausgeben", QKeySequence(Qt::CTRL | Qt::Key_J),
                        "info");
    AcHilfe = makeAction("AcHilfe", "&Hilfe", "Hilfefenster ausgeben", Qt::Key_F1, "help");
    AcMinimize = makeAction("AcMinimize", "&SysTray", "Programm in den Systemtray verkleinern",
                            QKeySequence(Qt::CTRL | Qt::Key_S), "tray");
    AcEnde = makeAction("AcEnde", "&Ende", "Programm beenden", Qt::Key_Escape, "end");

    connect(AcAbgleich, &QAction::triggered, this, &TFL::AcAbgleichExecute);
    connect(AcKorrektur, &QAction::triggered, this, &TFL::AcKorrekturExecute);
    connect(AcInfo, &QAction::triggered, this, &TFL::AcInfoExecute);
    connect(AcHilfe, &QAction::triggered, this, &TFL::AcHilfeExecute);
    connect(AcMinimize, &QAction::triggered, this, &TFL::AcMinimizeExecute);
    // While the program lives in the tray, every way to "Ende" counts like its button.
    connect(AcEnde, &QAction::triggered, this,
            [this] { AcEndeExecute(TrayMode ? EndTrigger::ButtonOrMenu : EndTrigger::Shortcut); });

    // Toolbar: 44 px high, buttons 69 x 39 with caption under the picture.
    ToolBar = new QWidget(this);
    ToolBar->setObjectName("ToolBar");
    ToolBar->setAccessibleName(q("Werkzeugleiste"));
    ToolBar->setGeometry(0, 0, 478, 44);
    int x = 2;
    auto makeButton = [this, &x](QAction* action, const char* name) {
        auto* button = new QToolButton(ToolBar);
        button->setObjectName(name);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setFont(arialPx(13));
        button->setIconSize(QSize(16, 16));
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setGeometry(x, 2, 69, 39);
        x += 69;
        if (action != AcEnde) {
            button->setDefaultAction(action);
        } else {
            // The button of "Ende" reacts differently from its Esc shortcut.
            auto sync = [button, action] {
                button->setText(action->iconText());
                button->setIcon(action->icon());
                button->setToolTip(action->toolTip());
                button->setEnabled(action->isEnabled());
                button->setVisible(action->isVisible());
                button->setAccessibleName(QString(action->text()).remove('&'));
            };
            sync();
            connect(action, &QAction::changed, button, sync);
            connect(button, &QToolButton::clicked, this, [this] { AcEndeExecute(EndTrigger::ButtonOrMenu); });
        }
        return button;
    };
    auto separator = [&x] { x += 8; };
    ToolButtonAbgleich = makeButton(AcAbgleich, "ToolButtonAbgleich");
    separator();
    ToolButtonProxy = makeButton(AcProxy, "ToolButtonProxy");
    ToolButtonKorrektur = makeButton(AcKorrektur, "ToolButtonKorrektur");
    separator();
    ToolButtonInfo = makeButton(AcInfo, "ToolButtonInfo");
    ToolButtonHilfe = makeButton(AcHilfe, "ToolButtonHilfe");
    separator();
    ToolButtonMinimize = makeButton(AcMinimize, "ToolButtonMinimize");
    separator();
    ToolButtonEnde = makeButton(AcEnde, "ToolButtonEnde");

    AcProxy->setEnabled(false);
    AcProxy->setVisible(false);
    ToolButtonProxy->hide();
    // The hidden proxy button leaves no gap: move the rest to the left.
    {
        int shift = 69;
        for (QToolButton* button : {ToolButtonKorrektur, ToolButtonInfo, ToolButtonHilfe, ToolButtonMinimize,
                                    ToolButtonEnde})
            button->move(button->x() - shift, button->y());
    }

    // Clock panel.
    Panel = new QFrame(this);
    Panel->setObjectName("Panel");
    Panel->setGeometry(6, 46, 466, 126);
    Panel->setFrameShape(QFrame::StyledPanel);
    Panel->setFrameShadow(QFrame::Sunken);
    Panel->setAutoFillBackground(true);
    QPalette panelPalette = Panel->palette();
    panelPalette.setColor(QPalette::Window, Qt::white);
    Panel->setPalette(panelPalette);
    auto styleClockLabel = [](QLabel* label, const char* name, int top, const char* accessible) {
        label->setObjectName(name);
        label->setFont(arialPx(44, true));
        label->setAlignment(Qt::AlignCenter);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, QColor(0, 0, 255));
        label->setPalette(palette);
        label->setGeometry(2, top, 462, 56);
        label->setAccessibleDescription(q(accessible)); // the name read out is the shown text
    };
    // The time changes every second, the date once a day.
    LabelDate = new QLabel(q("Mo, 31. Dez. 2001"), Panel);
    styleClockLabel(LabelDate, "LabelDate", 6, "Datum");
    LabelTime = new LiveLabel(q("12:13:14"), Panel);
    styleClockLabel(LabelTime, "LabelTime", 64, "Uhrzeit");

    // Options panel.
    GroupBoxOptionen = new QGroupBox(q("  Programmoptionen  "), this);
    GroupBoxOptionen->setObjectName("GroupBoxOptionen");
    GroupBoxOptionen->setGeometry(6, 176, 466, 182);
    auto makeCheck = [this](const char* name, const char* caption, int left, int top, bool checked) {
        auto* box = new QCheckBox(q(caption), GroupBoxOptionen);
        box->setObjectName(name);
        box->setFont(arialPx(12));
        box->setChecked(checked);
        box->move(left, top);
        FitToText(box);
        return box;
    };
    CheckBoxAutostart = makeCheck("CheckBoxAutostart", "&Programm automatisch starten", 11, 19, true);
    CheckBoxAutoWahl = makeCheck("CheckBoxAutoWahl", "Automatisch ein&wählen", 11, 40, true);
    CheckBoxTon = makeCheck("CheckBoxTon", "&Tonausgabe beim Zeitabgleich", 11, 61, true);
    CheckBoxAutoende = makeCheck("CheckBoxAutoende", "Programm automatisch &beenden", 243, 19, true);
    CheckBoxAutoendeDelay = makeCheck("CheckBoxAutoendeDelay", "Programm zeitverzögert beenden", 243, 40, false);
    CheckBoxKorrWin = makeCheck("CheckBoxKorrWin", "&Zeitkorrektur in einem Fenster zeigen", 243, 61, true);
    auto makeLine = [this](const char* name, int top) {
        auto* line = new QFrame(GroupBoxOptionen);
        line->setObjectName(name);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        line->setGeometry(7, top, 452, 3);
    };
    makeLine("Bevel1", 83);
    CheckBoxSyncIntervall =
        makeCheck("CheckBoxSyncIntervall", "Automatischer Zeitabgleich alle 32 Stunden", 11, 96, false);
    UpDownSyncIntervall = new TUpDown(GroupBoxOptionen);
    UpDownSyncIntervall->setObjectName("UpDownSyncIntervall");
    UpDownSyncIntervall->setAccessibleName(q("Zeitabgleich-Intervall in Stunden"));
    UpDownSyncIntervall->setGeometry(262, 92, 17, 24);
    CheckBoxShowTooltips = makeCheck("CheckBoxShowTooltips", "Tipps zeigen", 352, 96, true);
    CheckBoxShowTooltips->setLayoutDirection(Qt::RightToLeft);
    makeLine("Bevel2", 123);
    LabelServer = new QLabel(q("&Verwendeter Zeitserver:"), GroupBoxOptionen);
    LabelServer->setObjectName("LabelServer");
    LabelServer->setFont(arialPx(12));
    LabelServer->move(9, 131);
    ComboBoxServer = new ServerListBox(this, GroupBoxOptionen);
    ComboBoxServer->setObjectName("ComboBoxServer");
    ComboBoxServer->setFont(arialPx(12));
    ComboBoxServer->setGeometry(11, 147, 427, 24);
    ComboBoxServer->setMaxVisibleItems(12);
    ComboBoxServer->setEditable(false);
    ComboBoxServer->setAccessibleName(q("Verwendeter Zeitserver"));
    LabelServer->setBuddy(ComboBoxServer);
    // Sized with its buddy set: the "&" marks the shortcut and takes no room.
    FitToText(LabelServer);

    // Status lines.
    GroupBoxMeldung = new QGroupBox(q("  Meldungen  "), this);
    GroupBoxMeldung->setObjectName("GroupBoxMeldung");
    GroupBoxMeldung->setGeometry(6, 364, 466, 60);
    auto makeStatus = [this](const char* name, int top, const char* accessible) {
        auto* label = new LiveLabel(QString(), GroupBoxMeldung);
        label->setObjectName(name);
        label->setFont(arialPx(12));
        label->setGeometry(16, top, 431, 16);
        label->setAccessibleDescription(q(accessible)); // the name read out is the shown text
        return label;
    };
    LabelMeldung1 = makeStatus("LabelMeldung1", 18, "Meldung 1");
    LabelMeldung2 = makeStatus("LabelMeldung2", 36, "Meldung 2");

    LabelTest = new QLabel(this);
    LabelTest->setObjectName("LabelTest");
    LabelTest->move(8, 440);
    LabelTest->setAccessibleName(QString());

    // Window geometry: client 478 x 432 centred on the work area, not resizable.
    const int clientWidth = GroupBoxMeldung->width() + 2 * GroupBoxMeldung->x();
    const int clientHeight = GroupBoxMeldung->y() + GroupBoxMeldung->height() + 8;
    setFixedSize(clientWidth, clientHeight);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect area = screen->availableGeometry();
        move((area.width() - width()) / 2, (area.height() - height()) / 2);
    }
    StorePlacement(); // a hidden window gets no move event until it is shown

    // Handlers.
    for (QCheckBox* box : {CheckBoxAutostart, CheckBoxAutoWahl, CheckBoxTon, CheckBoxAutoende, CheckBoxAutoendeDelay,
                           CheckBoxKorrWin, CheckBoxSyncIntervall})
        connect(box, &QCheckBox::clicked, this, [this, box] { CheckBoxClick(box); });
    connect(CheckBoxShowTooltips, &QCheckBox::clicked, this, &TFL::CheckBoxShowTooltipsClick);
    for (QWidget* clickable : std::initializer_list<QWidget*>{LabelTest, LabelServer, LabelMeldung1, LabelMeldung2})
        clickable->installEventFilter(this);
    ComboBoxServer->installEventFilter(this); // typing into the closed list; the open one: ServerListBox
    connect(ComboBoxServer, &QComboBox::activated, this, &TFL::ComboBoxServerChange);
    connect(UpDownSyncIntervall, &TUpDown::changingEx, this, &TFL::UpDownSyncIntervallChangingEx);

    IdTime.OnConnected = [this] { IdTimeConnected(); };
    // The connect and every wait for data keep the window alive, as the pauses of a run do.
    IdTime.OnWaitSlice = [] { ProcessPendingMessages(); };
    // Within the slices too, the socket and the window's event sources are waited for together,
    // so every event is handled the moment it arrives.
    InstallSocketEventWait();
    // An SNTP server has answered once its reply is in: the same status line, clip or pause.
    IdSNTP.OnConnected = [this] { IdTimeConnected(); };
    IdSNTP.OnWaitSlice = [] { ProcessPendingMessages(); };
    IdNTS.OnConnected = [this] { IdTimeConnected(); };
    IdNTS.OnWaitSlice = [] { ProcessPendingMessages(); };

    Timer = new QTimer(this);
    Timer->setObjectName("Timer");
    Timer->setTimerType(Qt::PreciseTimer);
    Timer->setInterval(1000);
    // Queued: a timer does not fire again while its own event is being handled, so a run or
    // a window opened from a tick would stop the clock display and the schedule until it ends.
    connect(Timer, &QTimer::timeout, this, &TFL::TimerTimer, Qt::QueuedConnection);
    Timer->start();

    if (auto* dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &TFL::ApplicationIdle);

    StartupInitialisation();

    MessagesAllowed = true;
    // Last of the window's creation: a second start that arrives while start-up windows are
    // open finds no handler yet and is answered without one.
    RegisterSecondStartHandler();
    m_created = true;
}

void TFL::StartupInitialisation() {
    InitHelpFile();
    InitIniPath();
    ClearServerList();

    TrayMode = Busy = RunActive = ReportPending = false;
    AutoSyncDone = IntervalPhase = AutoEndCountdown = Started = InputOpen = false;
    AutoEndAllowed = true;
    SpeechVoice.clear();
    ServerHost.clear();
    ServerLabel.clear();
    CorrectionMs = 0;

    FirstSyncDelay = 60;
    SyncDelay = FirstSyncDelay;
    RetryDelay = 1200;
    SaveInterval = 3600;
    AutoEndDelay = 10;
    EndDelay = AutoEndDelay;

    UpDownSyncIntervall->setRange(1, 24);
    SetIntervalHours(6);

    LabelTest->setFont(LabelMeldung2->font());

    LoadIniFile();
    SetHintTexts();
    UpdateAutostart();
    SetStatus(0, "");
    RefreshDisplay();
    ParseCommandLine();
    if (TrayMode)
        GoToTray();
    RearmSchedule(false);
}

void TFL::ParseCommandLine() {
    TrayMode = ArgumentsAskForTray(m_arguments);
    bool helpRequested = false;
    for (int i = 0; i < 3; ++i)
        if (const std::string argument = UpperArgument(m_arguments, i); argument == "?" || argument == "/?")
            helpRequested = true;
    if (helpRequested) {
        OpenHelpFileDirectly();
        QApplication::restoreOverrideCursor();
        EndProgram(false, false, false);
    }
}

void TFL::SetStatus(int line, const std::string& text) {
    std::string shown = text;
    if (!shown.empty() && shown.back() != '.' && shown.back() != '!')
        shown += '.';
    // A label is touched only when its text changes (the countdown rewrites the same text
    // often enough), and then only where its glyphs change.
    QString qtext = ToQString(shown);
    if (line == 0 || line == 1) {
        LabelMeldung1->SetLiveText(qtext);
        UpdateTrayTip(shown);
    }
    if (line == 0 || line == 2)
        LabelMeldung2->SetLiveText(qtext);
}

void TFL::CancelAutoEnd() {
    if (!AutoEndCountdown)
        return;
    AutoEndCountdown = false;
    AutoEndAllowed = false;
    SetStatus(1, "");
}

int TFL::MeasureStatusText(const std::string& text) const {
    return QFontMetrics(LabelTest->font()).horizontalAdvance(ToQString(text));
}

std::string TFL::IntervalCaption(int hours) {
    return "Automatischer Zeitabgleich " + (hours < 2 ? std::string("jede Stunde")
                                                      : "alle " + IntToPadded(0, ' ', hours) + " Stunden");
}

void TFL::ApplicationIdle() {
    if (m_inIdle || !MessagesAllowed)
        return;
    m_inIdle = true;
    if (!m_idleSeen) {
        m_idleSeen = true;
        Started = true;
        UpdateComboHint();
    }
    int position = UpDownSyncIntervall->position();
    if (position != m_lastIntervalSeen) {
        m_lastIntervalSeen = position;
        CheckBoxSyncIntervall->setText(ToQString(IntervalCaption(position)));
        FitToText(CheckBoxSyncIntervall);
        if (IntervalPhase)
            RearmSchedule(false);
    }
    ApplyEnablingRules();
    m_inIdle = false;
}

void TFL::ApplyEnablingRules() {
    auto set = [](QWidget* widget, bool enabled) {
        if (widget->isEnabled() != enabled)
            widget->setEnabled(enabled);
    };
    if (Busy)
        return; // the controls stay locked during the network phase
    set(CheckBoxAutoWahl, CheckBoxAutostart->isChecked());
    set(CheckBoxAutoende, !CheckBoxSyncIntervall->isChecked());
    set(CheckBoxAutoendeDelay, CheckBoxAutoende->isChecked() && !CheckBoxSyncIntervall->isChecked());
    set(CheckBoxKorrWin, CheckBoxAutoende->isChecked());
}

void TFL::SetIntervalHours(int hours) {
    if (hours == UpDownSyncIntervall->position())
        return;
    bool wasChecked = CheckBoxSyncIntervall->isChecked();
    UpDownSyncIntervall->setPosition(hours);
    if (CheckBoxSyncIntervall->isChecked() != wasChecked)
        CheckBoxSyncIntervall->setChecked(wasChecked);
}

void TFL::UpDownSyncIntervallChangingEx(int direction, bool* allow) {
    if (m_inChangingEx)
        return;
    m_inChangingEx = true;
    if (!CheckBoxSyncIntervall->isChecked()) {
        CheckBoxSyncIntervall->setChecked(true);
        CheckBoxClick(CheckBoxSyncIntervall);
    }
    bool shift = false;
    bool ctrl = false;
    ModifierKeys(&shift, &ctrl);
    if (shift || ctrl)
        UpDownSyncIntervall->setPosition(UpDownSyncIntervall->position() + 5 * direction);
    *allow = true;
    m_inChangingEx = false;
}

void TFL::UpdateComboHint() {
    if (m_textsPending)
        return; // measured when the window first shows
    std::string text = FromQString(ComboBoxServer->currentText());
    int width = QFontMetrics(ComboBoxServer->font()).horizontalAdvance(ToQString(text));
    if (width > ComboBoxServer->width() - 29)
        SetControlHint(ComboBoxServer, text);
    else
        SetControlHint(ComboBoxServer, ServerHintText());
}

void TFL::SetHintTexts() { BuildHintTexts(); }

void TFL::FitToText(QWidget* control) {
    if (!m_textsPending)
        control->adjustSize();
}

void TFL::MeasurePendingTexts() {
    if (!m_textsPending)
        return;
    m_textsPending = false;
    MeasureGroupBoxFrames(this);
    for (QCheckBox* box : GroupBoxOptionen->findChildren<QCheckBox*>())
        box->adjustSize();
    LabelServer->adjustSize();
    BuildHintTexts();
    if (m_idleSeen)
        UpdateComboHint();
}

void TFL::showEvent(QShowEvent* event) {
    // Sent before the window is mapped: it shows with its texts measured.
    MeasurePendingTexts();
    QWidget::showEvent(event);
}

void TFL::ComboBoxServerChange(int index) {
    if (index < 0)
        return;
    ApplyServerEntry(FromQString(ComboBoxServer->itemText(index)));
    // Chosen again: a server that refused us before gets a new chance.
    std::erase(RefusingServers, ServerHost);
    if (RateLimitedServer == ServerHost) {
        RateLimitedServer.clear();
        RateRetryDelay = 0;
    }
    RearmSchedule(false);
    UpdateComboHint();
}

void TFL::CheckBoxClick(QObject* sender) { OptionClickReaction(sender); }

void TFL::CheckBoxShowTooltipsClick() { ShowTips(CheckBoxShowTooltips->isChecked()); }

void TFL::TimerTimer() {
    RefreshDisplay();
    ScheduleTick();
}

void TFL::LockControls() {
    for (QAction* action : {AcAbgleich, AcKorrektur, AcInfo, AcHilfe, AcMinimize, AcEnde})
        action->setEnabled(false);
    for (QWidget* widget : std::initializer_list<QWidget*>{
             CheckBoxAutostart, CheckBoxAutoWahl, CheckBoxTon, CheckBoxAutoende, CheckBoxAutoendeDelay,
             CheckBoxKorrWin, CheckBoxSyncIntervall, UpDownSyncIntervall, CheckBoxShowTooltips, ComboBoxServer})
        widget->setEnabled(false);
}

void TFL::UnlockControls() {
    for (QWidget* widget : std::initializer_list<QWidget*>{CheckBoxAutostart, CheckBoxTon, CheckBoxSyncIntervall,
                                                           UpDownSyncIntervall, CheckBoxShowTooltips, ComboBoxServer})
        widget->setEnabled(true);
    for (QAction* action : {AcAbgleich, AcKorrektur, AcInfo, AcHilfe, AcMinimize, AcEnde})
        action->setEnabled(true);
    bool busy = Busy;
    Busy = false; // the enabling rules apply even while the run is still marked busy
    ApplyEnablingRules();
    Busy = busy;
}

void TFL::AcAbgleichExecute() {
    CancelAutoEnd();
    AutoEndCountdown = false;
    AutoEndAllowed = true;
    SynchronizeClock(CheckBoxKorrWin->isChecked(), true);
}

void TFL::AcKorrekturExecute() {
    CancelAutoEnd();
    std::string text = IntToPadded(0, ' ', CorrectionMs);
    InputOpen = true;
    RefreshDisplay();
    const char answer =
        ShowInputWindow(text, 6, "Zeitkorrekturwert", 1, "",
                        W("Die vom Zeitserver übernomme\nZeit wird um den eingegebenen\nWert (± Millisekunden) korrigiert"),
                        "Z", "N", std::string(1, DefaultSizeLetter), "N", "A", 4, 75, 75, 0, -30000.0, 30000.0, 100.0, 5,
                        PosCentre, PosNear29, false, false, true, 0);
    if (answer == 'J')
        CorrectionMs = static_cast<std::int32_t>(TextToInt(text));
    InputOpen = false;
    RearmSchedule(false);
}

void TFL::AcInfoExecute() {
    CancelAutoEnd();
    ShowInfoWindow(250824, false, "Kelvari", "Gleicht die Systemzeit mit einem Internet-Zeitserver ab", "Z",
                   InfoAuthorLine, InfoEmail, InfoHomepage, "", "", "", 0, 7, 'N', "", PosCentre, PosNear29, false, 0,
                   true, true);
}

void TFL::AcHilfeExecute() {
    CancelAutoEnd();
    ShowHelp(1);
    QApplication::restoreOverrideCursor();
}

void TFL::AcMinimizeExecute() {
    CancelAutoEnd();
    if (TrayMode)
        RestoreFromTray();
    else
        GoToTray();
}

void TFL::AcEndeExecute(EndTrigger trigger) {
    if (Busy)
        return;
    CancelAutoEnd();
    EndProgram(false, trigger == EndTrigger::Shortcut, true);
}

void TFL::EndProgram(bool delayRequested, bool confirm, bool confirmIfInterval) {
    if (delayRequested && CheckBoxAutoendeDelay->isEnabled() && CheckBoxAutoendeDelay->isChecked() && !TrayMode &&
        !AutoEndCountdown && AutoEndAllowed) {
        EndDelay = AutoEndDelay;
        AutoEndAllowed = true;
        AutoEndCountdown = true;
        RearmSchedule(true);
        return;
    }
    if (confirm || (confirmIfInterval && CheckBoxSyncIntervall->isChecked())) {
        if (!ConfirmEnd()) {
            ReportPending = false;
            return;
        }
    }
    ProcessPendingMessages();
    UpdateAutostart();
    SaveIniFile();
    ClearServerList();
    if (TrayMode)
        RemoveTrayIcon();
    if (g_terminateForTesting) {
        g_terminateForTesting(0);
        return;
    }
    terminateProcess(0);
}

void TFL::EndWithoutQuestions() {
    if (m_ending)
        return;
    m_ending = true;
    if (m_created) {
        UpdateAutostart();
        SaveIniFileQuietly();
        ClearServerList();
        if (TrayMode)
            RemoveTrayIcon();
    }
    if (g_terminateForTesting) {
        g_terminateForTesting(0);
        m_ending = false;
        return;
    }
    terminateProcess(0);
}

void TFL::SessionCommit() {
    if (!m_created)
        return;
    m_sessionEnding = true;
    UpdateAutostart();
    SaveIniFileQuietly();
}

void EndOnSystemRequest() {
    if (FL) {
        FL->EndWithoutQuestions();
        return;
    }
    std::fflush(nullptr);
    ::_exit(0);
}

bool TFL::ConfirmEnd() {
    const bool tray = TrayMode;
    char answer = AskConfirmation("Programm beenden ?", "R", "A", "N", 1, false, CheckBoxTon->isChecked(), 0, 5,
                                  tray ? static_cast<std::int32_t>(0x80000011u) : PosCentre,
                                  tray ? static_cast<std::int32_t>(0x80000012u) : PosNear29, false, 15, false, true);
    return answer == 'J';
}

void TFL::IdTimeConnected() {
    SetStatus(1, " Verbindung zu \"" + ServerHost + "\" hergestellt");
    SetStatus(2, "");
    ProcessPendingMessages();
    if (CheckBoxTon->isChecked())
        ClipConnect(4, 1, 255);
    else
        WaitProcessing(1000, 2);
}

int TFL::OnSecondStart() {
    if (TrayMode)
        RestoreFromTray();
    else
        ClipClick(0, 1, 255);
    ForceForeground(this, nullptr, 200);
    return 0;
}

void TFL::closeEvent(QCloseEvent* event) {
    event->ignore();
    if (m_sessionEnding || qApp->isSavingSession())
        EndWithoutQuestions();
    else
        EndProgram(false, false, true);
}

void TFL::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        // Another colour theme: the toolbar pictures are drawn again for its background.
        for (QAction* action : actions())
            if (const QByteArray kind = action->property(ToolbarIconKind).toByteArray(); !kind.isEmpty())
                action->setIcon(ToolbarIcon(kind.constData(), palette().color(QPalette::Window)));
    }
    if (event->type() == QEvent::WindowStateChange) {
        if (isMinimized() && !TrayMode) {
            if (QApplication::activeModalWidget() != nullptr) {
                // A window manager that minimises a dialog's owner with it: the owner of an
                // open modal window stays where it is, as the dialog itself does.
                QTimer::singleShot(0, this, [this] {
                    if (isMinimized())
                        setWindowState(windowState() & ~Qt::WindowMinimized);
                });
            } else {
                // The minimise command moves the program to the tray instead.
                QTimer::singleShot(0, this, [] { GoToTray(); });
            }
        }
        StorePlacement();
    }
}

void TFL::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    StorePlacement();
}

void TFL::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    StorePlacement();
}

void TFL::StorePlacement() {
    SavedPosition.state = isMaximized() ? 2 : (isMinimized() ? 1 : 0);
    // Also while hidden: the start position (centred, or from the file) counts before the
    // window is ever shown, as in a start in the tray. Where the platform does not tell a
    // shown window's position, the one known before stays.
    if (!isMaximized() && !isMinimized() && (!isVisible() || PlatformTellsWindowPositions())) {
        SavedPosition.top = y();
        SavedPosition.left = x();
    }
}

bool TFL::ServerListTyped(QKeyEvent* key) {
    const QString text = key->text();
    if (text.isEmpty() || !text.at(0).isPrint() || ComboBoxServer->count() == 0 ||
        (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return false;
    // A blank with nothing typed yet keeps its usual meaning (open the list, take the row).
    const bool continuing = m_serverTypedAt.isValid() && m_serverTypedAt.elapsed() < 1000;
    if (text == " " && (!continuing || m_serverTyped.isEmpty()))
        return false;
    m_serverTyped = continuing ? m_serverTyped + text : text;
    m_serverTypedAt.start();
    if (!ComboBoxServer->view()->isVisible())
        ComboBoxServer->showPopup();
    // The entries begin with the blank the list puts before them: what is typed is compared
    // with the entry's text. One letter (or the same letter again and again) goes on from the
    // row after the highlighted one; more letters spell out an entry's beginning.
    QAbstractItemView* view = ComboBoxServer->view();
    const int rows = ComboBoxServer->count();
    const int current = view->currentIndex().isValid() ? view->currentIndex().row() : ComboBoxServer->currentIndex();
    const bool oneLetter = m_serverTyped.count(m_serverTyped.at(0), Qt::CaseInsensitive) == m_serverTyped.size();
    const QString search = oneLetter ? m_serverTyped.left(1) : m_serverTyped;
    const int first = oneLetter ? current + 1 : current;
    for (int step = 0; step < rows; ++step) {
        const int row = ((first + step) % rows + rows) % rows;
        if (ComboBoxServer->itemText(row).trimmed().startsWith(search, Qt::CaseInsensitive)) {
            view->setCurrentIndex(ComboBoxServer->model()->index(row, ComboBoxServer->modelColumn()));
            break;
        }
    }
    return true;
}

bool TFL::eventFilter(QObject* watched, QEvent* event) {
    // The server list opens on typing, and the typed letters pick the entry.
    if (event->type() == QEvent::KeyPress && (watched == ComboBoxServer || watched == ComboBoxServer->view()) &&
        ServerListTyped(static_cast<QKeyEvent*>(event)))
        return true;
    if (event->type() == QEvent::MouseButtonRelease &&
        (watched == LabelTest || watched == LabelServer || watched == LabelMeldung1 || watched == LabelMeldung2 ||
         watched == ComboBoxServer))
        CheckBoxClick(watched);
    return QWidget::eventFilter(watched, event);
}

// ---- The settings file as the window sees it ---------------------------------------------------

std::string IniPath;

namespace {

ServerList g_servers;

std::array<QCheckBox*, OptionCount> optionBoxes(TFL& fl) {
    std::array<QCheckBox*, OptionCount> boxes{};
    boxes[OptionAutostart] = fl.CheckBoxAutostart;
    boxes[OptionAutoWahl] = fl.CheckBoxAutoWahl;
    boxes[OptionAutoende] = fl.CheckBoxAutoende;
    boxes[OptionTon] = fl.CheckBoxTon;
    boxes[OptionAutoendeDelay] = fl.CheckBoxAutoendeDelay;
    boxes[OptionKorrWin] = fl.CheckBoxKorrWin;
    boxes[OptionShowTooltips] = fl.CheckBoxShowTooltips;
    boxes[OptionSyncIntervall] = fl.CheckBoxSyncIntervall;
    return boxes;
}

// What the file carries, as the window and the application state hold it now.
IniSettings settingsOfWindow(TFL& fl) {
    IniSettings settings;
    auto boxes = optionBoxes(fl);
    for (int i = 0; i < OptionCount; ++i)
        settings.options[static_cast<std::size_t>(i)] = boxes[static_cast<std::size_t>(i)]->isChecked();
    settings.intervalHours = fl.UpDownSyncIntervall->position();
    settings.firstSyncDelay = FirstSyncDelay;
    settings.retryDelay = RetryDelay;
    settings.saveInterval = SaveInterval;
    settings.autoEndDelay = AutoEndDelay;
    settings.correctionMs = CorrectionMs;
    settings.speechVoice = SpeechVoice;
    return settings;
}

void showIniMessage(const std::string& message) {
    ShowErrorMessage(message, "R", "\001", "N", true, 1, 0, 5, PosCentre, PosNear29, false, 0, true, true);
}

bool g_iniUnreadable = false;      // the file could not be read at start-up: it is never replaced
bool g_iniNotReplacedSaid = false; // the user has been told why once
bool g_saveMessageOpen = false;    // a write message is open: the hourly tick opens no second one
bool g_saveQuietly = false;        // an end without questions shows no window

// A message about writing the file, one at a time: the timer goes on under an open window, and
// a full disk would otherwise stack one more window every housekeeping step.
void showSaveMessage(const std::string& message) {
    if (g_saveMessageOpen || g_saveQuietly)
        return;
    g_saveMessageOpen = true;
    showIniMessage(message);
    g_saveMessageOpen = false;
}

void fillServerCombo(TFL& fl) {
    fl.ComboBoxServer->clear();
    for (const std::string& entry : g_servers.entries)
        fl.ComboBoxServer->addItem(ToQString(entry));
    fl.ComboBoxServer->setCurrentIndex(g_servers.selected);
    ServerHost = g_servers.host;
    ServerLabel = g_servers.label;
}

} // namespace

void InitIniPath() { IniPath = IniPathText(); }

void ClearServerList() {
    g_servers = ServerList{};
    if (FL)
        FL->ComboBoxServer->clear();
}

void LoadIniFile() {
    if (!FL)
        return;
    TFL& fl = *FL;
    auto boxes = optionBoxes(fl);
    IniSettings settings = settingsOfWindow(fl);
    settings.top = fl.y();
    settings.left = fl.x();

    IniScreen screen;
    if (QScreen* primary = QGuiApplication::primaryScreen()) {
        screen.workAreaWidth = primary->availableGeometry().width();
        screen.workAreaHeight = primary->availableGeometry().height();
    }
    screen.windowWidth = fl.width();
    screen.windowHeight = fl.height();

    IniLoadResult result = LoadIniFile(settings, screen);
    g_iniUnreadable = result.readFailed;
    g_iniNotReplacedSaid = false;
    if (!result.fileFound) {
        showIniMessage(result.message);
        return;
    }

    AdoptLoadedSettings(settings, result);
    if (result.positionRead) {
        fl.move(settings.left, settings.top);
        SavedPosition.top = settings.top;
        SavedPosition.left = settings.left;
    }
    if (result.optionsRead) {
        // A changed box runs its click handling, as a click by the user would.
        for (int i = 0; i < OptionCount; ++i) {
            QCheckBox* box = boxes[static_cast<std::size_t>(i)];
            bool wanted = settings.options[static_cast<std::size_t>(i)];
            if (box->isChecked() == wanted)
                continue;
            box->setChecked(wanted);
            if (box == fl.CheckBoxShowTooltips)
                ShowTips(wanted);
            else
                fl.CheckBoxClick(box);
        }
        fl.SetIntervalHours(settings.intervalHours);
        fl.ApplyEnablingRules();
        IntervalPhase = !fl.CheckBoxAutostart->isChecked();
        AutoSyncDone = fl.CheckBoxAutostart->isChecked() || !fl.CheckBoxSyncIntervall->isChecked();
    }
    g_servers = settings.servers;
    fillServerCombo(fl);
    if (!result.message.empty())
        showIniMessage(result.message);
}

void SaveIniFile() {
    if (!FL)
        return;
    if (g_iniUnreadable) {
        if (!g_iniNotReplacedSaid && !g_saveQuietly && !g_saveMessageOpen) {
            g_iniNotReplacedSaid = true;
            showSaveMessage(IniNotReplacedMessage(IniPath));
        }
        return;
    }
    TFL& fl = *FL;
    IniSettings settings = settingsOfWindow(fl);
    settings.top = SavedPosition.top;
    settings.left = SavedPosition.left;
    settings.servers = g_servers;
    settings.servers.selected = fl.ComboBoxServer->currentIndex();
    std::string message = SaveIniFile(settings);
    if (!message.empty())
        showSaveMessage(message);
}

void SaveIniFileQuietly() {
    g_saveQuietly = true;
    SaveIniFile();
    g_saveQuietly = false;
}

void ApplyServerEntry(const std::string& entryText) {
    ApplyServerEntry(entryText, ServerHost, ServerLabel);
    if (FL)
        g_servers.selected = FL->ComboBoxServer->currentIndex();
    g_servers.host = ServerHost;
    g_servers.label = ServerLabel;
}

// ---- Tips ------------------------------------------------------------------------------------------

namespace {

bool g_tipsOn = true;
QHash<QWidget*, QString> g_hints;

// Swallows the main window's tip requests while its tips are switched off. Installed after
// the tip window's own filter, so it sees each request first.
class TipSwitch : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ToolTip && !g_tipsOn && FL != nullptr) {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget != nullptr && (widget == FL || FL->isAncestorOf(widget)))
                return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

// Width of a text in the tip font, in the resolution-independent unit of column codes. The
// font is resolved once for each tip font setting, not for every width.
int tipWidth(const std::string& text) {
    struct TipFont {
        std::string name;
        int size = 0;
        std::uint8_t style = 0;
        double scale = 0.0;
        std::optional<QFontMetrics> metrics;
    };
    static TipFont* cached = new TipFont; // lives as long as the process, like Qt's font cache
    double scale = 1.0;
    if (QScreen* screen = QGuiApplication::primaryScreen())
        scale = screen->logicalDotsPerInchX() / 96.0;
    if (!cached->metrics || cached->name != THintWin::FontName() || cached->size != THintWin::FontSize() ||
        cached->style != THintWin::FontStyle() || cached->scale != scale) {
        cached->name = THintWin::FontName();
        cached->size = THintWin::FontSize();
        cached->style = THintWin::FontStyle();
        cached->scale = scale;
        QFont font(ToQString(cached->name));
        font.setPointSize(cached->size);
        font.setBold(cached->style & 1);
        font.setItalic(cached->style & 2);
        cached->metrics.emplace(font);
    }
    return static_cast<int>(RoundHalfAway(cached->metrics->horizontalAdvance(ToQString(text)) / scale));
}

std::string indentCode(const std::string& header) {
    return W("¦^L") + IntToPadded(0, ' ', tipWidth(header) + 3 * tipWidth(" ")) + "^";
}

std::string prefixCode(const std::string& header) {
    return W("¦^L") + IntToPadded(0, ' ', tipWidth(header) + tipWidth(" ")) + "^:" + indentCode(header);
}

} // namespace

void SetControlHint(QWidget* control, const std::string& hint) {
    QString text = ToQString(hint);
    g_hints.insert(control, text);
    control->setToolTip(text);
}

std::string ServerHintText() {
    return "Auswahl des Zeitservers.\n\n" + W("¦k") + "Die Liste der Zeitserver kann in der Datei\n\"" + IniPath +
           "\"\n" + W("¦k") + W("geändert werden.");
}

void ShowTips(bool on) { g_tipsOn = on; }

void BuildHintTexts() {
    if (!FL)
        return;
    TFL& fl = *FL;
    THintWin* hintWindow = HintWindow();
    THintWin::SetFontSize(10 - 1);
    THintWin::SetLineSpace(1.2);
    THintWin::SetHideTimeout(15000);
    static QPointer<TipSwitch> tipSwitch;
    if (!tipSwitch) {
        tipSwitch = new TipSwitch(hintWindow);
        qApp->installEventFilter(tipSwitch);
    }
    ShowTips(fl.CheckBoxShowTooltips->isChecked());
    if (fl.TextsPending())
        return; // the tips' indents are measured when the window first shows

    const std::string m = "Markiert";
    const std::string n = "Nicht markiert";
    const std::string pm = prefixCode(m), im = indentCode(m);
    const std::string pn = prefixCode(n), in = indentCode(n);
    const std::string dq = "\"";

    SetControlHint(fl.CheckBoxAutostart,
                   m + pm + "Das Programm wird beim Systemstart automatisch gestartet.\n" + im +
                       W("Sobald eine Internetverbindung besteht (frühestens aber \n") + im +
                       IntToGrouped(0, ' ', FirstSyncDelay) + " Sekunden nach dem Programmstart, einstellbar in der\n" +
                       im + "Datei " + dq + "Kelvari.ini" + dq + ") wird die Systemzeit mit dem Zeitserver\n" + im +
                       "synchronisiert.");
    SetControlHint(fl.CheckBoxAutoWahl, m + pm + W("Die Verbindung zum Internet wird (wenn nötig)\n") + im +
                                            "automatisch hergestellt.");
    SetControlHint(fl.CheckBoxTon, m + pm + W("Während der Synchronisation\n") + im + W("werden Töne ausgegeben."));
    SetControlHint(fl.CheckBoxAutoende,
                   m + pm + "Nach der Synchronisation wird das Programm\n" + im + "automatisch beendet.");
    SetControlHint(fl.CheckBoxAutoendeDelay,
                   m + pm + "Vor dem automatischen Ende des Programms wird\n" + im +
                       IntToGrouped(0, ' ', AutoEndDelay) + " Sekunden (einstellbar in der Datei " + dq + "Kelvari.ini" +
                       dq + ")\n" + im + "gewartet, sofern das Programm nicht in den System\n" + im +
                       "Tray verkleinert ist.");
    SetControlHint(fl.CheckBoxKorrWin,
                   m + pn + "Nach der Zeitkorrektur wird der Korrekturwert in einem\n" + in +
                       "Fenster angezeigt, sofern die Zeit um mindestens eine\n" + in + "Sekunde korrigiert wurde.\n\n" +
                       n + pn + "Nach der Zeitkorrektur wird der Korrekturwert nur in\n" + in +
                       "der Meldungszeie angezeigt.");
    SetControlHint(fl.CheckBoxSyncIntervall,
                   m + pn + W("Der Zeitabgleich wird alle n Stunden durchgeführt.\n") + in +
                       W("Das Zeitintervall (in Stunden) kann mit Hilfe des UpDown-\n") + in +
                       "Reglers eingestellt werden.\n\n" + n + pn +
                       W("Der automatische Zeitabgleich wird nur einmal ausgeführt,\n") + in + "sofern " + dq +
                       "Programm automatisch starten" + dq + " markiert ist.");
    SetControlHint(fl.UpDownSyncIntervall,
                   W("Ein Klick ändert den Wert des Zeitabgleich-Intervalls um eine Stunde.\nWird während des Klicks ") +
                       dq + "Umsch" + dq + " oder " + dq + "Strg" + dq + W(" gedrückt, wird das Zeit-\n") +
                       W("abgleich-Intervall um 6 Stunden geändert."));
    SetControlHint(fl.CheckBoxShowTooltips, m + pm + "Es werden Tipps zu den einzelnen Optionen eingeblendet.");
    SetControlHint(fl.LabelServer, ServerHintText());
    SetControlHint(fl.ComboBoxServer, ServerHintText());
}
