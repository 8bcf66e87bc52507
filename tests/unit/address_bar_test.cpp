/*
 * Tests the address bar in two layers. Table tests cover _AddressBarState::normalise and
 * suggestions. Widget tests drive a real AddressBar in a shown, active window with key presses and
 * clicks, and record every URL it submits. History is seeded through recordUrl into a
 * PreferencesStore in a temporary folder, so each case starts from a known file.
 */
#include "browser/address_bar.h"
#include "browser/suggestion_panel.h"
#include "browser/url_history.h"
#include "support/run_task.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace portico;

struct NormaliseCase {
    const char* typed;
    const char* submitted;
};

class Normalise : public testing::TestWithParam<NormaliseCase> {};

TEST_P(Normalise, TrimsAndAddsHttpUnlessItBeginsWithHttp) {
    EXPECT_EQ(_AddressBarState::normalise(QString::fromUtf8(GetParam().typed)),
              QString::fromUtf8(GetParam().submitted));
}

INSTANTIATE_TEST_SUITE_P(
    Table, Normalise,
    testing::Values(NormaliseCase{"", "http://"}, NormaliseCase{"   ", "http://"},
                    NormaliseCase{"  127.0.0.1:8080/main \t", "http://127.0.0.1:8080/main"},
                    NormaliseCase{"https://127.0.0.1/", "https://127.0.0.1/"},
                    NormaliseCase{"httpfoo", "httpfoo"},
                    NormaliseCase{"HTTP://127.0.0.1", "http://HTTP://127.0.0.1"},
                    NormaliseCase{"ftp://127.0.0.1", "http://ftp://127.0.0.1"}));

struct FilterCase {
    const char* text;
    QStringList expected;
};

class SuggestionFilter : public testing::TestWithParam<FilterCase> {};

TEST_P(SuggestionFilter, MatchesAnywhereIgnoringCaseNewestFirst) {
    QTemporaryDir dir;
    PreferencesStore store(dir.filePath(QStringLiteral("prefs.json")));
    QStringList history;
    // URLs are recorded oldest to newest, so the expected lists below run in the reverse order.
    for (const char* url : {"http://127.0.0.1/Alpha", "http://127.0.0.1/beta",
                            "https://localhost/ALPHABET", "http://[::1]/gamma"})
        test::runTask(recordUrl(store, history, QString::fromUtf8(url)));
    // The submit callback does nothing, since only filtering is checked.
    _AddressBarState state(store, [](const QString&) {});
    // Loads the recorded history into the state before it is queried.
    test::runTask(state._loadHistory());
    EXPECT_EQ(state.suggestions(QString::fromUtf8(GetParam().text)), GetParam().expected);
}

// Empty text lists the whole history, newest first. Matching ignores case, so "alpha" finds both
// Alpha and ALPHABET, and it can hit anywhere in the URL. The query is not trimmed, so " alpha"
// finds nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, SuggestionFilter,
    testing::Values(
        FilterCase{"", {"http://[::1]/gamma", "https://localhost/ALPHABET", "http://127.0.0.1/beta",
                        "http://127.0.0.1/Alpha"}},
        FilterCase{"alpha", {"https://localhost/ALPHABET", "http://127.0.0.1/Alpha"}},
        FilterCase{"BET", {"https://localhost/ALPHABET", "http://127.0.0.1/beta"}},
        FilterCase{"127.0.0.1/b", {"http://127.0.0.1/beta"}}, FilterCase{" alpha", {}},
        FilterCase{"zzz", {}}));

class AddressBarWidget : public testing::Test {
  protected:
    // Two URLs are recorded before the bar is built. The window must be active, or the key clicks
    // below would not reach the focused field.
    void SetUp() override {
        store = std::make_unique<PreferencesStore>(dir.filePath(QStringLiteral("prefs.json")));
        QStringList history;
        test::runTask(recordUrl(*store, history, QStringLiteral("http://127.0.0.1/one")));
        test::runTask(recordUrl(*store, history, QStringLiteral("http://127.0.0.1/two")));
        window.resize(800, 600);
        // Each submission is appended to submitted, which the tests compare against.
        bar = new AddressBar(
            QStringLiteral("http://127.0.0.1/start"),
            [this](const QString& url) { submitted << url; }, *store, &window, &window);
        bar->setGeometry(8, 8, 784, 44);
        bar->setRevealed(true);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    QTemporaryDir dir;
    std::unique_ptr<PreferencesStore> store;
    QWidget window;
    AddressBar* bar = nullptr;
    QStringList submitted;
};

TEST_F(AddressBarWidget, StartsWithTheInitialUrlAndNoPanel) {
    EXPECT_EQ(bar->field()->text(), QStringLiteral("http://127.0.0.1/start"));
    EXPECT_FALSE(bar->suggestionPanel()->isVisible());
    EXPECT_EQ(bar->state().history(),
              (QStringList{"http://127.0.0.1/one", "http://127.0.0.1/two"}));
}

TEST_F(AddressBarWidget, EnterSubmitsTheTypedTextEvenWhileLoadingAndDropsFocus) {
    // While loading, the go button is hidden, but Enter still submits.
    bar->setLoading(true);
    EXPECT_FALSE(bar->goButton()->isVisible());
    bar->field()->setFocus();
    bar->field()->setText(QStringLiteral("  127.0.0.1:9/x  "));
    QTest::keyClick(bar->field(), Qt::Key_Return);
    EXPECT_EQ(submitted, QStringList{QStringLiteral("http://127.0.0.1:9/x")});
    // After Enter, the field shows the normalised text, loses focus and closes the panel.
    EXPECT_EQ(bar->field()->text(), QStringLiteral("http://127.0.0.1:9/x"));
    EXPECT_FALSE(bar->field()->hasFocus());
    EXPECT_FALSE(bar->suggestionPanel()->isVisible());

    bar->setLoading(false);
    EXPECT_TRUE(bar->goButton()->isVisible());
    // The record reached the file and moved nothing else.
    PreferencesStore reread(dir.filePath(QStringLiteral("prefs.json")));
    // The new URL is appended after the seeded ones, and the two seeded entries stay in order.
    EXPECT_EQ(test::runTask(readHistory(reread)),
              (QStringList{"http://127.0.0.1/one", "http://127.0.0.1/two",
                           "http://127.0.0.1:9/x"}));
}

TEST_F(AddressBarWidget, PanelOpensWhileFocusedAndEnterNeverPicksASuggestion) {
    bar->field()->setFocus();
    bar->field()->setText(QStringLiteral("127.0.0.1/t"));
    ASSERT_TRUE(bar->suggestionPanel()->isVisible());
    EXPECT_EQ(bar->suggestionPanel()->suggestions(), QStringList{"http://127.0.0.1/two"});
    // The panel hangs below the field.
    EXPECT_GE(bar->suggestionPanel()->y(), bar->mapTo(&window, QPoint(0, 0)).y() + 40);

    // Down then Return still submits the typed text, not the highlighted suggestion.
    QTest::keyClick(bar->field(), Qt::Key_Down);
    QTest::keyClick(bar->field(), Qt::Key_Return);
    EXPECT_EQ(submitted, QStringList{QStringLiteral("http://127.0.0.1/t")});
}

TEST_F(AddressBarWidget, ClickingASuggestionSubmitsIt) {
    bar->field()->setFocus();
    // Clearing the focused field shows the whole history newest first, so row 0 is "two" and row 1
    // is "one".
    bar->field()->clear();
    auto* list = bar->suggestionPanel()->findChild<QListWidget*>();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("http://127.0.0.1/two"));
    const QRect row = list->visualItemRect(list->item(1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_EQ(submitted, QStringList{QStringLiteral("http://127.0.0.1/one")});
    EXPECT_EQ(bar->field()->text(), QStringLiteral("http://127.0.0.1/one"));
    EXPECT_FALSE(bar->suggestionPanel()->isVisible());
}

TEST_F(AddressBarWidget, GoButtonSubmitsAndPanelStaysClosedWhileHidden) {
    // While the bar is not revealed, the panel stays closed even with focus and empty text.
    bar->setRevealed(false);
    bar->field()->setFocus();
    bar->field()->clear();
    EXPECT_FALSE(bar->suggestionPanel()->isVisible());
    bar->field()->setText(QStringLiteral("https://[::1]:8443/app"));
    // The go button submits the field. Text already starting with "http" keeps its https scheme
    // unchanged.
    QTest::mouseClick(bar->goButton(), Qt::LeftButton);
    EXPECT_EQ(submitted, QStringList{QStringLiteral("https://[::1]:8443/app")});
}
