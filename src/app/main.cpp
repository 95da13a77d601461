// Kelvari: sets the computer's clock from a TIME-protocol server (RFC 868).
// The entry point only wires the libraries together.

#include "ToolsDate.h"
#include "ToolsQtText.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>

int main(int argc, char** argv) {
    InitLanguageIndex();
    QApplication app(argc, argv);
    QApplication::setApplicationName("Kelvari");

    QLabel clock;
    clock.setWindowTitle("   K e l v a r i   (V-250824)");
    clock.setMinimumSize(320, 80);
    clock.setAlignment(Qt::AlignCenter);
    auto refresh = [&clock] {
        clock.setText(ToQString(DateText(TodayDayNumber()) + "   " + SecondsToClock(SecondsOfDay())));
    };
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &clock, refresh);
    timer.start(1000);
    refresh();
    clock.show();
    return QApplication::exec();
}
