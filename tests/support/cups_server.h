#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTcpServer>
#include <QTemporaryDir>
#include <chrono>
#include <map>
#include <memory>
#include <vector>

namespace portico::test {

// A stand-in printer: a loopback listener that keeps what each connection
// sent. CUPS's socket backend sends one job per connection.
class JobCapture : public QObject {
  public:
    JobCapture();
    quint16 port() const { return _server.serverPort(); }
    // Jobs whose connection has closed, oldest first.
    const std::vector<QByteArray>& jobs() const { return _jobs; }
    // Runs the event loop until `count` jobs arrived or `limit` passed.
    bool waitForJobs(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20));

  private:
    QTcpServer _server;
    std::vector<QByteArray> _jobs;
};

struct TestPrinter {
    QString name;
    bool isDefault = false;
    // A stopped queue keeps its jobs pending.
    bool stopped = false;
};

// A private cupsd on a loopback port, with its own configuration, spool and
// logs in a temporary directory, and raw queues whose devices are
// JobCaptures, so that a job's bytes arrive exactly as they were sent.
// Point CUPS clients at it with CUPS_SERVER=address().
class CupsServer {
  public:
    explicit CupsServer(const std::vector<TestPrinter>& printers);
    ~CupsServer();
    CupsServer(const CupsServer&) = delete;
    CupsServer& operator=(const CupsServer&) = delete;

    // Empty when cupsd is running; else why it is not.
    const QString& failure() const { return _failure; }
    QString address() const;
    JobCapture& capture(const QString& printer) { return *_captures.at(printer); }
    QByteArray errorLog() const;
    // Makes this server the one CUPS clients of this process talk to.
    void useFromThisProcess() const;

  private:
    QTemporaryDir _dir;
    QProcess _cupsd;
    quint16 _port = 0;
    std::map<QString, std::unique_ptr<JobCapture>> _captures;
    QString _failure;
};

// A loopback port that nothing listens on.
quint16 unusedPort();

} // namespace portico::test
