#pragma once

#include <QMainWindow>
#include <optional>

namespace portico {

class PreferencesStore;
class WebViewPage;

// The application frame: no title of its own, the platform's look, US
// English, and one page.
class MyApp : public QMainWindow {
    Q_OBJECT
  public:
    MyApp(PreferencesStore& store, std::optional<QString> startUrl);
    WebViewPage* page() const { return _page; }

  private:
    WebViewPage* _page;
};

} // namespace portico
