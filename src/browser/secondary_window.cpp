/*
 * Gives every window a page asks for its own top-level window on the opener's profile. The new
 * window's page is again a WebPage, so windows opened from it open further windows the same way.
 */
#include "browser/secondary_window.h"

#include "browser/view_actions.h"

#include <QVBoxLayout>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace portico {

QWebEnginePage* WebPage::createWindow(WebWindowType) {
    // The window deletes itself on close, together with its view and the page parented to that
    // view.
    auto* window = new SecondaryWindow(profile());
    window->show();
    return window->view()->page();
}

SecondaryWindow::SecondaryWindow(QWebEngineProfile* profile) : _view(new QWebEngineView(this)) {
    setAttribute(Qt::WA_DeleteOnClose);
    resize(1024, 768);
    auto* page = new WebPage(profile, _view);
    _view->setPage(page);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_view);
    // Developer tools, zoom, full screen and printing work here as in the main view.
    new ViewActions(*_view, this);
    connect(page, &QWebEnginePage::titleChanged, this, &QWidget::setWindowTitle);
    connect(page, &QWebEnginePage::windowCloseRequested, this, &QWidget::close);
}

} // namespace portico
