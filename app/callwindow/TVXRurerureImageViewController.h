#pragma once

#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWidget>

class QLabel;
#include <QNetworkReply>

// A browser window's content: made with an address, which it can be given anew.
class TVXBrowserViewControllerProtocol {
public:
    virtual ~TVXBrowserViewControllerProtocol() = default;
    virtual QUrl URL() const = 0;
    virtual void setURL(const QUrl &url) = 0;
};

// A door camera's still image, reloaded every 2 seconds while it is on screen: loaded at once when shown and when
// given a new address, each load replacing one still running. A failed load (no answer, an error, data that is no
// image, a load replaced by the next tick) shows the error label over the last good image until a load succeeds.
// Only http and https addresses are loaded; an answer longer than MaximumImageBytes is cut off as a failure, and a
// picture larger than the bound of pictures from outside is refused from its header.
//
// Main thread only.
class TVXRurerureImageViewController : public QWidget, public TVXBrowserViewControllerProtocol {
    Q_OBJECT
public:
    // The longest answer read as an image.
    static constexpr qint64 MaximumImageBytes = 4 * 1024 * 1024;

    explicit TVXRurerureImageViewController(const QUrl &url, QWidget *parent = nullptr);
    ~TVXRurerureImageViewController() override;

    QUrl URL() const override { return m_url; }
    void setURL(const QUrl &url) override;

    QImage image() const { return m_image; }
    QLabel *errorLabel() const { return m_errorLabel; }
    bool isErrorShown() const;
    QTimer *timer() { return &m_timer; }
    // The running load, or none.
    QNetworkReply *dataTask() const { return m_reply; }
    // The number of loads started, for tests.
    int loadCount() const { return m_loads; }

    // The reload interval of new controllers (2 s), for tests.
    static void setReloadInterval(int msec);

    Q_INVOKABLE void loadImage();

signals:
    // A load ended: with an image, or as a failure.
    void imageLoaded();
    void loadFailed();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void finished(QNetworkReply *reply);
    // Cuts off an answer that is, or says it will be, longer than MaximumImageBytes.
    void limit(QNetworkReply *reply, qint64 received);
    void fail();

    QUrl m_url;
    QImage m_image;
    QLabel *m_errorLabel;
    QTimer m_timer;
    QPointer<QNetworkReply> m_reply;
    int m_loads = 0;
};
