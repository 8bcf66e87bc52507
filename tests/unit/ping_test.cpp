#include "bridge/command_table.h"
#include "commands/native.h"
#include "support/loopback_peers.h"
#include "support/run_task.h"

#include <gtest/gtest.h>
#include <thread>

using namespace portico;
using namespace portico::test;
using Behaviour = TcpPeer::Behaviour;

namespace {

struct ReachableCase {
    std::string name;
    std::string listenOn;
    std::string url;
};

// Names the case in test output.
void PrintTo(const ReachableCase& c, std::ostream* out) {
    *out << c.name;
}

class PingListener : public testing::TestWithParam<ReachableCase> {};

// Only port 80 is probed, whatever the URL says; binding it needs privileges,
// and another run may hold it, so the case is skipped where it cannot.
TEST_P(PingListener, AnswersNullWhenPort80AcceptsAndDropsTheConnectionAtOnce) {
    const auto& c = GetParam();
    // Other cases of this table may hold the port for a moment in a parallel run.
    std::unique_ptr<TcpPeer> listener;
    for (int attempt = 0; !listener && attempt < 100; ++attempt) {
        try {
            listener = std::make_unique<TcpPeer>(
                Behaviour::Record, TcpPeer::Options{.address = c.listenOn, .port = 80});
        } catch (const std::exception&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    }
    if (!listener)
        GTEST_SKIP() << "cannot listen on port 80 of " << c.listenOn;
    EXPECT_EQ(runTask(commands::ping(QString::fromStdString(c.url))), resultOf(nullptr));
    const auto received = listener->finished(1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_TRUE(received[0].isEmpty()) << "nothing is sent";
}

INSTANTIATE_TEST_SUITE_P(
    Urls, PingListener,
    testing::Values(ReachableCase{"Plain", "127.0.0.1", "http://127.0.0.1/"},
                    ReachableCase{"OtherPortIgnored", "127.0.0.1", "http://127.0.0.1:8888/main"},
                    ReachableCase{"SecureSchemeStill80", "127.0.0.1", "https://127.0.0.1:443/"},
                    ReachableCase{"UserPathQueryFragment", "127.0.0.1",
                                  "ftp://user:pw@127.0.0.1:21/a/b?c=d#e"},
                    ReachableCase{"Ipv6Literal", "::1", "http://[::1]:8080/x"}),
    [](const auto& info) { return info.param.name; });

struct UnreachableCase {
    std::string name;
    std::string url;
    std::string expectedStart;
};

// Names the case in test output.
void PrintTo(const UnreachableCase& c, std::ostream* out) {
    *out << c.name;
}

class PingUnreachable : public testing::TestWithParam<UnreachableCase> {};

TEST_P(PingUnreachable, AnswersWithTheErrorsText) {
    const auto& c = GetParam();
    const auto text =
        runTask(commands::ping(QString::fromStdString(c.url))).at("result").get<std::string>();
    EXPECT_TRUE(text.starts_with(c.expectedStart)) << text;
}

INSTANTIATE_TEST_SUITE_P(Urls, PingUnreachable,
                         testing::Values(
                             // Nothing listens on port 80 of this loopback address.
                             UnreachableCase{"ClosedPort", "http://127.0.0.79:8080/",
                                             "Host is not reachable: Connection refused"},
                             // No authority: the host is empty and goes to the connection as it is.
                             UnreachableCase{"NoAuthority", "127.0.0.1", "Host is not reachable: "},
                             UnreachableCase{"UnparsableUrl", "http://[::1/",
                                             "Host is not reachable: "}),
                         [](const auto& info) { return info.param.name; });

TEST(PingDispatch, LeavesNoSocketBehind) {
    const auto arguments = nlohmann::ordered_json::array({"http://127.0.0.79/"});
    runTask(executeCommand("ping", arguments));
    const int before = openDescriptors();

    for (int i = 0; i < 10; ++i) {
        const auto result = runTask(executeCommand("ping", arguments));
        EXPECT_EQ(result, resultOf("Host is not reachable: Connection refused"));
    }
    EXPECT_EQ(openDescriptors(), before);
}

} // namespace
