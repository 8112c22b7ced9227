/*
 * Builds and keeps one browser record's window and puts content in it: a camera picture, a web
 * view from a library loaded at run time, or a label when no web view can be made. The constructor
 * sets the window up and ends in updateViewController, which picks the content from the record.
 * Afterwards setConfig either passes a new address to the present content or has it rebuilt. The
 * window and the content pointer are shared by all of these, and closing only hides the window, so
 * it can be shown again as it was.
 */
#include "TVXBrowserWindowController.h"

#include "Log.h"
#include "LogSite.h"
#include "TVXRurerureImageViewController.h"
#include "TVXThemeWindow.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLibrary>

namespace {

// A value that is not a string counts as missing: a number stored under the name key gives an
// empty title, not its digits.
QString text(const QVariantMap &config, const char *key)
{
    const QVariant value = config.value(QString::fromLatin1(key));
    return value.userType() == QMetaType::QString ? value.toString() : QString();
}

// The web view module's factory, loaded once; none when it cannot be loaded.
TVXMakeBrowserView browserViewFactory()
{
    // The initialiser runs once for the process, so a failure is kept too: later windows get null
    // at once, without a second attempt or log line. QLibrary's destructor does not unload the
    // library, so the factory stays valid after the local object is gone.
    static TVXMakeBrowserView factory = [site = TVX_LOG_SITE] {
        QLibrary library(TVXBrowserWindowController::browserViewModulePath());
        auto made = reinterpret_cast<TVXMakeBrowserView>(library.resolve(TVXMakeBrowserViewSymbol));
        if (!made)
            site.logError("The web view cannot be loaded: {}", library.errorString());
        return made;
    }();
    return factory;
}

// A content that says the page cannot be shown here.
class UnavailableView : public QLabel, public TVXBrowserViewControllerProtocol {
public:
    explicit UnavailableView(const QUrl &url, QWidget *parent) : QLabel(parent), m_url(url)
    {
        setAlignment(Qt::AlignCenter);
        setText(QCoreApplication::translate("TVXBrowserWindowController", "Web pages cannot be shown here."));
        setMinimumSize(240, 180);
    }
    QUrl URL() const override { return m_url; }
    void setURL(const QUrl &url) override { m_url = url; }

private:
    QUrl m_url;
};

} // namespace

TVXBrowserWindowController::TVXBrowserWindowController(const QVariantMap &config, const TVXBrowserViewHost &host, QObject *parent)
    : QObject(parent), m_config(config), m_host(host)
{
    // The window is created without a parent and survives being closed, so the destructor has to
    // delete it.
    m_window = new TVXThemeWindow;
    m_window->setAttribute(Qt::WA_DeleteOnClose, false);
    m_window->setIdentifier(identifier());
    m_window->setObjectName(identifier());
    m_window->setTitle(text(m_config, TVXBrowserController::NameKey));
    m_window->setWindowTitle(text(m_config, TVXBrowserController::NameKey));
    m_window->resize(800, 600);
    // Each record's window keeps its own frame and visibility, as every other window does: the window restore
    // at launch reads them under these names.
    m_window->setFrameAutosaveName(identifier());
    m_window->bindVisibility(identifier() + QStringLiteral("-Visible"), false);
    m_window->setDelegate(this);
    // Comes after the size and the frame name are set, because it reads the window's geometry and
    // restores it around the new content.
    updateViewController();
}

TVXBrowserWindowController::~TVXBrowserWindowController()
{
    // Deleted here, while m_host still exists, because the web view was given a pointer to it. If
    // the window is already gone, the QPointer yields null and the delete does nothing.
    delete m_window.data();
}

QString TVXBrowserWindowController::identifier() const
{
    return QString::fromLatin1(IdentifierPrefix) + text(m_config, TVXBrowserController::IDKey);
}

TVXThemeWindow *TVXBrowserWindowController::window() const
{
    return m_window;
}

QWidget *TVXBrowserWindowController::contentView() const
{
    return m_window ? m_window->contentView() : nullptr;
}

static void initIntegrationResources()
{
    // A function outside any namespace, as Q_INIT_RESOURCE requires.
    Q_INIT_RESOURCE(integration);
}

QString TVXBrowserWindowController::errorPageHTML()
{
    initIntegrationResources();
    QFile page(QStringLiteral(":/integration/Error.html"));
    // Gives an empty string when the resource cannot be opened.
    return page.open(QIODevice::ReadOnly) ? QString::fromUtf8(page.readAll()) : QString();
}

QString TVXBrowserWindowController::browserViewModulePath()
{
    const QString besideProgram = QCoreApplication::applicationDirPath() + QStringLiteral("/libtolvanex-browserview.so");
    if (QFileInfo::exists(besideProgram))
        return besideProgram;
#ifdef TOLVANEX_BROWSERVIEW_MODULE
    return QStringLiteral(TOLVANEX_BROWSERVIEW_MODULE);
#else
    return besideProgram;
#endif
}

void TVXBrowserWindowController::updateViewController()
{
    if (!m_window)
        return;
    const QUrl url(text(m_config, TVXBrowserController::URLKey));
    const bool image = m_config.value(QString::fromLatin1(TVXBrowserController::IsRurerureKey)).toBool();
    // Taken before the content is exchanged, since new content may change the window's size.
    const QRect frame = m_window->geometry();
    QWidget *view = nullptr;
    if (image) {
        auto *camera = new TVXRurerureImageViewController(url);
        m_content = camera;
        view = camera;
    } else if (TVXMakeBrowserView make = browserViewFactory()) {
        TVXBrowserViewControllerProtocol *content = nullptr;
        // The view gets the address of this object's own copy of the host, not of the
        // constructor's argument, which may be gone by then.
        view = make(url, nullptr, &m_host, &content);
        m_content = view ? content : nullptr;
        if (!m_content)
            view = nullptr;
    }
    // Reached when the module did not load and also when its factory gave no view or no content,
    // so m_content is set on every path.
    if (!view) {
        auto *unavailable = new UnavailableView(url, nullptr);
        m_content = unavailable;
        view = unavailable;
    }
    QWidget *old = m_window->contentView();
    m_window->setContentView(view);
    // Deleted from the event loop, so a call still running inside the old view can finish.
    // m_content already points to the new content.
    if (old && old != view)
        old->deleteLater();
    // The frame stays; a window not placed yet keeps only its size, and is placed when it first shows.
    if (m_window->testAttribute(Qt::WA_Moved))
        m_window->setGeometry(frame);
    else
        m_window->resize(frame.size());
    m_window->setTitlebarSeparator(image);
}

QRect TVXBrowserWindowController::windowWillUseStandardFrame(TVXThemeWindow *window, const QRect &defaultFrame)
{
    // The cast gives null for a web page, for the label and for no content; these, like a camera
    // with no picture yet, take the default frame.
    const auto *camera = dynamic_cast<TVXRurerureImageViewController *>(m_content);
    if (!camera || camera->image().isNull())
        return defaultFrame;
    // The picture's natural size under the title bar; the top-left corner where it is.
    return QRect(window->geometry().topLeft(), window->frameSizeForContentSize(camera->image().size()));
}

void TVXBrowserWindowController::setConfig(const QVariantMap &config)
{
    // Must be read before m_config is replaced, or a change of kind would go unnoticed.
    const bool wasImage = m_config.value(QString::fromLatin1(TVXBrowserController::IsRurerureKey)).toBool();
    m_config = config;
    const bool isImage = m_config.value(QString::fromLatin1(TVXBrowserController::IsRurerureKey)).toBool();
    if (m_window) {
        m_window->setTitle(text(m_config, TVXBrowserController::NameKey));
        m_window->setWindowTitle(text(m_config, TVXBrowserController::NameKey));
    }
    if (wasImage == isImage && m_content)
        m_content->setURL(QUrl(text(m_config, TVXBrowserController::URLKey)));
    else
        updateViewController();
}

void TVXBrowserWindowController::updateURL(const QUrl &url)
{
    // The record stays as it is, so a later rebuild starts again from the record's own address.
    if (m_content)
        m_content->setURL(url);
}

void TVXBrowserWindowController::showWindow()
{
    if (!m_window)
        return;
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void TVXBrowserWindowController::closeWindow()
{
    if (m_window)
        m_window->hide();
}
