/*
 * Starts the real portico process on pages served from loopback and checks what crosses the
 * bridge. Each page posts requests through window.chrome.webview.postMessage, and the pageScript
 * defines window.flutterCallback to POST every reply it receives to /report. The tests then read
 * those reports as JSON, in arrival order, and read the process's standard error. Together they
 * cover the order in which replies arrive and which requests get none. They also cover frames and
 * foreign origins, a reply outliving a navigation, and a very large file reply.
 */
#include "bridge/base64.h"
#include "support/page_server.h"
#include "support/portico_process.h"

#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <set>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace portico::test;
using json = nlohmann::json;

namespace {

// Every test page reports each callback it receives to its own server.
const QByteArray pageScript = R"(<script>
const report = (value) => fetch('/report', {method: 'POST', body: JSON.stringify(value)});
window.flutterCallback = (command, result, id) => report({command, result, id});
const post = (command, args, id) =>
  window.chrome.webview.postMessage(JSON.stringify({command, arguments: args, id}));
</script>)";

// Parses each report body as JSON, keeping the order in which the server received them.
std::vector<json> reports(const PageServer& server) {
    std::vector<json> all;
    for (const QByteArray& body : server.reports())
        all.push_back(json::parse(body.toStdString()));
    return all;
}

// Produces a JSON string literal, quotes and escapes included, so a URL or path can be pasted into
// page script as is; for example a"b becomes "a\"b".
std::string quoted(const QString& text) { return json(text.toStdString()).dump(); }

} // namespace

// The sendTCP to a peer that never answers ends only by its 1500 ms limit, so the quick fileExists
// calls must report first. A non-string message, missing arguments, a wrong-case command and
// readFile with no path must produce no callback.
TEST(Bridge, QuickRepliesOvertakeSlowOnesAndMalformedRequestsGetNone) {
    QTcpServer silentPeer; // accepts connections and never answers
    ASSERT_TRUE(silentPeer.listen(QHostAddress::LocalHost));
    PageServer server;
    server.page("/", pageScript + QByteArray(R"(<script>
        post('sendTCP', ['127.0.0.1', )") + QByteArray::number(silentPeer.serverPort()) +
                         R"(, 'aGk=', 1500], 'slow');
        post('fileExists', ['/'], 'quick');
        window.chrome.webview.postMessage({command: 'fileExists', arguments: ['/'], id: 'object'});
        window.chrome.webview.postMessage('{"command":"fileExists","id":"no arguments"}');
        post('FileExists', ['/'], 'wrong case');
        post('readFile', [], 'missing argument');
        post('fileExists', ['/'], 42);
        post('fileExists', ['/'], "it's \\ a\nhostile ');x=1//");
        </script>)");
    PorticoProcess portico;
    portico.start({server.url("/").toString()});
    // Four reports are expected: the three well-formed fileExists calls and the slow sendTCP.
    ASSERT_TRUE(server.waitForReports(4)) << portico.standardError().toStdString();
    // The extra wait gives any reply to a malformed request time to arrive, so the size check
    // below would count it.
    QTest::qWait(500); // nothing more may come
    const auto got = reports(server);
    ASSERT_EQ(got.size(), 4u);
    // The three quick ones may finish in any order, but all before the slow one.
    std::set<std::string> quickIds;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(got[i]["command"], "fileExists");
        EXPECT_EQ(got[i]["result"], json({{"result", true}}));
        quickIds.insert(got[i]["id"].get<std::string>());
    }
    // The numeric id 42 comes back as the string "42", and the hostile id returns character for
    // character.
    EXPECT_EQ(quickIds, (std::set<std::string>{"quick", "42", "it's \\ a\nhostile ');x=1//"}));
    EXPECT_EQ(got[3]["command"], "sendTCP");
    EXPECT_EQ(got[3]["id"], "slow");
    // The time-out is carried as the base64 text of the message in the "result" field.
    EXPECT_EQ(got[3]["result"]["result"], portico::encodeBase64("TCP read timeout"));
    const QString err = portico.standardError();
    // Unknown commands get no callback but are logged on standard error under the "bridge:"
    // prefix.
    EXPECT_TRUE(err.contains(QStringLiteral("bridge: Unknown command: FileExists")))
        << err.toStdString();
}

TEST(Bridge, FramesAndOriginsTheUserDidNotChooseGetNoBridge) {
    PageServer chosen, other;
    // Served from a second server, so this frame has a different origin from the top page; it
    // reports whether either bridge object is visible to it.
    other.page("/frame", R"(<script>
        fetch('/report', {method: 'POST', body: JSON.stringify({
          webview: typeof (window.chrome && window.chrome.webview), qt: typeof qt})});
        </script>)");
    // If the bridge answered this page, a callback report would arrive before the {done} sent
    // after 1500 ms.
    other.page("/elsewhere", pageScript + R"(<script>
        post('fileExists', ['/'], 'from elsewhere');
        setTimeout(() => report({done: true}), 1500);
        </script>)");
    chosen.page("/", pageScript + QByteArray(R"(<script>
        post('fileExists', ['/'], 'top');
        </script><iframe src=")") + other.url("/frame").toEncoded() +
                         R"("></iframe><iframe src="/same"></iframe>)");
    chosen.page("/same", R"(<script>
        fetch('/report', {method: 'POST', body: JSON.stringify({
          sameOriginFrame: typeof (window.chrome && window.chrome.webview)})});
        </script>)");
    PorticoProcess portico;
    portico.start({chosen.url("/").toString()});
    // Two reports are expected: the top page's fileExists reply and the same-origin frame's probe;
    // the cross-origin frame reports to the other server.
    ASSERT_TRUE(chosen.waitForReports(2)) << portico.standardError().toStdString();
    ASSERT_TRUE(other.waitForReports(1));
    // Frames have no bridge of their own, and the channel is out of the page's reach.
    EXPECT_EQ(json::parse(other.reports()[0].toStdString()),
              json({{"webview", "undefined"}, {"qt", "undefined"}}));
    std::vector<json> top = reports(chosen);
    // The two reports may arrive in either order, so the frame's entry is searched for instead of
    // indexed.
    EXPECT_NE(std::find(top.begin(), top.end(), json({{"sameOriginFrame", "undefined"}})), top.end());

    // A page of an origin nobody chose gets no reply.
    chosen.page("/go", R"(<script>location.href = )" +
                           QByteArray::fromStdString(quoted(other.url("/elsewhere").toString())) +
                           R"(;</script>)");
    // A fresh process whose start page only navigates to the other origin, which the command line
    // never named.
    PorticoProcess second;
    second.start({chosen.url("/go").toString()});
    // The other server's first report came from the frame in the earlier run, so index 1 is the
    // elsewhere page's only report.
    ASSERT_TRUE(other.waitForReports(2)) << second.standardError().toStdString();
    EXPECT_EQ(json::parse(other.reports()[1].toStdString()), json({{"done", true}}));
    EXPECT_TRUE(second.standardError().contains(QStringLiteral("bridge: refused a message from ") +
                                                other.origin()));
}

TEST(Bridge, AReplyNeverFollowsTheWindowToAnotherOrigin) {
    QTcpServer silentPeer;
    ASSERT_TRUE(silentPeer.listen(QHostAddress::LocalHost));
    PageServer chosen, other;
    // The 2500 ms wait far exceeds the 500 ms sendTCP limit, so a reply forwarded to this page
    // would be reported before {done}.
    other.page("/next", pageScript + R"(<script>setTimeout(() => report({done: true}), 2500);</script>)");
    chosen.page("/", pageScript + QByteArray(R"(<script>
        post('sendTCP', ['127.0.0.1', )") + QByteArray::number(silentPeer.serverPort()) +
                         R"(, '', 500], 'slow');
        location.href = )" + QByteArray::fromStdString(quoted(other.url("/next").toString())) +
                         R"(;</script>)");
    PorticoProcess portico;
    portico.start({chosen.url("/").toString()});
    ASSERT_TRUE(other.waitForReports(1)) << portico.standardError().toStdString();
    EXPECT_EQ(json::parse(other.reports()[0].toStdString()), json({{"done", true}}));
    EXPECT_TRUE(portico.standardError().contains(QStringLiteral("bridge: dropped the reply to sendTCP")))
        << portico.standardError().toStdString();
}

// The file is 200 blocks of 1 MiB. Its base64 reply is about 280 million characters, so the page
// reports only its length and a checksum.
TEST(Bridge, A200MiBFileArrivesWhole) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.bin"));
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (int i = 0; i < block.size(); ++i)
        block[i] = char((i * 7919) >> 3);
    QByteArray whole;
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        for (int i = 0; i < 200; ++i) {
            // Stamping the block index into the first byte makes a repeated or misordered MiB
            // change the checksum.
            block[0] = char(i); // every MiB differs
            file.write(block);
            whole += block;
        }
    }
    const std::string expected = portico::encodeBase64(whole);
    // Multiplying by 31 with wrap-around at 2^32 matches the page's Math.imul(...) >>> 0, which
    // computes the same unsigned 32-bit sum.
    quint32 checksum = 0;
    for (unsigned char c : expected)
        checksum = checksum * 31 + c;

    PageServer server;
    server.page("/", pageScript + QByteArray(R"(<script>
        window.flutterCallback = (command, result, id) => {
          const text = result.result;
          let sum = 0;
          for (let i = 0; i < text.length; i++) sum = (Math.imul(sum, 31) + text.charCodeAt(i)) >>> 0;
          report({command, id, length: text.length, sum});
        };
        post('readFile', [)") + QByteArray::fromStdString(quoted(path)) +
                         R"(], 'big');
        </script>)");
    PorticoProcess portico;
    portico.start({server.url("/").toString()});
    // Allows two minutes for reading, encoding and delivering the reply.
    ASSERT_TRUE(server.waitForReports(1, 120000)) << portico.standardError().toStdString();
    const json got = json::parse(server.reports()[0].toStdString());
    EXPECT_EQ(got["command"], "readFile");
    EXPECT_EQ(got["id"], "big");
    EXPECT_EQ(got["length"], expected.size());
    EXPECT_EQ(got["sum"], checksum);
}
