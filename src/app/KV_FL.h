#pragma once
// The main window FL: date and time display, the toolbar actions, the options panel and the
// two status lines. It is created once and lives until the program ends; in the tray it is
// only hidden. Every control carries its design name as objectName and is a public member,
// since the synchronisation run, the schedule and the tray drive them directly.

#include "IdNTS.h"
#include "IdSNTP.h"
#include "IdTime.h"
#include "ToolsLiveLabel.h"

#include <QElapsedTimer>
#include <QString>
#include <QWidget>
#include <functional>
#include <string>

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QKeyEvent;
class QShowEvent;
class QLabel;
class QMenu;
class QTimer;
class QToolButton;
class TUpDown;

class TFL : public QWidget {
    Q_OBJECT
public:
    // `arguments` are the command-line arguments after the program name.
    explicit TFL(const QStringList& arguments, QWidget* parent = nullptr);
    ~TFL() override;

    // Toolbar and actions (shared by toolbar, shortcuts and tray menu).
    QWidget* ToolBar;
    QAction* AcAbgleich;
    QAction* AcProxy;
    QAction* AcKorrektur;
    QAction* AcInfo;
    QAction* AcHilfe;
    QAction* AcMinimize;
    QAction* AcEnde;
    QToolButton* ToolButtonAbgleich;
    QToolButton* ToolButtonProxy;
    QToolButton* ToolButtonKorrektur;
    QToolButton* ToolButtonInfo;
    QToolButton* ToolButtonHilfe;
    QToolButton* ToolButtonMinimize;
    QToolButton* ToolButtonEnde;

    // Clock panel.
    QFrame* Panel;
    QLabel* LabelDate;
    LiveLabel* LabelTime;

    // Options.
    QGroupBox* GroupBoxOptionen;
    QCheckBox* CheckBoxAutostart;
    QCheckBox* CheckBoxAutoWahl;
    QCheckBox* CheckBoxTon;
    QCheckBox* CheckBoxAutoende;
    QCheckBox* CheckBoxAutoendeDelay;
    QCheckBox* CheckBoxKorrWin;
    QCheckBox* CheckBoxSyncIntervall;
    TUpDown* UpDownSyncIntervall;
    QCheckBox* CheckBoxShowTooltips;
    QLabel* LabelServer;
    QComboBox* ComboBoxServer;

    // Status lines and the measuring label below the visible area.
    QGroupBox* GroupBoxMeldung;
    LiveLabel* LabelMeldung1;
    LiveLabel* LabelMeldung2;
    QLabel* LabelTest;

    QTimer* Timer;
    // The tray icon's menu: made when it is first opened or asked for (see KV_Tray), else nullptr.
    QMenu* MenuSystray = nullptr;
    TIdTime IdTime;
    // The client for server entries written "ntp://HOST[:PORT]"; same events as IdTime.
    TIdSNTP IdSNTP;
    // The client for entries written "nts://HOST[:PORT]"; keeps its keys and cookies for the
    // program's life. Same events as IdTime.
    TIdNTS IdNTS;

    // Writes status line 1, 2 or both (0); a non-empty text that does not end in "." or "!"
    // gets a full stop.
    void SetStatus(int line, const std::string& text);
    // Stops a running automatic-end countdown for good and clears status line 1.
    void CancelAutoEnd();
    // Ends the program in order (or starts the automatic-end countdown, see DelayRequested).
    void EndProgram(bool delayRequested, bool confirm, bool confirmIfInterval);
    // The end the system asks for (a signal, the session's end): the end of EndProgram without
    // questions or windows: autostart updated, settings written, tray icon removed. Before the
    // window's creation is complete it ends without writing (the file is still as read).
    void EndWithoutQuestions();
    // The session manager asks for the program's data before the session ends: autostart and
    // settings are written at once, and the window's closing that follows asks nothing.
    void SessionCommit();
    // "Programm beenden ?"; true for "Ja".
    bool ConfirmEnd();
    // Width in pixels of `text` in the font of the status lines.
    int MeasureStatusText(const std::string& text) const;

    // How AcEnde was started: its toolbar button, the tray menu or while in the tray asks
    // only with interval synchronisation; the Esc shortcut always asks.
    enum class EndTrigger { Shortcut, ButtonOrMenu };
    void AcEndeExecute(EndTrigger trigger);

    // Idle handling: the first idle moment starts the schedule; the interval caption and the
    // enabling rules follow the controls.
    void ApplicationIdle();
    void ApplyEnablingRules();
    void SetIntervalHours(int hours);
    void UpdateComboHint();
    void SetHintTexts();
    // True while the window has started hidden in the tray and was never shown: its texts are
    // measured (the group boxes' title room, controls sized to their captions, the tips'
    // indents, the server list's tip) just before it first shows, so that a program that stays
    // in the tray never loads fonts for a window nobody sees.
    bool TextsPending() const { return m_textsPending; }

    // The time client's "connected" event handler.
    void IdTimeConnected();
    // Called by the single-instance channel when the program is started again.
    int OnSecondStart();

    // Runs the click handling of an option check box, as a click by the user does.
    void CheckBoxClick(QObject* sender);

    // Disables / enables the actions and options around the network phase of a run.
    void LockControls();
    void UnlockControls();

    // The interval caption for an up-down position.
    static std::string IntervalCaption(int hours);

    // Replaces the process end (tests): receives the exit code instead.
    static void SetTerminateForTesting(std::function<void(int)> terminate);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void StartupInitialisation();
    void ParseCommandLine();
    // Sizes a control to its caption now, or with the other texts when the window first shows.
    void FitToText(QWidget* control);
    void MeasurePendingTexts();
    void TimerTimer();
    void CheckBoxShowTooltipsClick();
    void UpDownSyncIntervallChangingEx(int direction, bool* allow);
    void ComboBoxServerChange(int index);
    void StorePlacement();
    // A key typed into the server list: opens it and highlights the entry that begins with what
    // was typed (letters within a second add up). False for keys the list handles itself.
    bool ServerListTyped(QKeyEvent* key);

    void AcAbgleichExecute();
    void AcKorrekturExecute();
    void AcInfoExecute();
    void AcHilfeExecute();
    void AcMinimizeExecute();

    QStringList m_arguments;
    int m_lastIntervalSeen = -1;
    bool m_idleSeen = false;
    bool m_inIdle = false;
    bool m_inChangingEx = false;
    QString m_serverTyped;         // letters typed into the server list
    QElapsedTimer m_serverTypedAt; // when the last of them came
    bool m_textsPending = false;  // see TextsPending
    bool m_created = false;       // FormCreate has run to its end
    bool m_sessionEnding = false; // the session manager has asked for the data
    bool m_ending = false;        // EndWithoutQuestions is under way
};

// EndWithoutQuestions of the main window, or the bare end before there is one.
void EndOnSystemRequest();

// The one main window of the program (null before it exists).
// The project's contact data shown by the info window (Windows-1252; the window puts "© "
// before the author line).
inline constexpr const char* InfoAuthorLine = "2025-2026 Kelvari-Projekt";
inline constexpr const char* InfoEmail = "kelvari@example.org";
inline constexpr const char* InfoHomepage = "https://kelvari.example.org";

extern TFL* FL;
