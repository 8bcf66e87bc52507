// sendUDP and writeToSocket: one-way sends that wait for no answer.

#include "bridge/base64.h"
#include "commands/native.h"
#include "commands/socket_waits.h"

#include <QHostAddress>
#include <QNetworkProxy>
#include <QUdpSocket>

namespace portico::commands {
namespace {

constexpr auto unsupportedCharset = "Unsupported charset: ";
constexpr auto socketErrorPrefix = "Socket error: ";

CommandResult datagramFailed(const QString& text) {
    return resultOf(encodeBase64(text.toUtf8()));
}

CommandResult socketFailed(const QString& text) {
    return resultOf((QString::fromLatin1(socketErrorPrefix) + text).toStdString());
}

enum class Charset { Utf8, Ascii, Latin1 };

// Only these names, after lower-casing; nothing is trimmed.
std::optional<Charset> charsetNamed(const QString& lowered) {
    if (lowered == u"utf8" || lowered == u"utf-8")
        return Charset::Utf8;
    if (lowered == u"ascii")
        return Charset::Ascii;
    if (lowered == u"latin1" || lowered == u"iso-8859-1")
        return Charset::Latin1;
    return std::nullopt;
}

struct Encoded {
    QByteArray bytes;
    std::optional<QString> error;
};

// One byte per character; a single character above the mask refuses the whole
// text, surrogates (and so every character beyond U+FFFF) included.
Encoded encodeOneByte(const QString& text, char16_t mask, const char* charsetName) {
    QByteArray bytes(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (unit & ~mask)
            return {{},
                    QStringLiteral("Cannot encode U+%1 (at index %2) in %3")
                        .arg(QString::number(unit, 16).toUpper().rightJustified(4, u'0'))
                        .arg(i)
                        .arg(QLatin1String(charsetName))};
        bytes[i] = char(unit);
    }
    return {bytes, std::nullopt};
}

// An unpaired surrogate has no UTF-8 form; it goes out as U+FFFD.
QByteArray encodeUtf8(QString text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text[i];
        if (unit.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (unit.isSurrogate())
            text[i] = QChar(QChar::ReplacementCharacter);
    }
    return text.toUtf8();
}

Encoded encode(const QString& text, Charset charset) {
    switch (charset) {
    case Charset::Ascii:
        return encodeOneByte(text, 0x7F, "US-ASCII");
    case Charset::Latin1:
        return encodeOneByte(text, 0xFF, "ISO-8859-1");
    case Charset::Utf8:
        break;
    }
    return {encodeUtf8(text), std::nullopt};
}

} // namespace

QCoro::Task<CommandResult> sendUDP(QString address, std::int64_t port, QString data) {
    // Closed on every path when it goes out of scope.
    QUdpSocket socket;
    socket.setProxy(QNetworkProxy::NoProxy);
    if (!socket.bind(QHostAddress(QHostAddress::AnyIPv4), 0))
        co_return datagramFailed(socket.errorString());

    // The payload is decoded before the address is read, so a bad payload is
    // the failure a page hears of first.
    QByteArray payload;
    try {
        payload = decodeBase64(QStringView(data));
    } catch (const Base64Error& error) {
        co_return datagramFailed(QString::fromUtf8(error.what()));
    }

    // Numbers only: a host name is refused, never looked up.
    QHostAddress destination;
    if (!destination.setAddress(address))
        co_return datagramFailed(QStringLiteral("Invalid IP address: ") + address);
    const auto portNo = portNumber(port);
    if (!portNo)
        co_return datagramFailed(invalidPortText(port));

    // A refusal by the operating system (an IPv6 destination from this IPv4
    // socket, for one) does not reach the page: the datagram was handed over.
    socket.writeDatagram(payload, destination, *portNo);
    co_return resultOf(nullptr);
}

QCoro::Task<CommandResult> writeToSocket(QString host, std::int64_t port, QString text,
                                         QString charset) {
    const auto portNo = portNumber(port);
    if (!portNo)
        co_return socketFailed(invalidPortText(port));

    auto socket = makeTcpSocket();
    // No limit of our own: the operating system's connection time-out applies.
    if (auto error = co_await connectSocket(*socket, host, *portNo, std::nullopt))
        co_return socketFailed(*error);

    // The connection is open before the name is looked at: a peer sees it
    // opened and closed even for a name we do not know.
    const auto chosen = charsetNamed(charset.toLower());
    if (!chosen) {
        co_await closeSocket(*socket);
        co_return resultOf((QString::fromLatin1(unsupportedCharset) + charset).toStdString());
    }

    const Encoded encoded = encode(text, *chosen);
    if (encoded.error) {
        co_await closeSocket(*socket);
        co_return socketFailed(*encoded.error);
    }

    if (!encoded.bytes.isEmpty() && socket->write(encoded.bytes) < 0)
        co_return socketFailed(socket->errorString());
    if (auto error = co_await flushSocket(*socket))
        co_return socketFailed(*error);
    if (auto error = co_await closeSocket(*socket))
        co_return socketFailed(*error);
    co_return resultOf(nullptr);
}

} // namespace portico::commands
