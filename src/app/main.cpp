/*
 * Starts the application. It installs the Qt message handler, registers the per-user services and
 * sets the version, then reads the command line and opens one window on the optional start URL.
 * Help and version requests are answered under a QCoreApplication before any QApplication exists.
 */
#include "app/my_app.h"
#include "app/services.h"
#include "browser/preferences_store.h"
#include "platform/diagnostics.h"

#include <QApplication>
#include <QCommandLineParser>
#include <cstring>
#include <optional>

using namespace portico;

namespace {

// Reads the command line; --help and --version print and exit here.
std::optional<QString> startUrlFrom(const QCoreApplication& app) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A desktop shell for web-based business applications."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(
        QStringLiteral("URL"),
        QStringLiteral("Open URL for this run instead of the last submitted one; it is not "
                       "recorded in the history."),
        QStringLiteral("[URL]"));
    parser.process(app);
    const QStringList positional = parser.positionalArguments();
    // Two or more URLs end the run with status 2 before any window is built.
    if (positional.size() > 1) {
        logLine("portico", QStringLiteral("give at most one URL"));
        std::exit(2);
    }
    return positional.isEmpty() ? std::nullopt : std::optional(positional.first());
}

// Help and version need no window, so they must not need a display either.
bool asksOnlyForInformation(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        for (const char* option : {"-h", "--help", "-?", "--help-all", "-v", "--version"})
            if (std::strcmp(argv[i], option) == 0)
                return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    installQtMessageHandler();
    registerServices();
    QCoreApplication::setApplicationVersion(QStringLiteral(PORTICO_VERSION));
    // parser.process() ends the process for each option matched here, either by printing or by
    // rejecting an unknown option, so control never reaches the QApplication below.
    if (asksOnlyForInformation(argc, argv)) {
        QCoreApplication app(argc, argv);
        startUrlFrom(app);
    }
    QApplication app(argc, argv);
    const std::optional<QString> startUrl = startUrlFrom(app);
    MyApp window(PreferencesStore::shared(), startUrl);
    window.show();
    return app.exec();
}
