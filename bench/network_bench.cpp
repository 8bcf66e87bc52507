// Measures the network commands and runCommand against plain baselines run in
// the same process, and prints the ratios. Loopback only.

#include "bridge/base64.h"
#include "commands/native.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

// environ is passed to posix_spawn so the child inherits this process's environment.
extern char** environ;

using namespace portico;
using Clock = std::chrono::steady_clock;

namespace {

// Both the clients and the echo server work with requests of exactly this many bytes; the server
// replies once it holds this many.
constexpr std::size_t requestSize = 64;

// Echoes each request of `requestSize` bytes and closes, for any number of
// connections at once, on one thread.
class EchoServer {
  public:
    // Binds loopback with port zero so the kernel picks a free port, which getsockname then reads
    // back into _port. The listener is non-blocking so that run() can accept until accept4 fails.
    // The thread starts last, after _listener and _port are set.
    EchoServer() {
        _listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(_listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(_listener, 4096);
        socklen_t length = sizeof a;
        ::getsockname(_listener, reinterpret_cast<sockaddr*>(&a), &length);
        _port = ntohs(a.sin_port);
        _thread = std::thread([this] { run(); });
    }
    // run() checks _stopping after each epoll_wait of at most 50 ms, so join returns within about
    // that time. The listener is closed only once the thread no longer uses it.
    ~EchoServer() {
        _stopping = true;
        _thread.join();
        ::close(_listener);
    }
    std::uint16_t port() const { return _port; }

  private:
    // Each readable connection is drained until recv returns 0 or fails. Once the buffer holds at
    // least requestSize bytes, the whole buffer is sent back and the connection is closed. A peer
    // that closes first is closed without a reply.
    void run() {
        const int ep = ::epoll_create1(EPOLL_CLOEXEC);
        epoll_event ev{EPOLLIN, {.fd = _listener}};
        ::epoll_ctl(ep, EPOLL_CTL_ADD, _listener, &ev);
        std::unordered_map<int, std::string> pending;
        epoll_event events[256];
        char chunk[4096];
        while (!_stopping) {
            // The 50 ms timeout lets the loop notice _stopping even when no traffic arrives.
            const int n = ::epoll_wait(ep, events, 256, 50);
            for (int i = 0; i < n; ++i) {
                const int fd = events[i].data.fd;
                if (fd == _listener) {
                    int c;
                    // Accepts until accept4 fails, which on the non-blocking listener includes
                    // having no connection waiting. Each new socket gets an empty buffer in
                    // pending.
                    while ((c = ::accept4(_listener, nullptr, nullptr,
                                          SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0) {
                        epoll_event cev{EPOLLIN, {.fd = c}};
                        ::epoll_ctl(ep, EPOLL_CTL_ADD, c, &cev);
                        pending[c];
                    }
                    continue;
                }
                auto& buffer = pending[fd];
                ssize_t r;
                bool closed = false;
                // On a non-blocking socket the loop ends with 0 at end of stream, or with a
                // negative value when nothing more is waiting; only 0 counts as closed.
                while ((r = ::recv(fd, chunk, sizeof chunk, 0)) > 0)
                    buffer.append(chunk, std::size_t(r));
                if (r == 0)
                    closed = true;
                // Example: a 64-byte request that arrives as 40 and then 24 bytes is echoed on the
                // second event, when the buffer reaches 64.
                if (buffer.size() >= requestSize || closed) {
                    if (!closed)
                        ::send(fd, buffer.data(), buffer.size(), MSG_NOSIGNAL);
                    ::epoll_ctl(ep, EPOLL_CTL_DEL, fd, nullptr);
                    ::close(fd);
                    pending.erase(fd);
                }
            }
        }
        // Connections still open at shutdown are closed here.
        for (auto& [fd, _] : pending)
            ::close(fd);
        ::close(ep);
    }

    int _listener = -1;
    std::uint16_t _port = 0;
    std::atomic<bool> _stopping{false};
    std::thread _thread;
};

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The same exchange with a plain blocking socket: connect, send, read to the end.
bool blockingExchange(std::uint16_t port, const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    // recv is tried only after connect and a complete send. The loop reads until the server
    // closes, which EchoServer does right after echoing.
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
              ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size());
    std::string reply;
    char chunk[4096];
    ssize_t r;
    while (ok && (r = ::recv(fd, chunk, sizeof chunk, 0)) > 0)
        reply.append(chunk, std::size_t(r));
    ::close(fd);
    // Success means the bytes that came back equal the bytes sent.
    return ok && reply == request;
}

// Every sendTCP is started before the first one is awaited, so the exchanges overlap. An answer
// counts when its result equals expected, the Base64 of the request.
QCoro::Task<int> manyInFlight(std::uint16_t port, QString data, std::string expected, int count) {
    std::vector<QCoro::Task<CommandResult>> tasks;
    tasks.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i)
        tasks.push_back(commands::sendTCP("127.0.0.1", port, data, 30000));
    int answered = 0;
    for (auto& task : tasks)
        answered += (co_await task).at("result").get<std::string>() == expected;
    co_return answered;
}

// Spawns the program with only its own name as argument and waits for it. It returns true only for
// a normal exit with status 0; a failed spawn returns false without waiting.
bool spawnAndWait(const char* program) {
    pid_t pid;
    char* argv[] = {const_cast<char*>(program), nullptr};
    if (::posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0)
        return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

// Runs three comparisons in one process against one echo server: sendTCP one at a time against
// blockingExchange, a thousand sendTCP calls at once, and runCommand against posix_spawn. The exit
// status is 1 if any answer was wrong.
int main(int argc, char** argv) {
    // A thousand connections in flight need two thousand descriptors here.
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    // Only the soft limit changes, raised to the hard limit.
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);

    QCoreApplication app(argc, argv);
    EchoServer echo;
    const std::string request(requestSize, 'r');
    // sendTCP takes its payload as Base64 text and its answer is compared as Base64, so data and
    // expected hold the same encoding, as a QString and as a std::string.
    const QString data = QString::fromStdString(encodeBase64(QByteArray::fromStdString(request)));
    const std::string expected = encodeBase64(QByteArray::fromStdString(request));
    bool allOk = true;

    // Round trips, one at a time; the two clients take turns in blocks so that
    // a busy machine weighs on both alike.
    const int roundTrips = 2000;
    const int block = 100;
    // The warm-up runs are neither timed nor checked.
    for (int i = 0; i < 100; ++i) { // warm-up for both
        blockingExchange(echo.port(), request);
        test::runTask(commands::sendTCP("127.0.0.1", echo.port(), data, 5000));
    }
    double baseline = 0;
    double ours = 0;
    // The two clients alternate in blocks of 100: 2000 round trips make 20 blocks of each, and
    // each client's time is the sum of its own blocks.
    for (int done = 0; done < roundTrips; done += block) {
        auto start = Clock::now();
        for (int i = 0; i < block; ++i)
            allOk &= blockingExchange(echo.port(), request);
        baseline += secondsSince(start);
        start = Clock::now();
        for (int i = 0; i < block; ++i) {
            const auto result =
                test::runTask(commands::sendTCP("127.0.0.1", echo.port(), data, 5000));
            allOk &= result.at("result").get<std::string>() == expected;
        }
        ours += secondsSince(start);
    }
    // Seconds over 2000 times 1e6 gives microseconds per trip, so 0.1 s in total prints 50.0. A
    // ratio above 1 means sendTCP is slower.
    std::printf("sendTCP round trip: %.1f us, blocking socket client: %.1f us, ratio %.2f "
                "(%d exchanges of %zu bytes each way)\n",
                ours / roundTrips * 1e6, baseline / roundTrips * 1e6, ours / baseline, roundTrips,
                requestSize);

    // A thousand exchanges in flight at once.
    const int inFlight = 1000;
    auto start = Clock::now();
    const int answered = test::runTask(manyInFlight(echo.port(), data, expected, inFlight),
                                       std::chrono::seconds(120));
    const double together = secondsSince(start);
    allOk &= answered == inFlight;
    // The last figure divides the mean time per exchange when all overlap by the mean blocking
    // round trip; below 1 means that overlapping beats going one at a time.
    std::printf("sendTCP %d in flight at once: %d answered correctly in %.3f s "
                "(%.1f us each; ratio to the blocking client one at a time %.2f)\n",
                inFlight, answered, together, together / inFlight * 1e6,
                (together / inFlight) / (baseline / roundTrips));

    // Programs run to completion.
    const int runs = 300;
    // Twenty untimed runs of each client serve as warm-up.
    for (int i = 0; i < 20; ++i) {
        spawnAndWait("/bin/true");
        test::runTask(commands::runCommand("/bin/true"));
    }
    double spawnBaseline = 0;
    double spawnOurs = 0;
    // Blocks of 20 alternate as above, so 300 runs make 15 blocks of each.
    for (int done = 0; done < runs; done += 20) {
        start = Clock::now();
        for (int i = 0; i < 20; ++i)
            allOk &= spawnAndWait("/bin/true");
        spawnBaseline += secondsSince(start);
        start = Clock::now();
        for (int i = 0; i < 20; ++i)
            allOk &= test::runTask(commands::runCommand("/bin/true")).at("exitValue") == 0;
        spawnOurs += secondsSince(start);
    }
    std::printf("runCommand /bin/true: %.1f us, posix_spawn and waitpid: %.1f us, ratio %.2f "
                "(%d runs)\n",
                spawnOurs / runs * 1e6, spawnBaseline / runs * 1e6, spawnOurs / spawnBaseline,
                runs);

    if (!allOk)
        std::printf("network bench: some exchange or run gave a wrong answer\n");
    return allOk ? 0 : 1;
}
