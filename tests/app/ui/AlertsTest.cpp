/*
 * Exercises what the user is asked or told in windows, the short sounds that go with it, the
 * avatar control and the opening of URLs on the desktop. The alert tests start a sheet, wait until
 * it is on screen, then answer it and look at the result, since showing, focus and deletion take
 * turns of the event loop. The avatar tests put a picture taker of their own in place, so that a
 * click or a drop gets its answer at once. Sound files, odd picture files and the opener are made
 * for each test, so nothing depends on what the desktop has installed.
 */
#include "AvatarImageView.h"
#include "TVXAlertSound.h"
#include "TVXAlertViewController.h"
#include "TVXAlertWindow.h"
#include "TVXDesktopOpener.h"
#include "TVXProgressViewController.h"
#include "TVXThemeWindow.h"
#include "TVXViewExtensions.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>
#include <QtEndian>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sys/stat.h>

namespace {

// A parent that rewrites an error on its way to the screen. Domain and code pass through, and only
// the description gets the prefix, so the text of a sheet tells whether this widget was asked.
class Presenter : public QWidget, public TVXErrorPresenting {
public:
    using QWidget::QWidget;
    Error willPresentError(const Error &error) override
    {
        return Error(error.domain(), error.code(), QStringLiteral("Changed: ") + error.description());
    }
};

// Writes a 44-byte WAV header with no samples after it: 16 bytes of tags and size, then 28 zeros.
// Folders on the way are made first. A failed ASSERT_TRUE returns from this helper only, and needs
// its return type to be void; the test calling it goes on.
void writeWav(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The length is given because the text holds NUL bytes; taken as a C string it would end after
    // five bytes, "RIFF" and the 0x24.
    file.write("RIFF\x24\0\0\0WAVEfmt ", 16);
    file.write(QByteArray(28, '\0'));
}

QImage picture(int w, int h, const QColor &colour)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

} // namespace

TEST(AlertsTest, ButtonsAnswerByTheirPlace)
{
    TVXAlertViewController alert(
        {QStringLiteral("Add to address book?"),
         QStringLiteral("A contact with this number exists."),
         {QStringLiteral("Add"), QStringLiteral("Cancel"), QStringLiteral("Merge"), QStringLiteral("Later")}});
    QList<int> answers;
    const auto buttons = alert.buttons();
    ASSERT_EQ(buttons.size(), 4);
    // The handler is an empty function until the test sets it, and clicking a button then must not
    // call it.
    buttons[0]->click(); // no handler: nothing happens
    alert.completionHandler = [&](int response) { answers.append(response); };
    for (QAbstractButton *button : buttons)
        button->click();
    buttons[1]->click();
    // The loop gives 1000, 1001 and 1002 for the first three places and 1 for the fourth. The last
    // 1001 is the second click on Cancel: an answer does not use up the handler or the button.
    EXPECT_EQ(answers, (QList<int>{1000, 1001, 1002, 1, 1001}));
}

TEST(AlertsTest, ProgressSpinsOnlyWhileShown)
{
    QWidget window;
    window.show();
    TVXProgressViewController progress(&window);
    // Being made with a parent window that is already visible is not enough to start the
    // animation; open() starts it and hide() ends it.
    EXPECT_FALSE(progress.progressIndicator()->isAnimating());
    progress.open();
    EXPECT_TRUE(progress.progressIndicator()->isAnimating());
    progress.hide();
    EXPECT_FALSE(progress.progressIndicator()->isAnimating());
}

TEST(AlertsTest, ErrorSheetsHangFromTheRightWindow)
{
    const Error error(QStringLiteral("com.tolvanex.Test"), 7, QStringLiteral("The list could not be loaded."));
    QWidget container;
    container.show();
    auto *docked = new Presenter(&container); // a window docked in the container is part of it
    auto *view = new QWidget(docked);
    // The call starts two levels below the container. The sheet's parent shows that the search
    // went up to the top-level window, and its text shows that the Presenter passed on the way had
    // its say.
    TVXAlertWindow *sheet = presentErrorAsSheet(view, error);
    EXPECT_EQ(sheet->parentWidget(), &container);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->text(), QStringLiteral("Changed: The list could not be loaded."));
    // A sheet deletes itself after closing, so the pointer is not used again until the next sheet
    // is stored in it.
    sheet->close();

    QWidget dialogParent;
    dialogParent.show();
    QWidget child(&dialogParent, Qt::Window); // a window of its own with a parent window
    child.show();
    // The child is a visible window itself, yet the sheet goes to the window above it.
    sheet = presentErrorAsSheet(&child, error);
    EXPECT_EQ(sheet->parentWidget(), &dialogParent);
    sheet->close();

    // Never shown and without a parent, so there is no window to hang from: the sheet stands alone
    // and blocks the whole application instead of one window.
    QWidget nowhere;
    sheet = presentErrorAsSheet(&nowhere, error);
    EXPECT_EQ(sheet->parentWidget(), nullptr);
    EXPECT_EQ(sheet->windowModality(), Qt::ApplicationModal);
    sheet->close();
}

TEST(AlertsTest, ErrorSheetSaysTheSuggestionAndClosesOnOK)
{
    const Error error(QStringLiteral("com.tolvanex.Test"), 7, QStringLiteral("Could not load the call list (not found)."),
                      {{Error::LocalizedRecoverySuggestionKey, QStringLiteral("Try again later.")}});
    QWidget window;
    window.show();
    auto *view = new QWidget(&window);
    view->show();
    // A QPointer turns null when the sheet is deleted, which is what the wait at the end looks
    // for; a plain pointer would dangle.
    QPointer<TVXAlertWindow> sheet = presentErrorAsSheet(view, error);
    ASSERT_EQ(TestSupport::waitForSheet(&window), sheet.data());
    EXPECT_EQ(sheet->text(), QStringLiteral("Could not load the call list (not found)."));
    EXPECT_EQ(sheet->informativeText(), QStringLiteral("Try again later."));
    ASSERT_EQ(sheet->buttons().size(), 1);
    ASSERT_TRUE(TestSupport::answerSheet(&window, QStringLiteral("OK")));
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        // Asking for this event type delivers a pending deleteLater() right here, without control
        // having to return to an outer event loop first.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return sheet.isNull();
    })) << "the sheet deletes itself when closed";
}

// Where a window is when it shows.
class ShownAt : public QObject {
public:
    // Empty until the first Show event, which lets a test tell "never shown" from a window shown
    // at the origin.
    std::optional<QRect> frame;

protected:
    // A filter sees the event before the window handles it, so the geometry is the one the window
    // shows with. Later Show events leave the first record alone, and false lets the event go on
    // to the window. The cast is unchecked: install this on widgets only.
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::Show && !frame)
            frame = static_cast<QWidget *>(object)->geometry();
        return false;
    }
};

// A sheet of a themed window hangs from its title bar, centred across it, at the size it shows with; it is there
// when it shows (a click meant for it never finds it elsewhere first).
TEST(AlertsTest, SheetHangsFromAThemedWindowsTitleBar)
{
    TVXThemeWindow window;
    window.setGeometry(120, 90, 700, 460);
    window.show();
    auto *alert = new TVXAlertWindow({QStringLiteral("Keep the edits?"),
                                      QStringLiteral("They are lost otherwise."),
                                      {QStringLiteral("Save"), QStringLiteral("Cancel")}});
    ShownAt shown;
    // The filter has to be in place before beginSheet(), or the first Show could pass unrecorded.
    alert->installEventFilter(&shown);
    TVXAlertWindow::beginSheet(alert, &window);
    ASSERT_EQ(TestSupport::waitForSheet(&window), alert);
    ASSERT_TRUE(shown.frame);
    // Were the sheet shown first and moved into place afterwards, the recorded frame would differ
    // from the present one.
    EXPECT_EQ(*shown.frame, alert->geometry());
    EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(alert->windowFlags() & Qt::FramelessWindowHint); // no frame of a window manager over its window's title
    // The expected place is mapped from the window rather than taken from setGeometry(), since a
    // window manager may put the window elsewhere. Left where asked, with its top at 90, the
    // sheet's top would be 90 + TitlebarHeight + 1.
    EXPECT_EQ(alert->pos().y(), window.mapToGlobal(QPoint(0, TVXThemeWindow::TitlebarHeight + 1)).y());
    // Halving whole pixels can lose one: a sheet 301 wide has its half at 150. Hence the tolerance
    // of 1. For a window at 120 and 700 wide the middle is 120 + 350 = 470.
    EXPECT_NEAR(alert->pos().x() + alert->width() / 2, window.mapToGlobal(QPoint(window.width() / 2, 0)).x(), 1);
    alert->reject();
}

// A themed window and its sheets or alerts are one main window: its title keeps the active colour while the question
// it opened has the focus, and greys only when the focus leaves for another window.
TEST(AlertsTest, TheTitleStaysActiveWhileASheetOfTheWindowHasTheFocus)
{
    const struct {
        const char *shownAs;
        bool sheet; // else an alert of its own, over the front window
    } table[] = {{"a sheet", true}, {"an alert of its own", false}};
    for (const auto &row : table) {
        TVXThemeWindow window;
        window.setGeometry(120, 90, 600, 400);
        auto *ask = new QPushButton(QStringLiteral("Ask"));
        window.setContentView(ask);
        // The question may be gone after its answer, so the waits below test the pointer before
        // using it.
        QPointer<TVXAlertWindow> alert;
        QObject::connect(ask, &QPushButton::clicked, &window, [&] {
            alert = new TVXAlertWindow({QStringLiteral("Keep the edits?"),
                                        QStringLiteral("They are lost otherwise."),
                                        {QStringLiteral("Save"), QStringLiteral("Cancel")}});
            TVXAlertWindow::beginSheet(alert, row.sheet ? &window : nullptr);
        });
        TVXShowWindow(&window);
        // Activation is granted by the window system some time after the request. Without this
        // wait the title could be checked, and the button clicked, too early.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window)) << row.shownAs;
        EXPECT_TRUE(window.isTitleActive()) << row.shownAs;

        QTest::mouseClick(ask, Qt::LeftButton);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return alert && QApplication::activeWindow() == alert; })) << row.shownAs;
        // This holds in both rows: an alert started with no window still counts for the window
        // that was in front when it opened.
        EXPECT_TRUE(window.hasActiveSheet()) << row.shownAs;
        EXPECT_TRUE(window.isTitleActive()) << row.shownAs;

        // Another window takes the focus, and gives it back to the question.
        QWidget other;
        other.setGeometry(800, 90, 200, 100);
        TVXShowWindow(&other);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return QApplication::activeWindow() == &other; })) << row.shownAs;
        // The question is still open here, so an open sheet alone does not keep the title active;
        // it must have the focus too.
        EXPECT_FALSE(window.isTitleActive()) << row.shownAs;
        alert->activateWindow();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return QApplication::activeWindow() == alert; })) << row.shownAs;
        EXPECT_TRUE(window.isTitleActive()) << row.shownAs;

        QTest::mouseClick(alert->button(QStringLiteral("Cancel")), Qt::LeftButton);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !alert || !alert->isVisible(); })) << row.shownAs;
        // Closed before the window is activated, so that the focus has no other test window to
        // stay on.
        other.close();
        window.activateWindow();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return QApplication::activeWindow() == &window; })) << row.shownAs;
        EXPECT_TRUE(window.isTitleActive()) << row.shownAs;
    }
}

TEST(AlertsTest, AlertWindowAnswersByButtonAndEscapeIsNoButton)
{
    const struct {
        const char *button; // none: Escape
        // The place of the button in the list, counted from 0. Escape needs a value outside that
        // range: QDialog's usual Rejected is 0 and would read as Save.
        int result;
    } table[] = {{"Save", 0}, {"Cancel", 1}, {"Don't Save", 2}, {nullptr, -1}};
    for (const auto &row : table) {
        QWidget window;
        window.show();
        auto *alert = new TVXAlertWindow({QStringLiteral("Keep the edits?"),
                                          QStringLiteral("They are lost otherwise."),
                                          {QStringLiteral("Save"), QStringLiteral("Cancel"), QStringLiteral("Don't Save")}},
                                         &window);
        auto *field = new QLineEdit;
        // The field is made without a parent. The alert takes it into its own widget tree, as
        // isAncestorOf() checks below, and with that it is deleted together with the alert.
        alert->setAccessoryView(field);
        std::optional<int> result;
        QAbstractButton *clicked = nullptr;
        // The clicked button is read while finished() is being sent, because the alert may delete
        // itself soon afterwards. The alert's pointer is captured by value, the results by
        // reference; they live until the end of this round.
        QObject::connect(alert, &QDialog::finished, [&, alert](int r) {
            result = r;
            clicked = alert->clickedButton();
        });
        TVXAlertWindow::beginSheet(alert, &window);
        ASSERT_EQ(TestSupport::waitForSheet(&window), alert);
        EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
        EXPECT_EQ(alert->accessoryView(), field);
        EXPECT_TRUE(field->isVisible());
        EXPECT_TRUE(alert->isAncestorOf(field));
        // The first button is the default, and the title is short.
        EXPECT_TRUE(qobject_cast<QPushButton *>(alert->buttons().value(0))->isDefault());
        EXPECT_LE(alert->windowTitle().size(), 30) << alert->windowTitle().toStdString();
        if (row.button)
            ASSERT_TRUE(TestSupport::answerSheet(&window, QString::fromLatin1(row.button)));
        else
            QTest::keyClick(alert, Qt::Key_Escape);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return result.has_value(); }));
        EXPECT_EQ(*result, row.result) << (row.button ? row.button : "Escape");
        // After Escape no button was clicked, so the left side is a null QString, which compares
        // equal to the empty string on the right.
        EXPECT_EQ(clicked ? clicked->text() : QString(), QString::fromLatin1(row.button ? row.button : ""));
    }
}

TEST(AlertsTest, AlertSoundIsFoundByNameInTheSoundFolders)
{
    // Ping is in both folders, to show which one wins. Pop lies only in a subfolder of the
    // system's.
    QTemporaryDir user, system;
    writeWav(user.filePath(QStringLiteral("Ping.wav")));
    writeWav(system.filePath(QStringLiteral("Ping.wav")));
    writeWav(system.filePath(QStringLiteral("chat/Pop.wav")));
    // Two different ways to fail: Note exists but not as a sound file by its extension, while Fake
    // has the right extension and the wrong content.
    QFile text(system.filePath(QStringLiteral("Note.txt")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.close();
    QFile fake(system.filePath(QStringLiteral("Fake.wav")));
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    fake.write("not a sound");
    fake.close();
    // The user's folder before the system's; playing only recorded.
    struct Library : TVXAlertSoundLibrary {
        QStringList folders;
        // Mutable because play() is const in the library's interface, and the record still has to
        // grow.
        mutable QStringList played;
        QStringList soundFolders() const override { return folders; }
        bool play(const QString &path) const override
        {
            played.append(path);
            return true;
        }
    } library;
    library.folders = QStringList{user.path(), system.path()};
    // Each check gets a fresh sound object, so nothing found for one name can carry over to the
    // next. The library is passed by pointer and outlives them.
    const auto sound = [&](const QString &name) { return TVXAlertSound(name, &library); };

    // The folders are searched in the order of the list, so the user's copy hides the system's.
    EXPECT_EQ(sound(QStringLiteral("Ping")).tvx_filePath(), user.filePath(QStringLiteral("Ping.wav")));
    EXPECT_TRUE(sound(QStringLiteral("Pop")).tvx_filePath().isEmpty()); // only with its subfolder
    EXPECT_EQ(sound(QStringLiteral("chat/Pop")).tvx_filePath(), system.filePath(QStringLiteral("chat/Pop.wav")));
    EXPECT_TRUE(sound(QStringLiteral("Note")).tvx_filePath().isEmpty());
    EXPECT_TRUE(sound(QString()).tvx_filePath().isEmpty());

    EXPECT_TRUE(sound(QStringLiteral("Ping")).tvx_playAsAlert());
    EXPECT_TRUE(sound(QStringLiteral("Ping")).tvx_playAsAlert()); // two in a row both play
    EXPECT_FALSE(sound(QStringLiteral("Fake")).tvx_playAsAlert());
    EXPECT_FALSE(sound(QStringLiteral("Missing")).tvx_playAsAlert());
    // Only the two Pings got as far as play(). Fake and Missing were turned down before it, which
    // a false result alone would not show.
    EXPECT_EQ(library.played.size(), 2);
    // Without a library: no file, nothing played.
    EXPECT_TRUE(TVXAlertSound(QStringLiteral("Ping"), nullptr).tvx_filePath().isEmpty());
    EXPECT_FALSE(TVXAlertSound(QStringLiteral("Ping"), nullptr).tvx_playAsAlert());
    EXPECT_EQ(library.played.size(), 2);
}

// Alerts and previews play on the alert sounds' thread: a burst of one file's alert keeps one effect, a preview that
// cannot play ends on the main thread, and a stopped one ends at once.
TEST(AlertsTest, AlertsShareOneEffectPerFileOnTheirOwnThread)
{
    QTemporaryDir dir;
    writeWav(dir.filePath(QStringLiteral("Ping.wav")));
    writeWav(dir.filePath(QStringLiteral("Pong.wav")));
    // Unlike the library of the test before, this one leaves play() as it is, so the real playing
    // code runs.
    struct Library : TVXAlertSoundLibrary {
        QStringList folders;
        QStringList soundFolders() const override { return folders; }
    } library;
    library.folders = QStringList{dir.path()};
    // Sounds played earlier in the process may have left effects behind, so only the growth from
    // here on is judged.
    const int before = TVXAlertSoundLibrary::soundEffectCount();
    for (int i = 0; i < 200; ++i)
        EXPECT_TRUE(TVXAlertSound(QStringLiteral("Ping"), &library).tvx_playAsAlert());
    EXPECT_TRUE(TVXAlertSound(QStringLiteral("Pong"), &library).tvx_playAsAlert());
    // 201 alerts from two files may add two effects at most, one for Ping and one for Pong. Fewer
    // is fine, since the effects are made on another thread and may not exist yet.
    EXPECT_LE(TVXAlertSoundLibrary::soundEffectCount() - before, 2);

    // Header only: no sound server plays it.
    std::unique_ptr<TVXAlertSoundPlayback> unplayable = TVXAlertSound(QStringLiteral("Ping"), &library).tvx_playStoppable();
    ASSERT_TRUE(unplayable);
    bool ended = false;
    QObject::connect(unplayable.get(), &TVXAlertSoundPlayback::finished, [&] { ended = true; });
    // The failure is found on the sounds' thread and has to travel back to this one, so the end
    // arrives only while events are being processed.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return ended; }));
    EXPECT_FALSE(unplayable->isPlaying());

    std::unique_ptr<TVXAlertSoundPlayback> stopped = TVXAlertSound(QStringLiteral("Pong"), &library).tvx_playStoppable();
    ASSERT_TRUE(stopped);
    int stops = 0;
    QObject::connect(stopped.get(), &TVXAlertSoundPlayback::finished, [&] { ++stops; });
    stopped->stop();
    // No event is processed between stop() and this check: finished() is sent from within stop(),
    // and once only.
    EXPECT_EQ(stops, 1);
    EXPECT_FALSE(stopped->isPlaying());
    stopped.reset();
    // The playback is gone, but its effect may take a moment longer to go, so the count is waited
    // for rather than read once.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return TVXAlertSoundLibrary::soundEffectCount() - before <= 2; }));
}

TEST(AlertsTest, AvatarChangesUndoablyAndOnlyWhenEnabled)
{
    QList<std::pair<QImage, bool>> takerCalls;
    QImage answer = picture(1000, 600, Qt::red);
    QUndoStack undo;
    AvatarImageView avatar;
    // Answers before it returns, so the effect of a click can be checked on the next line. The
    // answer is captured by reference: giving it another picture later changes what the next call
    // hands back.
    avatar.setPictureTaker([&](AvatarImageView *, const QImage &input, bool chooseFile, auto done) {
        takerCalls.append({input, chooseFile});
        done(AvatarImageView::PictureTakerOK, AvatarImageView::squareCropped(answer));
    });
    avatar.resize(64, 64);
    avatar.setUndoStack(&undo);
    int actions = 0;
    QObject::connect(&avatar, &AvatarImageView::triggered, [&] { ++actions; });

    avatar.setEnabled(false);
    QTest::mouseClick(&avatar, Qt::LeftButton);
    EXPECT_TRUE(takerCalls.isEmpty());
    avatar.setEnabled(true);
    QTest::mouseClick(&avatar, Qt::LeftButton);
    ASSERT_EQ(takerCalls.size(), 1);
    EXPECT_TRUE(takerCalls[0].second);
    // The middle square of 1000 x 600 is 600 a side, which is over the bound and so comes out as
    // 512.
    EXPECT_EQ(avatar.image().size(), QSize(512, 512)); // square, at most 512
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(undo.undoText(), QStringLiteral("Set Image"));

    // The picture taker is asked and answers as before, but an equal picture neither adds an undo
    // step nor sends triggered().
    QTest::mouseClick(&avatar, Qt::LeftButton); // the same picture again: nothing
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(undo.count(), 1);

    undo.undo();
    EXPECT_TRUE(avatar.image().isNull());
    // Undo and redo tell the listener too, so a form that saves on triggered() keeps up: 1 after
    // the click, 2 after the undo, 3 after the redo.
    EXPECT_EQ(actions, 2);
    undo.redo();
    EXPECT_EQ(avatar.image().size(), QSize(512, 512));
    EXPECT_EQ(actions, 3);

    // A dropped picture goes to the picture taker, not straight into the view.
    answer = picture(40, 40, Qt::blue);
    QMimeData drop;
    drop.setImageData(picture(40, 40, Qt::blue));
    EXPECT_EQ(avatar.draggingEntered(&drop), Qt::CopyAction);
    EXPECT_TRUE(avatar.performDragOperation(&drop));
    // Two clicks while enabled and this drop make three; undo and redo put pictures back without
    // asking the taker.
    ASSERT_EQ(takerCalls.size(), 3);
    // A drop already brings its picture, so the taker is not told to have a file chosen, as it is
    // after a click.
    EXPECT_FALSE(takerCalls[2].second);
    EXPECT_EQ(avatar.image().pixelColor(0, 0), QColor(Qt::blue));
    QMimeData text;
    text.setText(QStringLiteral("not a picture"));
    EXPECT_EQ(avatar.draggingEntered(&text), Qt::IgnoreAction);
    EXPECT_FALSE(avatar.performDragOperation(&text));
    avatar.setEnabled(false);
    EXPECT_EQ(avatar.draggingEntered(&drop), Qt::IgnoreAction);
    avatar.setEnabled(true);

    const qreal radius = avatar.cornerRadius();
    avatar.resize(200, 200);
    // The radius is a fixed length and not a share of the side: it is the same at 64 and at 200.
    EXPECT_EQ(avatar.cornerRadius(), radius);
}

TEST(AlertsTest, AvatarDropsReadOnlyRegularPictureFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString png = dir.filePath(QStringLiteral("face.png"));
    ASSERT_TRUE(picture(20, 20, Qt::green).save(png));
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The link carries a picture's extension while its target is a FIFO, so neither the name nor
    // the link itself may decide; what it points to does.
    const QString fifoLink = dir.filePath(QStringLiteral("fifo-link.png"));
    ASSERT_TRUE(QFile::link(fifo, fifoLink));
    const QString pngLink = dir.filePath(QStringLiteral("face-link.png"));
    ASSERT_TRUE(QFile::link(png, pngLink));
    const QString text = dir.filePath(QStringLiteral("notes.png"));
    {
        // The block ends the file's life, which writes out its buffer, so the cases below find the
        // whole content on disk.
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a picture");
    }
    const QString huge = dir.filePath(QStringLiteral("huge.png"));
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QFile source(png);
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        file.write(source.readAll());
        ASSERT_TRUE(file.resize(AvatarImageView::MaximumFileBytes + 1)); // sparse: a valid header, too large a file
    }

    // A 1x1 frame on a GIF screen wider than the bound: the reader tells the frame's size, but decodes the screen.
    const QString wideGif = dir.filePath(QStringLiteral("wide.gif"));
    {
        QFile file(wideGif);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray screen(4, '\0');
        // Width comes first and height second, each in two bytes with the low one first. The bound
        // plus one has to fit into 16 bits; a bound of 65535 would wrap the width to 0 and the
        // case would test nothing.
        qToLittleEndian<quint16>(AvatarImageView::MaximumPixelSide + 1, screen.data());
        qToLittleEndian<quint16>(1, screen.data() + 2);
        // The length of 19 counts the NUL bytes inside the text, which would otherwise cut it off
        // at its very first byte.
        file.write(QByteArray("GIF89a") + screen + QByteArray("\0\0\0,\0\0\0\0\x01\0\x01\0\0\x02\x02\x44\x01\0;", 19));
    }

    // A FIFO (with no writer), a device or a directory must be refused at once, never waited on.
    const struct {
        QString path;
        bool accepted;
    } cases[] = {{png, true},
                 {pngLink, true},
                 {fifo, false},
                 {fifoLink, false},
                 {QStringLiteral("/dev/zero"), false},
                 {dir.path(), false},
                 {text, false},
                 {huge, false},
                 {wideGif, false},
                 {dir.filePath(QStringLiteral("missing.png")), false}};
    AvatarImageView avatar;
    int takerCalls = 0;
    // Here the taker only counts how often it is asked; its answer brings no picture.
    avatar.setPictureTaker([&](AvatarImageView *, const QImage &, bool, auto done) {
        ++takerCalls;
        done(0, {});
    });
    for (const auto &c : cases) {
        // Adds the path to a failure's message, since the checks below are the same lines for each
        // case.
        SCOPED_TRACE(c.path.toStdString());
        QMimeData drop;
        drop.setUrls({QUrl::fromLocalFile(c.path)});
        // The four ways in have to agree: the test for an image, the answer while dragging, the
        // reader and the drop itself. If they differed, the cursor could promise a drop that is
        // then refused.
        EXPECT_EQ(AvatarImageView::hasImage(&drop), c.accepted);
        EXPECT_EQ(avatar.draggingEntered(&drop), c.accepted ? Qt::CopyAction : Qt::IgnoreAction);
        EXPECT_EQ(AvatarImageView::readImageFile(c.path).isNull(), !c.accepted);
        // The counter runs on through the cases, so each one compares with its value just before
        // the drop. A refused file must not reach the taker.
        const int before = takerCalls;
        EXPECT_EQ(avatar.performDragOperation(&drop), c.accepted);
        EXPECT_EQ(takerCalls - before, c.accepted ? 1 : 0);
    }
    // Among several dropped files the first picture counts; the FIFO before it is passed over.
    QMimeData several;
    several.setUrls({QUrl::fromLocalFile(fifo), QUrl::fromLocalFile(png)});
    EXPECT_EQ(AvatarImageView::imageFromMimeData(&several).pixelColor(0, 0), QColor(Qt::green));
}

TEST(AlertsTest, AvatarChangesAreUndoneThroughItsWindow)
{
    QWidget window;
    auto *field = new QLineEdit(&window);
    auto *avatar = new AvatarImageView(&window);
    avatar->move(0, 40);
    window.resize(200, 160);
    window.show();
    window.activateWindow();
    // Key focus and window shortcuts work in the active window, so the keys below would go nowhere
    // without this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // No stack set: the window's, with its Undo and Redo.
    QUndoStack *stack = avatar->undoStack();
    ASSERT_NE(stack, nullptr);
    // The text field, asked for its stack, gives the same one: it belongs to the window and not to
    // the control that asks.
    EXPECT_EQ(stack, tvx_undoStack(field));
    int actions = 0;
    QObject::connect(avatar, &AvatarImageView::triggered, [&] { ++actions; });
    avatar->changeImage(picture(10, 10, Qt::red));
    avatar->changeImage(picture(10, 10, Qt::blue));
    EXPECT_EQ(stack->count(), 2);

    avatar->setFocus();
    QTest::keyClick(avatar, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(avatar->image().pixelColor(0, 0), QColor(Qt::red));
    // Two changes and one undo, each of which sends triggered().
    EXPECT_EQ(actions, 3);
    QTest::keySequence(avatar, QKeySequence::Redo);
    EXPECT_EQ(avatar->image().pixelColor(0, 0), QColor(Qt::blue));

    // A text field keeps its own undo: Ctrl+Z there undoes the typing, not the picture.
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("abc"));
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
    // Checks only that something was undone, not how much: a line edit decides for itself how many
    // typed letters make one step.
    EXPECT_NE(field->text(), QStringLiteral("abc"));
    EXPECT_EQ(avatar->image().pixelColor(0, 0), QColor(Qt::blue));

    // The context menu removes the picture, undoably, and offers the window's Undo and Redo.
    const auto action = [](QMenu *menu, const QString &text) -> QAction * {
        for (QAction *a : menu->actions())
            if (a->text().startsWith(text))
                return a;
        return nullptr;
    };
    // The test owns the menu. Being declared after the window, it is deleted before it.
    std::unique_ptr<QMenu> menu(avatar->createContextMenu(&window));
    QAction *remove = action(menu.get(), QStringLiteral("Remove Picture"));
    ASSERT_NE(remove, nullptr);
    ASSERT_TRUE(remove->isEnabled());
    ASSERT_NE(action(menu.get(), QStringLiteral("Undo")), nullptr);
    remove->trigger();
    EXPECT_TRUE(avatar->image().isNull());
    // The menu was built before the removal, yet its Undo takes back the removal: the entry acts
    // on the stack as it is when triggered. Blue was the picture just before.
    action(menu.get(), QStringLiteral("Undo"))->trigger();
    EXPECT_EQ(avatar->image().pixelColor(0, 0), QColor(Qt::blue));
    avatar->setEnabled(false);
    // Built anew, because the entries are checked for a control that is now disabled.
    menu.reset(avatar->createContextMenu(&window));
    EXPECT_FALSE(action(menu.get(), QStringLiteral("Remove Picture"))->isEnabled());
    EXPECT_FALSE(action(menu.get(), QStringLiteral("Choose Picture"))->isEnabled());
    avatar->setEnabled(true);

    // A control that is a window of its own has no undo.
    AvatarImageView alone;
    EXPECT_EQ(alone.undoStack(), nullptr);
    // With no stack to put the change on, the picture still has to be set; it just cannot be
    // undone.
    alone.changeImage(picture(10, 10, Qt::red));
    EXPECT_EQ(alone.image().pixelColor(0, 0), QColor(Qt::red));
}

TEST(AlertsTest, SquareCropTakesTheMiddle)
{
    QImage image = picture(300, 100, Qt::black);
    // Paints the columns 100 to 199 white. The square's side is the shorter one, 100, and its left
    // edge lies at (300 - 100) / 2 = 100, so the crop starts exactly on the first white column. A
    // crop from the left edge would give black.
    for (int y = 0; y < 100; ++y)
        for (int x = 100; x < 200; ++x)
            image.setPixelColor(x, y, Qt::white);
    const QImage square = AvatarImageView::squareCropped(image);
    EXPECT_EQ(square.size(), QSize(100, 100));
    EXPECT_EQ(square.pixelColor(0, 0), QColor(Qt::white));
    EXPECT_TRUE(AvatarImageView::squareCropped(QImage()).isNull());
}

// The desktop's opener runs xdg-open with the URL as its one argument; a failure (xdg-open's exit code, as with no
// handler for the scheme) is told in an alert on the view's window, success and a view gone by then tell nothing.
TEST(DesktopOpener, AFailureOfTheDesktopsOpenerIsToldOnTheViewsWindow)
{
    const QUrl mail(QStringLiteral("mailto:sam@example.com?subject=a%20b"));
    {
        TestSupport::XdgOpenStandIn opener(0);
        QWidget window;
        window.show();
        TVXDesktopOpener::openShowingError(mail, &window, TVXDesktopOpener::mailNotOpenedError());
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !opener.opened().isEmpty(); }));
        // The space in the subject has to arrive as %20. Passed on in decoded form, the address
        // would contain a bare space and differ here.
        EXPECT_EQ(opener.opened(), mail.toString(QUrl::FullyEncoded));
        // That no alert comes can only be shown by waiting for one, so this wait is kept short.
        EXPECT_FALSE(TestSupport::waitForSheet(nullptr, 300));
    }
    {
        TestSupport::XdgOpenStandIn opener(4);
        QWidget window;
        window.show();
        TVXDesktopOpener::openShowingError(mail, &window, TVXDesktopOpener::mailNotOpenedError());
        const QPointer<TVXAlertWindow> alert = TestSupport::waitForSheet(nullptr);
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->text(), TVXDesktopOpener::mailNotOpenedError().description());
        EXPECT_EQ(alert->informativeText(), TVXDesktopOpener::mailNotOpenedError().localizedRecoverySuggestion());
        alert->reject();
        EXPECT_TRUE(TestSupport::waitUntil([&] { return !alert || !alert->isVisible(); }));
    }
    {
        TestSupport::XdgOpenStandIn opener(4);
        auto *window = new QWidget;
        window->show();
        TVXDesktopOpener::openShowingError(mail, window, TVXDesktopOpener::mailNotOpenedError());
        // No event is processed between the call and this delete, so the outcome is handled when
        // the view no longer exists.
        delete window;
        // Makes sure the opener did run; otherwise the missing alert below would prove nothing.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !opener.opened().isEmpty(); }));
        EXPECT_FALSE(TestSupport::waitForSheet(nullptr, 300));
    }
}

// What the user is told by the kind of URL that was not opened.
TEST(DesktopOpener, TheErrorNamesWhatWasNotOpened)
{
    const struct {
        QString url;
        int code;
    } table[] = {
        {"mailto:sam@example.com", TVXDesktopOpener::MailNotOpened},
        {"file:///tmp/report.pdf", TVXDesktopOpener::FileNotOpened},
        {"file:///tmp", TVXDesktopOpener::FileNotOpened},
        {"https://example.com/", TVXDesktopOpener::PageNotOpened},
        {"http://example.com/", TVXDesktopOpener::PageNotOpened},
    };
    // The scheme picks the error: a folder counts as a file, and http and https are both pages.
    // The suggestion is checked for being there, not for its words.
    for (const auto &row : table) {
        const Error error = TVXDesktopOpener::notOpenedError(QUrl(row.url));
        EXPECT_EQ(error.domain(), TVXDesktopOpener::ErrorDomain) << row.url.toStdString();
        EXPECT_EQ(error.code(), row.code) << row.url.toStdString();
        EXPECT_FALSE(error.localizedRecoverySuggestion().isEmpty()) << row.url.toStdString();
    }
}
