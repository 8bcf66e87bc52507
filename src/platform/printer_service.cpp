/*
 * Lists CUPS destinations and submits PDF jobs to them, then follows each job until it ends.
 * printPdf queues a task on the service's own thread pool; the task runs submitAndFollow, which
 * connects, sends the page format as job options, creates the job, streams the PDF in chunks and
 * then polls the job's state once per interval through jobState and pause. report writes the
 * result as one line, and the future yields it. The destructor and pause share _mutex, _stopping
 * and _wake, so that a shutdown cuts every interval short. Connections, IPP responses, destination
 * lists and option arrays are freed by deleters and scope guards on every path, throws included.
 */
#include "platform/printer_service.h"

#include "platform/diagnostics.h"

#include <QtConcurrent>
#include <cups/cups.h>
#include <memory>
#include <string>

namespace portico::platform {
namespace {

struct HttpClose {
    void operator()(http_t* http) const { httpClose(http); }
};
using Connection = std::unique_ptr<http_t, HttpClose>;

struct IppDelete {
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using Ipp = std::unique_ptr<ipp_t, IppDelete>;

// IPP statuses up to IPP_STATUS_OK_CONFLICTING count as success; anything above, such as
// IPP_STATUS_ERROR_NOT_FOUND, counts as failure.
bool failed(ipp_status_t status) {
    return status > IPP_STATUS_OK_CONFLICTING;
}

[[noreturn]] void throwLastError() {
    throw PrinterServiceError(cupsLastErrorString());
}

// CUPS keeps the server's name per thread, and pool threads live on: forget
// it so that each request reads the client configuration as it is now.
Connection connect() {
    cupsSetServer(nullptr);
    // A blocking connection that gives up after 30000 ms, to the server and port that CUPS's
    // client configuration names.
    http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                30000, nullptr);
    if (!http)
        throwLastError();
    return Connection(http);
}

// An option that is absent yields nullopt, so it stays distinct from one whose value is empty.
std::optional<QString> option(const cups_dest_t& dest, const char* name) {
    if (const char* value = cupsGetOption(name, dest.num_options, dest.options))
        return QString::fromUtf8(value);
    return std::nullopt;
}

std::vector<PrinterInfo> listDestinations() {
    std::vector<PrinterInfo> printers;
    const auto http = connect();
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(http.get(), &dests);
    // Runs on every exit, the throw below included; it gets the same count that cupsGetDests2
    // returned.
    const auto free = qScopeGuard([&] { cupsFreeDests(count, dests); });
    // A server without printers answers "not found"; that is an empty list.
    if (count == 0 && failed(cupsLastError()) && cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND)
        throwLastError();

    for (int i = 0; i < count; ++i) {
        const cups_dest_t& dest = dests[i];
        // Instances are the user's saved option sets, not printers of
        // their own; a default instance makes its printer the default.
        if (dest.instance) {
            // Only printers already in the list can be marked, so this relies on a base
            // destination coming before its instances in the array.
            if (dest.is_default)
                for (auto& printer : printers)
                    if (printer.identifier == QString::fromUtf8(dest.name))
                        printer.isDefault = true;
            continue;
        }
        PrinterInfo printer;
        printer.identifier = QString::fromUtf8(dest.name);
        printer.name = printer.identifier;
        printer.model = option(dest, "printer-make-and-model");
        printer.location = option(dest, "printer-location");
        printer.comment = option(dest, "printer-info");
        printer.isDefault = dest.is_default != 0;
        // Without the attribute the printer stays available; only the literal "false" marks it
        // unavailable.
        if (const auto accepting = option(dest, "printer-is-accepting-jobs"))
            printer.isAvailable = *accepting != QLatin1String("false");
        printers.push_back(std::move(printer));
    }
    return printers;
}

// One line on standard error, whatever CUPS put in its text.
void report(const QString& queue, const PrintOutcome& outcome) {
    QString line = QStringLiteral("job");
    // A job that was never created has id 0 and gets no number, giving "job on office failed: …"
    // rather than "job 42 on office completed".
    if (outcome.jobId)
        line += QStringLiteral(" %1").arg(outcome.jobId);
    line += QStringLiteral(" on %1 ").arg(queue);
    switch (outcome.state) {
    case PrintOutcome::State::Completed:
        line += QStringLiteral("completed");
        break;
    case PrintOutcome::State::Cancelled:
        line += QStringLiteral("cancelled");
        break;
    case PrintOutcome::State::Failed:
        line += QStringLiteral("failed: ") + outcome.message;
        break;
    case PrintOutcome::State::NoLongerFollowed:
        line += QStringLiteral("no longer followed: ") + outcome.message;
        break;
    }
    logLine("print", line);
}

struct JobState {
    ipp_jstate_t state;
    QString message;
};

// Asks for only three attributes of the job with a Get-Job-Attributes request. A missing job-state
// leaves the state at pending, which keeps the caller polling.
JobState jobState(http_t* http, int jobId) {
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    const std::string uri = "ipp://localhost/jobs/" + std::to_string(jobId);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    static const char* const wanted[] = {"job-state", "job-state-reasons",
                                         "job-printer-state-message"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  int(std::size(wanted)), nullptr, wanted);
    // cupsDoRequest consumes the request; the response is owned here and is deleted on every path.
    const Ipp response(cupsDoRequest(http, request, "/"));
    if (!response || failed(cupsLastError()))
        throwLastError();

    JobState result{IPP_JSTATE_PENDING, {}};
    if (ipp_attribute_t* state = ippFindAttribute(response.get(), "job-state", IPP_TAG_ENUM))
        result.state = ipp_jstate_t(ippGetInteger(state, 0));
    if (ipp_attribute_t* text =
            ippFindAttribute(response.get(), "job-printer-state-message", IPP_TAG_TEXT))
        result.message = QString::fromUtf8(ippGetString(text, 0, nullptr));
    // With no printer message, the reasons are joined instead, e.g. "job-incoming, job-printing".
    if (result.message.isEmpty())
        if (ipp_attribute_t* reasons =
                ippFindAttribute(response.get(), "job-state-reasons", IPP_TAG_KEYWORD)) {
            QStringList all;
            for (int i = 0; i < ippGetCount(reasons); ++i)
                all << QString::fromUtf8(ippGetString(reasons, i, nullptr));
            result.message = all.join(QLatin1String(", "));
        }
    return result;
}

} // namespace

PageFormat PageFormat::a4() {
    // At 72 points per inch, A4 is about 595.3 x 841.9 pt, and each 2 cm margin is about 56.7 pt.
    constexpr double pointsPerCm = 72.0 / 2.54;
    constexpr double margin = 2.0 * pointsPerCm;
    return {21.0 * pointsPerCm, 29.7 * pointsPerCm, margin, margin, margin, margin};
}

PrinterService::PrinterService(JobFollowing following) : _following(following) {
    // Each job holds a thread while it is followed; a busy printer must not
    // keep the next job from being submitted.
    _jobs.setMaxThreadCount(32);
}

PrinterService::~PrinterService() {
    {
        // _stopping is set under the mutex so that a waiting pause cannot miss it between checking
        // its predicate and sleeping.
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _wake.notify_all();
    // Waits for every queued and running job; the followed ones end early as NoLongerFollowed.
    _jobs.waitForDone();
}

PrinterService& PrinterService::shared() {
    // Built on first use and destroyed at exit, when its destructor waits for the remaining jobs.
    static PrinterService service;
    return service;
}

std::vector<PrinterInfo> PrinterService::listPrinters() {
    return listDestinations();
}

QFuture<PrintOutcome> PrinterService::printPdf(const QString& identifier, const QString& jobName,
                                               const PageFormat& format, QByteArray pdf) {
    // The closure copies the strings and the format and takes the PDF by move. `this` stays valid
    // because the destructor waits for the pool.
    return QtConcurrent::run(&_jobs, [this, identifier, jobName, format, pdf = std::move(pdf)] {
        PrintOutcome outcome = submitAndFollow(identifier, jobName, format, pdf);
        report(identifier, outcome);
        return outcome;
    });
}

bool PrinterService::pause() {
    std::unique_lock lock(_mutex);
    // wait_for returns the predicate's value, so a stop returns false. A full interval without a
    // stop returns true, and the predicate absorbs spurious wake-ups.
    return !_wake.wait_for(lock, _following.interval, [this] { return _stopping; });
}

PrintOutcome PrinterService::submitAndFollow(const QString& identifier, const QString& jobName,
                                             const PageFormat& format, const QByteArray& pdf) {
    PrintOutcome outcome;
    // Before the document has been delivered a failure means Failed. After it, a failure only ends
    // the following, because the job may still print.
    bool handedOver = false;
    try {
        const auto http = connect();
        const QByteArray queue = identifier.toUtf8();
        const QByteArray title = jobName.toUtf8();

        // The format travels as job options: the PWG media for its size, and
        // its margins for whatever CUPS lays out itself.
        cups_option_t* options = nullptr;
        int count = 0;
        const auto freeOptions = qScopeGuard([&] { cupsFreeOptions(count, options); });
        // pwgMediaForSize maps 595.3 x 841.9 pt to iso_a4_210x297mm. An unknown size returns null,
        // and then no media option is sent.
        if (pwg_media_t* media =
                pwgMediaForSize(PWG_FROM_POINTS(format.width), PWG_FROM_POINTS(format.height)))
            count = cupsAddOption("media", media->pwg, count, &options);
        // In IPP, orientation-requested 3 means portrait.
        count = cupsAddOption("orientation-requested", "3", count, &options);
        const std::pair<const char*, double> margins[] = {{"page-left", format.marginLeft},
                                                          {"page-top", format.marginTop},
                                                          {"page-right", format.marginRight},
                                                          {"page-bottom", format.marginBottom}};
        for (const auto& [name, points] : margins)
            count = cupsAddOption(name, std::to_string(qRound(points)).c_str(), count, &options);

        const int jobId =
            cupsCreateJob(http.get(), queue.constData(), title.constData(), count, options);
        // cupsCreateJob returns 0 when the job could not be created.
        if (jobId == 0)
            throwLastError();
        outcome.jobId = jobId;

        // A job whose document did not arrive whole is withdrawn, not printed.
        auto withdraw =
            qScopeGuard([&] { cupsCancelJob2(http.get(), queue.constData(), jobId, 0); });
        // The final argument marks this as the last document of the job.
        if (cupsStartDocument(http.get(), queue.constData(), jobId, title.constData(),
                              CUPS_FORMAT_PDF, 1) != HTTP_STATUS_CONTINUE)
            throwLastError();
        constexpr qsizetype chunk = 64 * 1024;
        // For example, 150000 bytes go out as 65536, 65536 and 18928.
        for (qsizetype at = 0; at < pdf.size(); at += chunk) {
            const auto size = size_t(std::min(chunk, pdf.size() - at));
            if (cupsWriteRequestData(http.get(), pdf.constData() + at, size) !=
                HTTP_STATUS_CONTINUE) {
                // The text is saved first, because cupsFinishDocument replaces CUPS's last error.
                const std::string why = cupsLastErrorString();
                cupsFinishDocument(http.get(), queue.constData());
                throw PrinterServiceError(why);
            }
        }
        if (failed(cupsFinishDocument(http.get(), queue.constData())))
            throwLastError();
        // The document has arrived whole, so the job is no longer withdrawn on an exception.
        withdraw.dismiss();
        handedOver = true;

        // The deadline is checked only after a poll, so there is at least one poll even with a
        // zero limit.
        const auto deadline = std::chrono::steady_clock::now() + _following.limit;
        for (;;) {
            const JobState state = jobState(http.get(), jobId);
            switch (state.state) {
            case IPP_JSTATE_COMPLETED:
                outcome.state = PrintOutcome::State::Completed;
                return outcome;
            case IPP_JSTATE_CANCELED:
                outcome.state = PrintOutcome::State::Cancelled;
                return outcome;
            case IPP_JSTATE_ABORTED:
                outcome.state = PrintOutcome::State::Failed;
                outcome.message = state.message;
                return outcome;
            default:
                break;
            }
            if (std::chrono::steady_clock::now() >= deadline || !pause()) {
                outcome.state = PrintOutcome::State::NoLongerFollowed;
                outcome.message = QStringLiteral("still ") +
                                  QString::fromUtf8(ippEnumString("job-state", state.state));
                return outcome;
            }
        }
    } catch (const PrinterServiceError& error) {
        outcome.state =
            handedOver ? PrintOutcome::State::NoLongerFollowed : PrintOutcome::State::Failed;
        outcome.message = QString::fromUtf8(error.what());
    }
    return outcome;
}

} // namespace portico::platform
