/*
 * Shows a QR code in three looks: a loading animation, the downloaded picture, or a prompt with a
 * refresh button. load picks the look; in Image mode it keeps the loading look and starts a
 * download on a global-pool thread, tagged with a serial number from m_lastDownload. downloadImage
 * fetches and decodes the bytes off the GUI thread, then queues a step on the application object
 * that applies the picture only if the widget still exists and no newer download was started.
 * ShowQRCode then switches to Image mode and emits sigState(0). paintEvent draws whichever look
 * m_mode names.
 */
#include "ui/Dialog/qrcodewidget.h"

#include "ui_qrcodewidget.h"

#include "global/loginkeys.h"
#include "win/qssmanager.h"
#include "win/visiblemovie.h"

#include <bridge/bg_log.h>

#include <korvex/zovnet.h>

#include <QCoreApplication>
#include <QDebug>
#include <QImage>
#include <QMovie>
#include <QPainter>
#include <QPointer>
#include <QThreadPool>

// One picture download: filled on the pool thread, applied on the GUI thread when its widget still exists
// and has asked for nothing newer since.
struct QRCodeWidget::Download {
    QPointer<QRCodeWidget> widget; // read on the GUI thread only
    quint64 serial = 0;
    std::string url;
    QImage image;
};

QRCodeWidget::QRCodeWidget(QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::QRCodeWidget>())
{
    ui->setupUi(this);
    auto* qss = new QssManager(this, true);
    qss->loadStyleSheet(QString::fromLatin1(kQrCodeStyleSheet));
    m_movie = new QMovie(QString::fromLatin1(kLoadingGif), QByteArray(), this);
}

QRCodeWidget::~QRCodeWidget() = default;

void QRCodeWidget::load(int mode, const QString& url)
{
    m_mode = mode;
    switch (mode) {
    case Loading:
        update();
        ui->label_gif->show();
        // Runs while the label is visible: not while the dialog is closed or on its other page.
        setMovieWhileVisible(ui->label_gif, m_movie);
        update();
        break;
    // A URL that does not start with "http" (any letter case) starts nothing and keeps whatever
    // look the widget already has.
    case Image: {
        // Looks as it did (loading) until the picture is there.
        m_mode = Loading;
        if (!url.startsWith(QLatin1String("http"), Qt::CaseInsensitive))
            break;
        auto download = std::make_shared<Download>();
        download->widget = this;
        // Each new download takes the next serial. If serials 1 and 2 are both in flight and 1
        // finishes last, 1 differs from m_lastDownload (2), so its picture is dropped.
        download->serial = ++m_lastDownload;
        download->url = url.toStdString();
        // The shared_ptr copy in the lambda keeps the record alive on the pool thread after load
        // returns, even if the widget is deleted meanwhile.
        QThreadPool::globalInstance()->start([download] { downloadImage(download); });
        break;
    }
    case RefreshPrompt:
        // The prompt replaces the animation rather than sitting beside it.
        ui->label_gif->hide();
        m_movie->stop();
        m_pixmap = QPixmap();
        update();
        break;
    default:
        break;
    }
}

namespace {

// Download callback: appends each chunk to the QByteArray that record->user points at and reports
// the whole chunk, size × count bytes, as taken.
size_t receive(const char* data, size_t size, size_t count, Zov_Client::ZovNet::DownCb* record)
{
    static_cast<QByteArray*>(record->user)->append(data, int(size * count));
    return size * count;
}

} // namespace

void QRCodeWidget::downloadImage(std::shared_ptr<Download> download)
{
    QByteArray buffer;
    Zov_Client::ZovNet::DownCb record;
    record.receive = &receive;
    record.user = &buffer;
    const Zov_Client::ZovResponse response
        = Zov_Client::ZovNet::downLoad(download->url, &record, kMaxPictureBytes, kDownloadTimeoutMs);
    // On failure nothing is posted back, so the widget keeps its loading look.
    if (response.status != 200) {
        BG_LOGE("图片下载失败：%s", download->url.c_str());
        return;
    }
    // A body that does not decode leaves a null image. It is still applied, so the mode becomes
    // Image and paintEvent draws nothing.
    download->image = QImage::fromData(buffer);
    if (!download->image.isNull())
        qDebug() << "图片加载成功！";
    // Queued on the application object, so the lambda runs on the GUI thread. Only there is the
    // QPointer read, and by then it is null if the widget was destroyed.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [download] {
            QRCodeWidget* widget = download->widget;
            if (!widget || download->serial != widget->m_lastDownload)
                return;
            widget->m_pixmap = QPixmap::fromImage(download->image);
            // Called by name, so ShowQRCode must be known to the meta-object system. Both objects
            // are on the GUI thread, so it runs at once.
            QMetaObject::invokeMethod(widget, "ShowQRCode", Qt::AutoConnection);
        },
        Qt::QueuedConnection);
}

void QRCodeWidget::ShowQRCode()
{
    ui->label_gif->hide();
    m_movie->stop();
    m_mode = Image;
    emit sigState(0);
    update();
}

void QRCodeWidget::on_toolButton_login_qrcodeRefresh_clicked() { emit sigRefresh(); }

void QRCodeWidget::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    // The note and the refresh button are shown only in RefreshPrompt mode and hidden in every
    // other mode on each paint.
    const bool prompt = m_mode == RefreshPrompt;
    ui->label_note->setVisible(prompt);
    ui->toolButton_login_qrcodeRefresh->setVisible(prompt);
    switch (m_mode) {
    case Blank:
        painter.fillRect(rect(), Qt::white);
        break;
    case Loading:
    case RefreshPrompt:
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QColor(0xEE, 0xEE, 0xEE));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
        break;
    case Image:
        if (!m_pixmap.isNull())
            painter.drawPixmap(rect(), m_pixmap);
        break;
    default:
        break;
    }
}
