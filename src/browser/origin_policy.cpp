/*
 * Reduces URLs to origin strings and keeps the allowed ones in a set; allow and allows normalise
 * the same way, so different spellings of one origin match.
 */
#include "browser/origin_policy.h"

namespace portico {

QString originOf(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("file"))
        return QStringLiteral("file://");
    // URLs without a scheme or host, such as "about:blank", have no origin.
    if (scheme.isEmpty() || url.host().isEmpty())
        return {};
    int defaultPort = -1;
    if (scheme == QLatin1String("http") || scheme == QLatin1String("ws"))
        defaultPort = 80;
    else if (scheme == QLatin1String("https") || scheme == QLatin1String("wss"))
        defaultPort = 443;
    QString host = url.host(QUrl::FullyEncoded).toLower();
    // An IPv6 host gets brackets so its colons are not read as a port separator.
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    QString origin = scheme + QLatin1String("://") + host;
    const int port = url.port(defaultPort);
    if (port != defaultPort)
        origin += QLatin1Char(':') + QString::number(port);
    return origin;
}

void OriginPolicy::allow(const QString& url) {
    const QString origin = originOf(QUrl(url));
    if (!origin.isEmpty())
        _origins.insert(origin);
}

bool OriginPolicy::allows(const QString& origin) const {
    const QString normalised = originOf(QUrl(origin));
    // An empty origin never matches.
    return !normalised.isEmpty() && _origins.contains(normalised);
}

} // namespace portico
