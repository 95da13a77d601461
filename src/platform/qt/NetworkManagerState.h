#pragma once
// NetworkManager's overall connection state, read over the system D-Bus. It is the best
// answer to "is there an internet connection" wherever NetworkManager runs; elsewhere the
// answer is "cannot tell" and Connectivity falls back to the kernel's routes.
// The answer is kept for a short while, so asking every second costs at most one small
// D-Bus round trip every cacheMs. The service is never started on demand.

#include <QDBusConnection>

#include <cstdint>
#include <optional>

class NetworkManagerState {
public:
    // `cacheMs`: how long one answer is reused (ms); 0 asks every time.
    explicit NetworkManagerState(QDBusConnection bus, std::uint32_t cacheMs = 2000);

    // NMState (20 disconnected ... 70 connected globally), or nullopt when NetworkManager
    // is not on the bus or does not answer.
    std::optional<std::uint32_t> State();

    // Online by NetworkManager's state, or nullopt when it cannot tell.
    std::optional<bool> Online();

private:
    QDBusConnection m_bus;
    std::uint32_t m_cacheMs;
    bool m_haveAnswer = false;
    std::uint32_t m_answerTick = 0;
    std::optional<std::uint32_t> m_state;
};

// Makes IsOnline() ask NetworkManager on the system bus first. Safe to call repeatedly.
void UseNetworkManagerForConnectivity();
