/*
 * Shows a list of strings in a raised frame that floats over the window, and emits picked with the
 * text of the clicked row. Neither the frame nor its list takes focus. The panel starts hidden and
 * is sized to its rows each time place is called.
 */
#include "browser/suggestion_panel.h"

#include <QGraphicsDropShadowEffect>
#include <QListWidget>
#include <QVBoxLayout>

namespace portico {

SuggestionPanel::SuggestionPanel(QWidget* window) : QFrame(window), _list(new QListWidget(this)) {
    setObjectName(QStringLiteral("suggestionPanel"));
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_list);
    _list->setFocusPolicy(Qt::NoFocus);
    _list->setFrameShape(QFrame::NoFrame);
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    _list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(_list, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { Q_EMIT picked(item->text()); });

    // A material surface of elevation 4: a soft shadow below.
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(0, 0, 0, 90));
    setGraphicsEffect(shadow);
    hide();
}

void SuggestionPanel::setSuggestions(const QStringList& suggestions) {
    // The rows are rebuilt only when the content differs.
    if (suggestions == _suggestions)
        return;
    _suggestions = suggestions;
    _list->clear();
    _list->addItems(suggestions);
}

void SuggestionPanel::place(QPoint topLeft, int width) {
    // Only as tall as its rows, and never past the window's bottom.
    const int rowHeight = _list->sizeHintForRow(0) > 0 ? _list->sizeHintForRow(0) : 24;
    // For example, five rows of 24 ask for 122.
    const int wanted = rowHeight * int(_suggestions.size()) + 2;
    // The room is the parent's height below `topLeft`, less a margin of 8. With a parent 600 high
    // and a top of 100, that gives 492. Without a parent, the panel gets what it asks for.
    const int room = parentWidget() ? parentWidget()->height() - topLeft.y() - 8 : wanted;
    // The outer max keeps at least one row visible, even when the room is small or negative.
    setGeometry(topLeft.x(), topLeft.y(), width, std::max(rowHeight, std::min(wanted, room)));
    // Raised so the panel draws above the sibling widgets it overlaps.
    raise();
}

} // namespace portico
