#pragma once

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <QThreadPool>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

namespace portico::platform {

// CUPS refused or could not be reached; what() is CUPS's own text.
class PrinterServiceError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One CUPS destination.
struct PrinterInfo {
    QString identifier;              // the queue name jobs are sent to
    QString name;                    // what pages see; the queue name too
    std::optional<QString> model;    // printer-make-and-model
    std::optional<QString> location; // printer-location
    std::optional<QString> comment;  // printer-info
    bool isDefault = false;          // CUPS's default destination
    bool isAvailable = true;         // accepting jobs
};

// A page size with its margins, in points.
struct PageFormat {
    double width;
    double height;
    double marginLeft;
    double marginTop;
    double marginRight;
    double marginBottom;

    // ISO A4, portrait, with 2 cm on each side.
    static PageFormat a4();
};

struct PrintOutcome {
    enum class State { Completed, Cancelled, Failed, NoLongerFollowed };
    State state = State::Completed;
    int jobId = 0;   // 0 when the job was never created
    QString message; // CUPS's text for a failure
};

// How often and for how long a submitted job is followed.
struct JobFollowing {
    std::chrono::milliseconds interval{500};
    std::chrono::milliseconds limit{std::chrono::minutes(30)};
};

// Printers and print jobs through CUPS. The server is whatever CUPS's client
// configuration names (CUPS_SERVER, client.conf, the local socket), read
// afresh for every request.
class PrinterService {
  public:
    PrinterService() : PrinterService(JobFollowing{}) {}
    explicit PrinterService(JobFollowing following);
    // Stops following jobs (they go on in CUPS) and waits for its threads.
    ~PrinterService();
    PrinterService(const PrinterService&) = delete;
    PrinterService& operator=(const PrinterService&) = delete;

    // The destinations in CUPS's order. Blocks: call it off the event loop.
    // Throws PrinterServiceError.
    std::vector<PrinterInfo> listPrinters();

    // Hands PDF bytes to the destination as one job and returns at once.
    // Submission and the following of the job run on the service's own
    // threads; the outcome is printed as one "print:" line on standard error
    // and is also what the future yields. It never throws.
    QFuture<PrintOutcome> printPdf(const QString& identifier, const QString& jobName,
                                   const PageFormat& format, QByteArray pdf);

    // The instance the commands use.
    static PrinterService& shared();

  private:
    PrintOutcome submitAndFollow(const QString& identifier, const QString& jobName,
                                 const PageFormat& format, const QByteArray& pdf);
    // Sleeps one interval; false when the service is stopping.
    bool pause();

    JobFollowing _following;
    QThreadPool _jobs;
    std::mutex _mutex;
    std::condition_variable _wake;
    bool _stopping = false;
};

} // namespace portico::platform
