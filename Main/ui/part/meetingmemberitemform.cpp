/*
 * Shows one member-list row from its MemberRowState m_state, which showState turns into buttons, a
 * tip and the screen-cast panel. Hover is tracked by the event filter, by moveEvent and by
 * setState, and for the host it shows the invite and kick buttons on other members' rows when they
 * are in no call. Clicks are sent out as custom events through EventDeliverer, or as a kick task
 * to NetManager. State events either come straight to a row that registered for them, or are
 * applied by the list and passed in through setState. Tip timers are keyed by a serial, so a stale
 * timer does nothing.
 */
#include "ui/part/meetingmemberitemform.h"

#include "ui_meetingmemberitemform.h"

#include "app/meetingnotice.h"
#include "global/customevents.h"
#include "global/datakeys.h"
#include "global/eventdeliverer.h"
#include "global/meetingkeys.h"
#include "global/meetingtimings.h"
#include "global/settings.h"
#include "net/netmanager.h"
#include "win/qssmanager.h"

#include <bridge/bridge_init.h>
#include <bridge/dataauth.h>
#include <bridge/interface.h>
#include <bridge/valuemap.h>

#include <QCursor>
#include <QFontMetrics>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace {

constexpr char kStyleSheet[] = ":/qss/part/item/meetingmemberitemform.css";
constexpr char kPcIcon[] = "border-image: url(:/image/member_type_pc.png)";
constexpr char kPhoneIcon[] = "border-image: url(:/image/member_type_phone.png)";

// The row numbers its kind 1 voice, 2 video; an invitation says 1 video, 2 voice.
constexpr int kKindVoice = 1;
// The invitation numbers are swapped against the row's kind numbers; inviteClicked maps one to the
// other.
constexpr int kKindVideo = 2;
constexpr int kInviteVideo = 1;
constexpr int kInviteVoice = 2;
// Passed to setKind, 3 leaves the kind as it is.
constexpr int kUnchanged = 3;
// Status 1 shows the end-screen-cast button; status 2 shows the accept/refuse panel.
constexpr int kStatusRunning = 1;
constexpr int kStatusWaiting = 2;

bg::Value dataValue(const char* key, const bg::Value& fallback)
{
    return CD && CD->data ? CD->data->get_data(key, fallback) : fallback;
}

long long dataNumber(const char* key)
{
    const bg::Value value = dataValue(key, bg::Value(0));
    // A string or pointer value is trimmed and parsed; text that does not parse becomes 0, as
    // QByteArray::toLongLong gives on failure.
    if (value.type() == bg::Value::VT_STRING || value.type() == bg::Value::VT_PTR)
        return QByteArray(value.toString()).trimmed().toLongLong();
    return dataInteger(value);
}

} // namespace

MeetingMemberItemForm::MeetingMemberItemForm(QWidget* parent, StateEvents events)
    : QWidget(parent)
    , ui(std::make_unique<Ui::MeetingMemberItemForm>())
    , m_ownEvents(events == StateEvents::Own)
{
    ui->setupUi(this);
    // A member names itself: its name is shown as it is, never as markup.
    ui->label_mmitem_name->setTextFormat(Qt::PlainText);
    (new QssManager(this, false))->loadStyleSheet(QString::fromLatin1(kStyleSheet));
    // Registration follows m_ownEvents, and the destructor checks the same flag to unregister.
    if (m_ownEvents)
        EventDeliverer::instance()->registerReceiver(UserEventType::RefreshMemItemState, this);
    initForm();
    // The row filters its own events so Enter and Leave reach eventFilter.
    installEventFilter(this);
}

MeetingMemberItemForm::~MeetingMemberItemForm()
{
    if (m_ownEvents)
        EventDeliverer::instance()->unregisterReceiver(UserEventType::RefreshMemItemState, this);
}

void MeetingMemberItemForm::initForm()
{
    // With no data store, the row acts as the host's.
    m_isHost = dataValue(kDataMeetingIsHost, bg::Value(true)).toBool();
    ui->pushButton_mmitem_audio->setCheckable(true);
    ui->pushButton_mmitem_video->setCheckable(true);
    showState();
}

void MeetingMemberItemForm::setState(const MemberRowState& state)
{
    // The host flag is read again on each state, since one row serves meeting after meeting.
    m_isHost = dataValue(kDataMeetingIsHost, bg::Value(true)).toBool();
    const bool renamed = state.record.displayName != m_state.record.displayName;
    m_state = state;
    // The label text is set only on a rename; paintEvent elides it again to the width on each
    // paint.
    if (renamed)
        ui->label_mmitem_name->setText(m_state.record.displayName);
    // Only the exact string "Phone" gives the phone icon; anything else, even empty, gives the
    // computer icon.
    setDeviceIcon(m_state.record.deviceType == QLatin1String("Phone") ? 1 : 0);
    // A row rebound or changed under a resting pointer gets no new entry: it looks where the pointer is.
    m_pointerOn = pointerInside();
    showState();
}

void MeetingMemberItemForm::showState()
{
    // Kind and status come from the host's view of the meeting: a viewer's rows show neither buttons nor
    // kind.
    const bool host = m_isHost;
    // On another member's row that is in no call, the pointer resting on it brings the invitations and the
    // kick button.
    const bool hoverSet = m_pointerOn && m_state.kind == 0 && hoverShowsButtons();
    ui->pushButton_mmitem_delete->setVisible(hoverSet);
    ui->pushButton_mmitem_audio->setVisible(hoverSet || (host && m_state.kind == kKindVoice));
    ui->pushButton_mmitem_video->setVisible(hoverSet || (host && m_state.kind == kKindVideo));
    ui->pushButton_mmitem_audio->setChecked(m_state.audioChecked);
    ui->pushButton_mmitem_video->setChecked(m_state.videoChecked);
    // The screen button and the request panel are never both shown, since one status cannot be
    // both 1 and 2.
    ui->pushButton_mmitem_screen->setVisible(m_state.status == kStatusRunning);
    ui->widget_mmitem_for_screen->setVisible(m_state.status == kStatusWaiting);
    ui->label_tips->setText(m_state.tip);
    ui->label_tips->setVisible(!m_state.tip.isEmpty());
}

void MeetingMemberItemForm::setMemberData(const MemberRecord& record)
{
    m_state.record = record;
    ui->label_mmitem_name->setText(record.displayName);
}

void MeetingMemberItemForm::setDeviceIcon(int type)
{
    // Repeating the same type skips resetting the style sheet.
    if ((type != 0 && type != 1) || type == m_deviceIcon)
        return;
    m_deviceIcon = type;
    ui->label_mmitem_type_logo->setStyleSheet(QString::fromLatin1(type == 0 ? kPcIcon : kPhoneIcon));
}

void MeetingMemberItemForm::setKind(int kind)
{
    // A viewer's rows keep whatever kind they were given.
    if (kind == kUnchanged || !m_isHost)
        return;
    m_state.kind = kind;
    // Leaving every call clears both invitation buttons.
    if (kind == 0) {
        m_state.audioChecked = false;
        m_state.videoChecked = false;
    }
    showState();
}

bool MeetingMemberItemForm::isMember(qint64 userId) const { return m_state.record.userId == userId; }

bool MeetingMemberItemForm::isScreenRequestPending() const { return m_state.status == kStatusWaiting; }

void MeetingMemberItemForm::on_pushButton_mmitem_audio_clicked(bool checked)
{
    inviteClicked(checked, kKindVoice, kInviteVoice);
}

void MeetingMemberItemForm::on_pushButton_mmitem_video_clicked(bool checked)
{
    inviteClicked(checked, kKindVideo, kInviteVideo);
}

void MeetingMemberItemForm::inviteClicked(bool checked, int rowKind, int inviteKind)
{
    // The reference picks the audio or video flag, so both paths below update the right one.
    bool& down = rowKind == kKindVoice ? m_state.audioChecked : m_state.videoChecked;
    // A refused check puts the button back and still emits stateChanged, so the list's copy of the
    // state stays in step.
    if (checked && allSeatsTaken()) {
        down = false;
        (rowKind == kKindVoice ? ui->pushButton_mmitem_audio : ui->pushButton_mmitem_video)
            ->setChecked(false);
        emit stateChanged();
        showMeetingNotice(QString::fromUtf8("提示"),
            QString::fromUtf8("当前最多允许%1人进行同时连麦").arg(meetingPusherNum()), 1);
        return;
    }
    if (checked) {
        // On a viewer's row setKind does nothing, but the button flag and tip are still set.
        setKind(rowKind);
        down = true;
        m_state.tip = QString::fromUtf8(rowKind == kKindVoice ? "等待语音连麦中..." : "等待视频连麦中...");
        // A new serial makes any pending tip-hide timer from an earlier state skip its work.
        m_state.tipSerial = nextTipSerial();
    } else {
        setKind(0);
        down = false;
        m_state.tip.clear();
    }
    showState();
    emit stateChanged();
    // Example: checking audio sets the row kind to 1 but sends invitation kind 2, per the swapped
    // numbering.
    EventDeliverer::instance()->deliver(
        new ViewerMemberInviteEvent(m_state.record.userId, inviteKind, checked));
}

void MeetingMemberItemForm::refreshState(qint64 userId, int kind, int status)
{
    if (!isMember(userId))
        return;
    // applyMemberState updates m_state in place and says whether to hide the tip later or to
    // resize the row.
    const MemberStateChange change = applyMemberState(m_state, kind, status, m_isHost);
    showState();
    if (change.hideTipLater) {
        // The serial is captured now; a timer whose tip has since been replaced returns without
        // change. The row is the timer's context, so a destroyed row drops it.
        QTimer::singleShot(meetingTimings().rowTipHideMs, this, [this, serial = m_state.tipSerial] {
            if (m_state.tipSerial != serial)
                return;
            m_state.tip.clear();
            showState();
            emit stateChanged();
        });
    }
    if (change.resize)
        emit sig_refreshViewerListShow();
}

void MeetingMemberItemForm::on_pushButton_mmitem_screen_clicked()
{
    EventDeliverer::instance()->deliver(new ViewerMemberToupingEndEvent(m_state.record.userId));
}

void MeetingMemberItemForm::on_pushButton_mmitem_scn_yes_clicked()
{
    EventDeliverer::instance()->deliver(new ViewerMemberToupingEvent(m_state.record.userId, true));
}

void MeetingMemberItemForm::on_pushButton_mmitem_scn_no_clicked()
{
    EventDeliverer::instance()->deliver(new ViewerMemberToupingEvent(m_state.record.userId, false));
}

void MeetingMemberItemForm::on_pushButton_mmitem_delete_clicked()
{
    bg::ValueMap params;
    // The chatroom id is sent as a decimal string, and 0 when it is absent or does not parse.
    params["room_id"] = bg::Value(std::to_string(dataNumber(kDataChatroomId)));
    params["password"] = bg::Value(dataValue(kDataChatroomPwd, bg::Value("")).toStdString());
    params["kick_type"] = bg::Value(int(dataInteger(dataValue(kDataMeetingType, bg::Value(0)))));
    params["chat_id"] = bg::Value(m_state.record.peerId.toStdString());
    params["user_id"] = bg::Value(static_cast<long long>(m_state.record.userId));
    NetManager::instance()->addTask(NetManager::ChatroomKickout, params);
}

bool MeetingMemberItemForm::event(QEvent* event)
{
    if (int(event->type()) == UserEventType::RefreshMemItemState) {
        const auto* refresh = static_cast<RefreshMemItemStateEvent*>(event);
        refreshState(refresh->userId, refresh->kind, refresh->status);
        return true;
    }
    return QWidget::event(event);
}

bool MeetingMemberItemForm::hoverShowsButtons() const
{
    const qint64 self = dataInteger(dataValue(kDataMeetingSelfUserId, bg::Value(0LL)));
    return m_isHost && m_state.record.userId != self;
}

bool MeetingMemberItemForm::pointerInside() const
{
    // A hidden row, or one with no hover buttons, always counts the pointer as outside.
    if (!isVisible() || !hoverShowsButtons())
        return false;
    return rect().contains(mapFromGlobal(QCursor::pos()));
}

bool MeetingMemberItemForm::eventFilter(QObject* watched, QEvent* event)
{
    const bool enter = event->type() == QEvent::Enter;
    if (watched != this || !(enter || event->type() == QEvent::Leave))
        return QWidget::eventFilter(watched, event);
    // Enter and Leave are only noted; the event still goes on to the base class.
    m_pointerOn = enter;
    showState();
    return QWidget::eventFilter(watched, event);
}

void MeetingMemberItemForm::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    // The list moves its rows under a pointer that stays where it is (scrolling, rows coming and going).
    const bool inside = pointerInside();
    // State is redrawn only when the answer changes, so scrolling past many rows stays cheap.
    if (inside != m_pointerOn) {
        m_pointerOn = inside;
        showState();
    }
}

void MeetingMemberItemForm::paintEvent(QPaintEvent* event)
{
    // Worked example: width 300, scale 1, logo 20, tips hidden and controls 80 wide leave 300 − 50
    // − 20 − 80 = 150 px for the name.
    int available = width() - int(50 * QssManager::dpiScale()) - ui->label_mmitem_type_logo->width();
    if (ui->label_tips->isVisible())
        available -= ui->label_tips->width();
    if (ui->widget_memberCtrl->isVisible())
        available -= ui->widget_memberCtrl->width();
    // Floored at 0, so a narrow row gets an empty name, not a negative width.
    available = std::max(available, 0);
    ui->label_mmitem_name->setFixedWidth(available);
    ui->label_mmitem_name->setText(QFontMetrics(ui->label_mmitem_name->font())
                                       .elidedText(m_state.record.displayName, Qt::ElideRight, available));
    QWidget::paintEvent(event);
}
