/*
 * Serves registered HTML pages over HTTP on a given address and collects the bodies posted to
 * /report. Each readyRead appends to a per-socket buffer kept in a dynamic property. serve()
 * answers every complete request in that buffer and leaves a partial one for the next call. Served
 * paths and report bodies are recorded, and waitForReports and waitForPath spin a local event loop
 * until those records meet a condition or time runs out.
 */
#include "support/page_server.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

namespace portico::test {

// Port 0 lets the system choose a free port, which origin() reads back.
PageServer::PageServer(const QString& address) : _address(address) {
    _server.listen(QHostAddress(address), 0);
    connect(&_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = _server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

void PageServer::page(const QByteArray& path, const QByteArray& html, const QByteArray& headers) {
    _pages.insert(path, Page{html, headers});
}

QString PageServer::origin() const {
    const QString host = _address.contains(QLatin1Char(':')) ? QLatin1Char('[') + _address +
                                                                   QLatin1Char(']')
                                                             : _address;
    return QStringLiteral("http://%1:%2").arg(host).arg(_server.serverPort());
}

QUrl PageServer::url(const QByteArray& path) const {
    return QUrl(origin() + QString::fromUtf8(path));
}

void PageServer::serve(QTcpSocket* socket) {
    // Requests are small and arrive whole on loopback, but a body may follow
    // its head in a later packet: wait until all of it is there.
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    while (true) {
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            break;
        const QByteArray head = buffer.left(headEnd);
        // Header names are matched case-insensitively. A request without Content-Length has no
        // body, and if there are several, the last one wins.
        qsizetype length = 0;
        for (const QByteArray& line : head.split('\n')) {
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        }
        // Example: a head ending at offset 100 with length 20 needs 124 bytes; with fewer, the
        // loop stops and the bytes wait for the next readyRead.
        if (buffer.size() < headEnd + 4 + length)
            break;
        const QByteArray body = buffer.mid(headEnd + 4, length);
        buffer.remove(0, headEnd + 4 + length);

        const QList<QByteArray> requestLine = head.left(head.indexOf('\r')).split(' ');
        const QByteArray method = requestLine.value(0);
        // The query string is dropped, so "/a?x=1" is recorded and looked up as "/a".
        const QByteArray path = requestLine.value(1).split('?').first();
        _paths.append(path);
        QByteArray status = "200 OK", content, extra;
        // A POST to /report gets 200 with an empty body; any other request for a registered path
        // gets its HTML, whatever the method.
        if (method == "POST" && path == "/report") {
            _reports.append(body);
        } else if (_pages.contains(path)) {
            content = _pages.value(path).body;
            // Stored headers are inserted as they are, so several of them must already be joined
            // with "\r\n".
            if (!_pages.value(path).headers.isEmpty())
                extra = _pages.value(path).headers + "\r\n";
        } else {
            status = "404 Not Found";
        }
        // Module scripts load only with a JavaScript type.
        const QByteArray type = path.endsWith(".js") ? "text/javascript" : "text/html";
        socket->write("HTTP/1.1 " + status + "\r\nContent-Type: " + type +
                      "; charset=utf-8\r\nCache-Control: no-store\r\n"
                      "Content-Length: " +
                      QByteArray::number(content.size()) + "\r\n" + extra + "\r\n" + content);
    }
    // Bytes not yet answered are stored back on the socket for the next call.
    socket->setProperty("buffer", buffer);
}

namespace {

// Checks done every 10 ms inside a local event loop, so sockets keep being served while it waits.
// It returns done() as it stands when the loop exits, and returns true without waiting if done()
// already holds.
bool waitUntil(const std::function<bool()>& done, int ms) {
    QDeadlineTimer deadline(ms);
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || deadline.hasExpired())
            loop.quit();
    });
    poll.start(10);
    if (!done())
        loop.exec();
    return done();
}

} // namespace

bool PageServer::waitForReports(int count, int ms) {
    return waitUntil([&] { return _reports.size() >= count; }, ms);
}

bool PageServer::waitForPath(const QByteArray& path, int ms) {
    return waitUntil([&] { return _paths.contains(path); }, ms);
}

} // namespace portico::test
