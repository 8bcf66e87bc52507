/*
 * Accepts each download the profile requests into the standard download folder, or the home folder
 * when there is none, under a name that is free at that moment. When the download finishes it logs
 * a line and emits notice with either the saved path or the interrupt reason.
 */
#include "browser/download_saver.h"

#include "platform/diagnostics.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>

namespace portico {

DownloadSaver::DownloadSaver(QWebEngineProfile& profile, QObject* parent) : QObject(parent) {
    connect(&profile, &QWebEngineProfile::downloadRequested, this, &DownloadSaver::save);
}

QString DownloadSaver::freeFileName(const QString& folder, const QString& suggested) {
    // A suggestion with no file-name part, such as an empty one, falls back to "download".
    const QString name = QFileInfo(suggested).fileName().isEmpty()
                             ? QStringLiteral("download")
                             : QFileInfo(suggested).fileName();
    const QDir dir(folder);
    if (!dir.exists(name))
        return name;
    // Keep a compound suffix such as ".tar.gz" together; a leading dot
    // (".bashrc") belongs to the name.
    const qsizetype dot = name.indexOf(QLatin1Char('.'), 1);
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString suffix = name.mid(base.size());
    // Counts up without a limit until a name is free in the folder.
    for (int n = 1;; ++n) {
        const QString candidate = QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(suffix);
        if (!dir.exists(candidate))
            return candidate;
    }
}

void DownloadSaver::save(QWebEngineDownloadRequest* download) {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    // Creates the folder when it does not exist yet.
    QDir().mkpath(folder);
    const QString name = freeFileName(folder, download->downloadFileName());
    download->setDownloadDirectory(folder);
    download->setDownloadFileName(name);
    const QString path = QDir(folder).filePath(name);
    connect(download, &QWebEngineDownloadRequest::isFinishedChanged, this, [this, download, path] {
        // Any finished state other than completed, such as cancelled or interrupted, is reported
        // as a failure.
        if (download->state() == QWebEngineDownloadRequest::DownloadCompleted) {
            logLine("download", QStringLiteral("saved ") + path);
            Q_EMIT notice(QStringLiteral("Downloaded to %1").arg(path));
        } else {
            logLine("download",
                    path + QStringLiteral(" was not saved: ") + download->interruptReasonString());
            Q_EMIT notice(
                QStringLiteral("Download failed: %1").arg(download->interruptReasonString()));
        }
    });
    // Accepting after the folder and name are set makes the download use them.
    download->accept();
}

} // namespace portico
