#pragma once

#include <QObject>
#include <QPointer>

class QPrinter;
class QWebEngineFullScreenRequest;
class QWebEngineView;
class QWidget;

namespace portico {

// What a browser window does for its page without being asked by the
// bridge: F12 opens the developer tools, Ctrl + plus / minus / 0 zoom,
// full-screen requests are honoured (Esc leaves), and window.print() opens
// the system print dialog.
class ViewActions : public QObject {
    Q_OBJECT
  public:
    ViewActions(QWebEngineView& view, QObject* parent);

  private:
    void openDevTools();
    void zoom(int step);
    void fullScreen(QWebEngineFullScreenRequest request);
    void print();

    QWebEngineView& _view;
    QPointer<QWidget> _devTools;
    QPrinter* _printer = nullptr;
};

} // namespace portico
