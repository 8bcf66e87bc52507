#include "app/my_app.h"

#include "app/services.h"
#include "browser/preferences_store.h"
#include "platform/diagnostics.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QUrl>

using namespace portico;

int main(int argc, char** argv) {
    installQtMessageHandler();
    registerServices();
    QApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(PORTICO_VERSION));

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

    std::optional<QString> startUrl;
    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1) {
        logLine("portico", QStringLiteral("give at most one URL"));
        return 2;
    }
    if (!positional.isEmpty())
        startUrl = positional.first();

    MyApp window(PreferencesStore::shared(), startUrl);
    window.show();
    return app.exec();
}
