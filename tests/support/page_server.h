#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

namespace portico::test {

// An HTTP server on a loopback address for end-to-end tests: it serves pages
// (and scripts, for paths ending in .js) by path and keeps the body of every
// POST to /report, which test pages use to tell the test what
// window.flutterCallback received.
class PageServer : public QObject {
    Q_OBJECT
  public:
    explicit PageServer(const QString& address = QStringLiteral("127.0.0.1"));

    // `headers` are extra response header lines, e.g. "Content-Disposition: attachment".
    void page(const QByteArray& path, const QByteArray& html, const QByteArray& headers = {});
    QUrl url(const QByteArray& path) const;
    QString origin() const;

    const QList<QByteArray>& requestedPaths() const { return _paths; }
    const QList<QByteArray>& reports() const { return _reports; }

    // Runs the event loop until `count` reports have arrived or `ms` passed.
    bool waitForReports(int count, int ms = 30000);
    bool waitForPath(const QByteArray& path, int ms = 30000);

  private:
    void serve(class QTcpSocket* socket);

    QString _address;
    QTcpServer _server;
    struct Page {
        QByteArray body;
        QByteArray headers;
    };
    QHash<QByteArray, Page> _pages;
    QList<QByteArray> _paths;
    QList<QByteArray> _reports;
};

} // namespace portico::test
