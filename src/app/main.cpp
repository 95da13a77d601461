// Kelvari: sets the computer's clock from internet time servers (TIME, RFC 868; SNTP, RFC 4330;
// NTS, RFC 8915).
// The entry point only wires the libraries together.

#include "AppIcon.h"
#include "EndSignals.h"
#include "FormMsg.h"
#include "KV_FL.h"
#include "KV_Var.h"
#include "ToolsCodePage.h"
#include "ToolsDate.h"
#include "ToolsFiles.h"
#include "ToolsFramePicture.h"
#include "ToolsHelp.h"
#include "ToolsInst2.h"
#include "ToolsProg.h"

#include <QApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <unistd.h>

namespace {

// The platform's two conventional switches, answered on standard output before anything
// else happens: no window, no settings read, no word to a running copy.
constexpr const char* kHelpText =
    "Aufruf: kelvari [/SysTray] [/?]\n"
    "Gleicht die Systemzeit mit einem Internet-Zeitserver aus der Liste in Kelvari.ini ab.\n"
    "Ein Eintrag \"Bezeichnung : Adresse\" fragt den Server je nach Adresse mit\n"
    "  Host                dem TIME-Protokoll (RFC 868, TCP-Port 37)\n"
    "  ntp://Host[:Port]   SNTP (RFC 4330, UDP-Port 123)\n"
    "  nts://Host[:Port]   NTS (RFC 8915): Schlüsseltausch über TLS 1.3 (TCP-Port 4460),\n"
    "                      jede Antwort authentifiziert; wo erreichbar die beste Wahl\n"
    "\n"
    "  /SysTray    im Infobereich der Kontrollleiste starten\n"
    "  /?          die Hilfe öffnen und das Programm beenden\n"
    "  --help      diesen Text ausgeben\n"
    "  --version   die Version ausgeben\n"
    "\n"
    "KELVARI_CLOCK=dry rechnet alles, stellt aber die Uhr nicht (zum Ausprobieren);\n"
    "KELVARI_CLOCK_LOG=DATEI schreibt dabei jede Stellung in DATEI.\n"
    "Installiert hat jeder Benutzer seine Einstellungen in ~/.config/kelvari/Kelvari.ini\n"
    "(zuerst eine Kopie von /etc/xdg/kelvari/Kelvari.ini), sonst stehen sie in Kelvari.ini\n"
    "neben dem Programm. Mehr: man kelvari\n";

std::optional<int> AnswerConventionalSwitch(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help") {
            std::fputs(kHelpText, stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        if (argument == "--version") {
            std::fputs("Kelvari " KELVARI_VERSION "\n", stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
    }
    return std::nullopt;
}

// The check before any window: a second start hands its start to the running copy and ends
// with that copy's answer. Empty: this is the first copy, go on.
std::optional<int> SecondStartExitCode(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i)
        arguments.push_back(Utf8ToCp1252(argv[i]));
    char folder[4096] = {};
    if (::getcwd(folder, sizeof folder) == nullptr)
        folder[0] = '\0';
    try {
        InstanceStart start = StartSingleInstance(ProgramPath(), Utf8ToCp1252(folder), CommandLineText(arguments));
        if (start.secondStart)
            return start.exitCode;
        return std::nullopt;
    } catch (const std::system_error& error) {
        // Without its channel the program does not start, as when the system refuses it a window.
        const auto* refusal = dynamic_cast<const InstanceCheckRefused*>(&error);
        const std::string text = refusal != nullptr ? refusal->Text() : Utf8ToCp1252(error.what());
        std::fprintf(stderr, "Kelvari: %s\n", error.what());
        ShowErrorMessage(text, "R", std::string(1, DefaultSizeLetter), "N", true, 1, 0, 5, PosCentre, PosNear29, false,
                         0, true, true);
        return 1;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (std::optional<int> exitCode = AnswerConventionalSwitch(argc, argv))
        return *exitCode;
    // The help viewer that "/?" starts: the help window alone, no settings, no instance check.
    if (argc == 3 && std::string(argv[1]) == kHelpViewerSwitch) {
        // It outlives the program that started it and keeps that program's standard output and
        // error: when whoever read them has gone, a warning written there must not end it.
        std::signal(SIGPIPE, SIG_IGN);
        InitLanguageIndex();
        QApplication app(argc, argv);
        QApplication::setWindowIcon(KelvariIcon());
        QApplication::setApplicationName("Kelvari");
        OpenHelpFileAndWait(Utf8ToCp1252(argv[2]));
        return 0;
    }
    // The service layer's globals come first: language, then the optional local variables
    // (once the application object knows the screen, whose size one of them may name).
    InitLanguageIndex();
    QApplication app(argc, argv);
    LoadProgramLocalVariables();
    // The clock for every window, from the first one on (a hand-over error window included).
    QApplication::setWindowIcon(KelvariIcon());
    if (std::optional<int> exitCode = SecondStartExitCode(argc, argv))
        return *exitCode;
    // The name only: a display name would be appended to every window title.
    QApplication::setApplicationName("Kelvari");
    // Lets a Wayland compositor match the window to its launcher and icon.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(KELVARI_APP_ID));

    // SIGTERM, SIGHUP and SIGINT end the program in order, from the event loop; so does the
    // session's end. Watched from before the window's creation, so that a request during
    // start-up (its windows run their own loops) is not left waiting.
    std::unique_ptr<QSocketNotifier> endRequests;
    if (int endSignals = InstallEndSignals(); endSignals >= 0) {
        endRequests = std::make_unique<QSocketNotifier>(endSignals, QSocketNotifier::Read);
        QObject::connect(endRequests.get(), &QSocketNotifier::activated, [endSignals] {
            if (TakeEndSignal(endSignals) != 0)
                EndOnSystemRequest();
        });
    }
    QObject::connect(&app, &QGuiApplication::commitDataRequest, [](QSessionManager&) {
        if (FL)
            FL->SessionCommit();
    });
    // The program leaves its loop only through EndProgram; a quit from outside is the session's end.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { EndOnSystemRequest(); });

    // The group boxes' frame picture is read without asking the image plugins.
    PrimeGroupBoxFrameBeforeFirstPaint();
    TFL window(QApplication::arguments().mid(1));
    if (!TrayMode)
        window.show();
    return QApplication::exec();
}
