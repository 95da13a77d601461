#pragma once
// Single instance: one copy of the program per user and program name. A second start hands
// its working folder and its command line to the copy that already runs and ends with that
// copy's answer as exit code, before it creates any window; the running copy reacts through
// OnSecondStart (the main window brings itself to the front).
//
// The check runs once at start-up, after the QApplication exists and before the main window
// is created. The running copy receives hand-overs through its event loop (a socket notifier
// on the channel of InstanceChannel.h), never on a thread of its own.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <QObject>

class InstanceChannel;
class QSocketNotifier;

// Marks the first hand-over message (the working folder) and is the tag of the second.
inline constexpr std::uint32_t InstanceMarker = 123456789;
// How long a second start waits for a first copy that is still starting (ms).
inline constexpr int FirstCopyWaitMs = 5000;
// How long a second start waits for each answer of the running copy (ms).
inline constexpr int HandOverAnswerWaitMs = 30000;
// How long the running copy waits for each complete hand-over message of a connection
// before it closes it (ms); a second start sends its message at once.
inline constexpr int HandOverMessageWaitMs = 2000;
// Hand-over connections the running copy keeps open at the same time.
inline constexpr int MaxHandOverConnections = 8;

// Name of the instance (Windows-1252): the program file's name as InstanceNameOf gives it.
extern std::string InstanceName;

// The running copy's answer to a second start; empty until the main window registers it.
extern std::function<std::int32_t()> OnSecondStart;

// What the last second start handed over (Windows-1252), kept for OnSecondStart.
extern std::string ReceivedFolder;
extern std::string ReceivedCommandLine;

// The instance name of a program file: its name without folder, cut at the first ".", the
// first character kept and every further character in lower case ("KELVARI.EXE" -> "Kelvari").
std::string InstanceNameOf(const std::string& programFile);

// Lower case through the Windows-1252 table (the counterpart of UpperChar).
unsigned char LowerChar(unsigned char ch);

// The working folder as the first hand-over message carries it: first character upper-cased,
// a "/" at the end (added when missing).
std::string HandOverFolderText(std::string workingFolder);

// The program's complete command line as one text: the arguments separated by blanks, an
// argument that is empty or holds a blank or a double quote put between double quotes.
std::string CommandLineText(const std::vector<std::string>& arguments);

struct InstanceStart {
    bool secondStart = false; // true: end the program now, with exitCode
    int exitCode = 0;
};

// The check of the start-up. The first copy starts listening for later starts and goes on;
// a second start hands over and returns secondStart with the running copy's answer (0 when
// it could not be reached in time). Throws InstanceCheckRefused when the first copy cannot
// open its channel (the program does not start then).
// The single-instance check could not be made. what(): for standard error (English, with the
// system's reason); Text(): for the window, in German like every text of the program
// (Windows-1252).
class InstanceCheckRefused : public std::system_error {
public:
    InstanceCheckRefused(int error, const std::string& english, std::string german)
        : std::system_error(error, std::generic_category(), english), m_text(std::move(german)) {}
    const std::string& Text() const { return m_text; }

private:
    std::string m_text;
};

// The German words for the system's reason `error` (an errno value), as the window shows it.
std::string GermanSystemReason(int error);

InstanceStart StartSingleInstance(const std::string& programFile, const std::string& workingFolder,
                                  const std::string& commandLine);

// Program end: stops listening and clears the received texts.
void EndSingleInstance();

// The running copy's handling of one hand-over message: the working folder (wParam =
// InstanceMarker) is stored and answered with 0; any other message is the command line,
// which is stored trimmed of blanks and control characters and answered by OnSecondStart
// (0 when none is registered). The text ends at the byte count or at a zero byte.
std::int32_t HandleHandOverMessage(std::uint32_t wParam, std::uint32_t tag, const std::string& bytes);

// The receiving side of a claimed, listening channel, driven by the Qt event loop.
class InstanceReceiver : public QObject {
public:
    explicit InstanceReceiver(std::unique_ptr<InstanceChannel> channel, QObject* parent = nullptr);
    ~InstanceReceiver() override;

    InstanceChannel& Channel() { return *m_channel; }
    int OpenConnections() const { return m_open; }
    // Hand-over messages answered so far (both messages of a start count).
    int MessagesAnswered() const { return m_answered; }

private:
    void acceptWaiting();
    void connectionClosed() { --m_open; }

    std::unique_ptr<InstanceChannel> m_channel;
    QSocketNotifier* m_listenNotifier = nullptr;
    int m_open = 0;
    int m_answered = 0;
    friend class HandOverConnection;
};

// The receiver of this process after StartSingleInstance made it the first copy, else null.
InstanceReceiver* ActiveInstanceReceiver();
