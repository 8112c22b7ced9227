// The key grid's drag and drop with the X server's own pointer (XTest), against the loopback server and the simulator:
// busy lamps and quick dials drag out as their number or name into any text field and as the key into the dial
// field, switches do not drag; files dropped on a busy lamp go to its user by chat, a call dropped on a key is
// consulted or redirected to it, and what a key does not take is refused. A test program of its own, run on a
// virtual X server by FunctionKeyPanelDragX11Test.
#include "CallEggViewModel.h"
#include "ClientContext.h"
#include "FunctionKeyServerFixture.h"
#include "PlaceCall.h"
#include "ProbeInput.h"
#include "TVXDialViewController.h"
#include "TVXFunctionKeyCollectionViewItem.h"
#include "TVXFunctionKeyView.h"
#include "TVXFunctionKeysViewController.h"
#include "TVXHighlightView.h"
#include "TestSupport.h"
#include "YXPConstants.h"

#include <QApplication>
#include <QDrag>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QTemporaryFile>
#include <QVBoxLayout>
#include <QtTest/QTest>
#include <functional>

namespace {

const QString Consult = QStringLiteral("yxp.v30.requests.call.placeConsultationCallWithPhone");
const QString Forward = QStringLiteral("yxp.v30.requests.call.forward");
const QString PressKey = QStringLiteral("yxp.v30.requests.functionKey.pressKey");

using DragSource = ProbeDragSource;

class PanelDragTest : public FunctionKeyServerTest {
protected:
    void SetUp() override
    {
        FunctionKeyServerTest::SetUp();
        if (HasFatalFailure())
            return;
        ClientContext::program().setService<PlaceCallProtocol>(&placing);
        // The dial field names a dropped key from the program's key controller.
        ClientContext::program().setService<TVXFunctionKeyController>(controller.get());
        ASSERT_TRUE(input.openOrReport());
        ASSERT_TRUE(files[0].open() && files[1].open());

        auto *layout = new QHBoxLayout(&window);
        grid = new TVXFunctionKeysViewController(controller.get());
        grid->setMinimumSize(340, 330);
        layout->addWidget(grid);
        auto *column = new QVBoxLayout;
        dial = new TVXDialViewController;
        column->addWidget(dial);
        textField = new QLineEdit;
        textField->setPlaceholderText(QStringLiteral("another program's text field"));
        column->addWidget(textField);
        fileSource = new DragSource(QStringLiteral("two files"), [this] {
            auto *data = new QMimeData;
            data->setUrls({QUrl::fromLocalFile(files[0].fileName()), QUrl::fromLocalFile(files[1].fileName())});
            return data;
        });
        column->addWidget(fileSource);
        callSource =
            new DragSource(QStringLiteral("a call"), [this] { return CallEggViewModel(*calls->call(draggedCall)).mimeData(); });
        column->addWidget(callSource);
        column->addStretch();
        layout->addLayout(column);
        window.setGeometry(0, 0, 760, 360);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_TRUE(connectedWithKeys());
        ASSERT_TRUE(TestSupport::waitUntil([&] { return grid->arrangedObjects().size() == 7 && grid->itemAt(6); }));
    }
    void TearDown() override
    {
        ClientContext::program().setService<TVXFunctionKeyController>(nullptr);
        ClientContext::program().setService<PlaceCallProtocol>(nullptr);
        FunctionKeyServerTest::TearDown();
    }

    // The screen point of a tile, a little left of its middle (where its name is). Each drag presses a little
    // further right, so that two drags in a row from one tile are no double click.
    QPoint tile(int index)
    {
        TVXFunctionKeyView *view = grid->itemAt(index)->view();
        return view->mapToGlobal(QPoint(view->width() / 3 + 7 * (++presses % 4), view->height() / 2));
    }
    static QPoint centre(QWidget *widget) { return widget->mapToGlobal(widget->rect().center()); }
    QString highlightTitle(int index) { return grid->itemAt(index)->view()->highlightView()->title(); }

    RecordingPlaceCall placing;
    ProbeInput input;
    QTemporaryFile files[2];
    QWidget window;
    TVXFunctionKeysViewController *grid = nullptr;
    TVXDialViewController *dial = nullptr;
    QLineEdit *textField = nullptr;
    DragSource *fileSource = nullptr;
    DragSource *callSource = nullptr;
    QString draggedCall;
    int presses = 0;
};

} // namespace

// The grid's order: 0 Robin (busy lamp, 2002, chat available), 1 do-not-disturb switch, 2 Sam (busy lamp, 2003),
// 3 Reception (quick dial), 4 forwarding switch, 5 Kim (busy lamp, ringing), 6 Lee (busy lamp, offline, no chat).
TEST_F(PanelDragTest, KeysDragOutAsTheirNumberOrNameAndAsTheKey)
{
    input.drag(tile(0), centre(textField));
    EXPECT_EQ(textField->text(), QStringLiteral("2002")) << "a busy lamp is its internal number as text";
    textField->clear();
    input.drag(tile(3), centre(textField));
    EXPECT_EQ(textField->text(), QStringLiteral("Reception")) << "a quick dial is its name as text";
    textField->clear();
    for (const int switchKey : {1, 4}) {
        input.drag(tile(switchKey), centre(textField));
        EXPECT_TRUE(textField->text().isEmpty()) << "a switch does not drag: " << switchKey;
    }

    // The dial field's own drop target, beside its text field (which takes text like any other).
    QWidget *dialView = dial->dialView();
    const QPoint besideTheField(dialView->width() / 2, 2);
    ASSERT_EQ(dialView->childAt(besideTheField), nullptr);
    input.drag(tile(0), dialView->mapToGlobal(besideTheField));
    EXPECT_EQ(placing.calls, QStringList{"call fk1 5"}) << "the dial field calls the key itself";
    EXPECT_EQ(dial->dialView()->highlightView()->title(), QStringLiteral("Call Robin Miller"));
    EXPECT_FALSE(dial->dialView()->highlightView()->isVisible());

    // A key dropped on a key is neither a file nor a call: nothing happens.
    placing.calls.clear();
    input.drag(tile(0), centre(grid->itemAt(2)->view()));
    EXPECT_TRUE(placing.calls.isEmpty());
    EXPECT_TRUE(chat.sent.isEmpty());
    EXPECT_TRUE(sim->requests(Consult).isEmpty());
}

TEST_F(PanelDragTest, FilesDroppedOnABusyLampGoToItsUserByChat)
{
    input.drag(centre(fileSource), centre(grid->itemAt(6)->view()));
    EXPECT_TRUE(chat.sent.isEmpty()) << "Lee is not available for chat";
    input.drag(centre(fileSource), centre(grid->itemAt(3)->view()));
    EXPECT_TRUE(chat.sent.isEmpty()) << "a quick dial has no chat";

    input.drag(centre(fileSource), centre(grid->itemAt(0)->view()));
    ASSERT_EQ(chat.sent.size(), 2) << "one transfer per file";
    EXPECT_EQ(chat.sent.at(0), qMakePair(QUrl::fromLocalFile(files[0].fileName()), QStringLiteral("robin@localhost")));
    EXPECT_EQ(chat.sent.at(1), qMakePair(QUrl::fromLocalFile(files[1].fileName()), QStringLiteral("robin@localhost")));
    EXPECT_EQ(highlightTitle(0), QStringLiteral("Send Files"));
    EXPECT_FALSE(grid->itemAt(0)->view()->highlightView()->isVisible()) << "the highlight goes with the drop";
}

TEST_F(PanelDragTest, ACallDroppedOnAKeyIsConsultedOrRedirectedThere)
{
    const auto sample = softphonePermissionWithTwoCalls();
    ASSERT_TRUE(sample);
    const QString ringing = sample->ringing;
    const QString withRobin = sample->withRobin;

    draggedCall = withRobin;
    input.drag(centre(callSource), centre(grid->itemAt(0)->view()));
    input.drag(centre(callSource), centre(grid->itemAt(1)->view()));
    input.drag(centre(callSource), centre(grid->itemAt(2)->view()));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !sim->requests(Consult).isEmpty(); }));
    EXPECT_EQ(highlightTitle(2), QStringLiteral("Consult"));
    ASSERT_EQ(sim->requests(Consult).size(), 1) << "not onto Robin, the call's other party, nor onto a switch";
    EXPECT_EQ(sim->requests(Consult).at(0).parameters.value(0), QStringLiteral("fk3"));

    draggedCall = ringing;
    input.drag(centre(callSource), centre(grid->itemAt(0)->view()));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !sim->requests(Forward).isEmpty(); }));
    EXPECT_EQ(highlightTitle(0), QStringLiteral("Redirect"));
    EXPECT_EQ(sim->requests(Forward).at(0).parameters, (QVariantList{ringing, QStringLiteral("fk1")}));

    // Without the softphone permission no key takes a call (a press sent after the drop arrives after anything the
    // drop would have sent).
    manager->setPermissions({YXPPermissionInstantMessaging});
    input.drag(centre(callSource), centre(grid->itemAt(3)->view()));
    controller->pressKey(QStringLiteral("fk2"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !sim->requests(PressKey).isEmpty(); }));
    EXPECT_EQ(sim->requests(Forward).size() + sim->requests(Consult).size(), 2);
}
