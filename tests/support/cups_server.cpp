#include "support/cups_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>
#include <grp.h>
#include <unistd.h>

namespace portico::test {
namespace {

// Returns false when the file cannot be opened or fewer than content.size() bytes were written;
// earlier contents are truncated either way.
bool writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(content) == content.size();
}

} // namespace

// Listens on an ephemeral loopback port; each accepted connection gets its own shared buffer,
// captured by both handlers so the bytes outlive either lambda.
JobCapture::JobCapture() {
    _server.listen(QHostAddress::LocalHost);
    QObject::connect(&_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = _server.nextPendingConnection()) {
            auto bytes = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, this,
                             [socket, bytes] { bytes->append(socket->readAll()); });
            // A job is recorded only on disconnect, after a last readAll picks up bytes readyRead
            // has not delivered yet; a connection that never closes never reaches _jobs.
            QObject::connect(socket, &QTcpSocket::disconnected, this, [this, socket, bytes] {
                bytes->append(socket->readAll());
                _jobs.push_back(*bytes);
                socket->deleteLater();
            });
        }
    });
}

// Events are processed in slices of up to 50 ms, so the limit can be overshot by about one slice;
// with count 0 it returns true at once.
bool JobCapture::waitForJobs(std::size_t count, std::chrono::milliseconds limit) {
    QElapsedTimer timer;
    timer.start();
    while (_jobs.size() < count && timer.elapsed() < limit.count())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return _jobs.size() >= count;
}

// The probe closes when it goes out of scope, so the port is only known to be free at this moment.
quint16 unusedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

CupsServer::CupsServer(const std::vector<TestPrinter>& printers) {
    const QString root = _dir.path();
    // cupsd runs backends as the unprivileged "lp" when started as root;
    // they must reach the spool inside this directory.
    QFile::setPermissions(root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                    QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                    QFile::ExeOther);
    // The paths written into cups-files.conf below point into these directories, so they must
    // exist before cupsd starts.
    for (const char* sub : {"conf", "conf/ppd", "spool", "cache", "state", "tmp", "log"})
        QDir(root).mkpath(sub);

    // The port has to be chosen before cupsd starts, because it is written into cupsd.conf.
    _port = unusedPort();
    QByteArray files = "ServerRoot " + root.toUtf8() + "/conf\n" + "RequestRoot " + root.toUtf8() +
                       "/spool\n" + "CacheDir " + root.toUtf8() + "/cache\n" + "StateDir " +
                       root.toUtf8() + "/state\n" + "TempDir " + root.toUtf8() + "/tmp\n" +
                       "AccessLog " + root.toUtf8() + "/log/access_log\n" + "ErrorLog " +
                       root.toUtf8() + "/log/error_log\n" + "PageLog " + root.toUtf8() +
                       "/log/page_log\n" + "Printcap " + root.toUtf8() +
                       "/printcap\n"
                       "ServerBin /usr/lib/cups\n"
                       "DataDir /usr/share/cups\n"
                       "FileDevice No\n";
    // As root, cupsd drops to lp and is given root as its system group; otherwise the process's
    // effective group is used, and no SystemGroup line is written if that group has no name entry.
    if (geteuid() == 0) {
        files += "User lp\nGroup lp\nSystemGroup root\n";
    } else if (const group* own = getgrgid(getegid())) {
        files += QByteArray("SystemGroup ") + own->gr_name + "\n";
    }
    const QByteArray daemon = "Listen 127.0.0.1:" + QByteArray::number(_port) +
                              "\n"
                              "LogLevel debug\n"
                              "Browsing Off\n"
                              "DefaultAuthType None\n"
                              "WebInterface No\n"
                              "PreserveJobHistory Yes\n"
                              "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                              "<Policy default>\n  <Limit All>\n    Order deny,allow\n"
                              "    Allow all\n  </Limit>\n</Policy>\n";
    // Queues without a PPD are raw: no filter touches the job's bytes.
    QByteArray queues;
    for (const auto& printer : printers) {
        auto capture = std::make_unique<JobCapture>();
        // Every printer with isDefault set gets the DefaultPrinter tag.
        const QByteArray tag = printer.isDefault ? "DefaultPrinter" : "Printer";
        queues += "<" + tag + " " + printer.name.toUtf8() + ">\n" +
                  "DeviceURI socket://127.0.0.1:" + QByteArray::number(capture->port()) + "\n" +
                  (printer.stopped ? "State Stopped\n" : "State Idle\n") +
                  "Accepting Yes\nErrorPolicy abort-job\n</" + tag + ">\n";
        // capture(name) looks printers up here; at() throws for a name that was not passed to the
        // constructor.
        _captures.emplace(printer.name, std::move(capture));
    }
    if (!writeFile(root + "/conf/cups-files.conf", files) ||
        !writeFile(root + "/conf/cupsd.conf", daemon) ||
        !writeFile(root + "/conf/printers.conf", queues)) {
        _failure = "cannot write the cupsd configuration";
        return;
    }

    // With merged channels, the failure message below can include anything cupsd printed on either
    // stream.
    _cupsd.setProcessChannelMode(QProcess::MergedChannels);
    // -f keeps cupsd in the foreground so this QProcess owns it and the destructor can stop it; -c
    // and -s point it at the files written above.
    _cupsd.start("/usr/sbin/cupsd",
                 {"-f", "-c", root + "/conf/cupsd.conf", "-s", root + "/conf/cups-files.conf"});
    if (!_cupsd.waitForStarted()) {
        _failure = "cupsd did not start: " + _cupsd.errorString();
        return;
    }
    // cupsd listens once it has read its printers.
    QElapsedTimer timer;
    timer.start();
    // Tries to connect for up to 15 seconds, with a 200 ms timeout per attempt; on success it
    // returns with _failure still empty, and if cupsd exits the wait ends early.
    while (timer.elapsed() < 15000) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, _port);
        if (probe.waitForConnected(200))
            return;
        if (_cupsd.state() == QProcess::NotRunning)
            break;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    }
    // Reached on timeout or on an early exit; the message carries cupsd's own output and the last
    // 2000 bytes of its error log.
    _failure = "cupsd is not listening: " + QString::fromUtf8(_cupsd.readAll()) +
               QString::fromUtf8(errorLog().right(2000));
}

// Asks cupsd to stop, then kills it if it has not finished within 10 seconds.
CupsServer::~CupsServer() {
    if (_cupsd.state() != QProcess::NotRunning) {
        _cupsd.terminate();
        if (!_cupsd.waitForFinished(10000)) {
            _cupsd.kill();
            _cupsd.waitForFinished();
        }
    }
}

QString CupsServer::address() const {
    return QStringLiteral("127.0.0.1:%1").arg(_port);
}

// Returns empty while the log does not exist yet or cannot be opened.
QByteArray CupsServer::errorLog() const {
    QFile log(_dir.filePath("log/error_log"));
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
}

// Changes the environment of the whole process, so every later CUPS client call in it is affected.
void CupsServer::useFromThisProcess() const {
    qputenv("CUPS_SERVER", address().toUtf8());
    // These would name a default printer of their own.
    qunsetenv("PRINTER");
    qunsetenv("LPDEST");
}

} // namespace portico::test
