#include "ToolsModalScript.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <deque>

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
    if (ModalSteps.empty() && !ModalStrict)
        return dialog.exec();
    dialog.setWindowModality(Qt::ApplicationModal);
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
    return dialog.exec();
}
