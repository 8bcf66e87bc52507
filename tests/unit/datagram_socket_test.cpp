/*
 * Tests the one-way network commands sendUDP and writeToSocket against local peers. It checks the
 * exact bytes received, how each failure reaches the page, argument reading through
 * executeCommand, and that failing sends leave no descriptor open. Each command runs to completion
 * with runTask, and its CommandResult is compared with resultOf.
 */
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

// sendUDP's failures reach the page as Base64 of their text.
std::string decodedFailure(const CommandResult& result) {
    // The "result" field holds Base64 of the error text. It is decoded so that the tests can
    // compare the start of the message.
    return decodeBase64(result.at("result").get<std::string>()).toStdString();
}

struct DatagramCase {
    std::string name;
    std::string data;
    QByteArray bytes;
};

// Names the case in test output.
void PrintTo(const DatagramCase& c, std::ostream* out) {
    *out << c.name;
}

class SendUdp : public testing::TestWithParam<DatagramCase> {};

TEST_P(SendUdp, SendsExactlyTheDecodedBytes) {
    const auto& c = GetParam();
    UdpReceiver receiver;
    const auto result =
        runTask(commands::sendUDP("127.0.0.1", receiver.port(), QString::fromStdString(c.data)));
    // A successful send answers null.
    EXPECT_EQ(result, resultOf(nullptr));
    const auto datagram = receiver.receive();
    ASSERT_TRUE(datagram.has_value());
    EXPECT_EQ(datagram->toHex(), c.bytes.toHex());
    EXPECT_FALSE(receiver.receive(50ms).has_value()) << "one datagram only";
}

// An empty payload still sends one datagram of zero length. "-_-_" decodes through the URL-safe
// letters to fb ff bf.
INSTANTIATE_TEST_SUITE_P(
    Payloads, SendUdp,
    testing::Values(DatagramCase{"Bytes", "AAEC/w==", QByteArray::fromHex("000102ff")},
                    DatagramCase{"Empty", "", QByteArray()},
                    DatagramCase{"UrlSafe", "-_-_", QByteArray::fromHex("fbffbf")}),
    [](const auto& info) { return info.param.name; });

struct UdpFailureCase {
    std::string name;
    std::string address;
    std::int64_t port;
    std::string data;
    std::string expectedStart;
};

// Names the case in test output.
void PrintTo(const UdpFailureCase& c, std::ostream* out) {
    *out << c.name;
}

class SendUdpFailure : public testing::TestWithParam<UdpFailureCase> {};

TEST_P(SendUdpFailure, AnswersTheErrorsTextInBase64AndSendsNothing) {
    const auto& c = GetParam();
    UdpReceiver receiver;
    // Cases with port 0 aim at the live receiver, so a send that should have failed would show up
    // in the receive check below.
    const std::int64_t port = c.port == 0 ? receiver.port() : c.port;
    const auto result = runTask(
        commands::sendUDP(QString::fromStdString(c.address), port, QString::fromStdString(c.data)));
    const std::string text = decodedFailure(result);
    EXPECT_TRUE(text.starts_with(c.expectedStart)) << text;
    EXPECT_FALSE(receiver.receive(50ms).has_value());
}

// 65536 and -1 are both refused, with the number repeated in the message.
INSTANTIATE_TEST_SUITE_P(
    Errors, SendUdpFailure,
    testing::Values(
        // No name lookup: a name is not an address.
        UdpFailureCase{"HostName", "localhost", 0, "aGk=", "Invalid IP address: localhost"},
        UdpFailureCase{"Garbage", "127.0.0.1.5", 0, "aGk=", "Invalid IP address: 127.0.0.1.5"},
        // The payload is decoded before the address is read.
        UdpFailureCase{"BadPayloadBeforeBadAddress", "localhost", 0, "Zm9", "Invalid Base64"},
        UdpFailureCase{"BadPayload", "127.0.0.1", 0, "Zm9", "Invalid Base64"},
        UdpFailureCase{"PortTooLarge", "127.0.0.1", 65536, "aGk=", "Invalid port: 65536"},
        UdpFailureCase{"NegativePort", "127.0.0.1", -1, "aGk=", "Invalid port: -1"}),
    [](const auto& info) { return info.param.name; });

// The socket is bound to the IPv4 any-address, so the operating system refuses
// an IPv6 destination; that refusal does not reach the page.
TEST(SendUdpIpv6, IsAcceptedAlthoughTheIpv4SocketCannotSendIt) {
    // Skips the test on machines without IPv6 loopback.
    if (!canBind("::1", 0, 2 /* SOCK_DGRAM */))
        GTEST_SKIP() << "::1 is not available here";
    UdpReceiver receiver("::1");
    // The scoped form "::1%lo" is accepted too and also answers null.
    for (const char* address : {"::1", "::1%lo"}) {
        EXPECT_EQ(runTask(commands::sendUDP(address, receiver.port(), "aGk=")), resultOf(nullptr))
            << address;
    }
    // Nothing arrives at the IPv6 receiver.
    EXPECT_FALSE(receiver.receive(100ms).has_value());
}

TEST(SendUdpDispatch, ReadsItsThreeArguments) {
    UdpReceiver receiver;
    // The arguments come in the order address, port, Base64 data. "aGk=" decodes to "hi".
    const auto arguments = nlohmann::ordered_json::array({"127.0.0.1", receiver.port(), "aGk="});
    EXPECT_EQ(runTask(executeCommand("sendUDP", arguments)), resultOf(nullptr));
    EXPECT_EQ(receiver.receive(), QByteArray("hi"));
}

struct CharsetCase {
    std::string name;
    QString text;
    QString charset;
    std::optional<std::string> failure; // the start of the answer, or nothing for null
    QByteArray bytes;                   // what the peer receives
};

// Names the case in test output.
void PrintTo(const CharsetCase& c, std::ostream* out) {
    *out << c.name;
}

// Every charset case runs once over IPv4 loopback and once over IPv6 loopback.
class WriteToSocket : public testing::TestWithParam<std::tuple<CharsetCase, std::string>> {};

TEST_P(WriteToSocket, WritesTheTextInTheCharsetAndCloses) {
    const auto& [c, address] = GetParam();
    if (!canBind(address))
        GTEST_SKIP() << address << " is not available here";
    // A recording peer keeps the bytes of each connection it accepts.
    TcpPeer peer(Behaviour::Record, {.address = address});
    const auto result = runTask(
        commands::writeToSocket(QString::fromStdString(address), peer.port(), c.text, c.charset));
    if (c.failure) {
        const auto text = result.at("result").get<std::string>();
        EXPECT_TRUE(text.starts_with(*c.failure)) << text;
    } else {
        EXPECT_EQ(result, resultOf(nullptr));
    }
    // The connection is always opened first and closed before the answer.
    const auto received = peer.finished(1);
    // A refused charset still produces exactly one connection, which carries no bytes.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].toHex(), c.bytes.toHex());
}

// Names match without regard to case among latin1 or ISO-8859-1, utf-8 or utf8, and ascii. An
// unpaired surrogate becomes U+FFFD (ef bf bd) instead of failing. ASCII takes 0x7F but refuses
// 0x80, and Latin-1 refuses 0x100 and above.
INSTANTIATE_TEST_SUITE_P(
    Charsets, WriteToSocket,
    testing::Combine(
        testing::Values(
            CharsetCase{"Latin1", QStringLiteral("\u00e9"), "latin1", {}, "\xe9"},
            CharsetCase{
                "Iso88591Capitals", QStringLiteral("\u00e9\u00ff"), "ISO-8859-1", {}, "\xe9\xff"},
            CharsetCase{"Utf8", QStringLiteral("\u00e9"), "utf-8", {}, "\xc3\xa9"},
            CharsetCase{"Utf8Capitals", QStringLiteral("\u00e9"), "UTF8", {}, "\xc3\xa9"},
            CharsetCase{
                "Utf8BeyondBmp", QStringLiteral("\U0001F600"), "utf8", {}, "\xf0\x9f\x98\x80"},
            CharsetCase{"Utf8UnpairedSurrogate",
                        QString(QChar(0xD800)) + QStringLiteral("a"),
                        "utf8",
                        {},
                        "\xef\xbf\xbd"
                        "a"},
            CharsetCase{"AsciiTopCharacter", QStringLiteral("a\u007f"), "ASCII", {}, "a\x7f"},
            CharsetCase{"Empty", "", "utf-8", {}, ""},
            // A character above the mask refuses the whole text: nothing is written.
            CharsetCase{"AsciiRefusesLatin", QStringLiteral("ab\u00e9"), "ascii",
                        "Socket error: ", ""},
            CharsetCase{"AsciiRefuses80", QStringLiteral("\u0080"), "ascii", "Socket error: ", ""},
            CharsetCase{"Latin1Refuses100", QStringLiteral("x\u0100"), "latin1",
                        "Socket error: ", ""},
            CharsetCase{"Latin1RefusesBeyondBmp", QStringLiteral("\U0001F600"), "latin1",
                        "Socket error: ", ""},
            // Names are neither trimmed nor given aliases; the name comes back as sent.
            CharsetCase{"NameWithBlank", "x", " utf8", "Unsupported charset:  utf8", ""},
            CharsetCase{"UnknownName", "x", "UTF-16", "Unsupported charset: UTF-16", ""},
            CharsetCase{"Alias", "x", "us-ascii", "Unsupported charset: us-ascii", ""}),
        testing::Values("127.0.0.1", "::1")),
    [](const auto& info) {
        // Yields names such as "Latin1_IPv4". Test names may not contain the colons of "::1".
        return std::get<0>(info.param).name +
               (std::get<1>(info.param) == "::1" ? "_IPv6" : "_IPv4");
    });

TEST(WriteToSocketErrors, TheEncodersRefusalNamesTheCharacter) {
    TcpPeer peer(Behaviour::Record);
    const auto result =
        runTask(commands::writeToSocket("127.0.0.1", peer.port(), "a\u00e9", "ascii"));
    // The message names the code point and its UTF-16 index: in "aé" the é sits at index 1.
    EXPECT_EQ(result, resultOf("Socket error: Cannot encode U+00E9 (at index 1) in US-ASCII"));
}

TEST(WriteToSocketErrors, TheConnectionComesBeforeTheCharset) {
    // "utf16" is not a supported charset, yet the refused connection is what gets reported, so
    // connecting happens before the charset is checked.
    const auto result = runTask(commands::writeToSocket("127.0.0.1", closedPort(), "x", "utf16"));
    EXPECT_EQ(result, resultOf("Socket error: Connection refused"));
}

TEST(WriteToSocketErrors, DispatchReadsItsFourArguments) {
    TcpPeer peer(Behaviour::Record);
    const auto arguments =
        nlohmann::ordered_json::array({"127.0.0.1", peer.port(), "caf\u00e9", "Latin1"});
    // "Latin1" with a capital is accepted, and "café" arrives as the bytes "caf" followed by e9.
    EXPECT_EQ(runTask(executeCommand("writeToSocket", arguments)), resultOf(nullptr));
    EXPECT_EQ(peer.finished(1).at(0), QByteArray("caf\xe9"));
}

TEST(OneWaySends, LeaveNoSocketBehindOnFailures) {
    TcpPeer recorder(Behaviour::Record);
    UdpReceiver receiver;
    const auto refused = closedPort();
    int connections = 0;
    auto failingRound = [&] {
        // These three sends fail (host name, bad Base64) or are silently refused by the operating
        // system (IPv6), and open no connection to the recorder.
        runTask(commands::sendUDP("localhost", receiver.port(), "aGk="));
        runTask(commands::sendUDP("127.0.0.1", receiver.port(), "Zm9"));
        runTask(commands::sendUDP("::1", receiver.port(), "aGk="));
        runTask(commands::writeToSocket("127.0.0.1", refused, "x", "utf8"));
        // The unknown charset and the ASCII refusal each make one real connection to the recorder,
        // hence two per round.
        runTask(commands::writeToSocket("127.0.0.1", recorder.port(), "x", "nope"));
        runTask(commands::writeToSocket("127.0.0.1", recorder.port(), QStringLiteral("\u00e9"),
                                        "ascii"));
        connections += 2;
    };
    failingRound();
    // Waits until the recorder has seen every connection, so none is still open when descriptors
    // are counted. The first round lets anything opened on first use enter the baseline.
    recorder.finished(connections);
    const int before = openDescriptors();
    for (int i = 0; i < 5; ++i)
        failingRound();
    recorder.finished(connections);
    // Five more failing rounds must leave the number of open descriptors unchanged.
    EXPECT_EQ(openDescriptors(), before);
}

} // namespace
