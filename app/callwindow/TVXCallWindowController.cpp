/*
 * Runs the window in which a number is typed, or filled in from outside, and then dialled. The
 * window is built on first use: window() calls awakeFromNib() once, and the methods that need the
 * field or its dial action go through window() first, since both are unset until then. The field
 * comes from the program's DialFieldFactory or is a plain line edit, and dial() either hands over
 * to the field's own action or places the call itself.
 */
#include "TVXCallWindowController.h"

#include "ClientContext.h"

#include "DialURLs.h"
#include "Log.h"
#include "PlaceCall.h"
#include "TVXThemeWindow.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QTimer>

TVXCallWindowController::TVXCallWindowController(QObject *parent) : QObject(parent)
{
}

TVXCallWindowController::~TVXCallWindowController() = default;

TVXThemeWindow *TVXCallWindowController::window()
{
    if (!m_window)
        awakeFromNib();
    return m_window.get();
}

QLineEdit *TVXCallWindowController::dialField()
{
    // Called for its effect: it builds the window, and with it m_dialField, when that has not
    // happened yet.
    window();
    return m_dialField;
}

void TVXCallWindowController::awakeFromNib()
{
    m_window = std::make_unique<TVXThemeWindow>();
    m_window->setIdentifier(QStringLiteral("TVXCallWindow"));
    m_window->setObjectName(QStringLiteral("TVXCallWindow"));
    m_window->setTitle(tr("New Call"));
    m_window->setStyleMask(TVXThemeWindow::Titled | TVXThemeWindow::Closable | TVXThemeWindow::Miniaturizable);
    m_window->setTitlebarSeparator(false);
    m_window->setFrameAutosaveName(QStringLiteral("VXCallWindow"));

    auto *content = new QWidget;
    auto *layout = new QHBoxLayout(content);
    // The service may be absent or may be an empty function; both lead to the plain field.
    if (const auto *dialFieldFactory = ClientContext::program().service<DialFieldFactory>();
        dialFieldFactory && *dialFieldFactory) {
        // The application's dial field, pinned to all four edges; it dials and records on its own.
        const DialField field = (*dialFieldFactory)();
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(field.view);
        m_dialField = field.field;
        // This may be empty too, in which case dial() places the call from the field's text.
        m_dial = field.dial;
    } else {
        layout->setContentsMargins(8, 4, 8, 8);
        m_dialField = new QLineEdit;
        m_dialField->setPlaceholderText(tr("Name or number"));
        m_dialField->setClearButtonEnabled(true);
        m_dialField->setMinimumWidth(260);
        layout->addWidget(m_dialField);
        connect(m_dialField, &QLineEdit::returnPressed, this, &TVXCallWindowController::dial);
    }
    m_dialField->setObjectName(QStringLiteral("dialField"));
    m_window->setContentView(content);
    // The size hint covers the content alone, so it is turned into a frame size before the window
    // is resized.
    m_window->resize(m_window->frameSizeForContentSize(content->sizeHint()));
    m_window->installEventFilter(this);
}

bool TVXCallWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (m_window && watched == m_window.get() && event->type() == QEvent::WindowActivate)
        windowDidBecomeKey();
    // The event is only watched: the base class answers false, so the window still handles its
    // activation.
    return QObject::eventFilter(watched, event);
}

void TVXCallWindowController::windowDidBecomeKey()
{
    m_dialField->setFocus();
    // After the field's own focus handling, which places the cursor.
    QTimer::singleShot(0, m_dialField, &QLineEdit::selectAll);
}

void TVXCallWindowController::showWindow()
{
    TVXShowWindow(window());
    // A window that is already active gets no new activation event, so focus and selection are set
    // here as well.
    windowDidBecomeKey();
}

void TVXCallWindowController::showNumber(const QString &number, bool immediate)
{
    if (number.isEmpty())
        return;
    TVX_LOG_DEBUG("Dial window shows {}", number);
    showWindow();
    // The selection queued by showWindow() runs later from the event loop, so it covers this new
    // text. The text must be set before dial(), which reads the plain field.
    m_dialField->setText(number);
    if (immediate)
        dial();
}

void TVXCallWindowController::dial()
{
    // Without this, a first call would find m_dial unset and bypass the application's own dial
    // action.
    window();
    if (m_dial) {
        m_dial();
        return;
    }
    const QString number = dialField()->text().trimmed();
    if (number.isEmpty())
        return;
    TVX_LOG_DEBUG("Dial window dials {}", number);
    CallPlacing::shared()->PlaceCall(number, TVXPhoneNumberSourceDialField, std::nullopt);
    // The recorder is optional and is told right after the call is placed, without waiting to see
    // how the call fares.
    if (m_recordRecentCall)
        m_recordRecentCall(number);
}

std::optional<QString> TVXCallWindowController::phoneNumberFromTelURI(const QString &url, bool *immediate)
{
    return DialURLs::phoneNumberFromTelURI(url, immediate);
}

std::optional<QString> TVXCallWindowController::phoneNumberFromCalltoURI(const QString &url)
{
    return DialURLs::phoneNumberFromCalltoURI(url);
}
