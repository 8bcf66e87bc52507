/*
 * Builds the main window with US English as the default locale, an empty title, one WebViewPage as
 * the central widget owned by the window, and a size of 1280 by 800.
 */
#include "app/my_app.h"

#include "browser/web_view_page.h"

#include <QLocale>

namespace portico {

MyApp::MyApp(PreferencesStore& store, std::optional<QString> startUrl)
    : _page(new WebViewPage(store, std::move(startUrl), this)) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    setWindowTitle(QString());
    setCentralWidget(_page);
    resize(1280, 800);
}

} // namespace portico
