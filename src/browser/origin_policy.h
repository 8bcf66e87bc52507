#pragma once

#include <QSet>
#include <QString>
#include <QUrl>

namespace portico {

// "scheme://host[:port]" as browsers write an origin, the port left out when
// it is the scheme's default; empty when the URL has no origin a user could
// have chosen.
QString originOf(const QUrl& url);

// The origins whose pages may use the bridge: those of the URLs the user
// chose (start URL, submitted and stored URLs). Navigation within one of them
// keeps the bridge; any other origin gets nothing.
class OriginPolicy {
  public:
    void allow(const QString& url);
    bool allows(const QString& origin) const;

  private:
    QSet<QString> _origins;
};

} // namespace portico
