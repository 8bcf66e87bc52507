/*
 * Builds the address bar: an outlined line edit with a small label on its top border, and a
 * trailing stack that switches between a go button and a progress ring. Enter, the button and a
 * picked suggestion all call submit, which has the state normalise and record the URL and writes
 * the normalised text back into the field. updatePanel refills the suggestion panel after each
 * text change, history change, focus change and reveal change, and while the panel is open after a
 * resize or move. It shows the panel only when the bar is revealed, the field has focus and there
 * is at least one match.
 */
#include "browser/address_bar.h"

#include "browser/progress_ring.h"
#include "browser/suggestion_panel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>

namespace portico {

AddressBar::AddressBar(const QString& initialUrl, _AddressBarState::UrlSubmitted onUrlSubmitted,
                       PreferencesStore& store, QWidget* overlay, QWidget* parent)
    : QWidget(parent), _state(new _AddressBarState(store, std::move(onUrlSubmitted), this)),
      _field(new QLineEdit(this)), _goButton(new QToolButton(this)),
      _trailing(new QStackedWidget(this)), _overlay(overlay), _panel(new SuggestionPanel(overlay)) {
    // An outlined field with its label on the border, as in material design.
    _field->setObjectName(QStringLiteral("addressField"));
    _field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    _field->setAccessibleName(QStringLiteral("Address"));
    _field->setStyleSheet(QStringLiteral(
        "QLineEdit#addressField { border: 1px solid palette(mid); border-radius: 4px;"
        " padding: 2px 8px; } QLineEdit#addressField:focus { border: 2px solid palette(highlight); "
        "}"));
    auto* label = new QLabel(QStringLiteral("Address"), this);
    label->setObjectName(QStringLiteral("addressLabel"));
    label->setAutoFillBackground(true);
    QFont small = label->font();
    // The border label uses 80% of the default font size.
    small.setPointSizeF(small.pointSizeF() * 0.8);
    label->setFont(small);
    label->setContentsMargins(3, 0, 3, 0);
    label->adjustSize();

    _goButton->setIcon(style()->standardIcon(QStyle::SP_ArrowForward));
    _goButton->setAccessibleName(QStringLiteral("Go"));
    _goButton->setAutoRaise(true);
    // The go button is index 0 and the ring box index 1; setLoading depends on that order.
    _trailing->addWidget(_goButton);
    auto* ringBox = new QWidget(_trailing);
    auto* ringLayout = new QHBoxLayout(ringBox);
    ringLayout->setContentsMargins(12, 12, 12, 12);
    ringLayout->addWidget(new ProgressRing(16, 2, ringBox));
    _trailing->addWidget(ringBox);
    _trailing->setFixedWidth(40);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_field, 1);
    layout->addWidget(_trailing);
    // The label sits outside the layout, placed by hand over the field's top border and raised
    // above it.
    label->move(10, 0);
    label->raise();

    _field->setText(initialUrl);
    // The filter catches focus in and out of the field, which QLineEdit offers no signals for.
    _field->installEventFilter(this);

    connect(_field, &QLineEdit::returnPressed, this, [this] { submit(_field->text()); });
    connect(_goButton, &QToolButton::clicked, this, [this] { submit(_field->text()); });
    connect(_panel, &SuggestionPanel::picked, this, &AddressBar::submit);
    connect(_field, &QLineEdit::textChanged, this, &AddressBar::updatePanel);
    connect(_state, &_AddressBarState::historyChanged, this, &AddressBar::updatePanel);

    // Loading starts after the historyChanged connection exists, so the first emission reaches
    // updatePanel.
    _state->_loadHistory();
}

void AddressBar::setLoading(bool isLoading) {
    _trailing->setCurrentIndex(isLoading ? 1 : 0);
}

void AddressBar::setRevealed(bool revealed) {
    _revealed = revealed;
    updatePanel();
}

void AddressBar::submit(const QString& text) {
    _field->setText(_state->_handleSubmit(text));
    // Dropping focus makes the following updatePanel close the panel, since an open panel needs a
    // focused field.
    _field->clearFocus();
    updatePanel();
}

void AddressBar::updatePanel() {
    // Suggestions are refilled even when the panel stays closed, so they are current when it
    // opens.
    _panel->setSuggestions(_state->suggestions(_field->text()));
    const bool open = _revealed && _field->hasFocus() && !_panel->suggestions().isEmpty();
    if (open)
        _panel->place(_field->mapTo(_overlay, QPoint(0, _field->height())), _field->width());
    _panel->setVisible(open);
}

bool AddressBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _field &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        updatePanel();
    // Events are always passed on; the filter only observes them.
    return QWidget::eventFilter(watched, event);
}

void AddressBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Only an open panel needs to follow the bar's new geometry.
    if (_panel->isVisible())
        updatePanel();
}

void AddressBar::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (_panel->isVisible())
        updatePanel();
}

} // namespace portico
