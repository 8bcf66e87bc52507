#pragma once

#include <QWebEnginePage>
#include <QWidget>

class QWebEngineProfile;
class QWebEngineView;

namespace portico {

// A page that opens the windows a page asks for (target="_blank",
// window.open) as plain secondary windows on the same profile.
class WebPage : public QWebEnginePage {
    Q_OBJECT
  public:
    using QWebEnginePage::QWebEnginePage;

  protected:
    QWebEnginePage* createWindow(WebWindowType type) override;
};

// A plain browser window: no address bar and no bridge, closed by the user.
class SecondaryWindow : public QWidget {
    Q_OBJECT
  public:
    explicit SecondaryWindow(QWebEngineProfile* profile);
    QWebEngineView* view() const { return _view; }

  private:
    QWebEngineView* _view;
};

} // namespace portico
