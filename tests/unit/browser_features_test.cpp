/*
 * Exercises browser features. A table checks that DownloadSaver::freeFileName picks a name that
 * collides with nothing. With a live WebViewHost loading pages from a PageServer, it checks that
 * links and window.open open SecondaryWindows without the bridge. It also checks that a download
 * is saved into the download folder under a fresh name.
 */
#include "browser/download_saver.h"
#include "browser/secondary_window.h"
#include "browser/web_view_host.h"
#include "support/page_server.h"
#include "support/run_task.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace portico;

namespace {

void touch(const QString& path, const QByteArray& content = "old") {
    QFile file(path);
    // An ASSERT in a void helper only leaves the helper, not the calling test.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QByteArray contentOf(const QString& path) {
    QFile file(path);
    // A missing file reads as "<missing>", so it compares unequal to any expected content instead
    // of to an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

struct FreeNameCase {
    QStringList existing;
    QString suggested;
    QString chosen;
};

class FreeFileName : public testing::TestWithParam<FreeNameCase> {};

TEST_P(FreeFileName, NeverOverwritesAnExistingFile) {
    QTemporaryDir dir;
    for (const QString& name : GetParam().existing)
        touch(dir.filePath(name));
    EXPECT_EQ(DownloadSaver::freeFileName(dir.path(), GetParam().suggested), GetParam().chosen);
}

// The counter goes in front of the whole extension, so "archive.tar.gz" becomes "archive
// (1).tar.gz". A name whose only dot is the leading one gets the counter at the end. Directory
// parts of the suggestion are dropped, and an empty suggestion becomes "download".
INSTANTIATE_TEST_SUITE_P(
    Table, FreeFileName,
    testing::Values(FreeNameCase{{}, "a.txt", "a.txt"},
                    FreeNameCase{{"a.txt"}, "a.txt", "a (1).txt"},
                    FreeNameCase{{"a.txt", "a (1).txt"}, "a.txt", "a (2).txt"},
                    FreeNameCase{{"archive.tar.gz"}, "archive.tar.gz", "archive (1).tar.gz"},
                    FreeNameCase{{".bashrc"}, ".bashrc", ".bashrc (1)"},
                    FreeNameCase{{"noext"}, "noext", "noext (1)"},
                    FreeNameCase{{}, "../../etc/passwd", "passwd"},
                    FreeNameCase{{}, "", "download"}));

// Ends a test page: tells the test that the page is there to be used.
const QByteArray ready = R"(<script>fetch('/report', {method: 'POST', body: 'ready'});</script>)";

class LiveView : public testing::Test {
  protected:
    // The host must finish initialising before any page is loaded.
    void SetUp() override { test::runTask(host.initialize()); }
    void load(const QByteArray& path) {
        test::runTask(host.load(server.url(path).toString()));
    }

    test::PageServer server;
    WebViewHost host;
};

TEST_F(LiveView, BlankTargetsAndWindowOpenGetAPlainSecondaryWindow) {
    const QByteArray popup = R"(<script>
        fetch('/report', {method: 'POST', body: typeof (window.chrome && window.chrome.webview)});
        </script>)";
    server.page("/popup", popup);
    server.page("/opened", popup);
    // Each page reports what typeof window.chrome.webview is. The main page only reports "ready".
    server.page("/", R"(<a id="link" target="_blank" href="/popup">open</a>)" + ready);
    load("/");
    // Waiting for "ready" makes sure the link exists before it is clicked.
    ASSERT_TRUE(server.waitForReports(1));
    host.runJavaScript(QStringLiteral("document.getElementById('link').click();"));
    ASSERT_TRUE(server.waitForReports(2));
    host.runJavaScript(QStringLiteral("window.open('/opened');"));
    ASSERT_TRUE(server.waitForReports(3));
    // The secondary windows have no bridge.
    EXPECT_EQ(server.reports(), (QList<QByteArray>{"ready", "undefined", "undefined"}));
    // Exactly two SecondaryWindows must exist, one per opened page. Closing them keeps them from
    // reaching later tests.
    int windows = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        windows += qobject_cast<SecondaryWindow*>(widget) != nullptr;
    EXPECT_EQ(windows, 2);
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<SecondaryWindow*>(widget))
            widget->close();
}

TEST_F(LiveView, ADownloadLandsInTheDownloadFolderWithoutOverwriting) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    ASSERT_TRUE(QDir().mkpath(folder));
    // An existing report.csv forces the saver to pick "report (1).csv". Removing any leftover copy
    // of that name keeps the expected path stable across runs.
    touch(folder + QStringLiteral("/report.csv"), "old");
    QFile::remove(folder + QStringLiteral("/report (1).csv"));
    server.page("/report.csv", "a,b\n1,2\n",
                "Content-Disposition: attachment; filename=\"report.csv\"");
    server.page("/", R"(<a id="save" href="/report.csv" download>save</a>)" + ready);
    QSignalSpy notices(&host, &WebViewHost::notice);
    load("/");
    ASSERT_TRUE(server.waitForReports(1));
    host.runJavaScript(QStringLiteral("document.getElementById('save').click();"));
    // The host's notice signal reports the saved path. This waits up to 20 seconds for it.
    ASSERT_TRUE(notices.wait(20000));
    EXPECT_EQ(notices.first().first().toString(),
              QStringLiteral("Downloaded to ") + folder + QStringLiteral("/report (1).csv"));
    EXPECT_EQ(contentOf(folder + QStringLiteral("/report (1).csv")), QByteArray("a,b\n1,2\n"));
    EXPECT_EQ(contentOf(folder + QStringLiteral("/report.csv")), QByteArray("old"));
}
