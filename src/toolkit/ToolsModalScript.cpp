#include "ToolsModalScript.h"

#include "ToolsWindowOwner.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <deque>
#include <memory>

namespace {

struct ModalStep {
    enum class Kind { Key, Click, Call } kind;
    int key = 0;
    Qt::KeyboardModifiers modifiers;
    QString text;
    std::function<void(QDialog&)> call;
};

std::deque<ModalStep> ModalSteps;
bool ModalStrict = false;
int ModalUnanswered = 0;

QString TypedText(int key, Qt::KeyboardModifiers modifiers) {
    if (key < 0x20 || key > 0x7E)
        return {};
    QChar ch(key);
    return (modifiers & Qt::ShiftModifier) ? QString(ch.toUpper()) : QString(ch.toLower());
}

void RunStep(QDialog& dialog, ModalStep& step) {
    switch (step.kind) {
    case ModalStep::Kind::Key: {
        QWidget* target = dialog.focusWidget() != nullptr ? dialog.focusWidget() : &dialog;
        QString text = step.text.isNull() ? TypedText(step.key, step.modifiers) : step.text;
        QPointer<QWidget> guard(target);
        QKeyEvent press(QEvent::KeyPress, step.key, step.modifiers, text);
        QCoreApplication::sendEvent(target, &press);
        if (guard) {
            QKeyEvent release(QEvent::KeyRelease, step.key, step.modifiers, text);
            QCoreApplication::sendEvent(target, &release);
        }
        break;
    }
    case ModalStep::Kind::Click: {
        auto* button = dialog.findChild<QAbstractButton*>(step.text);
        if (button == nullptr)
            qWarning("ScriptModalClick: no button \"%s\" in the window", qPrintable(step.text));
        else
            button->click();
        break;
    }
    case ModalStep::Kind::Call:
        step.call(dialog);
        break;
    }
}

// Modality for a window that must not take the focus. A window shown modally is activated by
// the platform whatever it asks for, so such a window is shown as a plain top-level one, and
// this filter keeps the rest of the program from the user's input until it closes: clicks and
// keys meant for another window of the program are dropped (a click brings the open window
// forward, as clicking the owner of a modal window does), and so are its shortcuts.
class QuietModality : public QObject {
public:
    explicit QuietModality(QDialog& dialog) : m_dialog(&dialog) { qApp->installEventFilter(this); }
    ~QuietModality() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (m_dialog.isNull() || !m_dialog->isVisible())
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::NonClientAreaMouseButtonDblClick:
            if (Blocked(watched)) {
                QTimer::singleShot(0, m_dialog.data(), [dialog = m_dialog] {
                    if (dialog && dialog->isVisible()) {
                        dialog->raise();
                        dialog->activateWindow();
                    }
                });
                return true;
            }
            return false;
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
        case QEvent::NonClientAreaMouseButtonRelease:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::ContextMenu:
            return Blocked(watched);
        case QEvent::Close:
            return event->spontaneous() && Blocked(watched); // the close button of another window
        case QEvent::Shortcut:
            // Shortcuts of actions (the main window's F2, Esc ...) and of other windows' buttons.
            if (qobject_cast<QAction*>(watched) != nullptr)
                return true;
            return Blocked(watched);
        default:
            return false;
        }
    }

private:
    // Input for `watched` belongs to another window of the program (popups and tips excepted).
    bool Blocked(QObject* watched) const {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget == nullptr)
            return false;
        QWidget* window = widget->window();
        if (window == m_dialog.data())
            return false;
        const Qt::WindowType type = window->windowType();
        return type != Qt::Popup && type != Qt::ToolTip;
    }

    QPointer<QDialog> m_dialog;
};

// A modal window that the window manager minimised anyway (some ignore the hint that it may
// only be moved) is put back at once: minimised, it would leave the program with no window
// that reacts.
class NoMinimise : public QObject {
public:
    explicit NoMinimise(QDialog& dialog) : m_dialog(&dialog) { dialog.installEventFilter(this); }
    ~NoMinimise() override {
        if (m_dialog)
            m_dialog->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_dialog.data() && event->type() == QEvent::WindowStateChange && m_dialog->isMinimized())
            QTimer::singleShot(0, m_dialog.data(), [dialog = m_dialog] {
                if (dialog && dialog->isVisible() && dialog->isMinimized()) {
                    dialog->setWindowState(dialog->windowState() & ~Qt::WindowMinimized);
                    if (!dialog->testAttribute(Qt::WA_ShowWithoutActivating))
                        dialog->activateWindow();
                }
            });
        return false;
    }

private:
    QPointer<QDialog> m_dialog;
};

} // namespace

void ScriptModalKey(int key, Qt::KeyboardModifiers modifiers, const QString& text) {
    ModalSteps.push_back({ModalStep::Kind::Key, key, modifiers, text, {}});
}

void ScriptModalClick(const QString& objectName) {
    ModalSteps.push_back({ModalStep::Kind::Click, 0, Qt::NoModifier, objectName, {}});
}

void ScriptModalCall(std::function<void(QDialog&)> step) {
    ModalSteps.push_back({ModalStep::Kind::Call, 0, Qt::NoModifier, QString(), std::move(step)});
}

void ClearModalScript() {
    ModalSteps.clear();
}

int ModalScriptLeft() {
    return static_cast<int>(ModalSteps.size());
}

void ScriptModalStrict(bool strict) {
    ModalStrict = strict;
    ModalUnanswered = 0;
}

int UnansweredModalWindows() {
    return ModalUnanswered;
}

int ExecModal(QDialog& dialog) {
    AttachToOwnerWindow(dialog);
    // A window that must not take the focus: shown without activation, modal by the filter.
    const bool quiet = dialog.testAttribute(Qt::WA_ShowWithoutActivating);
    NoMinimise keepShown(dialog);
    std::unique_ptr<QuietModality> quietModality;
    if (quiet) {
        dialog.setWindowModality(Qt::NonModal);
        quietModality = std::make_unique<QuietModality>(dialog);
    } else if (ModalSteps.empty() && !ModalStrict) {
        return dialog.exec();
    } else {
        dialog.setWindowModality(Qt::ApplicationModal);
    }
    dialog.setResult(0);
    dialog.show();
    QCoreApplication::processEvents();
    while (!ModalSteps.empty() && dialog.isVisible()) {
        ModalStep step = std::move(ModalSteps.front());
        ModalSteps.pop_front();
        RunStep(dialog, step);
        if (dialog.isVisible())
            QCoreApplication::processEvents();
    }
    if (!dialog.isVisible())
        return dialog.result();
    if (ModalStrict) {
        ++ModalUnanswered;
        dialog.done(0);
        return 0;
    }
    if (!quiet)
        return dialog.exec();
    QEventLoop loop;
    QObject::connect(&dialog, &QDialog::finished, &loop, &QEventLoop::quit);
    if (dialog.isVisible())
        loop.exec(QEventLoop::DialogExec);
    return dialog.result();
}
