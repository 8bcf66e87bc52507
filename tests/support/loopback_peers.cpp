/*
 * Implements blocking-socket peers for network tests. TcpPeer accepts on a dedicated thread and
 * serves each connection on a thread of its own according to its Behaviour. It then stores the
 * received bytes under _mutex and wakes finished(). Every wait polls in 50 ms ticks, so setting
 * _stopping in the destructor ends all threads before they are joined. UdpReceiver and
 * FullListener each wrap a single socket, and the free functions test binding, count descriptors
 * and find a released port.
 */
#include "support/loopback_peers.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace portico::test {
namespace {

// Poll interval; it bounds how long a thread takes to notice _stopping.
constexpr int tickMs = 50;

struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family = AF_INET;
};

SocketAddress addressOf(const std::string& text, std::uint16_t port) {
    SocketAddress a;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&a.storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&a.storage);
    if (inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        a.length = sizeof(sockaddr_in);
        a.family = AF_INET;
    } else if (inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        a.length = sizeof(sockaddr_in6);
        a.family = AF_INET6;
    } else {
        throw std::invalid_argument("not a numeric address: " + text);
    }
    return a;
}

// Binds a socket of the given type; -1 when that is not possible here.
int boundSocket(const std::string& address, std::uint16_t port, int type) {
    const SocketAddress a = addressOf(address, port);
    const int fd = ::socket(a.family, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&a.storage), a.length) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads back the port the kernel chose when the socket was bound to port 0.
std::uint16_t localPort(int fd) {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length);
    if (storage.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
}

// Stops silently on the first error or zero return; MSG_NOSIGNAL keeps a closed peer from raising
// SIGPIPE.
void sendAll(int fd, const QByteArray& bytes) {
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const auto n =
            ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += n;
    }
}

} // namespace

bool canBind(const std::string& address, std::uint16_t port, int type) {
    const int fd = boundSocket(address, port, type);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

TcpPeer::TcpPeer(Behaviour behaviour, Options options)
    : _behaviour(behaviour), _options(std::move(options)) {
    _listener = boundSocket(_options.address, _options.port, SOCK_STREAM);
    // A backlog of 1024 lets many simultaneous connection attempts queue while the acceptor thread
    // catches up.
    if (_listener < 0 || ::listen(_listener, 1024) != 0)
        throw std::runtime_error("cannot listen on " + _options.address);
    _port = localPort(_listener);
    _acceptor = std::thread([this] { acceptLoop(); });
}

// _stopping must be set before the joins, because acceptLoop and the waiting serve threads return
// only once waitReadable sees it or their connection ends.
TcpPeer::~TcpPeer() {
    _stopping = true;
    _acceptor.join();
    for (auto& connection : _connections)
        connection.join();
    ::close(_listener);
}

// Returns true once fd is readable, which includes end of stream or an error that recv then
// reports; it returns false only when the peer is stopping.
bool TcpPeer::waitReadable(int fd) {
    pollfd p{fd, POLLIN, 0};
    while (!_stopping) {
        if (::poll(&p, 1, tickMs) > 0)
            return true;
    }
    return false;
}

void TcpPeer::acceptLoop() {
    while (waitReadable(_listener)) {
        // A failed accept is skipped, and the loop goes back to waiting.
        const int connection = ::accept4(_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        ++_accepted;
        // The destructor joins these threads only after the acceptor thread has ended, so none is
        // added while the joins run.
        std::lock_guard lock(_mutex);
        _connections.emplace_back([this, connection] { serve(connection); });
    }
}

// The host never ends its side, so a request is whole once its size has come.
std::optional<QByteArray> TcpPeer::readRequest(int connection) {
    // Reads until at least requestSize bytes have come, and may take more if they arrive in the
    // same chunk; with the default of 1, the first chunk is the whole request. nullopt means the
    // peer was stopped first; an end of stream returns what came so far.
    QByteArray request;
    char chunk[65536];
    while (std::size_t(request.size()) < _options.requestSize) {
        if (!waitReadable(connection))
            return std::nullopt;
        const auto n = ::recv(connection, chunk, sizeof chunk, 0);
        if (n <= 0)
            break;
        request.append(chunk, n);
    }
    return request;
}

void TcpPeer::serve(int connection) {
    QByteArray received;
    char chunk[65536];
    // Reads until the host closes (or the peer is stopped).
    auto drain = [&] {
        while (waitReadable(connection)) {
            const auto n = ::recv(connection, chunk, sizeof chunk, 0);
            if (n <= 0)
                return;
            received.append(chunk, n);
        }
    };

    // Each case decides how much is read and when the answer goes out; after the switch the
    // connection is closed and its bytes are recorded.
    switch (_behaviour) {
    case Behaviour::EchoThenClose:
        if (auto request = readRequest(connection)) {
            received = *request;
            sendAll(connection, *request);
        }
        break;
    case Behaviour::CloseWithoutSending:
        // A request cut short by stopping is recorded as empty.
        received = readRequest(connection).value_or(QByteArray());
        break;
    case Behaviour::AnswerAndStayOpen:
        received = readRequest(connection).value_or(QByteArray());
        sendAll(connection, _options.answer);
        drain();
        break;
    case Behaviour::HalfCloseAfterAnswer:
        received = readRequest(connection).value_or(QByteArray());
        sendAll(connection, _options.answer);
        ::shutdown(connection, SHUT_WR);
        drain();
        break;
    case Behaviour::AnswerOnHostEnd:
        drain();
        sendAll(connection, _options.answer);
        break;
    case Behaviour::AnswerAtOnce:
        sendAll(connection, _options.answer);
        break;
    case Behaviour::Record:
        drain();
        break;
    case Behaviour::HalfCloseBeforeReading:
        sendAll(connection, _options.answer);
        ::shutdown(connection, SHUT_WR);
        received = readRequest(connection).value_or(QByteArray());
        break;
    case Behaviour::ResetAfterAnswer: {
        received = readRequest(connection).value_or(QByteArray());
        sendAll(connection, _options.answer);
        // Closing with a zero linger sends a reset instead of an end of stream.
        const linger abortive{1, 0};
        ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        break;
    }
    }
    ::close(connection);
    // Results are kept in the order connections finish, not the order they were accepted.
    std::lock_guard lock(_mutex);
    _received.push_back(received);
    _changed.notify_all();
}

// When the limit passes, it returns whatever has been recorded, which may be fewer than count;
// callers compare the size.
std::vector<QByteArray> TcpPeer::finished(std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock lock(_mutex);
    _changed.wait_for(lock, limit, [&] { return _received.size() >= count; });
    return _received;
}

UdpReceiver::UdpReceiver(const std::string& address) {
    _socket = boundSocket(address, 0, SOCK_DGRAM);
    if (_socket < 0)
        throw std::runtime_error("cannot bind UDP on " + address);
    _port = localPort(_socket);
}

UdpReceiver::~UdpReceiver() {
    ::close(_socket);
}

std::optional<QByteArray> UdpReceiver::receive(std::chrono::milliseconds limit) {
    pollfd p{_socket, POLLIN, 0};
    // A timeout or a poll error yields nullopt; a limit of 0 checks once without waiting.
    if (::poll(&p, 1, int(limit.count())) <= 0)
        return std::nullopt;
    // 65536 bytes fits the largest UDP payload, so no datagram is cut; the buffer is then shrunk
    // to the received size.
    QByteArray datagram(65536, Qt::Uninitialized);
    const auto n = ::recv(_socket, datagram.data(), size_t(datagram.size()), 0);
    if (n < 0)
        return std::nullopt;
    datagram.resize(n);
    return datagram;
}

FullListener::FullListener() {
    _listener = boundSocket("127.0.0.1", 0, SOCK_STREAM);
    ::listen(_listener, 0);
    _port = localPort(_listener);
    const SocketAddress a = addressOf("127.0.0.1", _port);
    // Connects until one is left waiting for an answer that never comes.
    for (int i = 0; i < 16 && !_hangs; ++i) {
        // The socket is non-blocking, so connect returns at once. A result of 0 means the queue
        // took it. Otherwise poll waits 200 ms for it to become writable; a timeout means this
        // attempt is stuck, and the loop stops. Every socket stays open in _fillers so the queue
        // stays full.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        _fillers.push_back(fd);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&a.storage), a.length) == 0)
            continue;
        pollfd p{fd, POLLOUT, 0};
        _hangs = ::poll(&p, 1, 200) == 0;
    }
}

FullListener::~FullListener() {
    for (const int fd : _fillers)
        ::close(fd);
    ::close(_listener);
}

// Counts the entries of /proc/self/fd, skipping "." and "..", then subtracts the descriptor that
// opendir itself holds; returns 0 where /proc cannot be opened.
int openDescriptors() {
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (dirent* entry = ::readdir(dir))
            count += entry->d_name[0] != '.';
        ::closedir(dir);
        --count; // the directory's own descriptor
    }
    return count;
}

// The port was just released, so nothing listens on it until something else binds it.
std::uint16_t closedPort(const std::string& address) {
    const int fd = boundSocket(address, 0, SOCK_STREAM);
    const std::uint16_t port = localPort(fd);
    ::close(fd);
    return port;
}

} // namespace portico::test
