/*
 * Drives the application's custom widgets, style, popover and view helpers, and compares their
 * state, signals, geometry and painted pixels with fixed expectations. Input reaches the widgets
 * as synthetic events or direct handler calls, so the result can mostly be checked on the next
 * line; where Qt lays out or activates windows through its event loop, the tests wait first.
 * Rendering is checked by grabbing a widget, or painting into an image, and reading single pixels
 * against the theme's colours. The tests build their own widgets and share just the QApplication,
 * which must exist before they run and whose cursor flash time and active window some of them
 * change.
 */
#include "CursorBlinkTimeout.h"
#include "TVXDateFormatter.h"
#include "TVXDragAndDrop.h"
#include "TVXHighlightView.h"
#include "TVXMouseOverButton.h"
#include "TVXPlayPauseButton.h"
#include "TVXPopover.h"
#include "TVXQABButton.h"
#include "TVXScrollingTextField.h"
#include "TVXSegmentedControl.h"
#include "TVXSeparator.h"
#include "TVXStyle.h"
#include "TVXTabBarView.h"
#include "TVXTabStyle.h"
#include "TVXTabView.h"
#include "TVXTableView.h"
#include "TVXTheme.h"
#include "TVXViewExtensions.h"
#include "TestSupport.h"

#include <QApplication>
#include <QBuffer>
#include <QDragEnterEvent>
#include <QFontDatabase>
#include <QHeaderView>
#include <QImageReader>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStyleOptionHeader>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// Gives equal pixels for equal colours, so a button's image can be recognised by comparing
// toImage() results even though the two pixmaps are separate objects.
QPixmap solid(const QColor &colour)
{
    QPixmap pixmap(8, 8);
    pixmap.fill(colour);
    return pixmap;
}

// A cell widget that hears its row's hover and selection.
class RowCell : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    // Both flags start false, so a true later on can only have come through the slots.
    bool mouseOverRow = false;
    bool rowSelected = false;
public slots:
    // The test connects nothing to these slots, and the table cannot know this type, so it has to
    // find them by name through the meta-object. Renaming them, or dropping Q_OBJECT, would leave
    // the flags false.
    void setMouseOverRow(bool over) { mouseOverRow = over; }
    void setRowSelected(bool selected) { rowSelected = selected; }
};

// Stands in for a real drop receiver: it ignores what is dragged, offers the action set in answer
// and accepts the drop. The count in performed tells which of several delegates a drop reached,
// and how often.
class Delegate : public TVXDraggingDelegate {
public:
    Qt::DropAction answer = Qt::CopyAction;
    int performed = 0;
    Qt::DropAction draggingEntered(const QMimeData *, Qt::DropActions) override { return answer; }
    bool performDragOperation(const QMimeData *) override
    {
        ++performed;
        return true;
    }
};

// Sends the press straight to the widget with sendEvent(), which returns after the handler has
// run, so timers and signals can be checked at once. The global position is derived from the local
// one so that the two agree.
void press(QWidget *w, const QPoint &pos)
{
    QMouseEvent e(QEvent::MouseButtonPress, pos, w->mapToGlobal(pos), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

void move(QWidget *w, const QPoint &pos)
{
    // No button causes a move, hence NoButton, but the left one is still held. That second value
    // is what makes it a drag and not a hover.
    QMouseEvent e(QEvent::MouseMove, pos, w->mapToGlobal(pos), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

void release(QWidget *w, const QPoint &pos)
{
    // The held buttons are those after the event, so none is left once the left one goes up.
    QMouseEvent e(QEvent::MouseButtonRelease, pos, w->mapToGlobal(pos), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

} // namespace

// The size hint and the maximum are both checked because a layout may stretch a widget beyond its
// hint; the maximum is what keeps the line at 2.
TEST(ControlsTest, SeparatorsAreTwoPointsThick)
{
    TVXSeparator horizontal;
    TVXVerticalSeparator vertical;
    EXPECT_EQ(horizontal.sizeHint().height(), 2);
    EXPECT_EQ(horizontal.maximumHeight(), 2);
    EXPECT_EQ(vertical.sizeHint().width(), 2);
    EXPECT_EQ(vertical.maximumWidth(), 2);
}

TEST(ControlsTest, TickerRunsTextThatDoesNotFitAndStartsAgain)
{
    TVXScrollingTextField field;
    field.setText(QStringLiteral("Conference room 4 – Erika Mustermann is speaking"));
    const qreal w = field.textWidth();
    // Half the text's width, so the text cannot fit and has to run.
    field.resize(int(w / 2), 20);
    // The number of whole steps that fit in the text's width. With a width of 100.5 and a step of
    // 1 that would be 100 ticks, leaving x at -100, which is below -99.5; tick 101 would pass the
    // end and so starts over at 0. The ticks are called directly, so the test needs no running
    // timer.
    const int ticks = int(std::floor(w / TVXScrollingTextField::StepPerTick));
    for (int i = 0; i < ticks; ++i)
        field.timerFired();
    EXPECT_LT(field.x(), -w + 1); // run out (almost) completely
    field.timerFired();
    EXPECT_EQ(field.x(), 0); // and again from the start
    // Integer division: the interval is 33, about thirty ticks a second.
    EXPECT_EQ(field.timer()->interval(), 1000 / 30);
    field.setText(QStringLiteral("Other"));
    EXPECT_EQ(field.x(), 0);
}

// The timer depends on two conditions, being shown and the text being wider than the field. Either
// may change through show, hide, setText or resize, so the test checks the timer after each of
// these.
TEST(ControlsTest, TickerTicksOnlyWhileShownAndItsTextDoesNotFit)
{
    TVXScrollingTextField field;
    field.setText(QStringLiteral("Conference room 4 – Erika Mustermann is speaking"));
    field.resize(int(field.textWidth() / 2), 20);
    EXPECT_FALSE(field.timer()->isActive());
    field.show();
    EXPECT_TRUE(field.timer()->isActive());
    field.hide();
    EXPECT_FALSE(field.timer()->isActive());

    // Text that fits stands still, so nothing ticks; a longer text, or a narrower field, starts it again.
    field.show();
    field.setText(QStringLiteral("Room 4"));
    EXPECT_FALSE(field.timer()->isActive());
    // The width is taken from the text now set, so even the short text is too wide for its field.
    field.resize(int(field.textWidth() / 2), 20);
    EXPECT_TRUE(field.timer()->isActive());
    // Ten points to spare keep the rounding of the text's width from deciding the outcome.
    field.resize(int(field.textWidth()) + 10, 20);
    EXPECT_FALSE(field.timer()->isActive());
    field.setText(QStringLiteral("Conference room 4 – Erika Mustermann is speaking"));
    EXPECT_TRUE(field.timer()->isActive());
}

TEST(ControlsTest, TextCursorsStopBlinkingWithoutInputAndBlinkAgainAtTheNext)
{
    // The timeout works on the flash time of the whole application, so the value found is kept
    // here to compare with after each input and at the end.
    const int flashTime = QApplication::cursorFlashTime();
    // With a flash time of 0 from the start, stopped() would be true at once and the waits below
    // would prove nothing.
    ASSERT_GT(flashTime, 0);
    QLineEdit edit;
    edit.show();
    QApplication::setActiveWindow(&edit);
    edit.setFocus();
    const auto stopped = [] { return QApplication::cursorFlashTime() == 0; };
    {
        // Lives in its own block so that its destructor runs before the last check of the test.
        CursorBlinkTimeout timeout(50);
        EXPECT_TRUE(timeout.isBlinking());
        ASSERT_TRUE(TestSupport::waitUntil(stopped));
        EXPECT_FALSE(timeout.isBlinking());

        // A key blinks again, and still types.
        QTest::keyClick(&edit, Qt::Key_A);
        EXPECT_EQ(QApplication::cursorFlashTime(), flashTime);
        EXPECT_EQ(edit.text(), QStringLiteral("a"));
        // The cursor has to be seen stopped again before the next input. Otherwise the flash time
        // would still be the normal one, and the check after that input would pass without the
        // input having had an effect.
        ASSERT_TRUE(TestSupport::waitUntil(stopped));
        // So do a click and a window activation.
        QTest::mouseClick(&edit, Qt::LeftButton);
        EXPECT_EQ(QApplication::cursorFlashTime(), flashTime);
        ASSERT_TRUE(TestSupport::waitUntil(stopped));
        // The activation is sent by hand to a window that need not have lost it, so the outcome
        // does not depend on the window system.
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(&edit, &activate);
        EXPECT_EQ(QApplication::cursorFlashTime(), flashTime);
        // Leaves the block with the flash time at 0, so the check after it shows that the
        // destructor put the old value back.
        ASSERT_TRUE(TestSupport::waitUntil(stopped));
    }
    // Gone: the flash time it found is back.
    EXPECT_EQ(QApplication::cursorFlashTime(), flashTime);
}

// Two signals are told apart: activated comes with each click on a segment, selectedSegmentChanged
// just when the selection becomes another one. After two clicks on segment 1 the counts are
// therefore 2 and 1.
TEST(ControlsTest, SegmentedControlSelectsTheClickedSegment)
{
    TVXSegmentedControl control({QStringLiteral("All"), QStringLiteral("Missed"), QStringLiteral("Outgoing")});
    control.resize(300, 24);
    QSignalSpy selected(&control, &TVXSegmentedControl::selectedSegmentChanged);
    QSignalSpy activated(&control, &TVXSegmentedControl::activated);
    // The click point is taken from the control's own frame for the segment, so the test does not
    // depend on how the width is shared out.
    QTest::mouseClick(&control, Qt::LeftButton, {}, control.segmentFrame(1).center().toPoint());
    EXPECT_EQ(control.selectedSegment(), 1);
    ASSERT_EQ(activated.size(), 1);
    EXPECT_EQ(activated[0][0].toInt(), 1);
    QTest::mouseClick(&control, Qt::LeftButton, {}, control.segmentFrame(1).center().toPoint());
    EXPECT_EQ(selected.size(), 1); // selecting the same segment again changes nothing
    EXPECT_EQ(activated.size(), 2);
    // Valid indices here are 0 to 2; one beyond them clears the selection to -1 and is not clamped
    // to the last segment.
    control.setSelectedSegment(7);
    EXPECT_EQ(control.selectedSegment(), -1);
    // Grabbing paints the control, here in the state where no segment is selected.
    EXPECT_FALSE(control.grab().isNull());
}

TEST(ControlsTest, DateFormatterTakesAnEmptyFieldAsNoDate)
{
    const TVXDateFormatter formatter(QStringLiteral("yyyy-MM-dd"));
    // Starts with a valid value, so that an invalid one afterwards shows the formatter has
    // overwritten it. An empty field counts as success with no date, not as an error.
    QVariant value = QStringLiteral("before");
    QString error;
    EXPECT_TRUE(formatter.getObjectValue(&value, QString(), &error));
    EXPECT_FALSE(value.isValid());
    // A leap day, which is a date in 2024 but would not be in 2023.
    EXPECT_TRUE(formatter.getObjectValue(&value, QStringLiteral("2024-02-29"), &error));
    EXPECT_EQ(value.toDateTime().date(), QDate(2024, 2, 29));
    EXPECT_FALSE(formatter.getObjectValue(&value, QStringLiteral("tomorrow"), &error));
    EXPECT_FALSE(error.isEmpty());
    // A single space is not an empty field: it is parsed, and fails as a date.
    EXPECT_FALSE(formatter.getObjectValue(&value, QStringLiteral(" "), &error));
}

// The tab view keeps no receiver of its own but looks up the destination: the pane it shows, or
// its parent when there is none. Two counting delegates show which one got the drop.
TEST(ControlsTest, TabViewHandsDragsToThePaneShownOrItsParent)
{
    QWidget parent;
    auto *tabs = new TVXTabView(&parent);
    auto *pane = new QWidget;
    Delegate paneDelegate, parentDelegate;
    new TVXDropTarget(pane, {QString::fromLatin1(TVXCallIDPasteboardType)}, &paneDelegate);
    new TVXDropTarget(&parent, {QString::fromLatin1(TVXCallIDPasteboardType)}, &parentDelegate);
    QMimeData call;
    call.setData(QString::fromLatin1(TVXCallIDPasteboardType), "call-17");
    // Plays one whole drag, the enter before the drop, and reports whether both were accepted. Qt
    // delivers a drag-enter just to widgets that accept drops, and passes a declined one on to the
    // parent. The drop goes to the handler directly, so it does not depend on Qt's record of the
    // current drag target.
    const auto enterAndDrop = [&] {
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &call, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tabs, &enter);
        QDropEvent drop(QPoint(5, 5), Qt::CopyAction, &call, Qt::LeftButton, Qt::NoModifier);
        tabs->dropEvent(&drop);
        return enter.isAccepted() && drop.isAccepted();
    };
    tabs->addWidget(pane);
    EXPECT_TRUE(enterAndDrop());
    EXPECT_EQ(paneDelegate.performed, 1);
    EXPECT_EQ(parentDelegate.performed, 0);

    // Plain text is not a drag it takes.
    QMimeData text;
    // Carries no call type, so the enter must stay unaccepted although a pane with a willing
    // delegate is shown.
    text.setText(QStringLiteral("2001"));
    QDragEnterEvent plain(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    tabs->dragEnterEvent(&plain);
    EXPECT_FALSE(plain.isAccepted());

    // Taking the pane out does not destroy it, so the test deletes it itself. From then on the tab
    // view has no pane to hand a drag to.
    tabs->removeWidget(pane);
    delete pane;
    EXPECT_EQ(tabs->draggingDestination(), &parent);
    EXPECT_TRUE(enterAndDrop());
    EXPECT_EQ(parentDelegate.performed, 1);
}

// Walks through the stages of a drag on one target: entering shows the highlight, preparing checks
// the types again, and performing reaches the delegate. The delegate's consent alone is not
// enough, since this one would agree to anything.
TEST(ControlsTest, DropTargetAsksItsDelegateAndChecksTheTypes)
{
    QWidget view;
    auto *highlight = new TVXHighlightView(&view);
    EXPECT_TRUE(highlight->isHidden());
    Delegate delegate;
    // Declared after the view and the delegate it works with, so it is destroyed before them.
    TVXDropTarget target(&view, {QString::fromLatin1(TVXFunctionKeyIDPasteboardType)}, &delegate, highlight);
    EXPECT_EQ(TVXDropTarget::of(&view), &target);
    QMimeData key;
    key.setData(QString::fromLatin1(TVXFunctionKeyIDPasteboardType), "fk-3");
    EXPECT_EQ(target.draggingEntered(&key, Qt::CopyAction), Qt::CopyAction);
    EXPECT_FALSE(highlight->isHidden());
    QMimeData text;
    text.setText(QStringLiteral("x"));
    // Refusing at this stage also has to take down the highlight that entering put up, or it would
    // stay on the view after the drag.
    EXPECT_FALSE(target.prepareForDragOperation(&text));
    EXPECT_TRUE(highlight->isHidden());
    EXPECT_TRUE(target.prepareForDragOperation(&key));

    QDropEvent drop(QPoint(1, 1), Qt::CopyAction, &key, Qt::LeftButton, Qt::NoModifier);
    // The event finds its target through the view alone. The count of 1 also shows that the two
    // calls to prepareForDragOperation() did not perform anything.
    EXPECT_TRUE(TVXForwardDragEvent(&drop, &view));
    EXPECT_EQ(delegate.performed, 1);

    // Without a delegate there is nobody to ask: entering answers IgnoreAction and performing
    // fails, though the type still matches.
    target.setDraggingDelegate(nullptr);
    EXPECT_EQ(target.draggingEntered(&key, Qt::CopyAction), Qt::IgnoreAction);
    EXPECT_FALSE(target.performDragOperation(&key));
}

TEST(ControlsTest, FileURLsSkipFoldersAndRepeats)
{
    QTemporaryDir dir;
    // The file and its folder really exist. The folder's path has no trailing slash, so its name
    // alone does not mark it as a folder and the check has to look at the disk.
    QFile file(dir.filePath(QStringLiteral("fax.pdf")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    QMimeData data;
    const QUrl fileUrl = QUrl::fromLocalFile(file.fileName());
    // Of these four, the folder, the repeated file and the web address drop out, which leaves one.
    data.setUrls({QUrl::fromLocalFile(dir.path()), fileUrl, fileUrl, QUrl(QStringLiteral("https://example.com/a"))});
    EXPECT_EQ(readFileURLs(&data), QList<QUrl>{fileUrl});
    // A trailing slash does not make a web address a directory; the URL has to be a local one.
    EXPECT_FALSE(isDirectoryURL(QUrl(QStringLiteral("https://example.com/"))));
    EXPECT_TRUE(isDirectoryURL(QUrl::fromLocalFile(dir.path())));
    // A null pointer is allowed and gives an empty list.
    EXPECT_TRUE(readFileURLs(nullptr).isEmpty());
}

TEST(ControlsTest, PinningKeepsTheInsetOnEverySide)
{
    QWidget outer;
    outer.resize(200, 100);
    auto *inner = new QWidget(&outer);
    constrainAllSidesToView(inner, &outer, 2);
    outer.show();
    // Layout results arrive through the event loop, hence the wait. An inset of 2 on both sides
    // turns 200 by 100 into 196 by 96.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return inner->geometry() == QRect(2, 2, 196, 96); }));
    // A second size shows that the inner view follows its container and was not just placed once:
    // 300 by 150 less 4 each way is 296 by 146.
    outer.resize(300, 150);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return inner->geometry() == QRect(2, 2, 296, 146); }));
}

// The caller keeps the pending accent in a number between key events, 0 meaning none. A dead key
// stores its accent and gives no text; the next key press uses it up and sets the number back to
// 0.
TEST(ControlsTest, DeadKeysCompose)
{
    const auto key = [](QEvent::Type type, int code, const QString &text) { return QKeyEvent(type, code, Qt::NoModifier, text); };
    // The text, not the key code, carries the case: Key_A with "A" gives a capital. Space gives
    // the bare accent, and a letter without a composed form gives the accent followed by the
    // letter, so no typed character is lost.
    const struct {
        int dead;
        int key;
        QString text;
        QString expected;
    } cases[] = {
        {Qt::Key_Dead_Acute, Qt::Key_E, QStringLiteral("e"), QStringLiteral("é")},
        {Qt::Key_Dead_Circumflex, Qt::Key_A, QStringLiteral("A"), QStringLiteral("Â")},
        {Qt::Key_Dead_Diaeresis, Qt::Key_U, QStringLiteral("u"), QStringLiteral("ü")},
        {Qt::Key_Dead_Grave, Qt::Key_Space, QStringLiteral(" "), QStringLiteral("`")},
        {Qt::Key_Dead_Acute, Qt::Key_X, QStringLiteral("x"), QStringLiteral("\u00B4x")}, // no composed form
    };
    for (const auto &c : cases) {
        // Fresh for each case, so an accent left over from one cannot leak into the next.
        quint32 state = 0;
        const QKeyEvent dead = key(QEvent::KeyPress, c.dead, {});
        EXPECT_TRUE(charactersWithDeadKeyState(&dead, &state).isEmpty());
        EXPECT_NE(state, 0u);
        // When typing, the release of a key may arrive between the accent and its letter. If it
        // consumed the state, the letter would come out plain.
        const QKeyEvent up = key(QEvent::KeyRelease, c.key, c.text);
        EXPECT_TRUE(charactersWithDeadKeyState(&up, &state).isEmpty());
        EXPECT_NE(state, 0u); // a key release leaves the state alone
        const QKeyEvent letter = key(QEvent::KeyPress, c.key, c.text);
        EXPECT_EQ(charactersWithDeadKeyState(&letter, &state), c.expected);
        EXPECT_EQ(state, 0u);
    }
    // With nothing pending, a key's own text passes through unchanged.
    quint32 none = 0;
    const QKeyEvent plain = key(QEvent::KeyPress, Qt::Key_B, QStringLiteral("b"));
    EXPECT_EQ(charactersWithDeadKeyState(&plain, &none), QStringLiteral("b"));
}

// The PNG is written at the image's size in points, not in pixels: 21 pixels at a ratio of 2 are
// 10.5 points, which come out as 10.
TEST(ControlsTest, PNGOfAnImageHasItsPointSizeAndAlpha)
{
    QImage image(21, 21, QImage::Format_ARGB32);
    // Partly transparent, so that losing the alpha channel on the way would show.
    image.fill(QColor(255, 0, 0, 100));
    image.setDevicePixelRatio(2.0);
    QByteArray png = PNGRepresentation(image);
    QBuffer buffer(&png);
    // QImageReader opens the buffer itself when it is not open yet. The format is named, so data
    // in another format would not be read.
    QImageReader reader(&buffer, "PNG");
    const QImage read = reader.read();
    EXPECT_EQ(read.size(), QSize(10, 10));
    EXPECT_TRUE(read.hasAlphaChannel());
    // A null image has nothing to encode and gives empty data.
    EXPECT_TRUE(PNGRepresentation(QImage()).isEmpty());
}

TEST(ControlsTest, ScrollEventCarriesBothWheels)
{
    const auto event = TVXCreateScrollWheelEvent(QPointF(4, 4), 3, -5);
    // Qt counts 120 units for one notch of a wheel. The first number is the horizontal wheel and
    // the second the vertical one, with their signs kept: 360 and -600.
    EXPECT_EQ(event->angleDelta(), QPoint(3 * 120, -5 * 120));
}

TEST(ControlsTest, ButtonMenuOpensBelowTheButton)
{
    QWidget window;
    auto *button = new QPushButton(QStringLiteral("Phones"), &window);
    button->setGeometry(10, 10, 80, 24);
    QMenu menu;
    menu.addAction(QStringLiteral("Desk"));
    window.show();
    // The call returns while the menu is still open, which a blocking exec() would not do; the
    // checks below rely on that.
    const QPoint at = tvx_openMenu(button, &menu);
    // The button is 24 high and the gap is 4, so the menu starts at y 28 in the button's
    // coordinates.
    EXPECT_EQ(at, button->mapToGlobal(QPoint(0, 24 + 4)));
    EXPECT_TRUE(menu.isVisible());
    menu.hide();
}

// The image is chosen by state: disabled comes before mouse-over, and mouse-over before the
// default. A look without an image of its own falls back to the default one.
TEST(ControlsTest, MouseOverButtonImagesByLook)
{
    TVXMouseOverButton onlyDefault;
    onlyDefault.setDefaultImage(solid(Qt::red));
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(&onlyDefault, &enter);
    EXPECT_TRUE(onlyDefault.isMouseOver());
    EXPECT_EQ(onlyDefault.image().toImage(), solid(Qt::red).toImage()); // no mouse-over image: stays

    TVXMouseOverButton button;
    button.setDefaultImage(solid(Qt::red));
    button.setMouseOverImage(solid(Qt::green));
    button.setDisabledImage(solid(Qt::gray));
    QApplication::sendEvent(&button, &enter);
    EXPECT_EQ(button.image().toImage(), solid(Qt::green).toImage());
    // The pointer is still over the button here, so this shows that the disabled image wins over
    // the mouse-over one.
    button.setEnabled(false);
    EXPECT_EQ(button.image().toImage(), solid(Qt::gray).toImage());
    button.setEnabled(true);
    // Sent after the button is enabled again, so the default image comes back because the pointer
    // left and not because of the disabled state.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    EXPECT_EQ(button.image().toImage(), solid(Qt::red).toImage());
}

// A press starts a timer, and what comes first decides: a release clicks, the timer running out
// opens the menu, and leaving the button cancels. The click count runs through the whole test, so
// it stays at 1 across the hold and the drag out and reaches 2 with the plain click.
TEST(ControlsTest, DelayMenuButtonClicksOnAShortPressAndOpensItsMenuOnAHold)
{
    QWidget window;
    auto *button = new TVXDelayMenuButton(&window);
    button->setGeometry(10, 10, 40, 40);
    QMenu menu;
    menu.addAction(QStringLiteral("Desk phone"));
    button->setButtonMenu(&menu);
    window.show();
    QSignalSpy clicked(button, &QPushButton::clicked);
    EXPECT_EQ(button->menuTimer()->interval(), 500);

    // A short click: the action, no menu.
    press(button, QPoint(20, 20));
    EXPECT_TRUE(button->menuTimer()->isActive());
    release(button, QPoint(20, 20));
    EXPECT_FALSE(button->menuTimer()->isActive());
    EXPECT_EQ(clicked.size(), 1);
    EXPECT_FALSE(menu.isVisible());

    // A hold: the timer runs out (its firing is showMenu()): the menu, no action.
    press(button, QPoint(20, 20));
    move(button, QPoint(22, 22)); // a drag within restarts the delay
    EXPECT_TRUE(button->menuTimer()->isActive());
    // Called in place of waiting out the 500 milliseconds.
    button->showMenu();
    EXPECT_TRUE(menu.isVisible());
    EXPECT_EQ(menu.pos(), button->menuPosition());
    // This release ends a press that has already opened the menu, so it must not count as a click
    // too.
    release(button, QPoint(20, 20));
    EXPECT_EQ(clicked.size(), 1);
    menu.hide();

    // Dragging out ends the press without an action.
    press(button, QPoint(20, 20));
    // Far outside the 40 by 40 button.
    move(button, QPoint(200, 200));
    release(button, QPoint(200, 200));
    EXPECT_EQ(clicked.size(), 1);

    // Without a menu: a plain button.
    button->setButtonMenu(nullptr);
    // With no menu to open there is nothing to wait for, so the press leaves the timer off and the
    // release clicks as usual.
    press(button, QPoint(20, 20));
    EXPECT_FALSE(button->menuTimer()->isActive());
    release(button, QPoint(20, 20));
    EXPECT_EQ(clicked.size(), 2);
}

TEST(ControlsTest, ContinuousDelayMenuButtonActsOnDragsNotOnRelease)
{
    QWidget window;
    auto *button = new TVXDelayMenuButton(&window);
    button->setGeometry(0, 0, 40, 40);
    button->setContinuous(true);
    window.show();
    QSignalSpy clicked(button, &QPushButton::clicked);
    press(button, QPoint(5, 5));
    move(button, QPoint(6, 6));
    move(button, QPoint(7, 7));
    release(button, QPoint(7, 7));
    // Two moves give two clicks. The press and the release add none, otherwise the count would be
    // 3 or 4.
    EXPECT_EQ(clicked.size(), 2);
}

TEST(ControlsTest, QuickAccessBarButtonCellPlacesImageAndTitle)
{
    const QRect bounds(0, 0, 80, 60);
    // The 32 wide image is centred in 80: (80 - 32) / 2 = 24. It covers the rows from 5 to 36.
    EXPECT_EQ(TVXQABButtonCell::imageRectForBounds(bounds, false), QRect(24, 5, 32, 32));
    // The title takes the full width from y 41, four rows below the image, down to the bottom: 41
    // + 19 = 60.
    EXPECT_EQ(TVXQABButtonCell::titleRectForBounds(bounds, false), QRect(0, 41, 80, 19));
    // With the flag set there is no title, and its rectangle is null.
    EXPECT_TRUE(TVXQABButtonCell::titleRectForBounds(bounds, true).isNull());
}

TEST(ControlsTest, TableMenuOnlyOverOrdinaryRows)
{
    QStandardItemModel model(3, 2);
    TVXTableView table;
    table.setModel(&model);
    table.resize(300, 300);
    QMenu menu;
    table.setMenu(&menu);
    // Row 0 acts as a group row. The table asks this function and does not store the rows, so it
    // has to stay valid when rows move.
    table.setGroupRowTest([](int row) { return row == 0; });
    table.show();
    // Works out the position anew on each call, in the viewport's coordinates, from where the
    // table has placed the row.
    const auto rowPoint = [&](int row) { return table.visualRect(model.index(row, 0)).center(); };
    EXPECT_EQ(table.menuForPosition(rowPoint(1)), &menu);
    EXPECT_EQ(table.menuForPosition(rowPoint(0)), nullptr);     // group row
    // Three rows do not reach y 290 in a table 300 high, so this point belongs to no row.
    EXPECT_EQ(table.menuForPosition(QPoint(10, 290)), nullptr); // below the last row
    EXPECT_EQ(TVXTableItemDelegate::textColor(true, false), QColor(Qt::white));
    EXPECT_EQ(TVXTableItemDelegate::textColor(false, false), tvx_disabledLabelColor());
    EXPECT_EQ(TVXTableItemDelegate::selectionColor(false), tvx_windowBackgroundColor());
    EXPECT_EQ(TVXTableItemDelegate::selectionColor(true), tvx_selectedControlColor());
}

TEST(ControlsTest, TableCellsHearTheirRowsHoverAndSelection)
{
    QStandardItemModel model(3, 1);
    TVXTableView table;
    table.setModel(&model);
    auto *cell = new RowCell;
    // The view takes ownership of an index widget, so the test does not delete the cell.
    table.setIndexWidget(model.index(1, 0), cell);
    table.setMouseOverRow(1);
    EXPECT_TRUE(cell->mouseOverRow);
    // Moving on to another row has to tell the row left behind as well, or two rows would look
    // hovered at once. The same holds for the selection below.
    table.setMouseOverRow(2);
    EXPECT_FALSE(cell->mouseOverRow);
    table.selectRow(1);
    EXPECT_TRUE(cell->rowSelected);
    table.selectRow(2);
    EXPECT_FALSE(cell->rowSelected);
}

TEST(ControlsTest, HeaderSeparatesEveryColumnButTheLast)
{
    TVXStyle style;
    // Paints one header section through the style alone, without a header view, so that the
    // section's position is the one thing that differs between the two images.
    const auto draw = [&](QStyleOptionHeader::SectionPosition position) {
        QImage image(60, 20, QImage::Format_ARGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        QStyleOptionHeader option;
        option.rect = image.rect();
        option.orientation = Qt::Horizontal;
        option.position = position;
        style.drawControl(QStyle::CE_HeaderSection, &option, &painter);
        // Lets go of the image before it is returned.
        painter.end();
        return image;
    };
    // The section is 60 wide, so x 59 is its last column. It is compared with x 30 in the same
    // row, which is plain background, so the check does not need to know the colours.
    const QImage middle = draw(QStyleOptionHeader::Middle);
    const QImage last = draw(QStyleOptionHeader::End);
    EXPECT_NE(middle.pixel(59, 10), middle.pixel(30, 10)); // a line at the right end
    EXPECT_EQ(middle.pixel(59, 1), middle.pixel(30, 1));   // 3 points short of the top
    EXPECT_EQ(last.pixel(59, 10), last.pixel(30, 10));
}

// A disabled button's title stays readable on its bezel: its lightest pixel stands well apart from the bezel.
TEST(ControlsTest, ADisabledButtonsTitleStandsApartFromItsBezel)
{
    // Declared before the button, because setStyle() on a widget takes no ownership: the style has
    // to outlive the widget that uses it.
    TVXStyle style;
    QPushButton button(QStringLiteral("Edit"));
    button.setStyle(&style);
    // Setting a style on a single widget does not bring along the style's palette, so it is set as
    // well.
    button.setPalette(style.standardPalette());
    button.resize(80, 24);
    // Takes the bezel's grey at the left of the title, at half height, and subtracts it from the
    // lightest grey found inside the border. The sampled pixel lies in the searched area, so the
    // result is never below 0. A bezel of 60 with a lightest pixel of 150 would give 90.
    const auto contrast = [&](bool enabled) {
        button.setEnabled(enabled);
        const QImage image = button.grab().toImage();
        const int bezel = qGray(image.pixel(6, image.height() / 2));
        int lightest = 0;
        for (int y = 5; y < image.height() - 5; ++y)
            for (int x = 6; x < image.width() - 6; ++x)
                lightest = std::max(lightest, qGray(image.pixel(x, y)));
        return lightest - bezel;
    };
    EXPECT_GE(contrast(true), 80);
    EXPECT_GE(contrast(false), 40);
}

// Three columns of 80 end at 240. In a header 240 wide, or with the last column stretched, that
// column ends at the view's edge and needs no line; in one 400 wide without stretching, blank
// header follows it, and the line marks where it ends.
TEST(ControlsTest, HeaderDropsTheSeparatorOnlyWhereTheLastColumnMeetsTheViewsEdge)
{
    TVXStyle style;
    // Three 80-point columns in a header of the given width; the last one stretched or not.
    const struct {
        int viewWidth;
        bool stretchLast;
        bool lastHasSeparator;
    } cases[] = {{240, false, false}, {400, false, true}, {400, true, false}};
    for (const auto &c : cases) {
        QStandardItemModel model(1, 3);
        QHeaderView header(Qt::Horizontal);
        header.setStyle(&style);
        header.setModel(&model);
        header.setMinimumSectionSize(10);
        header.setStretchLastSection(c.stretchLast);
        // Without a frame, the sections' positions are also the pixel columns of the grabbed
        // image.
        header.setFrameShape(QFrame::NoFrame);
        header.resize(c.viewWidth, 24);
        for (int i = 0; i < 3; ++i)
            header.resizeSection(i, 80);
        header.show();
        const QImage image = header.grab().toImage();
        const int lastRight = c.stretchLast ? header.viewport()->width() : 240;
        // A separator differs from the background at half height but not in row 1, because it
        // stops short of the top. Asking for both keeps a border over the full height from passing
        // as a separator. Inside the lambda, header is the colour and hides the view of that name.
        const auto hasLine = [&](int x) {
            const QColor header = tvx_tableHeaderViewBackgroundColor();
            return image.pixelColor(x, 12) != header && image.pixelColor(x, 1) == header;
        };
        SCOPED_TRACE(c.viewWidth);
        // Columns count from 0, so the first section covers 0 to 79 and the second 80 to 159.
        EXPECT_TRUE(hasLine(79));  // the first column's right end
        EXPECT_TRUE(hasLine(159)); // the second's
        EXPECT_EQ(hasLine(lastRight - 1), c.lastHasSeparator);
    }
}

namespace {

// The brightest pixel in rect: the colour of a title's fully covered pixels.
QColor brightest(const QImage &image, const QRect &rect)
{
    // Starting from black means that an empty rectangle gives black. QRect's right and bottom are
    // the last pixels inside, hence the loops run up to and including them. The rectangle has to
    // lie within the image.
    QColor best(Qt::black);
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (image.pixelColor(x, y).lightness() > best.lightness())
                best = image.pixelColor(x, y);
    return best;
}

} // namespace

// Sets up one tab for each look, then reads the grabbed bar pixel by pixel: tab 0 is selected, tab
// 1 has a title too long for it, and tab 2 carries a count. Theme colours are compared as rgb(),
// so just the painted value matters.
TEST(ControlsTest, TabBarViewDrawsThroughTheRegisteredStyle)
{
    EXPECT_TRUE(TVXTabBarView::registeredStyleNames().contains(QStringLiteral("Tolvanex")));
    QWidget window;
    window.resize(600, 60);
    auto *bar = new TVXTabBarView(&window);
    bar->setGeometry(0, 0, 600, TVXTabStyle::TabHeight);
    EXPECT_EQ(bar->styleName(), QStringLiteral("Tolvanex"));
    // An unknown style name and an unsupported orientation are both refused with false, and what
    // was set before stays in force.
    EXPECT_FALSE(bar->setStyleNamed(QStringLiteral("No Such Style")));
    EXPECT_EQ(bar->styleName(), QStringLiteral("Tolvanex"));
    EXPECT_FALSE(bar->setOrientation(Qt::Vertical));
    EXPECT_EQ(bar->orientation(), Qt::Horizontal);
    bar->addTab(QStringLiteral("Erika"));
    bar->addTab(QStringLiteral("A title far too long to be shown whole in one tab of the bar"));
    bar->addTab(QStringLiteral("Max"));
    bar->setCurrentIndex(0);
    bar->setTabsClosable(true);
    bar->setObjectCount(2, 7);
    bar->setShowObjectCount(2, true);
    bar->setObjectCountColor(2, Qt::red);
    window.show();
    window.activateWindow();
    // The title colour depends on whether the window is active, so grabbing before that would find
    // the dimmed colour.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    QTabBar *tabs = bar->tabBar();
    // The inner tab bar reports rectangles in its own coordinates while the image shows the whole
    // view, so they are shifted by the tab bar's place in it.
    const auto tabRect = [&](int index) { return tabs->tabRect(index).translated(tabs->pos()); };
    QImage image = bar->grab().toImage();
    const QColor line = tvx_titleBarSeparatorTopColor();
    // The bar: the slot colour under a separator line along its top, past the tabs as well.
    const int empty = tabRect(2).right() + 20;
    EXPECT_EQ(image.pixelColor(empty, 0).rgb(), line.rgb());
    EXPECT_EQ(image.pixelColor(empty, 12).rgb(), tvx_scrollerKnobSlotColor().rgb());
    // The selected tab: the window colour from one point below its top; the line above it stays.
    const QRect selected = tabRect(0);
    EXPECT_EQ(image.pixelColor(selected.left() + 5, selected.top()).rgb(), line.rgb());
    EXPECT_EQ(image.pixelColor(selected.left() + 5, selected.top() + 1).rgb(), tvx_windowBackgroundColor().rgb());
    // An unselected tab shows the bar, with a line at each end.
    const QRect other = tabRect(1);
    EXPECT_EQ(image.pixelColor(other.left() + 30, 12).rgb(), tvx_scrollerKnobSlotColor().rgb());
    EXPECT_EQ(image.pixelColor(other.left(), 12).rgb(), line.rgb());
    // QRect::right() is the last column inside the tab, so the line at its right end lies one
    // column further.
    EXPECT_EQ(image.pixelColor(other.right() + 1, 12).rgb(), line.rgb());
    // A long title is cut inside its band, 42 points in from either side; the title is in the active colour.
    EXPECT_EQ(other.width(), TVXTabStyle::MaximumTabWidth);
    const QRect band = other.adjusted(TVXTabStyle::TitleInset, 1, -TVXTabStyle::TitleInset, -1);
    // The title is lighter than the bar behind it, so the brightest pixel in the band is a fully
    // covered one of the title.
    EXPECT_EQ(brightest(image, band).rgb(), tvx_windowTitleColor().rgb());
    const QRect close = tabs->tabButton(1, QTabBar::LeftSide)->geometry().translated(tabs->pos());
    EXPECT_LT(close.right(), band.left());
    // The strip between the close button and the title must be bare bar. It stays one column clear
    // of both: with the button ending at 20 and the band starting at 42, it covers 22 to 40. Any
    // ink of the title spilling out would be brighter than the slot colour.
    EXPECT_EQ(brightest(image, QRect(close.right() + 2, 2, band.left() - close.right() - 3, 20)).lightness(),
              tvx_scrollerKnobSlotColor().lightness());
    // The same to the right of the band, where an uncut title would run on.
    EXPECT_EQ(brightest(image, QRect(band.right() + 2, 2, TVXTabStyle::TitleInset - 3, 20)).lightness(),
              tvx_scrollerKnobSlotColor().lightness());
    // The count: white on its badge at the right end of its tab.
    const QRect counted = tabRect(2);
    EXPECT_EQ(brightest(image, QRect(counted.right() - 30, 2, 28, 20)).rgb(), QColor(Qt::white).rgb());
    // The digit covers part of the badge, so one red pixel anywhere along the row is enough.
    bool badge = false;
    for (int x = counted.right() - 30; x < counted.right(); ++x)
        badge = badge || image.pixelColor(x, 12).rgb() == QColor(Qt::red).rgb();
    EXPECT_TRUE(badge);
    // The close button's image is drawn at the left of each tab.
    EXPECT_GT(brightest(image, close).lightness(), tvx_windowInactiveTitleColor().lightness());

    // Another window active: the titles dim.
    QWidget otherWindow;
    otherWindow.show();
    otherWindow.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&otherWindow));
    // Should the first window still count as active, the dimmed colour could not be expected, so
    // the test stops here.
    ASSERT_FALSE(window.isActiveWindow());
    // The tabs have not moved, so the band worked out for the first image still fits this one.
    image = bar->grab().toImage();
    EXPECT_EQ(brightest(image, band).rgb(), tvx_windowInactiveTitleColor().rgb());
}

TEST(ControlsTest, TabBarViewPlacesItsButtonsAndBringsHiddenTabsForward)
{
    TVXTabBarView bar;
    bar.resize(400, TVXTabStyle::TabHeight);
    bar.show();
    int adds = 0;
    QObject::connect(&bar, &TVXTabBarView::addTabRequested, [&] { ++adds; });
    bar.setShowsAddButton(true);
    // The button is one row shorter than the style's rectangle. For a bar of 400 by 24 that
    // rectangle is (377, 1, 18, 24) and covers rows 1 to 24, while the bar ends at row 23.
    EXPECT_EQ(bar.addButton()->geometry(), TVXTabStyle::addTabButtonRect(bar.rect()).adjusted(0, 0, 0, -1));
    bar.addButton()->click();
    EXPECT_EQ(adds, 1);
    bar.addTab(QStringLiteral("Erika"));
    EXPECT_TRUE(bar.overflowButton()->isHidden());
    EXPECT_LE(bar.tabBar()->geometry().right(), bar.addButton()->geometry().left());

    // Tabs that do not fit: the overflow button, left of the add button, and the tabs end before it.
    for (const char *name : {"A long name of a second partner", "A long name of a third partner", "Fourth"})
        bar.addTab(QString::fromLatin1(name));
    // Stops the test if the tabs fit after all, since the positions and the move below assume an
    // overflow.
    ASSERT_FALSE(bar.overflowButton()->isHidden());
    EXPECT_LE(bar.overflowButton()->geometry().right(), bar.addButton()->geometry().left());
    EXPECT_LE(bar.tabBar()->geometry().right(), bar.overflowButton()->geometry().left());
    EXPECT_EQ(bar.tabBar()->geometry().left(), TVXTabStyle::LeftMargin);

    // Choosing a tab out of sight moves it to the front; one in sight stays where it is.
    ASSERT_FALSE(bar.tabBar()->rect().contains(bar.tabBar()->tabRect(3)));
    // Moving tab 3 to the front shifts the others by one, so Erika goes from index 0 to 1. Indices
    // taken before such a call are out of date after it.
    bar.selectTab(3);
    EXPECT_EQ(bar.currentIndex(), 0);
    EXPECT_EQ(bar.tabBar()->tabText(0), QStringLiteral("Fourth"));
    // Erika is in sight at index 1, so selecting it makes it current without changing the order.
    bar.selectTab(1);
    EXPECT_EQ(bar.currentIndex(), 1);
    EXPECT_EQ(bar.tabBar()->tabText(1), QStringLiteral("Erika"));

    // Without the add button the overflow button sits at the bar's right end.
    bar.setShowsAddButton(false);
    EXPECT_EQ(bar.overflowButton()->geometry(), TVXTabStyle::overflowButtonRect(bar.rect(), QSize(16, 16)));
}

TEST(ControlsTest, TabButtonBackgroundAndCloseImages)
{
    QImage image(100, 40, QImage::Format_ARGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    // Covers the columns 10 to 49 and the rows 10 to 29. The fill sits one lower, on rows 11 to
    // 30, and the side lines are in columns 10 and 50.
    const QRect frame(10, 10, 40, 20);
    TVXTabStyle::drawTabButtonBackground(&painter, frame, 2, 2);
    painter.end();
    // Filled one point lower than the frame: not its top row, but the row under its bottom.
    EXPECT_EQ(image.pixelColor(30, frame.top()).rgb(), QColor(Qt::black).rgb());
    EXPECT_EQ(image.pixelColor(30, frame.top() + 1).rgb(), tvx_windowBackgroundColor().rgb());
    EXPECT_EQ(image.pixelColor(30, frame.bottom() + 1).rgb(), tvx_windowBackgroundColor().rgb());
    EXPECT_EQ(image.pixelColor(frame.left(), 20).rgb(), tvx_titleBarSeparatorTopColor().rgb());
    EXPECT_EQ(image.pixelColor(frame.right() + 1, 20).rgb(), tvx_titleBarSeparatorTopColor().rgb());
    // Types 0 to 5 have an image; 6 and 7 have none and give a null one.
    for (int type = 0; type < 8; ++type)
        EXPECT_EQ(TVXTabStyle::closeButtonImage(type).isNull(), type >= 6) << type;
    EXPECT_NE(TVXTabStyle::closeButtonImage(0), TVXTabStyle::closeButtonImage(1));
    // Different type numbers may share one image, so the number alone does not identify a look.
    EXPECT_EQ(TVXTabStyle::closeButtonImage(1), TVXTabStyle::closeButtonImage(4));
    EXPECT_LT(TVXTabStyle::titleFont().pointSizeF(), QFontDatabase::systemFont(QFontDatabase::GeneralFont).pointSizeF());
}

TEST(ControlsTest, TabStyleGeometry)
{
    EXPECT_EQ(TVXTabStyle::name(), QStringLiteral("Tolvanex"));
    EXPECT_FALSE(TVXTabStyle::supportsOrientation(Qt::Vertical));
    // From the right end: 18 for the button and a margin of 5, which puts it at x 377.
    EXPECT_EQ(TVXTabStyle::addTabButtonRect(QRect(0, 0, 400, 24)), QRect(400 - 18 - 5, 1, 18, 24));
    // 400 less 16 and a margin of 3 gives x 381; the image rests on the bottom of the bar, 24 - 16
    // = 8.
    EXPECT_EQ(TVXTabStyle::overflowButtonRect(QRect(0, 0, 400, 24), QSize(16, 16)), QRect(381, 8, 16, 16));
    // The inset of 42 at both sides leaves 200 - 84 = 116. A height of 12 centred in 24 starts at
    // y 6.
    EXPECT_EQ(TVXTabStyle::titleRect(QRect(0, 0, 200, 24), 13), QRect(42, 6, 116, 12));
    EXPECT_EQ(TVXTabStyle::objectCountText(12), QStringLiteral("12"));
    const struct {
        int type;
        TVXTabStyle::CloseButtonLook look;
    } looks[] = {{0, TVXTabStyle::CloseNormal},
                 {3, TVXTabStyle::CloseNormal},
                 {4, TVXTabStyle::CloseRollover},
                 {5, TVXTabStyle::ClosePressed},
                 {6, TVXTabStyle::NoCloseButton}};
    for (const auto &l : looks)
        EXPECT_EQ(TVXTabStyle::closeButtonLook(l.type), l.look) << l.type;
    EXPECT_EQ(TVXTabStyle::titleColor(false, true), tvx_windowTitleColor());
    EXPECT_EQ(TVXTabStyle::titleColor(false, false), tvx_windowInactiveTitleColor());
    TVXTabStyle style;
    QStyleOptionTab tab;
    tab.text = QStringLiteral("Erika");
    tab.fontMetrics = QFontMetrics(QApplication::font());
    // The contents size passed in is invalid and there is no widget, so the height of 24 cannot
    // come from either.
    EXPECT_EQ(style.sizeFromContents(QStyle::CT_TabBarTab, &tab, QSize(), nullptr).height(), 24);
}

#include "ControlsTest.moc"

// The popover sits on the asked edge of its anchor, or on the opposite one when the screen has no room there, or
// below (above at the screen's bottom) an anchor too wide for either side; it never covers its anchor.
TEST(ControlsTest, PopoverSitsOnTheAskedEdgeOrTheOppositeOneOrAcross)
{
    QWidget window;
    // The window fills the usable screen, so an anchor near the window's edge is also near the
    // screen's edge, where the popover runs out of room.
    window.setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
    window.show();
    const QRect area = window.screen()->availableGeometry();
    const struct {
        const char *what;
        QRect anchor;
        Qt::Edge edge;
        Qt::Edge expected;
    } cases[] = {
        {"right", {100, 100, 20, 20}, Qt::RightEdge, Qt::RightEdge},
        {"right at the screen's right", {area.width() - 30, 100, 20, 20}, Qt::RightEdge, Qt::LeftEdge},
        {"below", {100, 100, 20, 20}, Qt::BottomEdge, Qt::BottomEdge},
        {"below at the screen's bottom", {100, area.height() - 30, 20, 20}, Qt::BottomEdge, Qt::TopEdge},
        {"right of a row as wide as the screen", {0, 100, area.width(), 20}, Qt::RightEdge, Qt::BottomEdge},
        {"right of a wide row at the screen's bottom", {0, area.height() - 30, area.width(), 20}, Qt::RightEdge, Qt::TopEdge},
        {"right of a row leaving too little room on either side",
         {60, 300, area.width() - 120, 20},
         Qt::RightEdge,
         Qt::BottomEdge},
    };
    // Whether a side has room depends on the content, 120 wide, with the arrow on top of that. The
    // last case leaves 60 at either side of the row, which is too little, so the popover goes
    // below.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TVXPopover popover(&window);
        auto *content = new QWidget;
        // A fixed size, set before the popover is shown, gives it a known size to place.
        content->setFixedSize(120, 80);
        popover.setContentView(content);
        const QRect anchor = c.anchor;
        popover.showRelativeTo(&window, anchor, c.edge);
        const QRect shown = popover.geometry();
        // The popover is a window with its geometry in screen coordinates, so the anchor is
        // brought there too before the two are compared.
        const QRect global(window.mapToGlobal(anchor.topLeft()), anchor.size());
        switch (c.expected) {
        case Qt::RightEdge:
            // QRect::right() is still inside the anchor, so being strictly greater means that they
            // share no column. The other edges are tested in the same way.
            EXPECT_GT(shown.left(), global.right());
            break;
        case Qt::LeftEdge:
            EXPECT_LT(shown.right(), global.left());
            break;
        case Qt::BottomEdge:
            EXPECT_GT(shown.top(), global.bottom());
            break;
        case Qt::TopEdge:
            EXPECT_LT(shown.bottom(), global.top());
            break;
        }
        EXPECT_FALSE(shown.intersects(global));
        EXPECT_TRUE(area.contains(shown));
        // The content keeps its size whatever side the arrow is on.
        EXPECT_EQ(content->size(), QSize(120, 80));
    }
}

// A table with both scroll bars: the corner between them shows the scroll bars' slot colour, and the strip beside
// the header, above the vertical scroll bar, the header's colour: neither shows the window colour.
TEST(ControlsTest, TableCornersTakeTheSlotAndHeaderColours)
{
    TVXStyle style;
    QStandardItemModel model(50, 6);
    TVXTableView table;
    table.setModel(&model);
    table.setStyle(&style);
    // A style set on a widget does not pass to its children, so the header, the scroll bars and
    // the other inner widgets get it one by one.
    for (QWidget *child : table.findChildren<QWidget *>())
        child->setStyle(&style);
    // Both bars are forced on, because the corner between them exists just when both are shown.
    table.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    table.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    table.resize(200, 150);
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
    const QImage image = table.grab().toImage();
    const int bar = table.verticalScrollBar()->width();
    // Half a bar's width in from the right and the bottom is the middle of the corner. The second
    // check uses the same column, but at half the header's height.
    EXPECT_EQ(image.pixelColor(table.width() - bar / 2, table.height() - bar / 2).rgb(), tvx_scrollerKnobSlotColor().rgb());
    EXPECT_EQ(image.pixelColor(table.width() - bar / 2, table.horizontalHeader()->height() / 2).rgb(),
              tvx_tableHeaderViewBackgroundColor().rgb());
}

// A click on a column's header sorts by it and shows the sort indicator as a triangle (its fully inked part several
// points wide and high, in the header's text colour), not a dash.
TEST(ControlsTest, AClickOnAColumnHeaderShowsAReadableSortIndicator)
{
    TVXStyle style;
    QStandardItemModel model(3, 2);
    model.setHorizontalHeaderLabels({QString(), QString()}); // no title to mistake for the indicator
    TVXTableView table;
    table.setModel(&model);
    table.setSortingEnabled(true);
    table.setStyle(&style);
    for (QWidget *child : table.findChildren<QWidget *>())
        child->setStyle(&style);
    table.resize(300, 150);
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
    QHeaderView *header = table.horizontalHeader();
    header->setFixedHeight(22); // as high as the program's list headers, in their smaller font
    // The middle of the section, well away from its ends, where a press would start a resize
    // instead of a sort.
    const int second = header->sectionViewportPosition(1) + header->sectionSize(1) / 2;
    // A header view is a scroll area, so its viewport is what receives the mouse.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(second, header->height() / 2));
    ASSERT_EQ(header->sortIndicatorSection(), 1);
    const QImage image = header->grab().toImage();
    const QColor ink = tvx_callManagerMenuButtonTitleColor();
    // Grows into the bounding box of the matching pixels, starting from a null rectangle, which
    // adds nothing to a union. Matches at (200, 8) and (206, 11) would give 7 by 4. A dash one or
    // two rows high fails on the height.
    QRect mark;
    for (int y = 0; y < image.height(); ++y)
        for (int x = header->sectionViewportPosition(1); x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // A tolerance below 24 per channel takes in fully inked pixels and leaves out the
            // paler, smoothed edge.
            if (std::abs(c.red() - ink.red()) < 24 && std::abs(c.green() - ink.green()) < 24 &&
                std::abs(c.blue() - ink.blue()) < 24)
                mark |= QRect(x, y, 1, 1);
        }
    EXPECT_GE(mark.width(), 4) << mark.width() << "x" << mark.height();
    EXPECT_GE(mark.height(), 3) << mark.width() << "x" << mark.height();
}

// The preview button of a sound is 17 points across; a cleared progress (nothing for the key) is 0.
TEST(ControlsTest, PlayPauseButtonIsSeventeenPointsAndClearedProgressIsZero)
{
    TVXPlayPauseButton button;
    EXPECT_EQ(button.sizeHint(), QSize(17, 17));
    EXPECT_EQ(button.size(), QSize(17, 17));
    // Set to something other than 0 first, so that the 0 at the end shows the clearing worked.
    button.setProgress(0.5);
    // setProperty() returns true just for a property the class declares. With a wrong name it
    // would add a dynamic property, return false and leave progress() alone.
    ASSERT_TRUE(button.setProperty("progress", QVariant()));
    EXPECT_EQ(button.progress(), 0.0);
}

// Circle and symbol show while the row is under the pointer or a preview runs; otherwise the button is blank.
TEST(ControlsTest, PlayPauseButtonDrawsWhileOverItsRowOrWhilePlaying)
{
    TVXPlayPauseButton button;
    button.setColor(Qt::red);
    const auto image = [&button] { return button.grab().toImage(); };
    // Compares the pixels with the top left one, so it needs no knowledge of the background
    // colour.
    const auto blank = [](const QImage &picture) {
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if (picture.pixel(x, y) != picture.pixel(0, 0))
                    return false;
        return true;
    };
    // The four combinations of hover and progress; a progress of 0 means that no preview runs. The
    // button is blank in just the one where neither holds.
    const struct {
        bool mouseOverRow;
        double progress;
        bool drawn;
    } cases[] = {{false, 0, false}, {true, 0, true}, {false, 0.5, true}, {true, 0.5, true}};
    for (const auto &c : cases) {
        // Both values are set in each round, so nothing carries over from the case before.
        button.setMouseOverRow(c.mouseOverRow);
        button.setProgress(c.progress);
        const QImage picture = image();
        EXPECT_EQ(!blank(picture), c.drawn) << c.mouseOverRow << " " << c.progress;
        // The symbol (a play triangle or a stop square) covers the centre.
        const QColor centre = picture.pixelColor(picture.width() / 2, picture.height() / 2);
        // Clearly red, with some slack for smoothing: the button's own colour has to reach the
        // centre, not just any mark somewhere on the button.
        EXPECT_EQ(centre.red() > 200 && centre.green() < 80, c.drawn) << c.mouseOverRow << " " << c.progress;
    }
}
