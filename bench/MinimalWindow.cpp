// The reference of the window benchmarks: the least a Qt 6 Widgets program of Kelvari's kind
// does. A window of the main window's size with two labels and five buttons, and a 1 s timer
// that writes the time into one label; with "/SysTray" it starts hidden with a tray icon.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const bool tray = argc > 1 && QString::fromLocal8Bit(argv[1]).compare("/SysTray", Qt::CaseInsensitive) == 0;

    QWidget window;
    window.setWindowTitle("Minimal");
    window.resize(478, 432); // the main window's client size
    auto* layout = new QVBoxLayout(&window);
    auto* date = new QLabel("Sonntag, 13. Dezember 2026", &window);
    auto* time = new QLabel(QTime::currentTime().toString("HH:mm:ss"), &window);
    layout->addWidget(date);
    layout->addWidget(time);
    for (const char* caption : {"Abgleich", "Korrektur", "Hilfe", "Info", "Ende"})
        layout->addWidget(new QPushButton(caption, &window));

    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &window,
                     [time] { time->setText(QTime::currentTime().toString("HH:mm:ss")); });
    timer.start(1000);

    QSystemTrayIcon icon(QApplication::style()->standardIcon(QStyle::SP_ComputerIcon));
    if (tray) {
        icon.setToolTip("Minimal");
        icon.show();
    } else {
        window.show();
    }
    return app.exec();
}
