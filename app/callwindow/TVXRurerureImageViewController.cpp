/*
 * Fetches a picture from a web address again and again while the widget is shown, and paints the
 * latest good one. showEvent() starts the timer, whose ticks call loadImage(); that drops a
 * request still running and starts a new one. The reply's signals lead to limit(), which may abort
 * it, and to finished(), which either replaces the image or ends in fail(). All controllers share
 * one network manager, but each keeps track of its own reply.
 */
#include "TVXRurerureImageViewController.h"

#include "AvatarImageDecoder.h"
#include "Log.h"
#include "TVXTheme.h"

#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>

namespace {

// Read when a controller is constructed, so a change leaves the timers of existing controllers as
// they are.
int reloadIntervalMs = 2000;

// Keeps an answer that passes the length limit here from being too long for the decoder; raising
// one limit past the other stops the build.
static_assert(TVXRurerureImageViewController::MaximumImageBytes <= AvatarImageDecoder::MaximumBytes);

// Set on a load cut off for its length.
constexpr char TooLargeProperty[] = "tvxTooLarge";

QNetworkAccessManager *network()
{
    // Made on the first call and not deleted, so it outlives the controllers; a controller that
    // goes away has to stop its own reply.
    static QNetworkAccessManager *manager = [] {
        auto *m = new QNetworkAccessManager;
        // A redirect is followed only on the web (never to a local file) and never from https down to http.
        m->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        return m;
    }();
    return manager;
}

bool isWebURL(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

} // namespace

TVXRurerureImageViewController::TVXRurerureImageViewController(const QUrl &url, QWidget *parent)
    : QWidget(parent),
      m_errorLabel(new QLabel(
          tr("Could not load the door camera's image. It is tried again every few seconds while this window is open."), this))
{
    setObjectName(QStringLiteral("TVXRurerureImageViewController"));
    m_errorLabel->setAlignment(Qt::AlignCenter);
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setAutoFillBackground(true);
    QPalette palette = m_errorLabel->palette();
    palette.setColor(QPalette::Window, QColor(0, 0, 0, 150));
    palette.setColor(QPalette::WindowText, tvx_labelColor());
    m_errorLabel->setPalette(palette);
    m_errorLabel->hide();
    m_timer.setInterval(reloadIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &TVXRurerureImageViewController::loadImage);
    // The widget is not visible yet, so this stores the address without loading; the first load
    // comes from showEvent().
    setURL(url);
}

TVXRurerureImageViewController::~TVXRurerureImageViewController()
{
    m_timer.stop();
    if (m_reply) {
        // abort() emits finished() before it returns, so the connection is cut first; otherwise
        // the handler would run on a widget being destroyed.
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

void TVXRurerureImageViewController::setReloadInterval(int msec)
{
    reloadIntervalMs = msec;
}

void TVXRurerureImageViewController::setURL(const QUrl &url)
{
    m_url = url;
    loadImage();
}

bool TVXRurerureImageViewController::isErrorShown() const
{
    // Asks whether the label would show if this widget did, so the answer also holds while the
    // window is hidden.
    return m_errorLabel->isVisibleTo(this);
}

void TVXRurerureImageViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    loadImage();
    m_timer.start();
}

void TVXRurerureImageViewController::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_timer.stop();
}

void TVXRurerureImageViewController::loadImage()
{
    // Off screen nothing is loaded; the next tick tries again.
    if (!isVisible() || !window()->isVisible())
        return;
    // With the interval of 2000 ms, an answer that needs 3 seconds is cut off by the next tick.
    // Its failure is handled inside abort(), so the error label is up before the new request
    // starts.
    if (m_reply && m_reply->isRunning())
        m_reply->abort(); // finishes at once, as a failure
    if (!isWebURL(m_url)) {
        TVX_LOG_ERROR("Error loading rurerure image: not a web address: {}", m_url.toString());
        fail();
        return;
    }
    QNetworkRequest request(m_url);
    // The address stays the same from tick to tick, so an answer from a cache could repeat an old
    // picture.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    ++m_loads;
    QNetworkReply *reply = network()->get(request);
    m_reply = reply;
    // The headers can give the length away before the body arrives; the progress signal catches an
    // answer that announces no length or a wrong one.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] { limit(reply, 0); });
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received) { limit(reply, received); });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finished(reply); });
}

void TVXRurerureImageViewController::limit(QNetworkReply *reply, qint64 received)
{
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    // The limit is 4194304 bytes, and exactly that many still pass. An announced 5242880 is
    // stopped at the headers; without an announcement the load stops at the first progress report
    // above the limit.
    if (received <= MaximumImageBytes && (!announced.isValid() || announced.toLongLong() <= MaximumImageBytes))
        return;
    if (!reply->isRunning() || reply->property(TooLargeProperty).toBool())
        return;
    // Set before abort(), because finished() runs inside that call and reads the mark.
    reply->setProperty(TooLargeProperty, true);
    reply->abort(); // finishes at once, as a failure
}

void TVXRurerureImageViewController::finished(QNetworkReply *reply)
{
    // This runs inside one of the reply's own signals, so the reply cannot be deleted on the spot.
    reply->deleteLater();
    // Tested ahead of error(), since a reply cut off for its length also carries an error and
    // would be logged as a plain cancellation.
    if (reply->property(TooLargeProperty).toBool()) {
        TVX_LOG_ERROR("Error loading rurerure image: the answer is longer than {} bytes", MaximumImageBytes);
        fail();
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        TVX_LOG_ERROR("Error loading rurerure image: {}", reply->errorString());
        fail();
        return;
    }
    // One byte more than allowed is read, so that an overlong answer shows as 4194305 bytes
    // instead of passing for a complete one of 4194304.
    const QByteArray data = reply->read(MaximumImageBytes + 1);
    // Bounded before it is decoded: a header that claims a huge picture is refused.
    const QImage image = data.size() > MaximumImageBytes ? QImage() : AvatarImageDecoder::decode(data);
    if (data.isEmpty() || image.isNull()) {
        TVX_LOG_ERROR("Error creating NSImage from loaded rurerure image data.");
        fail();
        return;
    }
    m_image = image;
    m_errorLabel->hide();
    update();
    emit imageLoaded();
}

void TVXRurerureImageViewController::fail()
{
    // m_image is left alone and the timer keeps running, so the last good picture stays and the
    // next tick tries again.
    m_errorLabel->show();
    emit loadFailed();
}

void TVXRurerureImageViewController::paintEvent(QPaintEvent *)
{
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Scaled to fit, centred.
    const QSizeF size = QSizeF(m_image.size()).scaled(QSizeF(this->size()), Qt::KeepAspectRatio);
    // A picture of 640 × 480 in a widget of 400 × 400 is scaled to 400 × 300 and drawn at (0, 50).
    painter.drawImage(QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size), m_image);
}

void TVXRurerureImageViewController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A band along the bottom, so the last good image stays in view.
    m_errorLabel->setGeometry(0, height() - 24, width(), 24);
}
