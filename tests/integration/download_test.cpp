/*
 * Tests the writeFile command by running its task against a local HttpResponder. A task yields
 * {"result":null} when the file was replaced, or a base64 message otherwise. Each test first puts
 * "old content" into the target. The checks cover what the target holds afterwards and that no
 * temporary file stays in the directory. Parameterised cases cover HTTP statuses, gzip bodies,
 * interrupted bodies and URLs that cannot be fetched.
 */
#include "bridge/base64.h"
#include "commands/native.h"
#include "support/file_tree.h"
#include "support/http_responder.h"
#include "support/run_task.h"

#include <QDir>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>
#include <optional>
#include <zlib.h>

using namespace portico;
using namespace portico::commands;
using namespace portico::test;
using json = nlohmann::ordered_json;

namespace {

QByteArray gzip(const QByteArray& plain) {
    z_stream stream{};
    // Window bits of 15 + 16 ask zlib for a gzip wrapper instead of a zlib header, matching
    // Content-Encoding: gzip.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    // deflateBound sizes the buffer so that the single Z_FINISH call can write the whole stream;
    // any other status than Z_STREAM_END is treated as failure.
    QByteArray packed(int(deflateBound(&stream, uLong(plain.size()))), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    stream.avail_in = uInt(plain.size());
    stream.next_out = reinterpret_cast<Bytef*>(packed.data());
    stream.avail_out = uInt(packed.size());
    const int status = deflate(&stream, Z_FINISH);
    packed.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    if (status != Z_STREAM_END)
        throw std::runtime_error("deflate failed");
    return packed;
}

// What a page reads from a non-null result.
std::string decoded(const json& result) {
    return decodeBase64(result["result"].get<std::string>()).toStdString();
}

class Download : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        writeBytes(target(), "old content");
    }
    QString target() const { return dir.filePath("target.bin"); }
    json download(const QByteArray& route, const QString& path) {
        return runTask(writeFile(server.url(route).toString(), path));
    }
    // Only the target: no temporary file may stay behind.
    QStringList leftovers() const {
        // Hidden entries are listed too, so a dot-named temporary file would still be caught.
        return QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden);
    }

    QTemporaryDir dir;
    HttpResponder server;
};

struct ResponseCase {
    const char* name;
    QByteArray raw;
    std::optional<std::string> message; // decoded "result"; none for null
    QByteArray fileAfter;
};

class Responses : public Download, public testing::WithParamInterface<ResponseCase> {};

TEST_P(Responses, DecideWhatTheFileHolds) {
    server.route("/resource", GetParam().raw);
    const json result = download("/resource", target());
    if (GetParam().message)
        EXPECT_EQ(decoded(result), *GetParam().message);
    else
        EXPECT_EQ(result.dump(), R"({"result":null})");
    EXPECT_EQ(readBytes(target()), GetParam().fileAfter);
    EXPECT_EQ(leftovers(), QStringList{"target.bin"});
}

// The explicit length of 28 keeps the bytes after the embedded zero: 11 for "new content", 1 for
// the zero, and 16 after it.
const QByteArray body = QByteArray("new content\0with a zero byte", 28);

// Only a 200 with a body replaces the file. An empty 200 reports "Downloaded 0 bytes", any other
// status, 204 and 206 included, reports "HTTP error: " and the code, and a body shorter than its
// Content-Length reports the closed connection. None of these touches the target.
INSTANTIATE_TEST_SUITE_P(
    Cases, Responses,
    testing::Values(
        ResponseCase{"OkWithBody", HttpResponder::response(200, body), std::nullopt, body},
        ResponseCase{"Gzip",
                     HttpResponder::response(200, gzip(body), {{"Content-Encoding", "gzip"}}),
                     std::nullopt, body},
        ResponseCase{"EmptyOk", HttpResponder::response(200, {}), "Downloaded 0 bytes",
                     "old content"},
        ResponseCase{"NoContent", "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n",
                     "HTTP error: 204", "old content"},
        ResponseCase{"NotFound", HttpResponder::response(404, "not here"), "HTTP error: 404",
                     "old content"},
        ResponseCase{"ServerError", HttpResponder::response(500, body), "HTTP error: 500",
                     "old content"},
        ResponseCase{"Partial", HttpResponder::response(206, body), "HTTP error: 206",
                     "old content"},
        // Content-Length promises more than arrives before the server hangs up.
        ResponseCase{"Interrupted",
                     "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nConnection: close\r\n\r\n" +
                         QByteArray(5000, 'x'),
                     "Exception: Connection closed", "old content"}),
    [](const auto& info) { return std::string(info.param.name); });

// While the body arrives it goes to a file beside the target (unnamed where
// the system allows), never into the target itself: half the body has been
// taken when the timer looks, yet the target is still the old file, and a
// download cut short leaves it whole.
TEST_F(Download, WritesBesideTheTargetUntilTheBodyIsComplete) {
    // Sends the headers and half of the promised 200000 bytes, then keeps the connection open
    // without finishing.
    server.routeAndHold("/slow",
                        "HTTP/1.1 200 OK\r\nContent-Length: 200000\r\nConnection: close\r\n\r\n" +
                            QByteArray(100000, 'y'));
    QByteArray duringDownload;
    QTimer midway;
    midway.setSingleShot(true);
    // At 300 ms the target is read while the transfer is still held open, and only then is the
    // connection dropped.
    QObject::connect(&midway, &QTimer::timeout, &midway, [&] {
        duringDownload = readBytes(target());
        server.hangUp();
    });
    midway.start(300);
    const json result = download("/slow", target());
    ASSERT_TRUE(result["result"].is_string()) << result.dump();
    EXPECT_EQ(decoded(result), "Exception: Connection closed");
    EXPECT_EQ(duringDownload, "old content");
    EXPECT_EQ(readBytes(target()), "old content");
    EXPECT_EQ(leftovers(), QStringList{"target.bin"});
}

TEST_F(Download, FollowsRedirects) {
    server.route("/moved", HttpResponder::response(302, "", {{"Location", "/final"}}));
    server.route("/final", HttpResponder::response(200, "final body"));
    EXPECT_EQ(download("/moved", target()).dump(), R"({"result":null})");
    EXPECT_EQ(readBytes(target()), "final body");
}

TEST_F(Download, CreatesAMissingFile) {
    server.route("/resource", HttpResponder::response(200, body));
    EXPECT_EQ(download("/resource", dir.filePath("new.bin")).dump(), R"({"result":null})");
    EXPECT_EQ(readBytes(dir.filePath("new.bin")), body);
}

TEST_F(Download, SendsItsUserAgentAndAcceptsCompression) {
    server.route("/resource", HttpResponder::response(200, body));
    download("/resource", target());
    ASSERT_EQ(server.requests().size(), 1);
    const QByteArray request = server.requests().first();
    EXPECT_TRUE(request.startsWith("GET /resource HTTP/1.1\r\n")) << request.toStdString();
    EXPECT_TRUE(request.contains("\r\nUser-Agent: Mozilla/5.0 (compatible; Qt)\r\n"))
        << request.toStdString();
    // Only checks that gzip is offered somewhere in the request.
    EXPECT_TRUE(request.contains("gzip")) << request.toStdString();
}

TEST_F(Download, IntoAMissingDirectoryIsAnException) {
    server.route("/resource", HttpResponder::response(200, body));
    const std::string message = decoded(download("/resource", dir.filePath("nowhere/x")));
    EXPECT_TRUE(message.starts_with("Exception: ")) << message;
    EXPECT_GT(message.size(), std::string("Exception: ").size());
    // A missing directory is not created on the way.
    EXPECT_FALSE(QFile::exists(dir.filePath("nowhere")));
}

TEST_F(Download, ToAnUnusedPortIsAnException) {
    // The probe takes a free loopback port and releases it when the block ends, so the download
    // connects to a port with no listener.
    quint16 port = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    const json result =
        runTask(writeFile(QStringLiteral("http://127.0.0.1:%1/x").arg(port), target()));
    EXPECT_EQ(decoded(result), "Exception: Connection refused");
    EXPECT_EQ(readBytes(target()), "old content");
}

struct BadUrl {
    const char* url;
    const char* messageStart;
};

class BadUrls : public Download, public testing::WithParamInterface<BadUrl> {};

TEST_P(BadUrls, AreExceptionsThatLeaveTheFile) {
    const json result = runTask(writeFile(QString::fromUtf8(GetParam().url), target()));
    const std::string message = decoded(result);
    EXPECT_TRUE(message.starts_with(GetParam().messageStart)) << message;
    EXPECT_EQ(readBytes(target()), "old content");
}

// Malformed hosts and schemes other than HTTP, file: and data: included, fail with an exception
// message and leave the target unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadUrls,
    testing::Values(BadUrl{"http://[::1", "Exception: Expected ']' to match '['"},
                    BadUrl{"http://exa mple.com/", "Exception: Invalid hostname"},
                    BadUrl{"file:///etc/hostname", "Exception: Protocol \"file\" is unknown"},
                    BadUrl{"data:,hello", "Exception: Protocol \"data\" is unknown"},
                    BadUrl{"relative/path", "Exception: Protocol \"\" is unknown"}));

} // namespace
