#pragma once

#include <QFrame>
#include <QStringList>

class QListWidget;

namespace portico {

// The raised list of suggestions under the address field. It floats over the
// window (the bar area is only 60 high) and never takes the keyboard focus,
// so the field keeps typing while it is open.
class SuggestionPanel : public QFrame {
    Q_OBJECT
  public:
    explicit SuggestionPanel(QWidget* window);

    void setSuggestions(const QStringList& suggestions);
    const QStringList& suggestions() const { return _suggestions; }
    // Places the panel's top left at `topLeft` (window coordinates), as wide as `width`.
    void place(QPoint topLeft, int width);

  Q_SIGNALS:
    void picked(const QString& suggestion);

  private:
    QListWidget* _list;
    QStringList _suggestions;
};

} // namespace portico
