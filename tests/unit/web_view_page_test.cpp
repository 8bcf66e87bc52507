/*
 * Drives WebViewPage with synthetic mouse drags and checks how vertical drags show or hide the
 * address bar. Each drag's press, moves and release are sent straight to a widget with chosen
 * timestamps, so the page sees a known velocity without real input. The fixture shows an 800×600
 * page backed by a PreferencesStore in a temporary directory. After a drag, the tests wait out the
 * height animation and then read the bar area's height and opacity. The last two tests call
 * _WebViewPageState::onDragEnd directly, both before and after initState.
 */
#include "browser/address_bar.h"
#include "browser/web_view_page.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace portico;

namespace {

// A closed loopback port: the view has something harmless to load.
const QString startUrl = QStringLiteral("http://127.0.0.1:9/");

// Gives the event an explicit timestamp and its matching global position, then delivers it
// synchronously. Drag velocity therefore depends only on the timestamps chosen here, not on
// wall-clock time.
void send(QWidget* target, QEvent::Type type, QPoint pos, ulong time, Qt::MouseButton button,
          Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(pos), QPointF(target->mapToGlobal(pos)), button, buttons,
                      Qt::NoModifier);
    event.setTimestamp(time);
    QApplication::sendEvent(target, &event);
}

// A vertical mouse drag of `steps` moves of `dy` every 10 ms, released `restMs` later.
void verticalDrag(QWidget* target, int dy, int steps = 10, int restMs = 0) {
    // The static clock jumps 1000 ms between drags, so no two drags share timestamps. Within a
    // drag, moves come 10 ms apart. With dy = 8 and 10 steps, the pointer travels 80 px in 100 ms.
    // The release follows the last move by restMs.
    static ulong clock = 100000;
    clock += 1000;
    QPoint pos(target->width() / 2, target->height() / 2);
    send(target, QEvent::MouseButtonPress, pos, clock, Qt::LeftButton, Qt::LeftButton);
    for (int i = 0; i < steps; ++i) {
        pos.ry() += dy;
        send(target, QEvent::MouseMove, pos, clock += 10, Qt::NoButton, Qt::LeftButton);
    }
    send(target, QEvent::MouseButtonRelease, pos, clock += restMs, Qt::LeftButton, Qt::NoButton);
}

class Page : public testing::Test {
  protected:
    void SetUp() override {
        page = std::make_unique<WebViewPage>(store, startUrl);
        page->resize(800, 600);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    }
    // Waits the full animation plus a 100 ms margin, so heights and opacity have reached their end
    // values.
    void settle() { QTest::qWait(WebViewPage::heightAnimationMs + 100); }

    QTemporaryDir dir;
    // Declared after dir, so the temporary directory already exists when the store is built from a
    // path inside it.
    PreferencesStore store{dir.filePath(QStringLiteral("prefs.json"))};
    std::unique_ptr<WebViewPage> page;
};

} // namespace

TEST_F(Page, StartsOnTheGivenUrlWithTheBarHidden) {
    EXPECT_TRUE(page->state()._urlLoaded);
    EXPECT_EQ(page->state()._currentUrl, startUrl);
    ASSERT_TRUE(page->addressBar());
    EXPECT_EQ(page->addressBar()->field()->text(), startUrl);
    EXPECT_EQ(page->barArea()->height(), 0);
    EXPECT_EQ(page->barOpacity()->opacity(), 0);
}

TEST_F(Page, DragDownRevealsUpHidesAndARestingDragChangesNothing) {
    verticalDrag(page.get(), 8);
    EXPECT_TRUE(page->state()._showAddressBar);
    settle();
    EXPECT_EQ(page->barArea()->height(), WebViewPage::barHeight);
    EXPECT_EQ(page->barOpacity()->opacity(), 1);
    // The bar sits 8 px inside the bar area on every side.
    EXPECT_EQ(page->addressBar()->geometry(),
              page->barArea()->rect().adjusted(8, 8, -8, -8));

    verticalDrag(page.get(), 8);       // down again: nothing visible changes
    verticalDrag(page.get(), -8, 10, 80); // released after resting: velocity 0
    settle();
    EXPECT_EQ(page->barArea()->height(), WebViewPage::barHeight);

    verticalDrag(page.get(), -8);
    EXPECT_FALSE(page->state()._showAddressBar);
    settle();
    EXPECT_EQ(page->barArea()->height(), 0);
    EXPECT_EQ(page->barOpacity()->opacity(), 0);
}

TEST_F(Page, DragsOverTheBarItselfCountToo) {
    verticalDrag(page.get(), 8);
    settle();
    verticalDrag(page->addressBar()->field(), -8);
    EXPECT_FALSE(page->state()._showAddressBar);
}

TEST_F(Page, HalfwayThroughTheAnimationTheBarIsPartlyOpen) {
    verticalDrag(page.get(), 8);
    QTest::qWait(WebViewPage::heightAnimationMs / 2);
    EXPECT_GT(page->barArea()->height(), 0);
    EXPECT_LT(page->barArea()->height(), WebViewPage::barHeight);
}

TEST_F(Page, SubmittedUrlBecomesTheCurrentUrlAndTheBarStaysRevealed) {
    verticalDrag(page.get(), 8);
    page->addressBar()->field()->setText(QStringLiteral("127.0.0.1:9/other"));
    QTest::keyClick(page->addressBar()->field(), Qt::Key_Return);
    EXPECT_EQ(page->state()._currentUrl, QStringLiteral("http://127.0.0.1:9/other"));
    EXPECT_TRUE(page->state()._showAddressBar);
}

TEST(PageState, DragsDoNothingBeforeTheHistoryIsRead) {
    // Built from an empty path, and initState is never called.
    PreferencesStore store{QString()};
    _WebViewPageState state(store, startUrl);
    state.onDragEnd(900.0);
    EXPECT_FALSE(state._showAddressBar);
}

TEST(PageState, SignRuleOfTheDragVelocity) {
    QTemporaryDir dir;
    PreferencesStore store(dir.filePath(QStringLiteral("prefs.json")));
    _WebViewPageState state(store, startUrl);
    state.initState();
    struct Case {
        std::optional<double> velocity;
        bool shownAfter;
    };
    // A positive velocity shows the bar and a negative one hides it. Zero, none and NaN leave it
    // as it was, which is why 0.0 is expected true in one case and false in the other.
    for (const Case c : {Case{120.0, true}, Case{0.0, true}, Case{std::nullopt, true},
                         Case{std::nan(""), true}, Case{-3000.0, false}, Case{0.0, false}}) {
        state.onDragEnd(c.velocity);
        EXPECT_EQ(state._showAddressBar, c.shownAfter);
    }
}
