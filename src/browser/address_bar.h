#pragma once

#include "browser/address_bar_state.h"

#include <QWidget>

class QLineEdit;
class QStackedWidget;
class QToolButton;

namespace portico {

class SuggestionPanel;

// The address field with its go button (or progress ring while the view
// loads) and its suggestion panel. Three ways submit: Enter, the button, a
// picked suggestion; all go through _handleSubmit.
class AddressBar : public QWidget {
    Q_OBJECT
  public:
    // `initialUrl` fills the field this once; later URLs come from submissions.
    // The suggestion panel floats over `overlay`, which must contain the bar.
    AddressBar(const QString& initialUrl, _AddressBarState::UrlSubmitted onUrlSubmitted,
               PreferencesStore& store, QWidget* overlay, QWidget* parent = nullptr);

    void setLoading(bool isLoading);
    // Whether the bar area shows the bar; the panel opens only then.
    void setRevealed(bool revealed);

    QLineEdit* field() const { return _field; }
    QToolButton* goButton() const { return _goButton; }
    SuggestionPanel* suggestionPanel() const { return _panel; }
    _AddressBarState& state() { return *_state; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

  private:
    void submit(const QString& text);
    void updatePanel();

    _AddressBarState* _state;
    QLineEdit* _field;
    QToolButton* _goButton;
    QStackedWidget* _trailing;
    QWidget* _overlay;
    SuggestionPanel* _panel;
    bool _revealed = false;
};

} // namespace portico
