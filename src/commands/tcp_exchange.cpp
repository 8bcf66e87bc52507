// sendTCP: one request-reply exchange with a TCP peer.

#include "bridge/base64.h"
#include "commands/native.h"
#include "commands/socket_waits.h"

#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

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

QString systemError(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

struct Reply {
    QByteArray bytes;
    std::optional<QString> error;
};

// The open connection, driven on its descriptor. QTcpSocket reads eagerly and
// folds a peer's end of stream, a reset and a broken pipe into one "remote
// host closed" error, and a peer that ends its side would also end our
// writing; here each reads as what it is.
class Connection {
  public:
    // Takes the connection over from the socket that opened it, with any
    // bytes the socket had already read. The socket may be destroyed after.
    explicit Connection(QTcpSocket& socket) : _early(socket.readAll()) {
        if (socket.state() != QAbstractSocket::ConnectedState) {
            _peerEnded = true; // the socket saw the end of stream and let go
        } else if (_fd = ::fcntl(int(socket.socketDescriptor()), F_DUPFD_CLOEXEC, 0); _fd < 0) {
            _openError = systemError(errno);
        }
    }
    ~Connection() {
        if (_fd >= 0)
            ::close(_fd);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const std::optional<QString>& openError() const { return _openError; }

    // Writes everything, waiting as long as the peer takes to accept it.
    QCoro::Task<SocketError> writeAll(QByteArray bytes) {
        qsizetype sent = 0;
        while (sent < bytes.size() && !_peerEnded) {
            const auto n = ::send(_fd, bytes.constData() + sent, std::size_t(bytes.size() - sent),
                                  MSG_NOSIGNAL);
            if (n >= 0) {
                sent += n;
            } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (auto error = co_await writable())
                    co_return error;
            } else if (errno != EINTR) {
                co_return systemError(errno);
            }
        }
        co_return std::nullopt;
    }

    // Gathers what the peer sends until it ends its side; the window is
    // counted from here, after the request has gone out.
    QCoro::Task<Reply> awaitReply(std::chrono::milliseconds window) {
        QByteArray accumulator = _early;
        if (_peerEnded)
            co_return Reply{accumulator, std::nullopt};

        QTimer deadline;
        QSocketNotifier readable(qintptr(_fd), QSocketNotifier::Read);
        FirstOutcome<Reply> outcome;
        auto settle = [&](Reply reply) {
            readable.setEnabled(false);
            outcome.settle(std::move(reply));
        };
        QObject::connect(&readable, &QSocketNotifier::activated, outcome.context(), [&] {
            char chunk[64 * 1024];
            for (;;) {
                const auto n = ::recv(_fd, chunk, sizeof chunk, 0);
                if (n > 0) {
                    accumulator.append(chunk, n);
                } else if (n == 0) {
                    return settle(Reply{accumulator, std::nullopt});
                } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    return;
                } else if (errno != EINTR) {
                    return settle(Reply{{}, systemError(errno)});
                }
            }
        });
        QObject::connect(&deadline, &QTimer::timeout, outcome.context(), [&] {
            settle(Reply{{}, QString::fromLatin1(readTimedOut)});
        });
        deadline.setSingleShot(true);
        deadline.start(window);
        co_return co_await outcome;
    }

  private:
    QCoro::Task<SocketError> writable() {
        QSocketNotifier notifier(qintptr(_fd), QSocketNotifier::Write);
        FirstOutcome<SocketError> outcome;
        QObject::connect(&notifier, &QSocketNotifier::activated, outcome.context(), [&] {
            notifier.setEnabled(false);
            int error = 0;
            socklen_t length = sizeof error;
            ::getsockopt(_fd, SOL_SOCKET, SO_ERROR, &error, &length);
            outcome.settle(error ? SocketError(systemError(error)) : std::nullopt);
        });
        co_return co_await outcome;
    }

    QByteArray _early;
    std::optional<QString> _openError;
    int _fd = -1;
    bool _peerEnded = false;
};

} // namespace

QCoro::Task<CommandResult> sendTCP(QString host, std::int64_t port, QString data,
                                   std::int64_t timeoutMs) {
    const auto limit = limitFromMilliseconds(timeoutMs);
    const auto portNo = portNumber(port);
    if (!portNo)
        co_return failed(invalidPortText(port));

    std::unique_ptr<Connection> connection;
    {
        auto socket = makeTcpSocket();
        if (auto error = co_await connectSocket(*socket, host, *portNo, limit))
            co_return failed(*error);
        connection = std::make_unique<Connection>(*socket);
    }
    if (const auto& error = connection->openError())
        co_return failed(*error);
    // From here the connection is destroyed on every path with `connection`.

    // Decoded only now, so invalid text still opens (and loses) a connection.
    QByteArray request;
    try {
        request = decodeBase64(QStringView(data));
    } catch (const Base64Error& error) {
        co_return failed(QString::fromUtf8(error.what()));
    }

    // No limit on the write: the reply window starts once it has gone out.
    if (auto error = co_await connection->writeAll(request))
        co_return failed(*error);

    const Reply reply = co_await connection->awaitReply(limit);
    co_return reply.error ? failed(*reply.error) : replied(reply.bytes);
}

} // namespace portico::commands
