/*
 * Declares the page widget, which holds its state object, a bar area over a stacked view area, an
 * opacity effect with height and opacity animations for the bar, a vertical drag observer, and a
 * notice label with its timer. Accessors hand out the bar, its area and effect, the notice label
 * and the state.
 */
#pragma once

#include "browser/web_view_page_state.h"

#include <QWidget>
#include <optional>

class QGraphicsOpacityEffect;
class QLabel;
class QStackedLayout;
class QStackedWidget;
class QTimer;
class QVariantAnimation;
class QPropertyAnimation;

namespace portico {

class AddressBar;
class VerticalDragObserver;

// The application's only page: the address bar area above the web view. It
// draws itself from its state after every change.
class WebViewPage : public QWidget {
    Q_OBJECT
  public:
    static constexpr int barHeight = 60;
    static constexpr int barInset = 8;
    // Durations in milliseconds for the bar's height and opacity animations.
    static constexpr int heightAnimationMs = 300;
    static constexpr int opacityAnimationMs = 200;

    WebViewPage(PreferencesStore& store, std::optional<QString> startUrl,
                QWidget* parent = nullptr);

    _WebViewPageState& state() { return *_state; }
    AddressBar* addressBar() const { return _addressBar; }
    QWidget* barArea() const { return _barArea; }
    QGraphicsOpacityEffect* barOpacity() const { return _barOpacity; }
    QWidget* viewAreaContent() const;

    QLabel* noticeLabel() const { return _notice; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void redraw();
    void showNotice(const QString& text);

    _WebViewPageState* _state;
    // Held by reference, so the store passed to the constructor must outlive the page.
    PreferencesStore& _store;
    QStackedLayout* _windowStack;
    QWidget* _barArea;
    QStackedWidget* _viewArea;
    QLabel* _viewError;
    AddressBar* _addressBar = nullptr;
    QGraphicsOpacityEffect* _barOpacity = nullptr;
    QVariantAnimation* _heightAnimation;
    QPropertyAnimation* _opacityAnimation = nullptr;
    VerticalDragObserver* _dragObserver;
    QLabel* _notice;
    QTimer* _noticeTimer;
};

} // namespace portico
