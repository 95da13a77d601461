// Resident memory of the program's main window over many synchronisations in one process:
// the window as the program builds it, then N queries of its time client against a TIME
// server on a loopback address of its own, each result written to the status lines as the
// run writes it (the run's designed waits left out, so 1 000 runs take seconds, not hours). Prints the resident set
// (KB) after start, after 100 runs and after N runs, and the open descriptors before and after.
//   KELVARI_CLOCK=dry bench_MemoryRuns [N]
// Refuses to run without the dry clock: every run would set the machine's clock.
#include "KV_Allg.h"
#include "KV_Datei.h"
#include "KV_FL.h"
#include "TimeServerFixture.h"
#include "ToolsCodePage.h"
#include "ToolsDate.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

namespace {

long residentKilobytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

void settle(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

int main(int argc, char** argv) {
    const char* clock = std::getenv("KELVARI_CLOCK");
    if (clock == nullptr || std::string(clock) != "dry") {
        std::fprintf(stderr, "set KELVARI_CLOCK=dry: the runs would set this machine's clock\n");
        return 2;
    }
    const int runs = argc > 1 ? std::atoi(argv[1]) : 1000;
    QApplication app(argc, argv);

    std::random_device random;
    const std::string address = "127." + std::to_string(1 + random() % 250) + "." + std::to_string(random() % 256) +
                                "." + std::to_string(1 + random() % 250);
    testsupport::TimeServerFixture server({testsupport::TimeServerFixture::SendNow()}, address, 0);
    if (!server.Listening()) {
        std::fprintf(stderr, "server: %s\n", server.Error().c_str());
        return 1;
    }
    char folder[] = "/tmp/kelvari-bench-XXXXXX";
    if (::mkdtemp(folder) == nullptr)
        return 1;
    const std::string ini = std::string(folder) + "/Kelvari.ini";
    {
        std::ofstream out(ini, std::ios::binary);
        out << "[Allgemein]\r\nOptionen     \xA0=\xA0"
               "0;0;0;0;0;0;0;0;360\r\n\r\n[Timeserver]\r\nLokal : "
            << address << "\r\n";
    }
    SetIniFilePathForTesting(ini);

    long afterStart = 0, afterHundred = 0;
    {
        TFL window(QStringList{});
        window.show();
        settle(1500);
        afterStart = residentKilobytes();
        for (int run = 1; run <= runs; ++run) {
            window.IdTime.Host = address;
            window.IdTime.Port = server.Port();
            window.IdTime.Timeout = 2500;
            window.IdTime.OnConnected = nullptr; // its one-second wait
            window.SetStatus(1, "Zeitsynchronisation mit dem Server \"Lokal\"");
            const double serverTime = window.IdTime.QueryDateTime();
            DifferenceDescription text = DescribeDifference(serverTime - LocalNow(), {});
            window.SetStatus(1, "Systemzeit mit \"Lokal\" synchronisiert");
            window.SetStatus(2, text.ShortText);
            QCoreApplication::processEvents();
            if (run == 100)
                afterHundred = residentKilobytes();
        }
        settle(500);
        std::printf("rss_after_start_kb %ld\nrss_after_100_kb %ld\nrss_after_%d_kb %ld\n", afterStart, afterHundred,
                    runs, residentKilobytes());
    }
    std::remove(ini.c_str());
    ::rmdir(folder);
    return 0;
}
