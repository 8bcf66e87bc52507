#include "commands/socket_waits.h"

#include <QNetworkProxy>
#include <QTimer>
#include <limits>

namespace portico::commands {
namespace {

// Our own limit on the connection attempt ran out; the operating system would
// say the same of its own.
constexpr auto connectTimedOut = "Connection timed out";

} // namespace

OwnedSocket<QTcpSocket> makeTcpSocket() {
    OwnedSocket<QTcpSocket> socket(new QTcpSocket);
    socket->setProxy(QNetworkProxy::NoProxy);
    return socket;
}

std::chrono::milliseconds limitFromMilliseconds(std::int64_t milliseconds) {
    constexpr std::int64_t longest = std::numeric_limits<int>::max();
    return std::chrono::milliseconds(std::clamp<std::int64_t>(milliseconds, 0, longest));
}

QCoro::Task<SocketError> connectSocket(QTcpSocket& socket, QString host, quint16 port,
                                       ConnectLimit limit) {
    QTimer deadline;
    FirstOutcome<SocketError> outcome;
    QObject::connect(&socket, &QAbstractSocket::connected, outcome.context(),
                     [&outcome] { outcome.settle(std::nullopt); });
    QObject::connect(&socket, &QAbstractSocket::errorOccurred, outcome.context(),
                     [&outcome, &socket] { outcome.settle(socket.errorString()); });
    if (limit) {
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, outcome.context(),
                         [&outcome] { outcome.settle(QString::fromLatin1(connectTimedOut)); });
        deadline.start(*limit);
    }
    // May fail at once (an address that cannot be reached), so the handlers
    // are in place before it.
    socket.connectToHost(host, port);
    co_return co_await outcome;
}

QCoro::Task<SocketError> flushSocket(QAbstractSocket& socket) {
    if (socket.state() != QAbstractSocket::ConnectedState)
        co_return socket.errorString();
    if (socket.bytesToWrite() == 0)
        co_return std::nullopt;
    FirstOutcome<SocketError> outcome;
    QObject::connect(&socket, &QAbstractSocket::bytesWritten, outcome.context(),
                     [&outcome, &socket] {
                         if (socket.bytesToWrite() == 0)
                             outcome.settle(std::nullopt);
                     });
    QObject::connect(&socket, &QAbstractSocket::errorOccurred, outcome.context(),
                     [&outcome, &socket] { outcome.settle(socket.errorString()); });
    QObject::connect(&socket, &QAbstractSocket::disconnected, outcome.context(),
                     [&outcome, &socket] { outcome.settle(socket.errorString()); });
    co_return co_await outcome;
}

QCoro::Task<SocketError> closeSocket(QAbstractSocket& socket) {
    if (socket.state() == QAbstractSocket::UnconnectedState)
        co_return std::nullopt;
    FirstOutcome<SocketError> outcome;
    QObject::connect(&socket, &QAbstractSocket::disconnected, outcome.context(),
                     [&outcome] { outcome.settle(std::nullopt); });
    QObject::connect(&socket, &QAbstractSocket::errorOccurred, outcome.context(),
                     [&outcome, &socket](QAbstractSocket::SocketError error) {
                         // The peer closing first just finishes the close sooner.
                         if (error != QAbstractSocket::RemoteHostClosedError)
                             outcome.settle(socket.errorString());
                     });
    socket.disconnectFromHost();
    if (socket.state() == QAbstractSocket::UnconnectedState)
        outcome.settle(std::nullopt);
    co_return co_await outcome;
}

std::optional<quint16> portNumber(std::int64_t port) {
    if (port < 0 || port > 65535)
        return std::nullopt;
    return quint16(port);
}

QString invalidPortText(std::int64_t port) {
    return QStringLiteral("Invalid port: %1 (ports run from 0 to 65535)").arg(port);
}

} // namespace portico::commands
