/*
 * Makes the test process headless and isolated. Qt, Chromium and path variables get defaults only
 * where the caller left them empty. HOME and the XDG folders are always overwritten to point into
 * one temporary folder that lasts as long as the process.
 */
#include "support/test_environment.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

namespace portico::test {
namespace {

void setDefault(const char* name, const QByteArray& value) {
    // A value set by the caller's shell wins over the default. An empty value counts as unset.
    if (qEnvironmentVariableIsEmpty(name))
        qputenv(name, value);
}

} // namespace

void prepareTestEnvironment() {
    setDefault("QT_QPA_PLATFORM", "offscreen");
    setDefault("QTWEBENGINE_DISABLE_SANDBOX", "1");
    setDefault("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    setDefault("PORTICO_BINARY", PORTICO_BINARY_PATH);
    setDefault("PORTICO_TEST_FIXTURES", PORTICO_TEST_FIXTURES_PATH);

    // Lives as long as the test process; removed when it ends.
    static QTemporaryDir home(QDir::tempPath() + QStringLiteral("/portico-test-XXXXXX"));
    // encodeName gives the path in the local 8-bit encoding that qputenv takes.
    const QByteArray root = QFile::encodeName(home.path());
    for (const char* sub : {"data", "config", "cache", "runtime"})
        QDir().mkpath(home.path() + QLatin1Char('/') + QLatin1String(sub));
    // The runtime folder is kept owner-only, as XDG_RUNTIME_DIR is expected to be.
    QFile::setPermissions(home.path() + QStringLiteral("/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("HOME", root);
    qputenv("XDG_DATA_HOME", root + "/data");
    qputenv("XDG_CONFIG_HOME", root + "/config");
    qputenv("XDG_CACHE_HOME", root + "/cache");
    qputenv("XDG_RUNTIME_DIR", root + "/runtime");
}

} // namespace portico::test
