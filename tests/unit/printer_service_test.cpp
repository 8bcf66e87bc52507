// What becomes of a job after it was handed over: followed off the event
// loop, reported as one line on standard error, never raised.
#include "platform/printer_service.h"
#include "support/cups_server.h"
#include "support/stderr_capture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cups/cups.h>
#include <gtest/gtest.h>

namespace portico {
namespace {

using platform::JobFollowing;
using platform::PageFormat;
using platform::PrinterService;
using platform::PrintOutcome;
using State = PrintOutcome::State;
using namespace std::chrono_literals;

const QByteArray document = "%PDF-1.4\nsome document\n%%EOF\n";

class PrinterServiceTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        server = new test::CupsServer({{"Office", true}, {"Held", false, true}});
    }
    static void TearDownTestSuite() { delete server; }
    void SetUp() override {
        ASSERT_TRUE(server->failure().isEmpty()) << server->failure().toStdString();
        server->useFromThisProcess();
    }

    // Keeps the event loop turning (the stand-in printers live on it).
    static PrintOutcome await(QFuture<PrintOutcome> future) {
        QElapsedTimer timer;
        timer.start();
        while (!future.isFinished() && timer.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_TRUE(future.isFinished());
        return future.isFinished() ? future.result() : PrintOutcome{};
    }

    // The id of the one job waiting on the stopped queue.
    static int heldJob() {
        cupsSetServer(nullptr);
        for (int attempt = 0; attempt < 200; ++attempt) {
            cups_job_t* jobs = nullptr;
            const int count =
                cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, "Held", 0, CUPS_WHICHJOBS_ACTIVE);
            const int id = count > 0 ? jobs[count - 1].id : 0;
            cupsFreeJobs(count, jobs);
            if (id)
                return id;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return 0;
    }

    static std::string jobAttribute(int jobId, const char* name) {
        ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
        const std::string uri = "ipp://localhost/jobs/" + std::to_string(jobId);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
        // As the job's owner: CUPS hides private values from others.
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                     cupsUser());
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                     "all");
        ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
        std::string value;
        if (ipp_attribute_t* attribute = ippFindAttribute(response, name, IPP_TAG_ZERO)) {
            char text[256];
            ippAttributeString(attribute, text, sizeof text);
            value = text;
        }
        ippDelete(response);
        return value;
    }

    static inline test::CupsServer* server = nullptr;
};

// The lines about one queue: a job an earlier test left behind may report
// while this one listens, when the whole program runs in one process.
QByteArray linesAbout(const QByteArray& printed, const QByteArray& queue) {
    QByteArray lines;
    for (const QByteArray& line : printed.split('\n'))
        if (line.contains(" on " + queue + " "))
            lines += line + '\n';
    return lines;
}

TEST_F(PrinterServiceTest, CompletedJobIsReportedOnOneLine) {
    PrinterService service(JobFollowing{20ms, 30s});
    test::StderrCapture err;
    const auto outcome = await(service.printPdf("Office", "Document", PageFormat::a4(), document));
    const QByteArray printed = err.take();

    EXPECT_EQ(outcome.state, State::Completed);
    ASSERT_GT(outcome.jobId, 0);
    ASSERT_TRUE(server->capture("Office").waitForJobs(1));
    EXPECT_EQ(server->capture("Office").jobs().back(), document);
    EXPECT_EQ(linesAbout(printed, "Office"), QByteArray("print: job ") +
                                                 QByteArray::number(outcome.jobId) +
                                                 " on Office completed\n");

    cupsSetServer(nullptr);
    EXPECT_EQ(jobAttribute(outcome.jobId, "job-name"), "Document");
    EXPECT_EQ(jobAttribute(outcome.jobId, "document-format-supplied"), "application/pdf");
    EXPECT_EQ(jobAttribute(outcome.jobId, "media"), "iso_a4_210x297mm");
    EXPECT_EQ(jobAttribute(outcome.jobId, "page-left"), "57");
}

TEST_F(PrinterServiceTest, RefusedJobReportsCupsText) {
    PrinterService service(JobFollowing{20ms, 30s});
    test::StderrCapture err;
    const auto outcome = await(service.printPdf("Nowhere", "Document", PageFormat::a4(), document));
    const QByteArray printed = err.take();

    EXPECT_EQ(outcome.state, State::Failed);
    EXPECT_EQ(outcome.jobId, 0);
    EXPECT_FALSE(outcome.message.isEmpty());
    EXPECT_EQ(linesAbout(printed, "Nowhere"),
              "print: job on Nowhere failed: " + outcome.message.toUtf8() + "\n");
}

TEST_F(PrinterServiceTest, CancelledJobIsReported) {
    PrinterService service(JobFollowing{20ms, 30s});
    test::StderrCapture err;
    auto future = service.printPdf("Held", "Document", PageFormat::a4(), document);
    const int id = heldJob();
    ASSERT_GT(id, 0);
    EXPECT_EQ(cupsCancelJob2(CUPS_HTTP_DEFAULT, "Held", id, 0), IPP_STATUS_OK);
    const auto outcome = await(future);
    EXPECT_EQ(outcome.state, State::Cancelled);
    EXPECT_EQ(outcome.jobId, id);
    EXPECT_EQ(err.take(), "print: job " + QByteArray::number(id) + " on Held cancelled\n");
}

// A job that never ends is let go: after the limit, or when the service
// stops, without waiting for the next poll.
TEST_F(PrinterServiceTest, StuckJobIsLetGo) {
    {
        PrinterService service(JobFollowing{20ms, 200ms});
        const auto outcome =
            await(service.printPdf("Held", "Document", PageFormat::a4(), document));
        EXPECT_EQ(outcome.state, State::NoLongerFollowed);
        EXPECT_GT(outcome.jobId, 0);
    }
    QFuture<PrintOutcome> future;
    QElapsedTimer stopping;
    {
        PrinterService service(JobFollowing{10min, 1h});
        future = service.printPdf("Held", "Document", PageFormat::a4(), document);
        heldJob();
        stopping.start();
    }
    EXPECT_LT(stopping.elapsed(), 60000);
    ASSERT_TRUE(future.isFinished());
    EXPECT_EQ(future.result().state, State::NoLongerFollowed);
}

// Zero bytes are not refused here: CUPS gets the job and judges it.
TEST_F(PrinterServiceTest, EmptyDocumentIsHandedOver) {
    PrinterService service(JobFollowing{20ms, 30s});
    const auto outcome = await(service.printPdf("Office", "Document", PageFormat::a4(), {}));
    EXPECT_GT(outcome.jobId, 0);
    // This CUPS refuses a job without bytes when the document is closed.
    EXPECT_EQ(outcome.state, State::Failed);
    EXPECT_FALSE(outcome.message.isEmpty());
}

TEST_F(PrinterServiceTest, ListsDefaultFlagAndAvailability) {
    const auto printers = PrinterService().listPrinters();
    ASSERT_EQ(printers.size(), 2u);
    EXPECT_EQ(printers[0].identifier, "Held");
    EXPECT_FALSE(printers[0].isDefault);
    EXPECT_EQ(printers[1].name, "Office");
    EXPECT_TRUE(printers[1].isDefault);
    EXPECT_TRUE(printers[1].isAvailable);
}

} // namespace
} // namespace portico
