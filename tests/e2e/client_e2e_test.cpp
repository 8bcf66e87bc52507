// The page library (examples/portico-client.js) in the real window: pages
// served from loopback import it and report what its promises gave them.
#include "bridge/base64.h"
#include "support/loopback_peers.h"
#include "support/page_server.h"
#include "support/portico_process.h"

#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>

using namespace portico::test;
using json = nlohmann::json;

namespace {

std::string quoted(const QString& text) {
    return json(text.toStdString()).dump();
}

QByteArray js(const QString& text) {
    return QByteArray::fromStdString(quoted(text));
}

// Serves the library and one page whose module script runs `body` and reports
// one value with report(); anything thrown is reported as {"thrown": ...}.
// Each `$NAME` in the body is replaced by its value.
class ClientPage : public ::testing::Test {
  protected:
    json run(QByteArray body, const std::map<QByteArray, QByteArray>& values = {}) {
        for (const auto& [name, value] : values)
            body.replace(name, value);
        QFile library(QStringLiteral(PORTICO_CLIENT_LIBRARY));
        EXPECT_TRUE(library.open(QIODevice::ReadOnly));
        server.page("/portico-client.js", library.readAll());
        server.page("/", R"(<!doctype html><script type="module">
            import { connect, toBase64, fromBase64, fromBase64Text, PorticoTimeoutError }
              from '/portico-client.js';
            const report = (value) => fetch('/report', {method: 'POST', body: JSON.stringify(value)});
            const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
            (async () => {)" +
                             body + R"(
            })().catch((e) => report({thrown: String(e && e.stack || e)}));
            </script>)");
        portico.start({server.url("/").toString()});
        if (!server.waitForReports(1, 60000)) {
            ADD_FAILURE() << "no report; standard error:\n"
                          << portico.standardError().toStdString();
            return nullptr;
        }
        return json::parse(server.reports().first().toStdString());
    }

    QString writeFile(const QString& name, const QByteArray& content) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }

    QTemporaryDir dir;
    PageServer server;
    PorticoProcess portico;
};

} // namespace

// Replies come in order of completion; each promise must get its own, also
// when the same command is in flight several times and answers out of order.
TEST_F(ClientPage, ConcurrentCallsResolveWithTheirOwnReplies) {
    QTcpServer silentPeer; // accepts and never answers: the host's time-out ends it
    ASSERT_TRUE(silentPeer.listen(QHostAddress::LocalHost));
    TcpPeer echo(TcpPeer::Behaviour::EchoThenClose, {.requestSize = 5});
    const QString first = writeFile(QStringLiteral("first.txt"), "first");
    const QString second = writeFile(QStringLiteral("second.txt"), "the second one");
    const QString missing = dir.filePath(QStringLiteral("missing.txt"));

    const json got = run(R"(
        const host = connect({timeoutMs: 30000});
        const order = [];
        const track = (name, promise) => promise.then((value) => { order.push(name); return value; });
        const [slow, quick, a, b, none, yes, no] = await Promise.all([
          track('slow', host.sendTCP('127.0.0.1', $SILENT, 'hello', 1500)),
          track('quick', host.sendTCP('127.0.0.1', $ECHO, 'hello', 5000)),
          host.readFile($FIRST),
          host.readFile($SECOND),
          host.readFile($MISSING),
          host.fileExists($FIRST),
          host.fileExists($MISSING),
        ]);
        report({slow: fromBase64Text(slow.result), quick: fromBase64Text(quick.result),
                a: fromBase64Text(a.result), b: fromBase64Text(b.result), none, yes, no, order});
    )",
                         {{"$SILENT", QByteArray::number(silentPeer.serverPort())},
                          {"$ECHO", QByteArray::number(echo.port())},
                          {"$FIRST", js(first)},
                          {"$SECOND", js(second)},
                          {"$MISSING", js(missing)}});
    EXPECT_EQ(got, json::parse(R"({
        "slow": "TCP read timeout", "quick": "hello", "a": "first", "b": "the second one",
        "none": {"error": "File does not exist"}, "yes": {"result": true}, "no": {"result": false},
        "order": ["quick", "slow"]})"));
}

// The host never answers a malformed request, and a peer may never answer:
// the caller's limit (per call, or the connection's default) ends the wait with
// an error that names the command, and the connection goes on working.
TEST_F(ClientPage, CallsWithoutAReplyRejectWithTheTimeOutError) {
    QTcpServer silentPeer;
    ASSERT_TRUE(silentPeer.listen(QHostAddress::LocalHost));
    const json got = run(R"(
        const host = connect();
        const strict = connect({timeoutMs: 600});
        const settled = await Promise.allSettled([
          host.sendTCP('127.0.0.1', $SILENT, 'hi', 60000, {timeoutMs: 700}),
          host.call('readFile', [], {timeoutMs: 700}),
          strict.call('ReadFile', ['/']),
          host.fileExists('/', {timeoutMs: 20000}),
        ]);
        report(settled.map((s) => s.status === 'fulfilled' ? {value: s.value}
          : {timeout: s.reason instanceof PorticoTimeoutError, message: s.reason.message}));
    )",
                         {{"$SILENT", QByteArray::number(silentPeer.serverPort())}});
    EXPECT_EQ(got, json::parse(R"([
        {"timeout": true, "message": "Portico: no reply to sendTCP within 700 ms"},
        {"timeout": true, "message": "Portico: no reply to readFile within 700 ms"},
        {"timeout": true, "message": "Portico: no reply to ReadFile within 600 ms"},
        {"value": {"result": true}}])"));
}

// A page that already answers its own requests through window.flutterCallback
// keeps getting those replies, and none of the library's; so does a callback
// it assigns after connect(), and one that wraps the previous callback hands
// replies on to it.
TEST_F(ClientPage, ThePagesOwnCallbackKeepsItsReplies) {
    const json got = run(R"(
        const post = (command, args, id) =>
          window.chrome.webview.postMessage(JSON.stringify({command, arguments: args, id}));
        const mine = [], later = [];
        window.flutterCallback = (command, result, id) => mine.push({command, result, id});
        const host = connect({timeoutMs: 20000});
        post('fileExists', ['/'], 'by hand');
        const own = await Promise.all([host.fileExists('/'), host.fileExists('/no/such/path')]);
        while (mine.length < 1) await sleep(20);

        const previous = window.flutterCallback;
        window.flutterCallback = (command, result, id) => {
          later.push({command, result, id});
          previous(command, result, id);
        };
        post('fileExists', ['/no/such/path'], 7);
        const after = await host.fileExists('/');
        while (later.length < 1) await sleep(20);
        await sleep(300); // nothing more may come
        report({mine, later, own, after});
    )");
    EXPECT_EQ(got, json::parse(R"({
        "mine": [{"command": "fileExists", "result": {"result": true}, "id": "by hand"},
                 {"command": "fileExists", "result": {"result": false}, "id": "7"}],
        "later": [{"command": "fileExists", "result": {"result": false}, "id": "7"}],
        "own": [{"result": true}, {"result": false}],
        "after": {"result": true}})"));
}

// Text goes out as UTF-8 and bytes of every value survive both directions,
// also past the size where the encoder works in slices.
TEST_F(ClientPage, Base64HelpersRoundTripThroughTheHost) {
    const QString text = QStringLiteral("Grüße aus Köln — 東京 🚀");
    const int size = 70000;
    TcpPeer echo(TcpPeer::Behaviour::EchoThenClose, {.requestSize = std::size_t(size)});
    const QString path = writeFile(QStringLiteral("text.txt"), text.toUtf8());

    const json got = run(R"(
        const text = $TEXT;
        const bytes = Uint8Array.from({length: $SIZE}, (_, i) => (i * 7919 + (i >> 8)) & 0xff);
        const host = connect({timeoutMs: 20000});
        const echoed = fromBase64((await host.sendTCP('127.0.0.1', $ECHO, bytes, 10000)).result);
        const file = await host.readFile($PATH);
        report({
          encoded: toBase64(text),
          back: fromBase64Text(toBase64(text)),
          fromHost: fromBase64Text(file.result),
          echoed: echoed.length === bytes.length && echoed.every((b, i) => b === bytes[i]),
          urlSafe: Array.from(fromBase64('-_8=')),
          buffer: toBase64(new Uint8Array([0, 255, 128]).buffer),
        });
    )",
                         {{"$TEXT", js(text)},
                          {"$SIZE", QByteArray::number(size)},
                          {"$ECHO", QByteArray::number(echo.port())},
                          {"$PATH", js(path)}});
    EXPECT_EQ(got, json({{"encoded", portico::encodeBase64(text.toUtf8())},
                         {"back", text.toStdString()},
                         {"fromHost", text.toStdString()},
                         {"echoed", true},
                         {"urlSafe", {251, 255}},
                         {"buffer", "AP+A"}}));
}
