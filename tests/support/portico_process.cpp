/*
 * Runs the program under test as a child process inside a private temporary home. The constructor
 * points HOME and the four XDG variables into that folder and starts collecting standard error.
 * writePreferences can seed the preferences file before start launches the binary named by
 * PORTICO_BINARY. The destructor kills the child before the temporary home is removed.
 */
#include "support/portico_process.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>

namespace portico::test {

PorticoProcess::PorticoProcess() {
    auto env = QProcessEnvironment::systemEnvironment();
    const QString home = _home.path();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
    // The runtime folder is made here and limited to its owner, as XDG_RUNTIME_DIR is expected to
    // be private. The data, config and cache folders are not created.
    QDir().mkpath(home + QStringLiteral("/runtime"));
    QFile::setPermissions(home + QStringLiteral("/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    _process.setProcessEnvironment(env);
    // Output is appended for the whole life of the process, so standardError returns everything
    // written so far and not just the latest chunk.
    QObject::connect(&_process, &QProcess::readyReadStandardError, &_process,
                     [this] { _stderr += _process.readAllStandardError(); });
}

PorticoProcess::~PorticoProcess() {
    // Members are destroyed after this body, so the child is already gone when _home deletes its
    // folder.
    _process.kill();
    _process.waitForFinished(5000);
}

QString PorticoProcess::preferencesPath() const {
    return _home.path() + QStringLiteral("/data/portico/preferences.json");
}

void PorticoProcess::writePreferences(const QByteArray& json) const {
    // The folder may not exist yet on a fresh home. If the open fails, nothing is written and no
    // error is raised.
    QDir().mkpath(_home.path() + QStringLiteral("/data/portico"));
    QFile file(preferencesPath());
    if (file.open(QIODevice::WriteOnly))
        file.write(json);
}

void PorticoProcess::start(const QStringList& arguments) {
    _process.start(qEnvironmentVariable("PORTICO_BINARY"), arguments);
    // The result of waitForStarted is not checked, so a binary that is missing only shows up in
    // later expectations.
    _process.waitForStarted();
}

QString PorticoProcess::standardError() {
    _stderr += _process.readAllStandardError();
    return QString::fromUtf8(_stderr);
}

} // namespace portico::test
