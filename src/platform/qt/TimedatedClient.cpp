#include "TimedatedClient.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QString>

namespace {

const QString kService = QStringLiteral("org.freedesktop.timedate1");
const QString kPath = QStringLiteral("/org/freedesktop/timedate1");
const QString kInterface = QStringLiteral("org.freedesktop.timedate1");

ClockRefusal refusalOf(const QString& errorName, const QString& message) {
    // timedated's own refusal while NTP is on; older versions only differ in the text.
    if (errorName == QLatin1String("org.freedesktop.timedate1.AutomaticTimeSyncEnabled") ||
        message.contains(QLatin1String("automatic time synchronization is enabled"), Qt::CaseInsensitive))
        return ClockRefusal::TimeSyncActive;
    if (errorName == QLatin1String("org.freedesktop.DBus.Error.AccessDenied") ||
        errorName == QLatin1String("org.freedesktop.DBus.Error.InteractiveAuthorizationRequired") ||
        errorName == QLatin1String("org.freedesktop.PolicyKit1.Error.NotAuthorized") ||
        errorName == QLatin1String("System.Error.EPERM") || errorName == QLatin1String("System.Error.EACCES"))
        return ClockRefusal::NoRights;
    return ClockRefusal::Other;
}

std::string detailOf(const QString& errorName, const QString& message) {
    return ("timedated SetTime: " + errorName + ": " + message).toStdString();
}

} // namespace

ClockSetResult TimedatedSetTime(std::int64_t utcMicros, bool interactive) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        QDBusError error = bus.lastError();
        return {false, ClockRefusal::Other, ("system bus: " + error.name() + ": " + error.message()).toStdString()};
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("SetTime"));
    // SetTime(x usec_utc, b relative, b interactive)
    call << static_cast<qlonglong>(utcMicros) << false << interactive;
    call.setInteractiveAuthorizationAllowed(interactive);
    // timedated itself makes up for the time the authorisation took (it measures from receipt).
    QDBusMessage reply = bus.call(call, QDBus::BlockWithGui, interactive ? TimedatedInteractiveTimeoutMs : -1);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return {true, ClockRefusal::None, {}};
    if (reply.type() == QDBusMessage::ErrorMessage)
        return {false, refusalOf(reply.errorName(), reply.errorMessage()),
                detailOf(reply.errorName(), reply.errorMessage())};
    return {false, ClockRefusal::Other, "timedated SetTime: no reply"};
}

void UseTimedatedAuthority() {
    SetClockAuthority([](std::int64_t utcMicros) { return TimedatedSetTime(utcMicros, true); });
}
