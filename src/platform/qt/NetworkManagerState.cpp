#include "NetworkManagerState.h"

#include "Connectivity.h"
#include "Ticks.h"

#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QVariant>

#include <memory>

namespace {

const QString ServiceName = QStringLiteral("org.freedesktop.NetworkManager");
const QString ObjectPath = QStringLiteral("/org/freedesktop/NetworkManager");
constexpr int CallTimeoutMs = 500; // a hung bus must not freeze the window for long

} // namespace

NetworkManagerState::NetworkManagerState(QDBusConnection bus, std::uint32_t cacheMs)
    : m_bus(std::move(bus)), m_cacheMs(cacheMs) {}

std::optional<std::uint32_t> NetworkManagerState::State() {
    std::uint32_t now = TickCount();
    if (m_haveAnswer && m_cacheMs > 0 && now - m_answerTick < m_cacheMs)
        return m_state;

    m_state.reset();
    if (m_bus.isConnected()) {
        // Ask whether it runs first: a plain call could make the bus start the service.
        QDBusMessage hasOwner = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
        hasOwner << ServiceName;
        QDBusReply<bool> running = m_bus.call(hasOwner, QDBus::Block, CallTimeoutMs);
        if (running.isValid() && running.value()) {
            QDBusMessage get = QDBusMessage::createMethodCall(
                ServiceName, ObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
            get << ServiceName << QStringLiteral("State");
            get.setAutoStartService(false);
            QDBusReply<QDBusVariant> reply = m_bus.call(get, QDBus::Block, CallTimeoutMs);
            if (reply.isValid()) {
                bool ok = false;
                uint value = reply.value().variant().toUInt(&ok);
                if (ok)
                    m_state = value;
            }
        }
    }
    m_haveAnswer = true;
    m_answerTick = TickCount();
    return m_state;
}

std::optional<bool> NetworkManagerState::Online() {
    std::optional<std::uint32_t> state = State();
    constexpr std::uint32_t Unknown = 0; // NM_STATE_UNKNOWN: let the routes decide
    if (!state || *state == Unknown)
        return std::nullopt;
    return NetworkManagerStateIsOnline(*state);
}

void UseNetworkManagerForConnectivity() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    auto state = std::make_shared<NetworkManagerState>(QDBusConnection::systemBus());
    SetConnectivityProvider([state] { return state->Online(); });
}
