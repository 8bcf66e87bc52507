// ping: does a host accept TCP connections on port 80?

#include "commands/native.h"
#include "commands/socket_waits.h"

#include <QUrl>

namespace portico::commands {
namespace {

constexpr auto notReachable = "Host is not reachable: ";
constexpr quint16 probedPort = 80;
constexpr std::chrono::seconds connectLimit{5};

CommandResult unreachable(const QString& why) {
    return resultOf((QString::fromLatin1(notReachable) + why).toStdString());
}

} // namespace

QCoro::Task<CommandResult> ping(QString url) {
    // Only the host counts: scheme, port and path play no part. A text with no
    // authority has an empty host, which goes to the connection as it is.
    const QUrl parsed(url);
    if (!parsed.isValid())
        co_return unreachable(parsed.errorString());

    // Destroyed as soon as the answer is known; nothing is ever sent.
    auto socket = makeTcpSocket();
    if (auto error = co_await connectSocket(*socket, parsed.host(), probedPort, connectLimit))
        co_return unreachable(*error);
    co_return resultOf(nullptr);
}

} // namespace portico::commands
