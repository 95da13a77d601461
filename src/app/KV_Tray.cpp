#include "KV_Tray.h"

#include "AppIcon.h"
#include "KV_Allg.h"
#include "KV_FL.h"
#include "KV_Var.h"
#include "ToolsQtText.h"
#include "ToolsHintWin.h"
#include "ToolsText.h"
#include "ToolsWindow.h"
#include "TrayAvailability.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {

constexpr int Version = 250824;
constexpr std::size_t MaxTipLength = 63; // the tip field holds 63 characters and the zero

bool (*g_trayAvailableForTesting)() = nullptr;
std::string g_lastTip;

// Owns the icon and the menu items; lives as a child of the main window.
class TrayController : public QObject {
public:
    explicit TrayController(TFL* window) : QObject(window), m_window(window) {
        setObjectName("TrayController");
        BuildMenu();
        window->installEventFilter(this);
        // The program's tip window reads the tip itself; it asks here first.
        THintWin::SetBeforeTip([controller = QPointer<TrayController>(this)](QWidget* widget) {
            if (controller)
                controller->RefreshTip(widget);
        });
    }

    QMenu* Menu() {
        if (!m_window->MenuSystray) {
            auto* menu = new QMenu(m_window);
            menu->setObjectName("MenuSystray");
            PreparePopupMenu(menu);
            menu->addActions(m_items);
            // The menu opens by the icon's context request; the tip is current beforehand,
            // as Qt reports no pointer movement over the icon.
            connect(menu, &QMenu::aboutToShow, this, [] { UpdateTrayTip(); });
            m_window->MenuSystray = menu;
        }
        return m_window->MenuSystray;
    }

    QSystemTrayIcon* Icon() const { return m_icon && m_icon->isVisible() ? m_icon.data() : nullptr; }
    bool Fallback() const { return TrayMode && !Icon(); }

    // Tray mode entered: show the icon where there is a notification area, else keep the
    // window minimised in the taskbar.
    void Enter() {
        SetMenuForTray(true);
        const bool available = TrayAvailable();
        if (!m_availability) { // after the first look for a tray, which sets up the X11 tracker
            m_availability = new TrayAvailability(this);
            connect(m_availability, &TrayAvailability::Changed, this, [this] { Reconcile(); });
        }
        if (available)
            ShowIcon();
        else
            Minimise();
    }

    void Leave() {
        SetMenuForTray(false);
        RemoveIcon();
        m_restoring = true;
        m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
        m_window->show();
        m_window->showNormal();
        m_restoring = false;
        ForceForeground(m_window, nullptr, 200);
        m_window->raise();
    }

    void RemoveIcon() {
        if (m_icon)
            m_icon->hide();
    }

    void SendTip(const std::string& tip) {
        if (m_icon && !m_tipOnDemand)
            m_icon->setToolTip(ToQString(tip));
    }

    // While in tray mode: a notification area that appeared takes the window's place in the
    // taskbar; one that vanished gives the window back to the taskbar.
    void Reconcile() {
        if (!TrayMode)
            return;
        bool available = TrayAvailable();
        if (available && !Icon()) {
            ShowIcon();
        } else if (!available && Icon()) {
            RemoveIcon();
            Minimise();
        }
    }

    // The tip on demand, for the icon's window whose tip is about to show.
    void RefreshTip(QWidget* widget) {
        if (!m_tipOnDemand || !m_icon || !IsIconWindow(widget))
            return;
        const QString tip = ToQString(g_lastTip);
        if (m_icon->toolTip() != tip)
            m_icon->setToolTip(tip);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Without the program's tip window, the X11 tray window asks its icon first when its
        // tip is about to show.
        if (watched == m_icon && event->type() == QEvent::ToolTip) {
            RefreshTip(IconWindowOf());
            return false;
        }
        // Un-minimising the window while it stands in for the icon is a return from the tray.
        if (watched == m_window && event->type() == QEvent::WindowStateChange && !m_restoring && TrayMode && !Icon() &&
            !m_window->isMinimized() && m_window->isVisible())
            QTimer::singleShot(0, m_window, [] {
                if (TrayMode)
                    RestoreFromTray();
            });
        return QObject::eventFilter(watched, event);
    }

private:
    void ShowIcon() {
        if (!m_icon) {
            m_icon = new QSystemTrayIcon(KelvariIcon(), this);
            m_icon->setObjectName("TrayIcon");
            connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger) {
                    TrayIconLeftClick();
                } else if (reason == QSystemTrayIcon::Context && m_icon && !m_icon->contextMenu()) {
                    // The first right click on an X11 tray window, which has no menu yet (see
                    // ShowIcon): from now on Qt opens it itself.
                    m_icon->setContextMenu(Menu());
                    Menu()->popup(QCursor::pos());
                }
            });
            m_icon->installEventFilter(this);
        }
        // A fresh icon has an empty tip: hand over the current one.
        g_lastTip.clear();
        m_icon->show();
        // Qt's X11 tray icon is a window of this program that shows the tip itself, and asks
        // the icon for it first: there the tip is handed over on demand, not every second.
        // Elsewhere (a StatusNotifier tray) the desktop holds the tip and gets every change.
        QWidget* iconWindow = IconWindowOf();
        m_tipOnDemand = iconWindow != nullptr;
        // The menu of Qt's X11 tray window is made when it is first opened (a program that
        // stays in the tray mostly never opens it); a StatusNotifier tray gets it at once.
        if (!m_icon->contextMenu() && (!iconWindow || m_window->MenuSystray))
            m_icon->setContextMenu(Menu());
        UpdateTrayTip();
        if (m_tipOnDemand)
            m_icon->setToolTip(ToQString(g_lastTip));
        m_window->hide();
    }

    void Minimise() { m_window->showMinimized(); }

    static bool IsIconWindow(const QWidget* widget) {
        return widget != nullptr && qstrcmp(widget->metaObject()->className(), "QSystemTrayIconSys") == 0;
    }

    // Qt's X11 tray window of the icon, if that is how the icon is shown.
    static QWidget* IconWindowOf() {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (IsIconWindow(widget))
                return widget;
        return nullptr;
    }

    // An item of the tray menu that mirrors `shared`; `keyText` is the shortcut shown after
    // the caption (the text only: the action's own shortcut acts).
    QAction* MakeItem(QAction* shared, const char* name, const char* keyText = "") {
        auto* item = new QAction(this);
        item->setObjectName(name);
        const QString shownKey = QString::fromUtf8(keyText);
        auto mirror = [item, shared, shownKey] {
            item->setText(shownKey.isEmpty() ? shared->text() : shared->text() + QChar('\t') + shownKey);
            item->setIcon(shared->icon());
            item->setToolTip(shared->toolTip());
            item->setStatusTip(shared->statusTip());
            item->setEnabled(shared->isEnabled());
            item->setVisible(shared->isVisible());
        };
        mirror();
        connect(shared, &QAction::changed, item, [this, mirror] {
            mirror();
            SetMenuForTray(TrayMode);
        });
        m_items.append(item);
        return item;
    }

    // The items exist from the start and follow the shared actions; the menu that shows them
    // is made when an icon first needs it (a window that never goes to the tray has none).
    void BuildMenu() {
        m_minimize = MakeItem(m_window->AcMinimize, "MenuSystrayMinimize");
        QAction* sync = MakeItem(m_window->AcAbgleich, "MenuSystrayAbgleich", "F2");
        QAction* info = MakeItem(m_window->AcInfo, "MenuSystrayInfo", "Strg+J");
        QAction* help = MakeItem(m_window->AcHilfe, "MenuSystrayHilfe", "F1");
        m_end = MakeItem(m_window->AcEnde, "MenuSystrayEnde");
        connect(m_minimize, &QAction::triggered, m_window->AcMinimize, &QAction::trigger);
        connect(sync, &QAction::triggered, m_window->AcAbgleich, &QAction::trigger);
        connect(info, &QAction::triggered, m_window->AcInfo, &QAction::trigger);
        connect(help, &QAction::triggered, m_window->AcHilfe, &QAction::trigger);
        // "Ende" from the tray menu asks only when interval synchronisation is on.
        connect(m_end, &QAction::triggered, m_window,
                [window = m_window] { window->AcEndeExecute(TFL::EndTrigger::ButtonOrMenu); });
        SetMenuForTray(false);
    }

    // Captions and shortcut texts of the two items that differ between the modes. The
    // shortcut is only shown (the text after the tab); the actions' own shortcuts act.
    void SetMenuForTray(bool tray) {
        if (!m_minimize || !m_end)
            return;
        if (tray) {
            m_minimize->setText(QString::fromUtf8("&Fenster wiederherstellen"));
            m_minimize->setIcon(KelvariIcon());
            m_end->setText(m_window->AcEnde->text());
        } else {
            m_minimize->setText(QString::fromUtf8("&Verkleinern\tStrg+S"));
            m_minimize->setIcon(ToolbarIcon("tray", m_window->palette().color(QPalette::Window)));
            m_end->setText(m_window->AcEnde->text() + QString::fromUtf8("\tEsc"));
        }
    }

    TFL* m_window;
    QList<QAction*> m_items;
    QPointer<QSystemTrayIcon> m_icon;
    TrayAvailability* m_availability = nullptr;
    bool m_tipOnDemand = false;
    QAction* m_minimize = nullptr;
    QAction* m_end = nullptr;
    bool m_restoring = false;
};

QPointer<TrayController> g_controller; // dies with the window it belongs to

// The controller of the main window, made on first use (the first status line written at
// start-up), which also makes the items of the tray menu.
TrayController* Controller() {
    if (!FL)
        return nullptr;
    if (!g_controller || g_controller->parent() != FL)
        g_controller = new TrayController(FL);
    return g_controller;
}

// The controller only if it exists already.
TrayController* ExistingController() {
    return g_controller && g_controller->parent() == FL ? g_controller : nullptr;
}

} // namespace

std::string TrayTipText(const std::string& status1, const std::string& serverHost) {
    std::string text = " Kelvari (V-" + IntToPadded(6, '0', Version) + ")\n ";
    std::string line = TrimSet(status1, Blanks);
    if (!line.empty() && line.back() == '.')
        line.pop_back();
    text += line.empty() ? "\"" + serverHost + "\"" : line;
    if (text.size() > MaxTipLength)
        text.resize(MaxTipLength);
    return text;
}

const std::string& LastTrayTip() {
    return g_lastTip;
}

QMenu* TrayMenu() {
    TrayController* controller = Controller();
    return controller ? controller->Menu() : nullptr;
}

QSystemTrayIcon* TrayIcon() {
    TrayController* controller = ExistingController();
    return controller ? controller->Icon() : nullptr;
}

bool TrayFallbackActive() {
    TrayController* controller = ExistingController();
    return controller ? controller->Fallback() : TrayMode;
}

bool TrayAvailable() {
    if (g_trayAvailableForTesting)
        return g_trayAvailableForTesting();
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void SetTrayAvailableForTesting(bool (*available)()) {
    g_trayAvailableForTesting = available;
}

void TrayAvailabilityChanged() {
    if (TrayController* controller = ExistingController())
        controller->Reconcile();
}

void TrayIconLeftClick() {
    if (TrayMode)
        RestoreFromTray();
    else
        GoToTray();
}

void GoToTray() {
    TrayController* controller = Controller();
    TrayMode = true;
    if (controller)
        controller->Enter();
}

void RestoreFromTray() {
    TrayController* controller = Controller();
    if (controller)
        controller->Leave();
    TrayMode = false;
}

void RemoveTrayIcon() {
    if (!TrayMode)
        return;
    if (TrayController* controller = ExistingController())
        controller->RemoveIcon();
}

void UpdateTrayTip() {
    if (FL)
        UpdateTrayTip(FromQString(FL->LabelMeldung1->text()));
}

void UpdateTrayTip(const std::string& status1) {
    TrayController* controller = Controller();
    if (!controller)
        return;
    std::string tip = TrayTipText(status1, ServerHost);
    if (tip == g_lastTip)
        return;
    g_lastTip = tip;
    controller->SendTip(tip);
}
