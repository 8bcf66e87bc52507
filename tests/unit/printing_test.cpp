// getAvailablePrinters and print against a private cupsd whose raw queues
// deliver each job's bytes to a loopback listener.
#include "bridge/base64.h"
#include "bridge/command_table.h"
#include "commands/native.h"
#include "support/cups_server.h"
#include "support/run_task.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace portico {
namespace {

using test::CupsServer;
using test::runTask;

// Not a PDF on purpose: the queue must pass any bytes on untouched.
const QByteArray sample = QByteArray("%PDF-1.4\nsample \x00\xff bytes\n%%EOF\n", 32);

// Shorthand for an absent optional argument, so case tables and calls can write none() wherever a
// std::optional<QString> is expected.
std::optional<QString> none() {
    return std::nullopt;
}

// One CupsServer serves the whole suite; the fallback cases land on "Office", the one entry built
// with true. Each test also gets its own temporary directory holding document.bin for the path
// cases.
class PrintingTest : public testing::Test {
  protected:
    // Built once for the suite, so captured jobs pile up across tests; nextJob copes with that by
    // counting what was already there.
    static void SetUpTestSuite() {
        server = new CupsServer({{"Office", true}, {"Reports"}, {QString::fromUtf8("Étiquettes")}});
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        // A server that failed to start would make every later step fail obscurely, so the test
        // stops here and shows the server's own failure text.
        ASSERT_TRUE(server->failure().isEmpty()) << server->failure().toStdString();
        // Points this process at the suite's server in every SetUp, not once per suite, because
        // other tests in this file point the process at servers of their own.
        server->useFromThisProcess();
        QFile file(dir.filePath("document.bin"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // These bytes are what PathWinsOverText expects; Base64WinsOverPathAndText points at the
        // same file and must get the sample bytes instead.
        file.write("file bytes, whatever their format");
    }

    // The next job that arrives at `printer`, or nothing after a while.
    static std::optional<QByteArray> nextJob(const QString& printer) {
        auto& capture = server->capture(printer);
        // Counting first keeps a job from an earlier test on the shared server from being taken as
        // this one's: if Reports already holds 2 jobs, waitForJobs(3) is awaited and jobs()[2] is
        // returned.
        const auto seen = capture.jobs().size();
        if (!capture.waitForJobs(seen + 1))
            return std::nullopt;
        return capture.jobs()[seen];
    }

    // Inline so the static needs no definition outside the class; it is null before the suite
    // starts and after it ends.
    static inline CupsServer* server = nullptr;
    QTemporaryDir dir;
};

TEST_F(PrintingTest, ListsPrintersInCupsOrder) {
    // Names are joined by newlines with none at the end, in the order CUPS reports them, which
    // puts "Étiquettes" first here.
    EXPECT_EQ(runTask(commands::getAvailablePrinters()), resultOf("Étiquettes\nOffice\nReports"));
}

// Which document is printed, and where.
struct PrintCase {
    const char* label;
    std::optional<QString> base64;
    std::optional<QString> path; // "{dir}" stands for the test's directory
    std::optional<QString> text;
    // The name asked for; none() means no name is given.
    std::optional<QString> printer;
    // The queue that must receive the job, which differs from printer in the cases that fall back.
    const char* expectedPrinter;
    QByteArray expectedBytes;
};
// Lets gtest print the label instead of a byte dump of the struct.
void PrintTo(const PrintCase& c, std::ostream* out) {
    *out << c.label;
}

class PrintCases : public PrintingTest, public testing::WithParamInterface<PrintCase> {};

TEST_P(PrintCases, PrintsTheChosenDocumentOnTheChosenPrinter) {
    const auto& c = GetParam();
    // A copy, since the parameter is const and the placeholder must become this test's directory,
    // which differs from test to test.
    std::optional<QString> path = c.path;
    if (path)
        path->replace("{dir}", dir.path());
    // resultOf(nullptr) is the success answer; print answers without waiting for delivery, so the
    // job is awaited separately.
    EXPECT_EQ(runTask(commands::print(c.base64, path, c.text, c.printer)), resultOf(nullptr));
    const auto job = nextJob(QString::fromUtf8(c.expectedPrinter));
    // If no job arrives in time, the tail of the server's error log shows why.
    ASSERT_TRUE(job) << server->errorLog().right(3000).toStdString();
    EXPECT_EQ(*job, c.expectedBytes);
}

const QString sampleBase64 = QString::fromStdString(encodeBase64(sample));

// Names match only exactly: "reports" in lower case falls back to the default as an unknown name
// does. Among the document sources, base64 is taken before path, and path before text.
INSTANTIATE_TEST_SUITE_P(
    Printing, PrintCases,
    testing::Values(
        PrintCase{"ExactName", sampleBase64, none(), none(), "Reports", "Reports", sample},
        PrintCase{"NonAsciiName", sampleBase64, none(), none(), QString::fromUtf8("Étiquettes"),
                  "Étiquettes", sample},
        PrintCase{"NameDifferingInCaseFallsBackToDefault", sampleBase64, none(), none(), "reports",
                  "Office", sample},
        PrintCase{"UnknownNameFallsBackToDefault", sampleBase64, none(), none(), "Nowhere",
                  "Office", sample},
        PrintCase{"NoNameTakesDefault", sampleBase64, none(), none(), none(), "Office", sample},
        PrintCase{"Base64WinsOverPathAndText", sampleBase64, "{dir}/document.bin", "text",
                  "Reports", "Reports", sample},
        PrintCase{"PathWinsOverText", none(), "{dir}/document.bin", "text", "Reports", "Reports",
                  "file bytes, whatever their format"}),
    [](const auto& info) { return std::string(info.param.label); });

// Answers that come before any printer is involved.
struct RefusalCase {
    const char* label;
    std::optional<QString> base64;
    std::optional<QString> path;
    std::optional<QString> text;
    // Also passed through withDir, so messages can name the test's directory.
    QString expected; // "{dir}" stands for the test's directory
};
void PrintTo(const RefusalCase& c, std::ostream* out) {
    *out << c.label;
}

class PrintRefusals : public PrintingTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(PrintRefusals, AnswersWithoutPrinting) {
    const auto& c = GetParam();
    // Takes the optional by value, so the const parameter is left as it was.
    auto withDir = [&](std::optional<QString> text) {
        if (text)
            text->replace("{dir}", dir.path());
        return text;
    };
    // Only the default queue is counted, because printer none() would send any job there.
    const auto jobsBefore = server->capture("Office").jobs().size();
    EXPECT_EQ(runTask(commands::print(c.base64, withDir(c.path), c.text, none())),
              resultOf(withDir(c.expected)->toStdString()));
    EXPECT_EQ(server->capture("Office").jobs().size(), jobsBefore);
}

// Checks come in a fixed order. A directory counts as a missing file and is refused even though
// text is given. Bad base64 is reported even with a valid path, under the "Failed to print file:"
// prefix.
INSTANTIATE_TEST_SUITE_P(
    Printing, PrintRefusals,
    testing::Values(
        RefusalCase{"NothingGiven", none(), none(), none(),
                    "No file path or base64 or text provided"},
        RefusalCase{"DirectoryIsNoFile", none(), "{dir}", "text", "File does not exist: {dir}"},
        RefusalCase{"MissingFile", none(), "{dir}/missing.pdf", none(),
                    "File does not exist: {dir}/missing.pdf"},
        RefusalCase{"BadBase64", "JVBERi0", "{dir}/document.bin", none(),
                    "Failed to print file: Invalid Base64 text: length must be a multiple of "
                    "four (at character 7)"}),
    [](const auto& info) { return std::string(info.param.label); });

// The text page travels as the PDF that the writer made.
TEST_F(PrintingTest, TextIsPrintedAsAPdfPage) {
    // Text is rendered into a PDF, so the job must start with the PDF header and hold the
    // text-showing operator with the given words.
    EXPECT_EQ(runTask(commands::print(none(), none(), "Hello", "Reports")), resultOf(nullptr));
    const auto job = nextJob("Reports");
    ASSERT_TRUE(job);
    EXPECT_TRUE(job->startsWith("%PDF-"));
    EXPECT_TRUE(job->contains("(Hello) Tj"));
}

// An empty document is not refused: the job is handed over all the same.
TEST_F(PrintingTest, EmptyBase64IsHandedOver) {
    // QString("") is a present but empty value, unlike none(); it still gets the success answer.
    EXPECT_EQ(runTask(commands::print(QString(""), none(), none(), "Reports")), resultOf(nullptr));
}

// The rows of the dispatcher read the positions that these commands need.
TEST_F(PrintingTest, DispatcherRows) {
    // An empty array suffices for the command that takes no arguments, and the answer matches the
    // direct call.
    EXPECT_EQ(runTask(executeCommand("getAvailablePrinters", nlohmann::ordered_json::array())),
              resultOf("Étiquettes\nOffice\nReports"));
    // Four JSON nulls reach print as four absent options.
    EXPECT_EQ(runTask(executeCommand("print", {nullptr, nullptr, nullptr, nullptr})),
              resultOf("No file path or base64 or text provided"));
    // A three-element array is refused by throwing, rather than by treating the missing position
    // as absent.
    EXPECT_THROW(executeCommand("print", {nullptr, nullptr, "text"}), std::exception);
    // A number where a string or null belongs throws as well.
    EXPECT_THROW(executeCommand("print", {nullptr, 1, "text", nullptr}), std::exception);
    EXPECT_THROW(executeCommand("writeToComPort", {"ok", "9600", "AA=="}), std::exception);
    // A double with a whole value is refused too, so the baud position must be an integer JSON
    // value.
    EXPECT_THROW(executeCommand("writeToComPort", {"ok", 9600.0, "AA=="}), std::exception);
}

// A server whose printers have no default.
TEST(PrintingWithoutDefault, OnlyAnExactNameFindsAPrinter) {
    // Neither queue is marked as the default, so nothing can be fallen back on.
    CupsServer server({{"Alpha"}, {"Beta"}});
    ASSERT_TRUE(server.failure().isEmpty()) << server.failure().toStdString();
    server.useFromThisProcess();
    const QString base64 = QString::fromStdString(encodeBase64(sample));
    // Neither no name nor the wrong-case "beta" finds a printer; only the exact "Beta" does.
    for (const std::optional<QString>& name : {none(), std::optional<QString>("beta")})
        EXPECT_EQ(runTask(commands::print(base64, none(), none(), name)),
                  resultOf("No available printers found"));
    EXPECT_EQ(runTask(commands::print(base64, none(), none(), "Beta")), resultOf(nullptr));
    ASSERT_TRUE(server.capture("Beta").waitForJobs(1));
    EXPECT_EQ(server.capture("Beta").jobs().front(), sample);
    // The job went only to Beta.
    EXPECT_TRUE(server.capture("Alpha").jobs().empty());
}

// The answer does not wait for the job: a queue that never prints it still
// gets its answer at once.
TEST(PrintingOnAStoppedQueue, AnswersOnceTheJobIsHandedOver) {
    // The third true sets up a queue that, per the comment above, never prints its jobs.
    CupsServer server({{"Held", true, true}});
    ASSERT_TRUE(server.failure().isEmpty()) << server.failure().toStdString();
    server.useFromThisProcess();
    // The 10-second limit bounds the wait; the answer still comes while the capture stays empty.
    EXPECT_EQ(runTask(commands::print(none(), none(), "text", none()), std::chrono::seconds(10)),
              resultOf(nullptr));
    EXPECT_TRUE(server.capture("Held").jobs().empty());
}

TEST(PrintingWithoutPrinters, ListIsEmptyAndPrintFindsNone) {
    CupsServer server({});
    ASSERT_TRUE(server.failure().isEmpty()) << server.failure().toStdString();
    server.useFromThisProcess();
    // No printers gives an empty string, not an error.
    EXPECT_EQ(runTask(commands::getAvailablePrinters()), resultOf(""));
    EXPECT_EQ(runTask(commands::print(none(), none(), "text", none())),
              resultOf("No available printers found"));
}

TEST(PrintingWithoutServer, FailuresCarryCupsText) {
    // Points CUPS at an unused loopback port, so every request fails to connect.
    qputenv("CUPS_SERVER", QStringLiteral("127.0.0.1:%1").arg(test::unusedPort()).toUtf8());
    const auto listed = runTask(commands::getAvailablePrinters())["result"].get<std::string>();
    EXPECT_TRUE(listed.starts_with("Failed to list printers: ")) << listed;
    // The prefix must be followed by some CUPS text, not left bare.
    EXPECT_GT(listed.size(), std::string("Failed to list printers: ").size());
    const auto printed =
        runTask(commands::print(none(), none(), "text", none()))["result"].get<std::string>();
    EXPECT_TRUE(printed.starts_with("Failed to print file: ")) << printed;
    EXPECT_GT(printed.size(), std::string("Failed to print file: ").size());
}

} // namespace
} // namespace portico
