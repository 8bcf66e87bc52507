/*
 * Serves canned HTTP responses on a loopback port. serve() buffers each connection's bytes in
 * _partial until the blank line ending the head, then records the head in _requests. It answers
 * with the route for the request path, or with a 404. The connection is then closed, unless the
 * path was registered with routeAndHold; such a socket waits in _holding until hangUp().
 */
#include "support/http_responder.h"

#include <QTcpSocket>

#include <stdexcept>

namespace portico::test {

HttpResponder::HttpResponder() {
    if (!_server.listen(QHostAddress::LocalHost))
        throw std::runtime_error("cannot listen on 127.0.0.1: " +
                                 _server.errorString().toStdString());
    connect(&_server, &QTcpServer::newConnection, this, &HttpResponder::serve);
}

// Open connections die with the server, after the members their handlers use.
HttpResponder::~HttpResponder() {
    // Sockets from nextPendingConnection are children of _server; disconnecting their signals
    // keeps the disconnected handler from touching _partial while they are destroyed.
    for (QTcpSocket* socket : _server.findChildren<QTcpSocket*>())
        socket->disconnect();
}

QByteArray HttpResponder::response(int status, const QByteArray& body, const Headers& headers) {
    // The reason phrase is always "Status"; only the number carries meaning.
    QByteArray raw = "HTTP/1.1 " + QByteArray::number(status) + " Status\r\n";
    raw += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    raw += "Connection: close\r\n";
    for (const auto& [name, value] : headers)
        raw += name + ": " + value + "\r\n";
    return raw + "\r\n" + body;
}

QUrl HttpResponder::url(const QByteArray& path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2")
                    .arg(_server.serverPort())
                    .arg(QString::fromLatin1(path)));
}

void HttpResponder::hangUp() {
    // QPointer entries turn null once their socket is deleted, so sockets the client already
    // closed are skipped.
    for (const auto& socket : std::as_const(_holding)) {
        if (socket)
            socket->disconnectFromHost();
    }
    _holding.clear();
}

void HttpResponder::serve() {
    while (QTcpSocket* socket = _server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            _partial.remove(socket);
            socket->deleteLater();
        });
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            QByteArray& pending = _partial[socket];
            pending += socket->readAll();
            const qsizetype end = pending.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray head = pending.left(end);
            _partial.remove(socket);
            _requests.append(head);
            const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
            const QByteArray path = requestLine.value(1);
            // The path is the second space-separated word of the request line, query included; an
            // unknown path gets a 404 with the body "no route".
            socket->write(_routes.value(path, response(404, "no route")));
            if (_held.contains(path))
                _holding.append(socket);
            else
                socket->disconnectFromHost();
        });
    }
}

} // namespace portico::test
