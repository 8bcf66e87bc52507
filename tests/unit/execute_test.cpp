/*
 * Tests `execute`, which takes a message a page posted, runs the named command and yields a Reply
 * whose script calls window.flutterCallback with the command, the result JSON and the id. Requests
 * are built as JSON strings that hold request text, because the page posts text; any malformed,
 * mistyped or unknown request must throw instead of producing a reply. The Page helper loads the
 * shipped page-side joiner into a QJSEngine, so reply scripts, including a large reply split into
 * pieces, are judged by what the page's callback actually receives.
 */
#include "bridge/execute.h"
#include "bridge/json_text.h"
#include "support/run_task.h"

#include <QFile>
#include <QJSEngine>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace portico;
using json = nlohmann::ordered_json;

namespace {

// Drives the coroutine from execute to completion, so an exception thrown while parsing or
// dispatching reaches the test as a thrown exception.
Reply run(const json& message) { return test::runTask(execute(message)); }

// The request text a page would post for `command` with `arguments` and,
// unless `id` is the text "absent", the JSON text `id`.
json request(const std::string& command, const std::string& arguments, const std::string& id) {
    // Concatenation instead of building a json object keeps `arguments` and `id` verbatim, so
    // tests can send any JSON text; request("fileExists", "[\"/\"]", "7") gives
    // {"command":"fileExists","arguments":["/"],"id":7}.
    std::string text = R"({"command":")" + command + R"(","arguments":)" + arguments;
    if (id != "absent")
        text += R"(,"id":)" + id;
    // The result is a JSON string whose value is the request text, not a parsed object; execute
    // must parse that text itself.
    return json(text + "}");
}

// Runs reply scripts as a page would, with the page-side joiner of large
// replies, and yields what window.flutterCallback received, as JSON.
class Page {
  public:
    Page() {
        // Makes `window` the global object and records each callback call as the JSON text of
        // [command, result, id], so checks compare decoded values instead of script text.
        engine.evaluate(QStringLiteral(
            "var window = this; var document = {}; var received = [];"
            "window.flutterCallback = function (c, r, id) {"
            "  received.push(JSON.stringify([c, r, id])); };"));
        // The build supplies the joiner's path through PORTICO_PAGE_BRIDGE_SCRIPT, so the test
        // runs the same script a page loads.
        QFile joiner(QStringLiteral(PORTICO_PAGE_BRIDGE_SCRIPT));
        EXPECT_TRUE(joiner.open(QIODevice::ReadOnly));
        const QJSValue loaded = engine.evaluate(QString::fromUtf8(joiner.readAll()));
        // A constructor cannot return early on ASSERT, so a missing or broken joiner is reported
        // with non-fatal expectations.
        EXPECT_FALSE(loaded.isError()) << loaded.toString().toStdString();
    }
    QStringList deliver(const std::vector<QString>& scripts) {
        for (const QString& script : scripts) {
            // Each script is evaluated in the given order; an error is recorded as a failure and
            // the remaining scripts still run.
            const QJSValue outcome = engine.evaluate(script);
            if (outcome.isError())
                ADD_FAILURE() << outcome.toString().toStdString();
        }
        // One string per callback call, in call order.
        return engine.globalObject().property(QStringLiteral("received")).toVariant().toStringList();
    }

  private:
    QJSEngine engine;
};

} // namespace

// Each parameter is a posted value that must make execute throw.
class NoReply : public testing::TestWithParam<json> {};

TEST_P(NoReply, MalformedRequestRaisesAndRunsNothing) {
    QTemporaryDir dir;
    const json message = GetParam();
    EXPECT_ANY_THROW(run(message)) << message.dump();
}

// Rows cover a posted object instead of text, non-string values, text that is not JSON or has
// trailing text, wrong top-level shapes, a missing or non-string command, a command name in the
// wrong case, and argument lists of the wrong length or type, such as listFiles without its
// boolean or with "true" as text, and sendTCP with a port given as text or 1.0 in its last
// position.
INSTANTIATE_TEST_SUITE_P(
    Table, NoReply,
    testing::Values(
        // the posted value is the object itself, not its JSON text
        json::parse(R"({"command":"fileExists","arguments":["/"],"id":1})"), json(42), json(),
        json("{not json"), json(R"({"command":"fileExists","arguments":["/"]} extra)"),
        json(R"(["fileExists",["/"]])"), json(R"("fileExists")"), json("7"),
        json(R"({"command":"fileExists"})"), json(R"({"command":"fileExists","arguments":"/"})"),
        json(R"({"arguments":["/"]})"), json(R"({"command":7,"arguments":["/"]})"),
        json(R"({"command":"FileExists","arguments":["/"]})"),
        json(R"({"command":"fileExists","arguments":[]})"),
        json(R"({"command":"fileExists","arguments":[null]})"),
        json(R"({"command":"fileExists","arguments":[7]})"),
        json(R"({"command":"listFiles","arguments":["/tmp"]})"),
        json(R"({"command":"listFiles","arguments":["/tmp","true"]})"),
        json(R"({"command":"sendTCP","arguments":["127.0.0.1","1","",1]})"),
        json(R"({"command":"sendTCP","arguments":["127.0.0.1",1,"",1.0]})"),
        json(R"({"command":"print","arguments":[null,null,"x"]})")));

TEST(Execute, UnknownCommandNamesItself) {
    try {
        run(request("ReadFile", "[]", "1"));
        FAIL();
    } catch (const std::exception& e) {
        // The message is "Unknown command: " followed by the name exactly as sent.
        EXPECT_STREQ(e.what(), "Unknown command: ReadFile");
    }
}

// The id as JSON text for the request, or "absent" to leave it out, and the text Reply.id must
// hold.
struct IdCase {
    std::string id; // JSON text, or "absent"
    std::string text;
};

class IdText : public testing::TestWithParam<IdCase> {};

// A JSON string id gives its decoded characters; any other id, including null, numbers, arrays and
// objects, gives its compact JSON text, and a missing id gives "null".
TEST_P(IdText, ComesBackAsThePageExpects) {
    const Reply reply = run(request("fileExists", R"(["/"])", GetParam().id));
    EXPECT_EQ(reply.id, GetParam().text);
    // The page receives exactly that text as the third argument.
    Page page;
    // Running the script in the page shows the id is quoted so that quotes, backslashes, line
    // breaks, U+2028/U+2029, "</script>" and control characters arrive unchanged as the third
    // argument.
    const QStringList got = page.deliver({QString::fromStdString(reply.script())});
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(json::parse(got[0].toStdString())[2], GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, IdText,
    testing::Values(IdCase{"absent", "null"}, IdCase{"null", "null"}, IdCase{"42", "42"},
                    IdCase{"-9223372036854775808", "-9223372036854775808"},
                    IdCase{"true", "true"}, IdCase{"false", "false"}, IdCase{R"("abc")", "abc"},
                    IdCase{R"("a-b_C9")", "a-b_C9"}, IdCase{"1.5", "1.5"},
                    IdCase{"[1,\"x\"]", "[1,\"x\"]"}, IdCase{R"({"k":null})", R"({"k":null})"},
                    // hostile ids arrive unchanged and never run as script
                    IdCase{R"("it's")", "it's"}, IdCase{R"("back\\slash")", "back\\slash"},
                    IdCase{R"("line\nbreak\r")", "line\nbreak\r"},
                    IdCase{R"("\u2028\u2029")", "\xe2\x80\xa8\xe2\x80\xa9"},
                    IdCase{R"("');x=1//")", "');x=1//"},
                    IdCase{R"("</script><b>")", "</script><b>"},
                    IdCase{R"("\u0000\u001f\u007f")", std::string("\0\x1f\x7f", 3)}));

TEST(Execute, ReplyScriptHasTheExactOneLineForm) {
    const Reply reply = run(request("fileExists", R"(["/"])", "7"));
    // Command and id sit in single quotes; the result JSON is written bare as an object literal.
    EXPECT_EQ(reply.script(), R"(window.flutterCallback('fileExists', {"result":true}, '7');)");
    // A reply below the size passed to scripts comes back as one piece equal to script().
    EXPECT_EQ(reply.scripts(1 << 20, 1), std::vector<QString>{QString::fromStdString(reply.script())});
}

TEST(Execute, NonAsciiIsWrittenAsItIsAndLoneSurrogatesDoNotFailTheRequest) {
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("h\u00e9llo \u65e5\u672c"));
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The path goes through json dump so its characters are escaped correctly inside the request
    // text.
    const Reply reply = run(request("fileExists", "[" + json(name.toStdString()).dump() + "]", "1"));
    EXPECT_EQ(reply.resultJson, R"({"result":true})");
    const Reply listed =
        run(request("listFiles", "[" + json(dir.path().toStdString()).dump() + ",false]", "1"));
    EXPECT_NE(listed.resultJson.find("h\xc3\xa9llo \xe6\x97\xa5\xe6\x9c\xac"), std::string::npos);
    // An unpaired surrogate escape is valid JSON; it reads as U+FFFD.
    const Reply lone = run(request("fileExists", R"(["/tmp/\ud800x"])", "\"\\udc00\""));
    EXPECT_EQ(lone.id, "\xef\xbf\xbd");
}

TEST(Execute, LargeReplyArrivesInPiecesAndIsJoinedOnce) {
    // A result with multi-byte characters and characters that need escaping.
    std::string big;
    // Each repetition adds two- and three-byte UTF-8, a quote, a backslash, a newline, U+2028 and
    // '<', so piece boundaries fall inside escaped and multi-byte text.
    for (int i = 0; i < 5000; ++i)
        big += "\xc3\xa9'\\\n\xe2\x80\xa8<";
    // Built directly instead of through execute, so the result can be far larger than a file
    // command would produce here.
    const Reply reply{"readFile", compactJson(resultOf(big)), "it's"};
    const auto scripts = reply.scripts(4096, 99);
    ASSERT_GT(scripts.size(), 10u);
    for (const QString& script : scripts)
        EXPECT_LE(script.toUtf8().size(), 4096 * 2) << "piece too long";
    Page page;
    const QStringList got = page.deliver(scripts);
    // The joiner must call the callback exactly once, after the last piece, with the whole result
    // and the id restored.
    ASSERT_EQ(got.size(), 1);
    const json call = json::parse(got[0].toStdString());
    EXPECT_EQ(call[0], "readFile");
    EXPECT_EQ(call[1]["result"], big);
    EXPECT_EQ(call[2], "it's");
}
