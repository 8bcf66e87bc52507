#pragma once

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace portico::test {

// build/portico as a child process with its own HOME and XDG folders, so that
// it never touches a real user's preferences.
class PorticoProcess {
  public:
    PorticoProcess();
    ~PorticoProcess();

    QString preferencesPath() const;
    void writePreferences(const QByteArray& json) const;

    void start(const QStringList& arguments);
    QString standardError();

  private:
    QTemporaryDir _home;
    QProcess _process;
    QByteArray _stderr;
};

} // namespace portico::test
