#include "ToolsInst2.h"

#include "InstanceChannel.h"
#include "ToolsCodePage.h"
#include "ToolsText.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

std::string InstanceName;
std::function<std::int32_t()> OnSecondStart;
std::string ReceivedFolder;
std::string ReceivedCommandLine;

namespace {

QPointer<InstanceReceiver> g_receiver;

std::string cutAtZero(const std::string& bytes) {
    std::size_t zero = bytes.find('\0');
    return zero == std::string::npos ? bytes : bytes.substr(0, zero);
}

std::string trimBlanksAndControls(const std::string& text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && static_cast<unsigned char>(text[first]) <= 32)
        ++first;
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= 32)
        --last;
    return text.substr(first, last - first);
}

} // namespace

// One accepted connection of a second start: collects its frames and answers each.
class HandOverConnection : public QObject {
public:
    HandOverConnection(int fd, InstanceReceiver* receiver)
        : QObject(receiver), m_fd(fd), m_receiver(receiver), m_notifier(fd, QSocketNotifier::Read, this) {
        QObject::connect(&m_notifier, &QSocketNotifier::activated, this, [this] { readable(); });
        // A peer that connects and then stays silent must not keep its place: each message
        // must be complete within a short while (a second start sends it at once).
        m_silence.setSingleShot(true);
        m_silence.setInterval(HandOverMessageWaitMs);
        QObject::connect(&m_silence, &QTimer::timeout, this, [this] { close(); });
        m_silence.start();
    }
    ~HandOverConnection() override {
        if (m_fd >= 0)
            ::close(m_fd);
    }

private:
    void readable() {
        if (m_fd < 0)
            return;
        char buffer[4096];
        bool ended = false;
        for (;;) {
            ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n > 0) {
                m_reader.Feed(buffer, static_cast<std::size_t>(n));
                if (m_reader.Broken())
                    return close();
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            // n == 0 or an error other than "nothing more now": the peer is done.
            ended = !(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
            break;
        }
        // Answer what is complete; the answers may process events, and this object with them.
        QPointer<HandOverConnection> alive(this);
        answerFrames();
        if (alive && ended)
            close();
    }

    void answerFrames() {
        // No reading while an answer is worked out (it may bring the window to the front), and
        // the time that takes is not the peer's.
        m_notifier.setEnabled(false);
        QPointer<HandOverConnection> alive(this);
        bool answered = false;
        while (m_fd >= 0) {
            std::optional<InstanceFrame> frame = m_reader.Next();
            if (!frame)
                break;
            m_silence.stop();
            answered = true;
            std::int32_t answer = HandleHandOverMessage(frame->wParam, frame->tag, frame->bytes);
            if (!alive)
                return;
            ++m_receiver->m_answered;
            if (m_fd < 0)
                break;
            std::string bytes = EncodeInstanceAnswer(answer);
            if (::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
                return close();
        }
        if (m_reader.Broken())
            return close();
        if (m_fd >= 0) {
            m_notifier.setEnabled(true);
            if (answered)
                m_silence.start(); // the next message has its own short while; a part never restarts it
        }
    }

    void close() {
        if (m_fd < 0)
            return;
        m_silence.stop();
        m_notifier.setEnabled(false);
        ::close(m_fd);
        m_fd = -1;
        m_receiver->connectionClosed();
        deleteLater();
    }

    int m_fd;
    InstanceReceiver* m_receiver;
    QSocketNotifier m_notifier;
    QTimer m_silence; // closes a connection whose message does not arrive whole in time
    InstanceFrameReader m_reader;
};

InstanceReceiver::InstanceReceiver(std::unique_ptr<InstanceChannel> channel, QObject* parent)
    : QObject(parent), m_channel(std::move(channel)) {
    m_listenNotifier = new QSocketNotifier(m_channel->ListenFd(), QSocketNotifier::Read, this);
    QObject::connect(m_listenNotifier, &QSocketNotifier::activated, this, [this] { acceptWaiting(); });
}

InstanceReceiver::~InstanceReceiver() {
    // Notifiers go before their descriptors; the channel then closes and removes its socket.
    delete m_listenNotifier;
    qDeleteAll(findChildren<HandOverConnection*>(Qt::FindDirectChildrenOnly));
}

void InstanceReceiver::acceptWaiting() {
    for (;;) {
        int fd = m_channel->AcceptPeer();
        if (fd < 0)
            return;
        if (m_open >= MaxHandOverConnections) {
            ::close(fd);
            continue;
        }
        ++m_open;
        new HandOverConnection(fd, this);
    }
}

InstanceReceiver* ActiveInstanceReceiver() {
    return g_receiver.data();
}

unsigned char LowerChar(unsigned char ch) {
    if ((ch >= 'A' && ch <= 'Z') || (ch >= 0xC0 && ch <= 0xDE && ch != 0xD7))
        return static_cast<unsigned char>(ch + 32);
    switch (ch) {
    case 0x8A:
        return 0x9A; // Š
    case 0x8C:
        return 0x9C; // Œ
    case 0x8E:
        return 0x9E; // Ž
    case 0x9F:
        return 0xFF; // Ÿ
    default:
        return ch;
    }
}

std::string InstanceNameOf(const std::string& programFile) {
    std::size_t slash = programFile.find_last_of('/');
    std::string name = slash == std::string::npos ? programFile : programFile.substr(slash + 1);
    std::size_t dot = name.find('.');
    if (dot != std::string::npos)
        name.erase(dot);
    for (std::size_t i = 1; i < name.size(); ++i)
        name[i] = static_cast<char>(LowerChar(static_cast<unsigned char>(name[i])));
    return name;
}

std::string HandOverFolderText(std::string workingFolder) {
    if (!workingFolder.empty())
        workingFolder[0] = static_cast<char>(UpperChar(static_cast<unsigned char>(workingFolder[0])));
    if (workingFolder.empty() || workingFolder.back() != '/')
        workingFolder += '/';
    return workingFolder;
}

std::string CommandLineText(const std::vector<std::string>& arguments) {
    std::string line;
    for (const std::string& argument : arguments) {
        if (!line.empty())
            line += ' ';
        bool quote = argument.empty() || argument.find_first_of(" \t\"") != std::string::npos;
        line += quote ? "\"" + argument + "\"" : argument;
    }
    return line;
}

std::int32_t HandleHandOverMessage(std::uint32_t wParam, std::uint32_t /*tag*/, const std::string& bytes) {
    std::string text = cutAtZero(bytes);
    if (wParam == InstanceMarker) {
        ReceivedFolder = text;
        return 0;
    }
    ReceivedCommandLine = trimBlanksAndControls(text);
    return OnSecondStart ? OnSecondStart() : 0;
}

std::string GermanSystemReason(int error) {
    switch (error) {
    case EACCES:
        return "Keine Berechtigung";
    case EPERM:
        return "Die Operation ist nicht erlaubt";
    case ENOENT:
        return "Datei oder Verzeichnis nicht gefunden";
    case ENOTDIR:
        return "Ist kein Verzeichnis";
    case EROFS:
        return W("Das Dateisystem ist nur lesbar");
    case ENOSPC:
        return W("Auf dem Gerät ist kein Speicherplatz mehr verfügbar");
    case EADDRINUSE:
        return "Die Adresse wird bereits verwendet";
    case ENAMETOOLONG:
        return "Der Dateiname ist zu lang";
    case EMFILE:
    case ENFILE:
        return "Zu viele offene Dateien";
    default:
        return "Systemfehler " + std::to_string(error);
    }
}

namespace {

// The refusal of the check: the German window text says what could not be done and why.
InstanceCheckRefused refused(int error, const std::string& english, const std::string& german) {
    return InstanceCheckRefused(error, english,
                                W("Kelvari kann nicht prüfen, ob es bereits läuft, und wird nicht gestartet.\n") +
                                    german + "\n(" + GermanSystemReason(error) + ")");
}

} // namespace

InstanceStart StartSingleInstance(const std::string& programFile, const std::string& workingFolder,
                                  const std::string& commandLine) {
    InstanceName = InstanceNameOf(programFile);
    std::string folder = InstanceChannelFolder();
    if (folder.empty())
        throw refused(EACCES, "no private folder for the instance check",
                      W("Es gibt keinen privaten Ordner für die Prüfung."));
    auto channel = std::make_unique<InstanceChannel>(Cp1252ToUtf8(InstanceName), folder);

    bool first = channel->TryClaim();
    if (!first && channel->LastError() != 0)
        throw refused(channel->LastError(), channel->LockPath(),
                      "Die Sperrdatei \"" + Utf8ToCp1252(channel->LockPath()) + "\" kann nicht benutzt werden.");
    if (!first) {
        std::vector<InstanceFrame> frames(2);
        frames[0] = {InstanceMarker, 0, HandOverFolderText(workingFolder).substr(0, InstanceMaxPayload)};
        frames[1] = {0, InstanceMarker, commandLine.substr(0, InstanceMaxPayload)};
        HandOverResult result = HandOverToRunningCopy(*channel, frames, FirstCopyWaitMs, HandOverAnswerWaitMs);
        if (result.status == HandOverStatus::Answered)
            return {true, result.answer};
        if (result.status != HandOverStatus::BecameFirst)
            return {true, 0};
        // The running copy ended while we waited: this start is the first one after all.
    }
    if (!channel->Listen())
        throw refused(channel->LastError(), channel->LastCall() + " " + channel->SocketPath(),
                      W("Der Kanal \"") + Utf8ToCp1252(channel->SocketPath()) +
                          W("\" für spätere Starts kann nicht geöffnet werden."));
    delete g_receiver.data();
    g_receiver = new InstanceReceiver(std::move(channel), QCoreApplication::instance());
    return {false, 0};
}

void EndSingleInstance() {
    delete g_receiver.data();
    g_receiver = nullptr;
    ReceivedFolder.clear();
    ReceivedCommandLine.clear();
}
