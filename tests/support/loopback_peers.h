#pragma once

// Real peers on loopback addresses for the network tests. Each serves on its
// own threads with plain blocking sockets, so what it sees does not depend on
// the event loop of the code under test.

#include <QByteArray>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace portico::test {

// Whether a socket can be bound on this loopback address and port (::1 is
// missing on some machines, port 80 needs privileges).
bool canBind(const std::string& address, std::uint16_t port = 0, int type = 1 /* SOCK_STREAM */);

class TcpPeer {
  public:
    enum class Behaviour {
        EchoThenClose,          // reads the request, sends it back, closes
        CloseWithoutSending,    // reads the request, closes
        AnswerAndStayOpen,      // reads the request, answers, waits for the host to close
        HalfCloseAfterAnswer,   // reads the request, answers, ends its own side, waits
        AnswerOnHostEnd,        // answers only once the host ends its side
        AnswerAtOnce,           // answers without reading, closes
        Record,                 // reads until the host closes and keeps the bytes
        ResetAfterAnswer,       // reads the request, answers, then resets the connection
        HalfCloseBeforeReading, // answers, ends its own side, then reads the request
    };

    struct Options {
        std::string address = "127.0.0.1";
        std::uint16_t port = 0;      // 0: any free port
        QByteArray answer = "pong";  // what the answering behaviours send
        std::size_t requestSize = 1; // bytes that make a whole request
    };

    explicit TcpPeer(Behaviour behaviour) : TcpPeer(behaviour, Options{}) {}
    TcpPeer(Behaviour behaviour, Options options);
    ~TcpPeer();
    TcpPeer(const TcpPeer&) = delete;
    TcpPeer& operator=(const TcpPeer&) = delete;

    std::uint16_t port() const { return _port; }
    int accepted() const { return _accepted.load(); }

    // Waits until `count` connections have been closed on this side; the bytes
    // each one received, in order of closing.
    std::vector<QByteArray> finished(std::size_t count,
                                     std::chrono::milliseconds limit = std::chrono::seconds(5));

  private:
    void acceptLoop();
    void serve(int connection);
    std::optional<QByteArray> readRequest(int connection);
    bool waitReadable(int fd);

    Behaviour _behaviour;
    Options _options;
    int _listener = -1;
    std::uint16_t _port = 0;
    std::atomic<bool> _stopping{false};
    std::atomic<int> _accepted{0};
    std::thread _acceptor;
    std::mutex _mutex;
    std::condition_variable _changed;
    std::vector<std::thread> _connections;
    std::vector<QByteArray> _received;
};

// Receives UDP datagrams on a loopback address.
class UdpReceiver {
  public:
    explicit UdpReceiver(const std::string& address = "127.0.0.1");
    ~UdpReceiver();
    UdpReceiver(const UdpReceiver&) = delete;
    UdpReceiver& operator=(const UdpReceiver&) = delete;

    std::uint16_t port() const { return _port; }
    // The next datagram, or nothing when none comes within the limit.
    std::optional<QByteArray> receive(std::chrono::milliseconds limit = std::chrono::seconds(2));

  private:
    int _socket = -1;
    std::uint16_t _port = 0;
};

// A listener that never accepts and whose queue is full, so that a further
// connection attempt hangs instead of being refused.
class FullListener {
  public:
    FullListener();
    ~FullListener();
    FullListener(const FullListener&) = delete;
    FullListener& operator=(const FullListener&) = delete;

    std::uint16_t port() const { return _port; }
    // False where the system answers at once even with the queue full.
    bool hangs() const { return _hangs; }

  private:
    int _listener = -1;
    std::uint16_t _port = 0;
    bool _hangs = false;
    std::vector<int> _fillers;
};

// Open descriptors of this process, to see that nothing is left behind.
int openDescriptors();

// A loopback port on which nothing listens (bound once, then released).
std::uint16_t closedPort(const std::string& address = "127.0.0.1");

} // namespace portico::test
