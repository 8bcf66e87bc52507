// writeFile: an HTTP GET whose body replaces a local file. The body goes to a
// temporary file beside the target and is renamed over it only once it is
// complete, so a failed download never leaves a torn file behind.

#include "bridge/base64.h"
#include "commands/native.h"
#include "commands/off_loop.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QUrl>

#include <exception>
#include <memory>

namespace portico::commands {
namespace {

constexpr auto downloadedNothing = "Downloaded 0 bytes";
constexpr auto httpErrorPhrase = "HTTP error: ";
constexpr auto exceptionPhrase = "Exception: ";
// "compatible;" followed by the client runtime, which is Qt.
constexpr auto userAgent = "Mozilla/5.0 (compatible; Qt)";

// Every answer but success is Base64 of its UTF-8 text.
CommandResult encodedResult(const QString& text) {
    return resultOf(encodeBase64(text.toUtf8()));
}

CommandResult failure(const QString& errorText) {
    return encodedResult(exceptionPhrase + errorText);
}

// Objects that may still be inside one of their own signals when the command
// finishes go through the event loop to be deleted.
struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};
template <typename T> using LaterPointer = std::unique_ptr<T, DeleteLater>;

int statusCode(const QNetworkReply& reply) {
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() ? status.toInt() : 0;
}

// The client can take a connection that closes in the middle of a body for
// the body's end and report success. Where the length is known and the body
// arrives as sent (not decompressed), a shorter body is the closed connection
// it is, in the client's own words.
bool cutShort(const QNetworkReply& reply, qint64 written) {
    if (reply.hasRawHeader("Content-Encoding"))
        return false;
    const QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
    return length.isValid() && length.toLongLong() != written;
}

// Takes the body of a 200 response as it arrives. The temporary file is made
// with the first byte, so an empty body never touches the target; dropped
// without commit(), QSaveFile removes it again.
class BodyFile {
  public:
    explicit BodyFile(const QString& path) : _file(path) {}

    void take(QNetworkReply& reply) {
        if (statusCode(reply) != 200 || !_failure.isEmpty() || !reply.isReadable())
            return;
        const QByteArray chunk = reply.readAll();
        if (chunk.isEmpty())
            return;
        if (!_file.isOpen() && !_file.open(QIODevice::WriteOnly)) {
            fail(reply);
            return;
        }
        if (_file.write(chunk) != chunk.size()) {
            fail(reply);
            return;
        }
        _written += chunk.size();
    }

    bool commit() {
        if (_file.commit())
            return true;
        _failure = _file.errorString();
        return false;
    }

    qint64 written() const { return _written; }
    const QString& failure() const { return _failure; }

  private:
    void fail(QNetworkReply& reply) {
        _failure = _file.errorString();
        // Queued: aborting finishes the reply, and that must not happen
        // inside the signal that called us.
        QMetaObject::invokeMethod(&reply, &QNetworkReply::abort, Qt::QueuedConnection);
    }

    QSaveFile _file;
    qint64 _written = 0;
    QString _failure;
};

} // namespace

QCoro::Task<CommandResult> writeFile(QString url, QString destination) {
    try {
        const QUrl target(url, QUrl::StrictMode);
        if (!target.isValid())
            co_return failure(target.errorString());
        // The client would also read file: and data: URLs; downloads are
        // HTTP only, refused with the client's own words for other schemes.
        const QString scheme = target.scheme();
        if (scheme != u"http" && scheme != u"https")
            co_return failure(
                QCoreApplication::translate("QNetworkReply", "Protocol \"%1\" is unknown")
                    .arg(scheme));

        // A client of its own for each download; it decompresses gzip and
        // deflate bodies by itself.
        LaterPointer<QNetworkAccessManager> client(new QNetworkAccessManager);
        QNetworkRequest request(target);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::NoLessSafeRedirectPolicy);
        request.setHeader(QNetworkRequest::UserAgentHeader, QString::fromLatin1(userAgent));
        LaterPointer<QNetworkReply> reply(client->get(request));

        BodyFile body(destination);
        {
            // Bounds the connection to this frame.
            QObject receiver;
            QObject::connect(reply.get(), &QNetworkReply::readyRead, &receiver,
                             [&] { body.take(*reply); });
            co_await reply.get();
        }

        if (const int status = statusCode(*reply); status != 0 && status != 200)
            co_return encodedResult(httpErrorPhrase + QString::number(status));
        body.take(*reply);
        if (!body.failure().isEmpty())
            co_return failure(body.failure());
        if (reply->error() != QNetworkReply::NoError)
            co_return failure(reply->errorString());
        if (body.written() == 0)
            co_return encodedResult(QString::fromLatin1(downloadedNothing));
        if (cutShort(*reply, body.written()))
            co_return failure(QCoreApplication::translate("QHttp", "Connection closed"));
        // The commit syncs the file to disk before the rename, which can take
        // long for a large body: off the loop, like other blocking file work.
        auto commit = [&body] { return body.commit(); };
        if (!co_await runOffLoop(commit))
            co_return failure(body.failure());
        co_return resultOf(nullptr);
    } catch (const std::exception& error) {
        co_return failure(QString::fromUtf8(error.what()));
    }
}

} // namespace portico::commands
