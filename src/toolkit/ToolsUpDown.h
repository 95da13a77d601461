#pragma once
// An up-down control: two arrow buttons that step a whole-number position within a range,
// without a text field of its own (the owner shows the value elsewhere). Before each change
// the owner may adjust the position or refuse the step (changingEx), like the classic
// Windows control the main window's interval setting is built on.

#include <QWidget>

class QToolButton;

class TUpDown : public QWidget {
    Q_OBJECT
public:
    explicit TUpDown(QWidget* parent = nullptr);

    int position() const { return m_position; }
    int minimum() const { return m_minimum; }
    int maximum() const { return m_maximum; }
    void setRange(int minimum, int maximum);
    // Sets the position (clamped to the range) without asking changingEx.
    void setPosition(int position);

    // One step as a click on an arrow does it: +1 for up, -1 for down.
    void step(int direction);

signals:
    // Before a step: `direction` is +1 or -1; set *allow to false to refuse the step.
    // The handler may call setPosition(); the step then applies to the new position.
    void changingEx(int direction, bool* allow);
    // After the position changed.
    void changed(int position);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateAccessibleValue();

    QToolButton* m_up;
    QToolButton* m_down;
    int m_minimum = 0;
    int m_maximum = 100;
    int m_position = 0;
};
