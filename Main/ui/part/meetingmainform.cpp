/*
 * Runs the host's side of a meeting: it starts the studio's encoding and push, joins the chat room
 * once the push is up, registers the stream with the server, drives the live clock and the
 * floating ball, and tears everything down on close. A start comes as V3ReadyToCreateMeeting; the
 * studio's SignalStreamingStarted then leads to SlotStreamStarted, and any CloseMeeting event
 * leads to closeMeeting. Per-meeting state lives in m_context, which endMeetingContext swaps for
 * an empty one, so timers and listeners parented to it die with the meeting. m_closing keeps a
 * second start out and makes closing run only once.
 */
#include "ui/part/meetingmainform.h"

#include "ui_meetingmainform.h"

#include "app/localserver.h"
#include "app/meetingnotice.h"
#include "global/customevents.h"
#include "global/eventdeliverer.h"
#include "global/meetingclock.h"
#include "global/processlauncher.h"
#include "global/randomsource.h"
#include "global/roomkeys.h"
#include "global/settings.h"
#include "global/valueqt.h"
#include "net/netmanager.h"
#include "ui/part/floatingballlink.h"
#include "win/qssmanager.h"

#include <bridge/bg_log.h>
#include <bridge/dataauth.h>
#include <bridge/interface.h>
#include <bridge/valuemap.h>
#include <zovwebrtc/zovwebrtc.h>

#include <QDebug>
#include <QDir>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <utility>

namespace {

constexpr char kStyleSheet[] = ":/qss/part/meetingmainform.css";
constexpr char kBallProgram[] = "ZovMeetingBall";
// The ball server tries ports 20000 through 20099 in order.
constexpr quint16 kBallFirstPort = 20000;
constexpr int kBallPortCount = 100;
// Ticks twice a second, so the one-second display never skips a second.
constexpr int kClockIntervalMs = 500;
// 86400 seconds is 24 hours, after which a host's meeting is closed.
constexpr qint64 kLiveTimeLimitSecs = 86400;
constexpr int kRoomPasswordLength = 16;

const int kRegisteredEvents[] = { UserEventType::CloseMeeting, UserEventType::SendChatMsg,
    UserEventType::ViewerMemberDelete, UserEventType::ViewerMemberInvite, UserEventType::ViewerMemberTouping,
    UserEventType::ViewerMemberToupingEnd, UserEventType::ShowNormalWindow, UserEventType::V3ReadyToCreateMeeting,
    UserEventType::V3ReadyToAddMeeting, UserEventType::V3ControlSystemAudio, UserEventType::V3ControlMicroAudio,
    UserEventType::V3StreamReady };

bg::Value dataValue(const char* key, const bg::Value& fallback)
{
    return CD && CD->data ? CD->data->get_data(key, fallback) : fallback;
}

QString dataText(const char* key)
{
    const bg::Value value = dataValue(key, bg::Value(""));
    // Gives an empty text when the key or the store is absent.
    return QString::fromUtf8(value.toStdString("").c_str());
}

bg::Abstract_Config* config() { return CD ? CD->config : nullptr; }

// A secret as the log may show it: its length only.
QByteArray masked(const QString& secret)
{
    // For example, a 32-character token is logged as "***(32)".
    return QByteArray("***(") + QByteArray::number(secret.size()) + ")";
}

void notice(const QString& text) { showMeetingNotice(QString::fromUtf8("提示"), text, 1); }

// Every close goes through the hub's CloseMeeting event, so it reaches the control bar and the
// other receivers as well as this form.
void closeMeetingLater() { EventDeliverer::instance()->deliver(new CloseMeetingEvent); }

QString styledJson(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

// The studio keeps its profile in the user's configuration folder.
QString studioProfilePath()
{
    // The profile goes under XDG_CONFIG_HOME, or under ~/.config when that is unset or empty.
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + "/.config";
    return base + "/Tavimeet/Basic.ini";
}

} // namespace

MeetingMainForm::MeetingMainForm(QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::MeetingMainForm>())
    , m_context(std::make_unique<MeetingContext>(this))
{
    ui->setupUi(this);
    (new QssManager(this, false))->loadStyleSheet(QString::fromLatin1(kStyleSheet));
    for (int type : kRegisteredEvents)
        EventDeliverer::instance()->registerReceiver(type, this);

    connect(ui->widget_center, &ZovMWidget::SignalStreamingStarted, this, &MeetingMainForm::SlotStreamStarted);
    connect(ui->widget_center, &ZovMWidget::SignalStreamingStoped, this, &MeetingMainForm::SlotStreamStoped);
    connect(ui->widget_right, &MeetingMemberForm::SignalForbiddenAll, this, &MeetingMainForm::OnForbiddenAll);

    ui->widget_center->Initialize(studioProfilePath());
    ui->widget_center->SetRateControl(EncodeRateControl_Constant);
    ui->widget_center->SetVideoBitRate(1000);
    ui->widget_center->ResetOutputs();
    // The factory is made before connectSources and is destroyed last in the destructor, after
    // every connection made through it.
    m_factory = zovwebrtc::create_peer_connection_factory(nullptr);
    connectSources();
    buildCommandTables();
}

MeetingMainForm::~MeetingMainForm()
{
    // Unregistering first keeps hub events from reaching a form that is being taken apart.
    for (int type : kRegisteredEvents)
        EventDeliverer::instance()->unregisterReceiver(type, this);
    closeChatRoomDialog();
    closeMemberListDialog();
    // The meeting's connections, chat room and ball server go with its context.
    endMeetingContext();
    // The studio is disconnected before it stops, so its stop signal cannot run SlotStreamStoped
    // on a form being destroyed.
    ui->widget_center->disconnect(this);
    ui->widget_center->StopStreaming();
    // Every connection made through the factory goes before it.
    releaseConnections();
    zovwebrtc::destroy_peer_connection_factory(&m_factory);
}

void MeetingMainForm::trackConnection(PeerConnectionWrapper* connection)
{
    // Connections deleted since are dropped, so the list holds only the living ones.
    m_connections.erase(std::remove_if(m_connections.begin(), m_connections.end(),
                            [](const QPointer<PeerConnectionWrapper>& tracked) { return tracked.isNull(); }),
        m_connections.end());
    // A null argument only prunes the list.
    if (connection)
        m_connections.append(QPointer<PeerConnectionWrapper>(connection));
}

void MeetingMainForm::releaseConnections()
{
    // The list is emptied before any deletion, so code run by a deletion sees no stale entries;
    // entries already deleted are null, and deleting them does nothing.
    const QList<QPointer<PeerConnectionWrapper>> connections = std::exchange(m_connections, {});
    for (const QPointer<PeerConnectionWrapper>& connection : connections)
        delete connection.data();
}

PeerConnectionWrapper* MeetingMainForm::takeConnection(QPointer<PeerConnectionWrapper>& slot)
{
    PeerConnectionWrapper* connection = slot.data();
    // The slot is cleared, and the caller now owns the connection and must delete it.
    slot.clear();
    return connection;
}

void MeetingMainForm::deleteConnection(PeerConnectionWrapper* connection)
{
    if (!connection)
        return;
    // Disconnecting first keeps a signal sent during deletion from reaching this form.
    connection->disconnect(this);
    delete connection;
}

bool MeetingMainForm::event(QEvent* event)
{
    switch (int(event->type())) {
    case UserEventType::CloseMeeting:
        closeMeeting();
        return true;
    case UserEventType::SendChatMsg:
        sendChatText(static_cast<SendChatMsg*>(event)->text);
        return true;
    case UserEventType::ShowNormalWindow:
        // Consumed here with no action.
        return true;
    case UserEventType::V3ReadyToCreateMeeting:
        startHostMeeting(*static_cast<V3ReadyToCreateMeetingEvent*>(event));
        return true;
    case UserEventType::V3ReadyToAddMeeting:
        startViewerMeeting(*static_cast<V3ReadyToAddMeetingEvent*>(event));
        return true;
    default:
        // Any other event is offered to the source handlers, then to the co-broadcast handlers,
        // and reaches QWidget only when neither takes it.
        return handleSourceEvent(event) || handleCoBroadcastEvent(event) || QWidget::event(event);
    }
}

QString MeetingMainForm::pushAddress(const QString& roomHost, const QString& meetingKey)
{
    QString host = roomHost;
    if (host.startsWith(QLatin1String("http://")))
        host.replace(0, 7, QStringLiteral("webrtc://"));
    else if (host.startsWith(QLatin1String("https://")))
        host.replace(0, 8, QStringLiteral("webrtcs://"));
    return QStringLiteral("%1/test/getRtcSdp?meetting_key=%2&main=1").arg(host, meetingKey);
}

QString MeetingMainForm::clockText(qint64 seconds)
{
    // 3725 seconds gives "01:02:05"; hours do not wrap, so 90000 gives "25:00:00".
    return QString::asprintf("%02lld:%02lld:%02lld", seconds / 3600, (seconds / 60) % 60, seconds % 60);
}

QString MeetingMainForm::liveTimeText() const { return ui->widget_ctrl->liveTime(); }

void MeetingMainForm::setLiveTime(const QString& text) { ui->widget_ctrl->setLiveTime(text); }

void MeetingMainForm::killWhiteBoard() { ui->widget_ctrl->killWhiteBoard(); }

void MeetingMainForm::newMeetingContext() { endMeetingContext(); }

void MeetingMainForm::endMeetingContext()
{
    // The fresh context is in place before the old one is deleted, so anything its teardown runs
    // sees an empty meeting rather than a half-deleted one.
    std::unique_ptr<MeetingContext> ended = std::exchange(m_context, std::make_unique<MeetingContext>(this));
    ended.reset();
}

QString MeetingMainForm::nextRequestTag()
{
    // The form's address in hex plus a serial that grows with each request, for example
    // "meeting-7f3a10-4". Answers are matched by this tag, so one request's listener ignores the
    // others.
    return QStringLiteral("meeting-%1-%2").arg(quintptr(this), 0, 16).arg(++m_requestSerial);
}

void MeetingMainForm::startHostMeeting(const V3ReadyToCreateMeetingEvent& event)
{
    // m_closing is set only after a close, so a start is taken only when no meeting runs.
    if (!m_closing) {
        BG_LOGW("[startHostMeeting] a meeting is running; the start is ignored");
        return;
    }
    // The previous meeting's context goes before the new one is filled in.
    newMeetingContext();
    meeting().title = event.title;
    // Each meeting's chat room gets a password of its own.
    meeting().roomPwd = randomAlnum(kRoomPasswordLength);
    host().area = event.area;
    host().audioMode = event.audioMode;
    host().maxViewers = event.viewer;
    host().liveTimeLimit = kLiveTimeLimitSecs;
    // A later stop of the push counts as a failure until a close marks it as asked for.
    setNormalCancel(false);
    meeting().isHost = dataValue(kRoomIsHost, bg::Value(true)).toBool();

    ui->widget_right->resetTilesForHost();
    ui->widget_center->show();
    ui->widget_painter_center->hide();
    if (m_openGLRenderer)
        m_openGLRenderer->hide();

    meeting().chatHost = dataText(kRoomChatHostMain);
    meeting().chatWss = dataText(kRoomChatWssMain);
    m_closing = false;
    setLiveTime(QStringLiteral("00:00:00"));

    setupEncoder();

    const QString meetingKey = dataText(kRoomMeetingKeyMain);
    host().meetingKey = meetingKey;
    const QString address = pushAddress(dataText(kRoomServiceHost), meetingKey);
    const QString token = dataText(kRoomUserToken);
    host().userToken = token;
    qDebug() << "[server_url]:" << address;
    qDebug() << "[user_token]:" << masked(token);
    ZovMWidget* studio = ui->widget_center;
    // The mute states are read before the push starts, so a source that the start turns off can be
    // told apart from one that was off already.
    const bool microphone = !studio->isMicrophoneMuted();
    const bool desktopSound = !studio->isDesktopAudioMuted();
    studio->StartStreaming(address.toUtf8().constData(), token.toUtf8().constData(), "", "");
    // The encoding opens the sources the sound mode switched on as it starts: one that cannot be opened
    // stays off.
    if (microphone && studio->isMicrophoneMuted())
        showSoundSourceOff(true);
    if (desktopSound && studio->isDesktopAudioMuted())
        showSoundSourceOff(false);
}

void MeetingMainForm::setupEncoder()
{
    ZovMWidget* studio = ui->widget_center;
    // 1280x720 when nothing is configured; the size used is stored as the last meeting's size.
    host().outputSize = cfgGetSize(config(), kCfgVideoSize, 1280, 720, true);
    studio->ResetVideoSize(host().outputSize.width(), host().outputSize.height());
    cfgSetSize(config(), kCfgLastMeetingSize, host().outputSize);
    // A square output counts as portrait.
    host().portrait = host().outputSize.width() <= host().outputSize.height();

    studio->SetFps(cfgGetInt(config(), kCfgVideoFps, 30, false));
    studio->SetVideoKeyFrameSec(cfgGetInt(config(), kCfgVideoKeyFrameSec, 3, false));
    studio->SetEncoder(cfgGetInt(config(), kCfgVideoEncoder, 1, false) == 1 ? VideoEncoder_Hardware
                                                                             : VideoEncoder_Software);
    studio->DisableBFrame();
    studio->ResetOutputs();
    studio->InitializePreview();

    clearCoBroadcasts();

    // A desktop capture left from before is reused; otherwise a valid, non-empty area gets a
    // partial capture and anything else the whole desktop.
    if (!host().desktopSource) {
        if (host().area.isValid() && host().area.width() != 0 && host().area.height() != 0)
            host().desktopSource = studio->AddPartDesktopCapture(
                host().area.x(), host().area.y(), host().area.width(), host().area.height());
        else
            host().desktopSource = studio->AddDesktopCapture();
    }
    studio->AddDesktopAudio();
    studio->AddMicrophoneSource();

    qDebug() << "[控制声音]";
    // The same four modes as the control bar's sound presets, so the studio and the buttons start
    // out agreeing.
    switch (host().audioMode) {
    case 0:
        qDebug() << "[仅系统声音]";
        studio->MuteMicrophone(true);
        studio->MuteDesktopAudio(false);
        break;
    case 1:
        qDebug() << "[仅麦克风声音]";
        studio->MuteMicrophone(false);
        studio->MuteDesktopAudio(true);
        break;
    case 2:
        qDebug() << "[系统声音和麦克风声音]";
        studio->MuteMicrophone(false);
        studio->MuteDesktopAudio(false);
        break;
    case 3:
        qDebug() << "[不开启声音]";
        studio->MuteMicrophone(true);
        studio->MuteDesktopAudio(true);
        break;
    default:
        // The studio keeps its switches from the meeting before: an unknown mode silences nothing.
        studio->MuteMicrophone(false);
        studio->MuteDesktopAudio(false);
        break;
    }
    qDebug() << "[控制声音完成]";

    // The ball starts last, once the sources are in place.
    startBall();
}

void MeetingMainForm::startBall()
{
    // At most one ball server per meeting; it goes with the context.
    if (host().ballServer)
        return;
    host().ballServer = new LocalServer;
    // The link takes the ball's texts from its server, so that what it carries out later is dropped once
    // the server is gone.
    m_ball->setServer(host().ballServer);
    host().ballPort = 0;
    // The first port that can be listened on is used; for example, with 20000 taken the ball gets
    // 20001.
    for (int i = 0; i < kBallPortCount; ++i) {
        if (host().ballServer->listen(quint16(kBallFirstPort + i))) {
            host().ballPort = quint16(kBallFirstPort + i);
            break;
        }
    }
    fprintf(stderr, "socket port:%d\n", int(host().ballPort));
    // With no free port, the ball program is not started, since it would have nothing to connect
    // to.
    if (host().ballPort == 0)
        return;
    const QStringList args { QString::number(host().ballPort) };
    qDebug() << "command:" << kBallProgram << args;
    // A launch failure is only logged, and the server keeps listening.
    if (!launchHelperProgram(QString::fromLatin1(kBallProgram), args))
        BG_LOGW("[ZovMeetingBall] not started: no such program beside the client or on PATH");
}

void MeetingMainForm::sendBall(const QString& json)
{
    // Without a ball server the text is dropped.
    if (host().ballServer)
        host().ballServer->broadcast(json);
}

void MeetingMainForm::SlotStreamStarted()
{
    if (m_closing) {
        // A push that connects after its meeting ended has nobody to serve.
        ui->widget_center->StopStreaming();
        return;
    }
    qDebug() << "[SlotStreamStarted]推流成功，开始创建聊天室。";
    host().streaming = true;
    host().pushStreamId = ui->widget_center->GetWebrtcRoomID();
    qDebug() << "[webRTC_Stream_ID]:" << host().pushStreamId;

    // The chat room must exist before the stream is registered, because the registration sends its
    // id and password.
    if (!createChatRoom()) {
        failHostChatJoin();
        return;
    }
    addMeetingStreamer();

    qDebug() << "[开始计时]";
    if (host().recording) {
        ui->widget_center->SetRecordDir(QString::fromStdString(cfgGetString(config(), kCfgRecordDir, "")));
        ui->widget_center->StartRecording();
    }
    // The control bar enables its stop button on this event.
    EventDeliverer::instance()->deliver(new V3StreamReadyEvent);
    startClock();
}

void MeetingMainForm::failHostChatJoin()
{
    // Watches the context itself: endMeetingContext deletes it, which nulls this pointer.
    const QPointer<MeetingContext> running(m_context.get());
    notice(QString::fromUtf8("加入聊天室失败"));
    // The notice may run any event: a meeting closed or replaced meanwhile is left alone.
    if (!running || m_closing)
        return;
    BG_LOGE("[CloseMeeting]:主持端创建加入聊天室失败");
    closeMeetingLater();
}

void MeetingMainForm::addMeetingStreamer()
{
    const QString tag = nextRequestTag();
    host().addStreamerTag = tag;
    // The connection is shared with its own lambda so the listener can disconnect itself after the
    // matching answer. Its context is the meeting's context, so a meeting that ends first drops
    // the listener unanswered.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(NetManager::instance(), &NetManager::SRVAddMeetingStreamerResult, m_context.get(),
        [this, tag, connection](bool result, QString json, int code, QString error, QString uuid) {
            if (uuid != tag)
                return;
            QObject::disconnect(*connection);
            onAddStreamerResult(result, json, code, error);
        });
    bg::ValueMap params;
    params["meeting_key"] = bg::Value(dataText(kRoomMeetingKeyMain).toStdString());
    params["title"] = bg::Value(meeting().title.toStdString());
    params["streamer_id"] = bg::Value(static_cast<long long>(host().pushStreamId));
    params["room_id"] = bg::Value(meeting().roomId.toStdString());
    params["room_pwd"] = bg::Value(meeting().roomPwd.toStdString());
    params["main"] = bg::Value(true);
    params["req_id"] = bg::Value(tag.toStdString());
    NetManager::instance()->addTask(NetManager::SRVAddMeetingStreamer, params);
}

void MeetingMainForm::onAddStreamerResult(bool result, const QString& json, int code, const QString& error)
{
    Q_UNUSED(json);
    if (!result) {
        notice(QString::fromUtf8("开启直播失败。\n错误:[add streamer] %1 %2").arg(code).arg(error));
        BG_LOGE("[CloseMeeting]:主持端推送主流加入会流失败");
        closeMeetingLater();
        return;
    }
    BG_LOGD("[SRVAddMeettingStreamer]接口调用成功");
    // The server now knows the main stream, and the host's audio may follow.
    host().mainRegistered = true;
    startHostAudioWhenHeard();
}

void MeetingMainForm::SlotStreamStoped()
{
    qDebug() << "SlotStreamStoped";
    qDebug() << "[结束计时]";
    host().streaming = false;
    // closeMeeting calls this directly as well, which is how the clock stops on every close.
    stopClock();
    // A push that stops while the meeting runs was not asked to stop.
    if (!m_closing && meeting().isHost)
        onStreamingStopped();
}

void MeetingMainForm::onStreamingStopped()
{
    // A stop that was not marked as asked for is shown to the user as a failure; either way the
    // meeting closes.
    if (!isNormalCancel()) {
        BG_LOGE("[CloseMeeting]:主持端推流异常停止");
        notice(QString::fromUtf8("直播出现异常，请稍后重试"));
    }
    closeMeetingLater();
}

void MeetingMainForm::startClock()
{
    // At most one clock runs; a restart drops the old timer first.
    stopClock();
    // A child of the context, so it goes with the meeting even if stopClock is never reached.
    meeting().clockTimer = new QTimer(m_context.get());
    meeting().clockTimer->setTimerType(Qt::CoarseTimer);
    connect(meeting().clockTimer, &QTimer::timeout, this, &MeetingMainForm::updateClock);
    meeting().clockTimer->start(kClockIntervalMs);
    // The first tick comes 500 ms later and shows "00:00:00".
    meeting().startTime = meetingNowSecs();
}

void MeetingMainForm::stopClock()
{
    // Deleting a null timer does nothing, so stopping twice is harmless.
    delete meeting().clockTimer;
    meeting().clockTimer = nullptr;
    meeting().startTime = 0;
}

void MeetingMainForm::updateClock()
{
    // A startTime of 0 means the clock is stopped, and a tick that was already queued changes
    // nothing.
    if (meeting().startTime == 0)
        return;
    const qint64 elapsed = meetingNowSecs() - meeting().startTime;
    setLiveTime(clockText(elapsed));
    // The limit is exceeded from 86401 seconds on; a viewer's clock only counts.
    if (meeting().isHost && elapsed > host().liveTimeLimit) {
        BG_LOGE("[本场直播限时]:%lld (s)", static_cast<long long>(host().liveTimeLimit));
        setNormalCancel(true);
        BG_LOGE("[CloseMeeting]:主持端直播时间已到达上限: %lld (s)",
            static_cast<long long>(host().liveTimeLimit));
        closeMeetingLater();
        // The clock has done its work for this meeting.
        stopClock();
        notice(QString::fromUtf8("本场直播时间已到达开启上限"));
        return;
    }
    if (host().ballServer) {
        QJsonObject message;
        message["type"] = "duration";
        // The ball gets {"type":"duration","duration":seconds} on every tick.
        message["duration"] = elapsed;
        sendBall(styledJson(message));
    }
}

void MeetingMainForm::clearCoBroadcasts()
{
    // The members' sources leave the scene and their mirrors close; their places are kept for the next
    // meeting. The pulls stay in the records: they go with the meeting's context.
    ZovMWidget* studio = ui->widget_center;
    QList<CoBroadcastRecord>& records = coBroadcast().records;
    for (int i = 0; i < records.size(); ++i) {
        CoBroadcastRecord& record = records[i];
        if (void* source = std::exchange(record.source, nullptr))
            studio->RemoveSource(source);
        record.embedded = false;
        // A remembered position is stored as "x,y" under the slot's key: slot 2 at (100,40) gives
        // LastMeetingMemberPos2 = "100,40".
        if (record.hasSavedPos)
            cfgSetStdString(config(), QStringLiteral("LastMeetingMemberPos%1").arg(record.slot).toUtf8().constData(),
                QStringLiteral("%1,%2").arg(record.savedPos.x()).arg(record.savedPos.y()).toUtf8().constData());
        closeMemberMirror(record);
    }
}

void MeetingMainForm::releaseReplacedMeeting()
{
    // Besides the members' sources, the host's desktop capture leaves the scene here, which
    // setupEncoder otherwise reuses.
    closeCoBroadcast();
    clearCoBroadcasts();
    if (void* desktop = std::exchange(host().desktopSource, nullptr))
        ui->widget_center->RemoveSource(desktop);
}

void MeetingMainForm::closeMeeting()
{
    // Repeated CloseMeeting events are ignored until the next start clears the flag.
    if (m_closing)
        return;
    m_closing = true;
    // Everything that stops from here on counts as asked for, so no failure notice is shown.
    setNormalCancel(true);
    BG_LOGE("[直播结束=========================]");
    closeViewer();
    closeCoBroadcast();

    if (meeting().isHost) {
        const QString tag = nextRequestTag();
        // The listener lives until its answer comes or the form goes, whichever is first; it owns nothing.
        auto* listener = new QObject(this);
        connect(NetManager::instance(), &NetManager::SRVDeleteMeetingResult, listener,
            [tag, listener](bool result, QString, int code, QString, QString uuid) {
                if (uuid != tag)
                    return;
                listener->deleteLater();
                BG_LOGD("[SRVDeleteMeetingResult]: %d %d", int(result), code);
            });
        bg::ValueMap params;
        params["meeting_key"] = bg::Value(host().meetingKey.toStdString());
        params["token"] = bg::Value(host().userToken.toStdString());
        params["req_id"] = bg::Value(tag.toStdString());
        NetManager::instance()->addTask(NetManager::SRVDeleteMeeting, params);
    }

    ZovMWidget* studio = ui->widget_center;
    // The push is asked to stop here: its stop notice is no surprise any more.
    studio->StopStreaming();
    // With m_closing already set, this only marks the push as stopped and stops the clock.
    SlotStreamStoped();
    sendStreamEnd();
    studio->StopRecording();

    closeChatRoomDialog();
    closeMemberListDialog();

    killWhiteBoard();
    studio->FinalizePreview();
    DeleteAllImageSource();

    clearCoBroadcasts();

    if (host().desktopSource) {
        studio->RemoveSource(host().desktopSource);
        host().desktopSource = nullptr;
    }
    studio->RemoveDesktopAudio();
    studio->RemoveMicrophoneSource();

    // The stop request goes only for positive ids, and the ids are set to -1 so it is never sent
    // twice.
    if (host().meetingId > 0 && host().classId > 0) {
        bg::ValueMap params;
        params["meeting_id"] = bg::Value(host().meetingId);
        params["class_id"] = bg::Value(host().classId);
        NetManager::instance()->addTask(NetManager::StopMeeting, params);
        host().meetingId = -1;
        host().classId = -1;
    }

    // The ball is told to hide before its server goes with the context.
    if (host().ballServer) {
        QJsonObject hide;
        hide["type"] = "hide";
        sendBall(styledJson(hide));
    }

    // The panel's tiles and rows go with the meeting, whichever way the closing came.
    ui->widget_right->clearTiles();
    ui->widget_right->syncMemberList({});
    setLiveTime(QStringLiteral("00:00:00"));
    // The one teardown: connections, chat room, ball server, timers and listeners go with the context.
    endMeetingContext();
    qDebug() << "[结束==================================================]";
}

