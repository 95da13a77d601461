#pragma once
// Answering modal windows in advance, for tests. A window of the toolkit that is about to
// wait for the user (ExecModal) first consumes the queued steps in order, while it is still
// open; only when the queue is empty and the window still open does it wait for a real user.
// The program itself never queues anything, so the queue is empty outside tests.
//
//   ScriptModalKey(Qt::Key_Escape);                  // press Esc in the next window
//   ScriptModalClick("Button2");                     // click its child named "Button2"
//   ScriptModalCall([](QDialog& w) { w.grab()...; }); // look at it, act on it
//   EXPECT_EQ(AskConfirmation(...), 'N');
//
// Keys go to the window's focused control as a press and a release, exactly as typed.
// A test that leaves a window open after its last step would hang; with ScriptModalStrict(true)
// such a window is closed with result 0 instead and counted.

#include <QDialog>
#include <QString>
#include <functional>

// Queues a key press (with modifiers, and the character it types, if any) for the next window.
void ScriptModalKey(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = QString());
// Queues a click on the window's child with this objectName (a button).
void ScriptModalClick(const QString& objectName);
// Queues a call that receives the window (for inspection, screenshots or any other action).
void ScriptModalCall(std::function<void(QDialog&)> step);
// Forgets every queued step.
void ClearModalScript();
// Number of steps still queued.
int ModalScriptLeft();
// strict = true: a window still open when the queue runs dry is closed with result 0 (and
// counted in UnansweredModalWindows) instead of waiting for a user who is not there.
void ScriptModalStrict(bool strict);
int UnansweredModalWindows();

// Shows `dialog` modally and returns its result: queued steps first, then the dialog's own
// modal loop. Every toolkit window goes through here, and opens owned by the main window
// (see ToolsWindowOwner).
int ExecModal(QDialog& dialog);
