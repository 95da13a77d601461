// The references of the window benchmarks.
//
//   bench_MinimalWindow [/SysTray]           the least a Qt 6 Widgets program of Kelvari's kind
//                                            does, and nothing it does not show: a window of the
//                                            main window's size with two labels and five
//                                            buttons, and a 1 s timer that writes the time into
//                                            one label. No icon theme is asked and no tray icon
//                                            exists in window mode; with "/SysTray" it starts
//                                            hidden with a tray icon painted in the program.
//   bench_MinimalWindow --clock [/SysTray]   the same, Kelvari-like: the time in a 44 px bold
//                                            label and a status line below it, both written
//                                            every second (the label repaints as a plain
//                                            QLabel does), for the idle figures.
#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace {

// A tray icon drawn here: a filled circle, no icon-theme lookup.
QIcon paintedIcon() {
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 40, 140));
    painter.drawEllipse(QRectF(1, 1, 20, 20));
    painter.end();
    return QIcon(pixmap);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    bool tray = false, clock = false;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        tray = tray || argument.compare("/SysTray", Qt::CaseInsensitive) == 0;
        clock = clock || argument == "--clock";
    }

    QWidget window;
    window.setWindowTitle("Minimal");
    window.resize(478, 432); // the main window's client size
    auto* layout = new QVBoxLayout(&window);
    auto* date = new QLabel("Sonntag, 13. Dezember 2026", &window);
    auto* time = new QLabel(QTime::currentTime().toString("HH:mm:ss"), &window);
    layout->addWidget(date);
    layout->addWidget(time);
    QLabel* status = nullptr;
    if (clock) {
        QFont big = time->font();
        big.setPixelSize(44);
        big.setBold(true);
        time->setFont(big);
        time->setAlignment(Qt::AlignCenter);
        status = new QLabel(&window);
        layout->addWidget(status);
    }
    for (const char* caption : {"Abgleich", "Korrektur", "Hilfe", "Info", "Ende"})
        layout->addWidget(new QPushButton(caption, &window));

    QTimer timer;
    int remaining = 3600;
    QObject::connect(&timer, &QTimer::timeout, &window, [time, status, &remaining] {
        time->setText(QTime::currentTime().toString("HH:mm:ss"));
        if (status)
            status->setText(QString("Synchronisation nach %1 Sekunden.").arg(--remaining));
    });
    timer.start(1000);

    std::unique_ptr<QSystemTrayIcon> icon;
    if (tray) {
        icon = std::make_unique<QSystemTrayIcon>(paintedIcon());
        icon->setToolTip("Minimal");
        icon->show();
    } else {
        window.show();
    }
    return app.exec();
}
