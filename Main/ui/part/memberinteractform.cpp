/*
 * Shows one meeting member as a tile: an avatar or, once bound, a video source in its place, the
 * member's name, and a status icon. initSource() binds the source and refresh() binds it again
 * only while it is bound. finalizePreview() releases it and brings the avatar back.
 * setStatusIcon() records presence and kind and picks a still icon, the call animation, or no
 * icon. A right-click emits the member's user id for the owner's context menu.
 */
#include "ui/part/memberinteractform.h"

#include "ui_memberinteractform.h"

#include "global/meetingtimings.h"
#include "win/qssmanager.h"
#include "win/visiblemovie.h"

#include <bridge/bg_log.h>

#include <QFontMetrics>
#include <QMovie>
#include <QTimer>

namespace {

constexpr char kStyleSheet[] = ":/qss/part/item/memberinteractform.css";
constexpr char kCallMovie[] = ":/image/memState_call.gif";
constexpr char kWaitIcon[] = ":/image/memState_wait.png";
constexpr char kSilenceIcon[] = ":/image/memState_silence.png";

} // namespace

MemberInteractForm::MemberInteractForm(QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::MemberInteractForm>())
{
    ui->setupUi(this);
    // A member names itself: its name is shown as it is, never as markup.
    ui->label_name->setTextFormat(Qt::PlainText);
    (new QssManager(this, false))->loadStyleSheet(QString::fromLatin1(kStyleSheet));
    ui->label_member_avatar->show();
    ui->label_member_status->setText(QString());
    ui->widget_stream->hide();
    // Runs only while its icon is shown (setStatusIcon).
    m_callMovie = new QMovie(QString::fromLatin1(kCallMovie), QByteArray(), this);
    ui->label_member_status->setScaledContents(true);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &MemberInteractForm::OnCustemContextMenuRequested);
    setMouseTracking(true);
    // Starts in the not-present state, which shows the waiting icon.
    setStatusIcon(false, 0);
}

// The movie is parented to the form, so Qt deletes it along with the form.
MemberInteractForm::~MemberInteractForm() { m_callMovie->stop(); }

void MemberInteractForm::initSource(const char* sourceId)
{
    // A null id becomes an empty string, so the source is still bound.
    m_sourceId = QString::fromUtf8(sourceId ? sourceId : "");
    bindSource();
}

void MemberInteractForm::refresh()
{
    // Nothing happens before initSource() or after finalizePreview().
    if (m_bound)
        bindSource();
}

void MemberInteractForm::bindSource()
{
    // The size is read while the avatar is still visible, so the stream takes exactly the avatar's
    // place.
    const QSize size = ui->label_member_avatar->size();
    ui->label_member_avatar->hide();
    ui->widget_stream->show();
    ui->widget_stream->setFixedSize(size);
    // The QByteArray keeps the UTF-8 bytes alive for both uses of constData().
    const QByteArray id = m_sourceId.toUtf8();
    ui->widget_stream->InitializeSource(id.constData());
    BG_LOGD("[Init_source_id]:%s", id.constData());
    m_bound = true;

    // The source widget lays its picture out again only when its size changes once it is visible.
    const int step = meetingTimings().tileResizeStepMs;
    SourceWidget* stream = ui->widget_stream;
    // With a step of 10 ms, the height becomes h+1 at 10 ms and goes back to h at 20 ms. The
    // timers use `this` as context, so they are dropped if the form is destroyed first.
    QTimer::singleShot(step, this, [this, stream, size, step] {
        stream->setFixedSize(size.width(), size.height() + 1);
        QTimer::singleShot(step, this, [stream, size] { stream->setFixedSize(size); });
    });
}

void MemberInteractForm::finalizePreview()
{
    BG_LOGD("[调用FinalizePreview]:%s", ui->label_name->text().toUtf8().constData());
    ui->widget_stream->FinalizeSource();
    ui->label_member_avatar->show();
    ui->widget_stream->hide();
    m_bound = false;
}

void MemberInteractForm::setMemberName(const QString& name)
{
    // Elided to the form's width, not the label's: a longer name ends in an ellipsis.
    ui->label_name->setText(QFontMetrics(ui->label_name->font()).elidedText(name, Qt::ElideRight, width()));
}

void MemberInteractForm::setStatusIcon(bool present, int kind)
{
    m_present = present;
    m_kind = kind;
    const double scale = QssManager::dpiScale();
    QLabel* status = ui->label_member_status;
    if (!present) {
        setMovieWhileVisible(status, nullptr);
        // Sizes follow DPI: at scale 1.5, 16×20 becomes 24×30, truncated to int.
        status->setFixedSize(int(16 * scale), int(16 * scale));
        status->setPixmap(QPixmap(QString::fromLatin1(kWaitIcon)));
        status->show();
    } else if (kind == 1) {
        status->setFixedSize(int(16 * scale), int(20 * scale));
        status->show();
        setMovieWhileVisible(status, m_callMovie);
    } else if (kind == 2) {
        setMovieWhileVisible(status, nullptr);
        status->setFixedSize(int(16 * scale), int(20 * scale));
        status->setPixmap(QPixmap(QString::fromLatin1(kSilenceIcon)));
        status->show();
    } else {
        // Present with any kind other than 1 or 2: no icon.
        status->hide();
    }
}

void MemberInteractForm::OnCustemContextMenuRequested(const QPoint&) { emit ContextMenuRequested(m_userId); }
