#include "bridge/base64.h"
#include "bridge/command_table.h"
#include "commands/native.h"
#include "support/loopback_peers.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

using namespace portico;
using namespace portico::test;
using Behaviour = TcpPeer::Behaviour;
using namespace std::chrono_literals;

namespace {

// sendTCP answers replies and failures alike as Base64; this is what the page decodes.
std::string decodedResult(const CommandResult& result) {
    EXPECT_EQ(result.size(), 1u) << result.dump();
    return decodeBase64(result.at("result").get<std::string>()).toStdString();
}

std::string exchange(QString host, std::int64_t port, QString data, std::int64_t timeoutMs) {
    return decodedResult(runTask(commands::sendTCP(host, port, data, timeoutMs)));
}

struct PeerCase {
    std::string name;
    Behaviour behaviour;
    std::string data; // Base64, as the page sends it
    std::string expected;
    std::size_t requestSize = 5;
    std::int64_t timeoutMs = 2000;
};

// Names the case in test output.
void PrintTo(const PeerCase& c, std::ostream* out) {
    *out << c.name;
}

class SendTcpToPeer : public testing::TestWithParam<std::tuple<PeerCase, std::string>> {};

TEST_P(SendTcpToPeer, AnswersWhatThePeerSentOnceItEndsItsSide) {
    const auto& [c, address] = GetParam();
    if (!canBind(address))
        GTEST_SKIP() << address << " is not available here";
    TcpPeer peer(c.behaviour, {.address = address, .answer = "pong", .requestSize = c.requestSize});

    EXPECT_EQ(exchange(QString::fromStdString(address), peer.port(), QString::fromStdString(c.data),
                       c.timeoutMs),
              c.expected);

    // One connection, and the host has let go of it whatever the outcome.
    const auto received = peer.finished(1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(peer.accepted(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Peers, SendTcpToPeer,
    testing::Combine(
        testing::Values(
            PeerCase{"EchoThenClose", Behaviour::EchoThenClose, "aGVsbG8=", "hello"},
            PeerCase{"ClosesWithoutSending", Behaviour::CloseWithoutSending, "aGVsbG8=", ""},
            // Answered, but the peer never ends its side: the answer is dropped.
            PeerCase{"AnswersAndStaysOpen", Behaviour::AnswerAndStayOpen,
                     "aGVsbG8=", "TCP read timeout", 5, 300},
            PeerCase{"HalfClosesAfterAnswering", Behaviour::HalfCloseAfterAnswer,
                     "aGVsbG8=", "pong"},
            // The host never ends its own side, so this peer never answers.
            PeerCase{"WaitsForTheHostToEnd", Behaviour::AnswerOnHostEnd,
                     "aGVsbG8=", "TCP read timeout", 5, 300},
            // Nothing to write; the reply is still awaited.
            PeerCase{"EmptyData", Behaviour::AnswerAtOnce, "", "pong", 0},
            PeerCase{"UrlSafeAlphabet", Behaviour::EchoThenClose, "-_-_", "\xfb\xff\xbf", 3}),
        testing::Values("127.0.0.1", "::1")),
    [](const auto& info) {
        return std::get<0>(info.param).name +
               (std::get<1>(info.param) == "::1" ? "_IPv6" : "_IPv4");
    });

TEST(SendTcp, InvalidBase64OpensAndThenDropsTheConnection) {
    TcpPeer peer(Behaviour::Record);
    const std::string answer = exchange("127.0.0.1", peer.port(), "Zm9", 2000);
    EXPECT_TRUE(answer.starts_with("Invalid Base64")) << answer;
    const auto received = peer.finished(1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_TRUE(received[0].isEmpty());
}

struct FailureCase {
    std::string name;
    std::optional<std::int64_t> port; // none: a closed loopback port
    std::string data;
    std::string expected;
};

// Names the case in test output.
void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

class SendTcpFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(SendTcpFailure, AnswersTheErrorsTextInBase64) {
    const auto& c = GetParam();
    const std::int64_t port = c.port ? *c.port : closedPort();
    EXPECT_EQ(decodedResult(runTask(
                  commands::sendTCP("127.0.0.1", port, QString::fromStdString(c.data), 1000))),
              c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, SendTcpFailure,
    testing::Values(FailureCase{"Refused", std::nullopt, "aGk=", "Connection refused"},
                    // The connection comes first, so its error wins over the bad data.
                    FailureCase{"RefusedBeforeBadData", std::nullopt, "Zm9", "Connection refused"},
                    FailureCase{"PortTooLarge", 65536,
                                "aGk=", "Invalid port: 65536 (ports run from 0 to 65535)"},
                    FailureCase{"NegativePort", -2,
                                "aGk=", "Invalid port: -2 (ports run from 0 to 65535)"}),
    [](const auto& info) { return info.param.name; });

// A reset is an error, not an end of stream: what came before it is dropped.
TEST(SendTcp, AResetIsAnError) {
    TcpPeer peer(Behaviour::ResetAfterAnswer, {.requestSize = 2});
    EXPECT_EQ(exchange("127.0.0.1", peer.port(), "aGk=", 2000), "Connection reset by peer");
}

// The peer ending its side while the request is still being written does not
// cut the write short; its reply still arrives once everything has gone out.
TEST(SendTcp, APeerThatEndsItsSideFirstStillGetsTheWholeRequest) {
    const QByteArray big(8 * 1024 * 1024, 'y');
    TcpPeer peer(Behaviour::HalfCloseBeforeReading,
                 {.answer = "early", .requestSize = std::size_t(big.size())});
    EXPECT_EQ(exchange("127.0.0.1", peer.port(), QString::fromStdString(encodeBase64(big)), 5000),
              "early");
    const auto received = peer.finished(1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].size(), big.size());
}

// The time-out limits the connection attempt too.
TEST(SendTcp, AConnectionAttemptLongerThanTheTimeOutFails) {
    FullListener listener;
    if (!listener.hangs())
        GTEST_SKIP() << "connection attempts do not hang on this system";
    EXPECT_EQ(exchange("127.0.0.1", listener.port(), "aGk=", 300), "Connection timed out");
}

TEST(SendTcp, ResolvesHostNames) {
    TcpPeer peer(Behaviour::EchoThenClose, {.requestSize = 2});
    EXPECT_EQ(exchange("localhost", peer.port(), "aGk=", 2000), "hi");
}

TEST(SendTcp, GathersALargeReplyWhole) {
    QByteArray big(3 * 1024 * 1024 + 7, Qt::Uninitialized);
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char(i * 131 % 251);
    TcpPeer peer(Behaviour::HalfCloseAfterAnswer, {.answer = big, .requestSize = 2});
    EXPECT_EQ(exchange("127.0.0.1", peer.port(), "aGk=", 5000), big.toStdString());
}

TEST(SendTcp, ALargeRequestIsFlushedBeforeTheReplyWindowStarts) {
    const QByteArray big(4 * 1024 * 1024, 'x');
    TcpPeer peer(Behaviour::EchoThenClose, {.requestSize = std::size_t(big.size())});
    const auto data = QString::fromStdString(encodeBase64(big));
    EXPECT_EQ(exchange("127.0.0.1", peer.port(), data, 5000), big.toStdString());
}

// Runs one exchange and records when it was answered relative to the others.
QCoro::Task<> exchangeInOrder(std::uint16_t port, std::int64_t timeoutMs, std::string name,
                              std::vector<std::string>* order) {
    co_await commands::sendTCP("127.0.0.1", port, "aGk=", timeoutMs);
    order->push_back(std::move(name));
}

QCoro::Task<std::vector<std::string>> slowAndQuick(std::uint16_t slowPort,
                                                   std::uint16_t quickPort) {
    std::vector<std::string> order;
    auto slow = exchangeInOrder(slowPort, 1500, "slow", &order);
    auto quick = exchangeInOrder(quickPort, 1500, "quick", &order);
    co_await quick;
    co_await slow;
    co_return order;
}

TEST(SendTcp, AHangingPeerHoldsOnlyItsOwnRequest) {
    TcpPeer hanging(Behaviour::AnswerAndStayOpen, {.requestSize = 2});
    TcpPeer echo(Behaviour::EchoThenClose, {.requestSize = 2});
    LoopWatch watch;
    const auto order = runTask(slowAndQuick(hanging.port(), echo.port()), 10s, &watch);
    EXPECT_EQ(order, (std::vector<std::string>{"quick", "slow"}));
    // Waiting happened on the loop, not in it.
    EXPECT_LT(watch.longestStall, 500ms);
}

TEST(SendTcp, DispatchReadsPortAndTimeOutFromTheirPositions) {
    TcpPeer peer(Behaviour::EchoThenClose, {.requestSize = 2});
    const auto arguments = nlohmann::ordered_json::array({"127.0.0.1", peer.port(), "aGk=", 2000});
    EXPECT_EQ(decodedResult(runTask(executeCommand("sendTCP", arguments))), "hi");
}

TEST(SendTcp, LeavesNoConnectionBehindOnFailures) {
    TcpPeer open(Behaviour::AnswerAndStayOpen, {.requestSize = 2});
    TcpPeer recorder(Behaviour::Record);
    const auto refused = closedPort();
    auto failingRound = [&] {
        exchange("127.0.0.1", refused, "aGk=", 500);
        exchange("127.0.0.1", open.port(), "aGk=", 100);
        exchange("127.0.0.1", recorder.port(), "Zm9", 500);
        exchange("127.0.0.1", 70000, "aGk=", 500);
    };
    failingRound(); // lets Qt set up whatever it keeps for good
    open.finished(1);
    recorder.finished(1);
    const int before = openDescriptors();
    for (int i = 0; i < 5; ++i)
        failingRound();
    open.finished(6);
    recorder.finished(6);
    EXPECT_EQ(openDescriptors(), before);
}

} // namespace
