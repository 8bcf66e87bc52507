// sendTCP: one request-reply exchange with a TCP peer.

#include "bridge/base64.h"
#include "commands/native.h"
#include "commands/socket_waits.h"

#include <QTimer>

namespace portico::commands {
namespace {

constexpr auto readTimedOut = "TCP read timeout";

// What the page receives: the reply's bytes, or the failure's text in UTF-8,
// both in Base64, so the two differ only in what they decode to.
CommandResult replied(const QByteArray& bytes) {
    return resultOf(encodeBase64(bytes));
}
CommandResult failed(const QString& text) {
    return replied(text.toUtf8());
}

struct Reply {
    QByteArray bytes;
    std::optional<QString> error;
};

// Gathers what the peer sends until it ends its side. The reply window runs
// from here, after the request has been flushed.
QCoro::Task<Reply> awaitReply(QTcpSocket& socket, std::chrono::milliseconds window) {
    QByteArray accumulator;
    QTimer deadline;
    FirstOutcome<Reply> outcome;
    auto* context = outcome.context();

    auto gather = [&] { accumulator.append(socket.readAll()); };
    auto endOfStream = [&] {
        gather();
        outcome.settle(Reply{accumulator, std::nullopt});
    };
    QObject::connect(&socket, &QIODevice::readyRead, context, gather);
    // Qt reports the peer's end of stream as the remote host closing.
    QObject::connect(&socket, &QAbstractSocket::errorOccurred, context,
                     [&](QAbstractSocket::SocketError error) {
                         if (error == QAbstractSocket::RemoteHostClosedError)
                             endOfStream();
                         else
                             outcome.settle(Reply{{}, socket.errorString()});
                     });
    QObject::connect(&socket, &QAbstractSocket::disconnected, context, endOfStream);
    QObject::connect(&deadline, &QTimer::timeout, context, [&] {
        outcome.settle(Reply{{}, QString::fromLatin1(readTimedOut)});
    });

    // The peer may already have ended its side while the request was written.
    if (socket.state() != QAbstractSocket::ConnectedState)
        endOfStream();
    deadline.setSingleShot(true);
    deadline.start(window);
    co_return co_await outcome;
}

} // namespace

QCoro::Task<CommandResult> sendTCP(QString host, std::int64_t port, QString data,
                                   std::int64_t timeoutMs) {
    const auto limit = limitFromMilliseconds(timeoutMs);
    const auto portNo = portNumber(port);
    if (!portNo)
        co_return failed(invalidPortText(port));

    // Destroyed on every path below, whatever state the exchange reached.
    auto socket = makeTcpSocket();
    if (auto error = co_await connectSocket(*socket, host, *portNo, limit))
        co_return failed(*error);

    // Decoded only now, so invalid text still opens (and loses) a connection.
    QByteArray request;
    try {
        request = decodeBase64(QStringView(data));
    } catch (const Base64Error& error) {
        co_return failed(QString::fromUtf8(error.what()));
    }

    // No limit on the write: the reply window starts once it is flushed. A
    // peer that has already ended its side is answered from what it sent.
    if (!request.isEmpty() && socket->write(request) < 0)
        co_return failed(socket->errorString());
    if (auto error = co_await flushSocket(*socket);
        error && socket->error() != QAbstractSocket::RemoteHostClosedError)
        co_return failed(*error);

    const Reply reply = co_await awaitReply(*socket, limit);
    co_return reply.error ? failed(*reply.error) : replied(reply.bytes);
}

} // namespace portico::commands
