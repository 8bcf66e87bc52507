#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <utility>

namespace portico::test {

// A small HTTP server on 127.0.0.1 for download tests. Each route answers
// with canned bytes written as they are, then closes the connection, so a
// test can also send a broken or truncated response.
class HttpResponder : public QObject {
  public:
    using Headers = QList<std::pair<QByteArray, QByteArray>>;

    HttpResponder();
    ~HttpResponder() override;

    // A well-formed response with Content-Length and "Connection: close".
    static QByteArray response(int status, const QByteArray& body, const Headers& headers = {});

    void route(const QByteArray& path, const QByteArray& raw) { _routes.insert(path, raw); }
    // Like route(), but the connection stays open until hangUp().
    void routeAndHold(const QByteArray& path, const QByteArray& raw) {
        _routes.insert(path, raw);
        _held.insert(path);
    }
    void hangUp();
    QUrl url(const QByteArray& path) const;

    // Everything received before the blank line, of every request, in order.
    const QList<QByteArray>& requests() const { return _requests; }

  private:
    void serve();

    QTcpServer _server;
    QHash<QByteArray, QByteArray> _routes;
    QList<QByteArray> _requests;
    QHash<QTcpSocket*, QByteArray> _partial;
    QSet<QByteArray> _held;
    QList<QPointer<QTcpSocket>> _holding;
};

} // namespace portico::test
