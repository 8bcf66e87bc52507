/*
 * Starts the portico binary and checks its window behaviour from outside. The checks are: which
 * URL it opens, that a URL given on the command line is not written to the preferences file, that
 * stored history picks the start page, and that --help and --version work without a display.
 */
#include "support/page_server.h"
#include "support/portico_process.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QTest>
#include <gtest/gtest.h>

using namespace portico::test;

namespace {

// Polls standard error, processing events meanwhile, until the text appears or the limit, 30 s by
// default, runs out.
bool waitForStderr(PorticoProcess& portico, const QString& text, int ms = 30000) {
    return QTest::qWaitFor([&] { return portico.standardError().contains(text); }, ms);
}

} // namespace

TEST(Window, OpensTheUrlGivenOnTheCommandLineWithoutRecordingIt) {
    PageServer server;
    // Posted during the page's first script, before the channel is up.
    server.page("/start", R"(<script>
        window.chrome.webview.postMessage(JSON.stringify({command: "NoSuchCommand", arguments: []}));
        </script>)");
    PorticoProcess portico;
    portico.start({server.url("/start").toString()});
    ASSERT_TRUE(server.waitForPath("/start"));
    EXPECT_TRUE(waitForStderr(portico, QStringLiteral("Unknown command: NoSuchCommand")))
        << portico.standardError().toStdString();
    // A URL from the command line leaves no preferences file behind.
    EXPECT_FALSE(QFile::exists(portico.preferencesPath()));
}

TEST(Window, StartsOnTheLastStoredUrl) {
    PageServer server;
    server.page("/old", "old");
    server.page("/last", "last");
    PorticoProcess portico;
    // Of the two history entries, only the last one may be opened.
    portico.writePreferences(QStringLiteral(R"({"portico.history":["%1","%2"]})")
                                 .arg(server.url("/old").toString(), server.url("/last").toString())
                                 .toUtf8());
    portico.start({});
    ASSERT_TRUE(server.waitForPath("/last")) << portico.standardError().toStdString();
    EXPECT_FALSE(server.requestedPaths().contains("/old"));
}

TEST(Window, HelpAndVersionAnswerWithoutAWindowOrADisplay) {
    // With every display variable removed, opening a window could not succeed, so exit code 0 and
    // output naming portico show that these options answer without one.
    for (const char* option : {"--help", "--version"}) {
        QProcess process;
        auto env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        process.setProcessEnvironment(env);
        process.start(qEnvironmentVariable("PORTICO_BINARY"), {QString::fromUtf8(option)});
        ASSERT_TRUE(process.waitForFinished(10000)) << process.errorString().toStdString();
        EXPECT_EQ(process.exitCode(), 0);
        EXPECT_TRUE(process.readAllStandardOutput().contains("portico")) << option;
    }
}
