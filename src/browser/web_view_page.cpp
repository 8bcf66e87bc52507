/*
 * Lays out the browser page and redraws it from _WebViewPageState, which holds the data and emits
 * changed. The window stack shows a spinner until a URL has loaded, then a column with the bar
 * area above the view area. redraw picks the stack page, creates the address bar once, animates
 * the bar's height and opacity, and shows the error text, the web view or a spinner. Vertical drag
 * ends go to the state, and notices appear at the bottom for six seconds.
 */
#include "browser/web_view_page.h"

#include "browser/address_bar.h"
#include "browser/progress_ring.h"
#include "browser/vertical_drag_observer.h"

#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace portico {
namespace {

// Wraps `child` in a grid cell that keeps it centred at its own size.
QWidget* centred(QWidget* child) {
    auto* box = new QWidget;
    auto* layout = new QGridLayout(box);
    layout->addWidget(child, 0, 0, Qt::AlignCenter);
    return box;
}

} // namespace

WebViewPage::WebViewPage(PreferencesStore& store, std::optional<QString> startUrl, QWidget* parent)
    : QWidget(parent), _state(new _WebViewPageState(store, std::move(startUrl), this)),
      _store(store), _windowStack(new QStackedLayout(this)), _barArea(new QWidget),
      _viewArea(new QStackedWidget), _viewError(new QLabel),
      _heightAnimation(new QVariantAnimation(this)),
      _dragObserver(new VerticalDragObserver(
          *this, [this](std::optional<double> v) { _state->onDragEnd(v); }, this)),
      _notice(new QLabel(this)), _noticeTimer(new QTimer(this)) {
    // Index 0 of the window stack is this spinner and index 1 the column; redraw depends on that
    // order.
    _windowStack->addWidget(centred(new ProgressRing));

    auto* column = new QWidget;
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    // The bar area starts collapsed, and the height animation grows it.
    _barArea->setFixedHeight(0);
    new QVBoxLayout(_barArea);
    _barArea->layout()->setContentsMargins(barInset, barInset, barInset, barInset);
    columnLayout->addWidget(_barArea);
    columnLayout->addWidget(_viewArea, 1);
    _windowStack->addWidget(column);

    _viewError->setWordWrap(true);
    _viewError->setAlignment(Qt::AlignCenter);
    // Index 0 of the view area is a spinner, which redraw falls back to.
    _viewArea->addWidget(centred(new ProgressRing));
    _viewArea->addWidget(_viewError);

    _heightAnimation->setDuration(heightAnimationMs);
    _heightAnimation->setEasingCurve(QEasingCurve::Linear);
    connect(_heightAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& height) { _barArea->setFixedHeight(height.toInt()); });

    // Short messages float at the bottom of the window for a few seconds.
    _notice->setObjectName(QStringLiteral("notice"));
    _notice->setStyleSheet(QStringLiteral(
        "QLabel#notice { background: rgba(32, 32, 32, 220); color: white; border-radius: 4px;"
        " padding: 8px 14px; }"));
    _notice->hide();
    _noticeTimer->setSingleShot(true);
    _noticeTimer->setInterval(6000);
    // The timer is single-shot, and showNotice restarts it, so a newer notice gets the full six
    // seconds.
    connect(_noticeTimer, &QTimer::timeout, _notice, &QWidget::hide);
    connect(_state, &_WebViewPageState::notice, this, &WebViewPage::showNotice);

    connect(_state, &_WebViewPageState::changed, this, &WebViewPage::redraw);
    _state->initState();
    // redraw is also called directly, so the first layout does not depend on initState emitting
    // changed.
    redraw();
}

void WebViewPage::showNotice(const QString& text) {
    _notice->setText(text);
    _notice->adjustSize();
    // Centred horizontally, 24 above the bottom. With a width of 800 and a notice 200 wide, x is
    // 300.
    _notice->move((width() - _notice->width()) / 2, height() - _notice->height() - 24);
    _notice->show();
    _notice->raise();
    _noticeTimer->start();
}

void WebViewPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (_notice->isVisible())
        _notice->move((width() - _notice->width()) / 2, height() - _notice->height() - 24);
}

QWidget* WebViewPage::viewAreaContent() const {
    return _viewArea->currentWidget();
}

void WebViewPage::redraw() {
    if (!_state->_urlLoaded) {
        _windowStack->setCurrentIndex(0);
        return;
    }
    _windowStack->setCurrentIndex(1);

    // The bar is made once, with the start URL, and kept while hidden.
    if (!_addressBar) {
        // The bar is created with the URL current at the moment the first URL loaded. Submissions
        // go to the state.
        _addressBar = new AddressBar(
            _state->_currentUrl, [this](const QString& url) { _state->onUrlSubmitted(url); },
            _store, this, _barArea);
        _barArea->layout()->addWidget(_addressBar);
        _barOpacity = new QGraphicsOpacityEffect(_addressBar);
        // The effect starts at opacity 0, so the first reveal fades in.
        _barOpacity->setOpacity(0);
        _addressBar->setGraphicsEffect(_barOpacity);
        _opacityAnimation = new QPropertyAnimation(_barOpacity, "opacity", this);
        _opacityAnimation->setDuration(opacityAnimationMs);
        _opacityAnimation->setEasingCurve(QEasingCurve::Linear);
    }

    const bool shown = _state->_showAddressBar;
    const int height = shown ? barHeight : 0;
    const qreal opacity = shown ? 1 : 0;
    // An animation already heading for the target is left running. The first call always starts,
    // because the end value is still unset. A new target starts from the current height, so hiding
    // a bar halfway up shrinks it from there.
    if (_heightAnimation->endValue() != height) {
        _heightAnimation->stop();
        _heightAnimation->setStartValue(_barArea->height());
        _heightAnimation->setEndValue(height);
        _heightAnimation->start();
    }
    // Opacity follows the same rule, starting from the effect's current value.
    if (_opacityAnimation->endValue() != opacity) {
        _opacityAnimation->stop();
        _opacityAnimation->setStartValue(_barOpacity->opacity());
        _opacityAnimation->setEndValue(opacity);
        _opacityAnimation->start();
    }
    _addressBar->setLoading(_state->_isLoading);
    _addressBar->setRevealed(shown);

    // The controller's display widget is null before initialisation.
    QWidget* display = _state->_controller ? _state->_controller->displayElement() : nullptr;
    // An error takes precedence over a ready view.
    if (!_state->_webViewError.isEmpty()) {
        _viewError->setText(QStringLiteral("The web view cannot start: ") + _state->_webViewError);
        _viewArea->setCurrentWidget(_viewError);
    } else if (_state->_isWebViewReady && display) {
        // The web view joins the stack on first use and stays there afterwards.
        if (_viewArea->indexOf(display) < 0)
            _viewArea->addWidget(display);
        _viewArea->setCurrentWidget(display);
    } else {
        _viewArea->setCurrentIndex(0);
    }
}

} // namespace portico
