/*
 * Gives a web view the browser behaviour a page expects without the bridge: window-wide shortcuts
 * for developer tools, zoom and leaving full screen, plus handling of the page's full-screen and
 * print requests. The object keeps two pieces of state. `_devTools` tracks the one developer-tools
 * window. `_printer` holds the single print job in flight until printFinished frees it.
 */
#include "browser/view_actions.h"

#include "platform/diagnostics.h"

#include <QKeySequence>
#include <QPrintDialog>
#include <QPrinter>
#include <QShortcut>
#include <QWebEngineFullScreenRequest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <array>

namespace portico {
namespace {

// The zoom levels browsers step through.
constexpr std::array<qreal, 15> zoomLevels = {0.25, 0.33, 0.5, 0.67, 0.75, 0.8, 0.9, 1.0,
                                              1.1,  1.25, 1.5, 1.75, 2.0,  2.5, 3.0};

} // namespace

ViewActions::ViewActions(QWebEngineView& view, QObject* parent) : QObject(parent), _view(view) {
    // Each shortcut is a child of the view. WindowShortcut lets it fire whenever focus is anywhere
    // in the view's window.
    auto shortcut = [&](const QKeySequence& keys, auto action) {
        auto* s = new QShortcut(keys, &_view, action);
        s->setContext(Qt::WindowShortcut);
    };
    shortcut(QKeySequence(Qt::Key_F12), [this] { openDevTools(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Plus), [this] { zoom(+1); });
    // Ctrl+= zooms in too, for keyboards where plus needs Shift.
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Equal), [this] { zoom(+1); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus), [this] { zoom(-1); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_0), [this] { _view.page()->setZoomFactor(1.0); });
    // Esc does something only in full screen. Otherwise the key is consumed and does nothing.
    shortcut(QKeySequence(Qt::Key_Escape), [this] {
        if (_view.window()->isFullScreen())
            _view.page()->triggerAction(QWebEnginePage::ExitFullScreen);
    });

    connect(_view.page(), &QWebEnginePage::fullScreenRequested, this, &ViewActions::fullScreen);
    connect(_view.page(), &QWebEnginePage::printRequested, this, &ViewActions::print);
    // The printer is freed whether or not printing worked. Clearing the pointer lets the next
    // print request through.
    connect(&_view, &QWebEngineView::printFinished, this, [this](bool ok) {
        if (!ok)
            logLine("print", QStringLiteral("the page could not be printed"));
        delete _printer;
        _printer = nullptr;
    });
}

void ViewActions::openDevTools() {
    // A second F12 brings the existing window forward. The QPointer turns null once the closed
    // window deletes itself, so the next F12 builds a new one.
    if (_devTools) {
        _devTools->raise();
        _devTools->activateWindow();
        return;
    }
    auto* tools = new QWebEngineView;
    tools->setAttribute(Qt::WA_DeleteOnClose);
    // The tools page shares the inspected page's profile.
    tools->setPage(new QWebEnginePage(_view.page()->profile(), tools));
    _view.page()->setDevToolsPage(tools->page());
    tools->setWindowTitle(QStringLiteral("Developer tools"));
    tools->resize(1000, 700);
    tools->show();
    _devTools = tools;
}

// Steps to the nearest listed level strictly past the current factor, with a tolerance of 0.001. A
// factor that is not in the list works too: from 1.05, +1 gives 1.1 and -1 gives 1.0. At 3.0 or
// 0.25 nothing lies further, so the factor stays where it is.
void ViewActions::zoom(int step) {
    const qreal current = _view.page()->zoomFactor();
    qreal next = current;
    if (step > 0) {
        for (const qreal level : zoomLevels)
            if (level > current + 0.001) {
                next = level;
                break;
            }
    } else {
        for (auto level = zoomLevels.rbegin(); level != zoomLevels.rend(); ++level)
            if (*level < current - 0.001) {
                next = *level;
                break;
            }
    }
    _view.page()->setZoomFactor(next);
}

void ViewActions::fullScreen(QWebEngineFullScreenRequest request) {
    // The request is accepted before the window state changes. The window is the view's top-level
    // widget.
    request.accept();
    QWidget* window = _view.window();
    if (request.toggleOn())
        window->showFullScreen();
    else
        window->showNormal();
}

void ViewActions::print() {
    if (_printer)
        return; // one print job of the page at a time
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    QPrintDialog dialog(printer.get(), &_view);
    // The dialog is modal. On cancel, the unique_ptr frees the printer.
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Ownership passes to `_printer` until the printFinished handler deletes it.
    _printer = printer.release();
    _view.print(_printer);
}

} // namespace portico
