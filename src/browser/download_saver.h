#pragma once

#include <QObject>
#include <QString>

class QWebEngineDownloadRequest;
class QWebEngineProfile;

namespace portico {

// Saves what pages download (attachments, <a download>) into the user's
// download folder, under a name that never overwrites an existing file, and
// says where it went.
class DownloadSaver : public QObject {
    Q_OBJECT
  public:
    DownloadSaver(QWebEngineProfile& profile, QObject* parent);

    // "name.ext", or "name (1).ext", "name (2).ext", … : the first that is free.
    static QString freeFileName(const QString& folder, const QString& suggested);

  Q_SIGNALS:
    // A short message for the window.
    void notice(const QString& text);

  private:
    void save(QWebEngineDownloadRequest* download);
};

} // namespace portico
