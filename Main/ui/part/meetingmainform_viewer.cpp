// A viewer's meeting: the pull of the host's picture and its SDP exchange, the chat room joined on the first
// answer, the picture handed to the renderers on the GUI thread, the host's separate audio.
#include "ui/part/meetingmainform.h"

#include "ui_meetingmainform.h"

#include "app/meetingnotice.h"
#include "app/zovmeetingapplication.h"
#include "global/customevents.h"
#include "global/eventdeliverer.h"
#include "global/meetingtimings.h"
#include "global/openglpresence.h"
#include "global/roomkeys.h"
#include "media/openglwidget.h"
#include "media/painterwidget.h"
#include "net/netmanager.h"
#include "ui/part/sdpanswer.h"

#include <bridge/bg_log.h>
#include <bridge/bridge_init.h>
#include <bridge/dataauth.h>
#include <bridge/interface.h>
#include <bridge/valuemap.h>

#include <jsonread/jsonread.h>

#include <QDebug>
#include <QPointer>
#include <QTimer>

#include <optional>
#include <string>

namespace {

constexpr int kMaxSdpResultCount = 10;
constexpr int kJoinAttempts = 3;

QString dataText(const char* key)
{
    if (!CD || !CD->data)
        return QString();
    return QString::fromUtf8(CD->data->get_data(key, bg::Value("")).toStdString("").c_str());
}

void setData(const char* key, const bg::Value& value)
{
    if (CD && CD->data)
        CD->data->set_data(key, value);
}

std::string utf8(const QString& text) { return text.toUtf8().toStdString(); }

void notice(const QString& text) { showMeetingNotice(QString::fromUtf8("提示"), text, 1); }

void closeMeetingNow(const char* why)
{
    BG_LOGE("[CloseMeeting]:%s", why);
    EventDeliverer::instance()->deliver(new CloseMeetingEvent);
}

int rotationDegrees(int index)
{
    switch (index) {
    case 1:
        return 90;
    case 2:
        return 180;
    case 3:
        return 270;
    default:
        return 0;
    }
}

void showInFullScreen(const I420FramePtr& frame)
{
    if (auto* app = qobject_cast<ZovMeetingApplication*>(QCoreApplication::instance()))
        app->showFullScreenFrame(frame);
}

} // namespace

void MeetingMainForm::startViewerMeeting(const V3ReadyToAddMeetingEvent& event)
{
    // A join while a meeting runs replaces it. A hosted meeting ends first as the host's closing ends it (the
    // push stops, the viewers hear "stream_end", the room and the meeting leave the service); of a watched
    // one, what the studio and the screen show of it goes.
    if (!m_closing) {
        if (meeting().isHost)
            closeMeeting();
        else
            releaseReplacedMeeting();
    }
    newMeetingContext();
    meeting().title = event.title;
    viewerFlow().mainStreamId = event.mainStreamId;
    viewerFlow().nickname = event.userName;
    meeting().roomId = event.roomId;
    meeting().roomPwd = event.roomPwd;
    meeting().chatHost = event.chatHost;
    meeting().chatWss = event.chatWss;
    setLiveTime(QStringLiteral("00:00:00"));
    showViewerRenderer();

    meeting().isHost = CD && CD->data && CD->data->get_data(kRoomIsHost, bg::Value(false)).toBool();
    viewerFlow().firstMemberList = true;
    viewerFlow().firstAnswer = true;
    m_closing = false;
    m_rotation.store(0);
    viewerFlow().sdpResultCount = 0;
    viewerFlow().hostAudioStreamId = 0;
    viewerFlow().hostAudioScheduled = false;
    viewerFlow().pendingCoBroadcasters.clear();
    ui->widget_right->resetTilesForViewer();

    auto* pull = new PeerConnectionWrapper(QString(), QString(), m_factory, nullptr);
    trackConnection(pull);
    viewerFlow().mainPull = pull;
    // Signals arrive queued and may come from a pull deleted since: each carries its pull's id, never
    // reused, where an address may be.
    const QString id = pull->sourceId();
    connect(pull, &PeerConnectionWrapper::StreamReady, this, [this, id] { onViewerStreamReady(id); });
    connect(pull, &PeerConnectionWrapper::IceGatheringCompleted, this, &MeetingMainForm::requestMainStreamSdp);
    connect(pull, &PeerConnectionWrapper::Disconnected, this, [this, id] { onViewerDisconnected(id); });
    connect(pull, &PeerConnectionWrapper::Failed, this, [this, id] { onViewerFailed(id); });
    pull->observer = static_cast<RemoteVideoObserver*>(this);
    pull->CreateOffer(true, true);
}

void MeetingMainForm::showViewerRenderer()
{
    ui->widget_center->hide();
    m_useOpenGL = hasOpenGL();
    if (m_useOpenGL)
        openGLRenderer()->show();
    else if (m_openGLRenderer)
        m_openGLRenderer->hide();
    ui->widget_painter_center->setVisible(!m_useOpenGL);
}

OpenGLWidget* MeetingMainForm::openGLRenderer()
{
    if (!m_openGLRenderer) {
        m_openGLRenderer = new OpenGLWidget(this);
        m_openGLRenderer->setObjectName(QStringLiteral("openGLWidget_center"));
        m_openGLRenderer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        ui->verticalLayout_left->insertWidget(0, m_openGLRenderer, 1);
    }
    return m_openGLRenderer;
}

void MeetingMainForm::requestMainStreamSdp(const QString& sourceId, const QString& sdp)
{
    // A pull that was replaced in the meantime has nobody waiting for its answer.
    if (!viewerFlow().mainPull || sourceId != viewerFlow().mainPull->sourceId())
        return;
    connect(NetManager::instance(), &NetManager::SRVGetRtcSdpResult, this, &MeetingMainForm::slot_MainGetSdpResult,
        Qt::UniqueConnection);
    bg::ValueMap params;
    params["meeting_key"] = bg::Value(utf8(dataText(kRoomMeetingKeyClient)));
    params["stream_id"] = bg::Value(static_cast<long long>(viewerFlow().mainStreamId));
    params["type"] = bg::Value(1);
    params["sdp"] = bg::Value(sdp.toUtf8().toBase64().toStdString());
    params["uuid"] = bg::Value(utf8(sourceId));
    NetManager::instance()->addTask(NetManager::SRVGetRtcSdp, params);
}

void MeetingMainForm::slot_MainGetSdpResult(
    bool result, QString jsonResult, int errorCode, QString error, QString uuid, QString sdp)
{
    Q_UNUSED(errorCode);
    Q_UNUSED(sdp);
    if (m_closing)
        return;
    // The answer is the service's text: whatever escapes its handling fails that answer alone.
    std::string failure;
    const bool handled = jsonread::guarded(
        [&] {
            if (viewerFlow().mainPull && uuid == viewerFlow().mainPull->sourceId()) {
                onMainAnswer(result, jsonResult, error);
                return;
            }
            if (viewerFlow().hostAudioPull && uuid == viewerFlow().hostAudioPull->sourceId()) {
                onHostAudioAnswer(result, jsonResult, error);
                return;
            }
            if (routeCoBroadcastAnswer(result, jsonResult, error, uuid))
                return;
            qDebug() << "[slot_MainGetSdpResult] no connection has the id" << uuid;
        },
        &failure);
    if (!handled)
        BG_LOGE("SDP answer not handled: %s", failure.c_str());
}

void MeetingMainForm::onMainAnswer(bool result, const QString& jsonResult, const QString& error)
{
    if (viewerFlow().sdpResultCount < kMaxSdpResultCount)
        ++viewerFlow().sdpResultCount;
    // An answer the pull cannot use fails the join as a refused one does: the meeting closes before
    // anything of it (the chat room, the clock) is joined or started.
    const SdpAnswer answer = readSdpAnswer(result, jsonResult, error, AnswerFor::Play);
    if (!answer.usable) {
        notice(viewerFlow().firstAnswer ? QString::fromUtf8("加入直播失败。\n错误: %1").arg(answer.problem)
                                        : QString::fromUtf8("直播已断开"));
        closeMeetingNow("观看端拉流应答失败");
        return;
    }
    viewerFlow().mainPull->SetRemoteSdp(answer.sdp);
    if (!viewerFlow().firstAnswer)
        return;
    viewerFlow().firstAnswer = false;
    qDebug() << "[开始加入聊天室]:" << viewerFlow().nickname;
    if (!joinChatRoom(viewerFlow().nickname)) {
        failViewerChatJoin();
        return;
    }
    qDebug() << "[开始左下角计时]";
    startViewerClock();
}

void MeetingMainForm::onHostAudioAnswer(bool result, const QString& jsonResult, const QString& error)
{
    const SdpAnswer answer = readSdpAnswer(result, jsonResult, error, AnswerFor::Play);
    if (!answer.usable) {
        notice(QString::fromUtf8("获取主持端音频失败。\n错误: %1").arg(answer.problem));
        return;
    }
    if (viewerFlow().hostAudioPull)
        viewerFlow().hostAudioPull->SetRemoteSdp(answer.sdp);
}

bool MeetingMainForm::joinChatRoom(const QString& nickname)
{
    setData(kRoomChatHost, bg::Value(utf8(meeting().chatHost)));
    setData(kRoomChatHostWs, bg::Value(utf8(meeting().chatWss)));
    meeting().chatRoom = std::make_unique<cr::ChatRoom>(this);
    meeting().selfMemberId = 0;
    qDebug() << "[聊天室房间号]:" << meeting().roomId
             << "[密码]:" << QStringLiteral("***(%1)").arg(meeting().roomPwd.size());

    cr::ChatRoom::RespJoinRoom joined;
    while (viewerFlow().chatJoins < kJoinAttempts) {
        ++viewerFlow().chatJoins;
        std::string error;
        if (meeting().chatRoom->joinRoom(utf8(meeting().roomId), 0, utf8(meeting().roomPwd), joined, error)) {
            meeting().joinText = QString::fromStdString(joined.token);
            meeting().selfMemberId = joined.memberId;
            setData(kRoomSelfUserId, bg::Value(static_cast<long long>(meeting().selfMemberId)));
            meeting().chatOpened = false;
            // An unusable socket address does not get better with another join.
            if (!meeting().chatRoom->wsConnect(
                    utf8(meeting().roomId), joined.token, utf8(nickname), meeting().selfMemberId, "", true)) {
                qDebug() << "wsConnect fail! address:" << meeting().chatWss;
                return false;
            }
            return true;
        }
        qDebug() << "joinRoom fail! error: " << QString::fromStdString(error);
    }
    return false;
}

void MeetingMainForm::joinChatRoomAgain()
{
    qDebug() << "[聊天室连接被拒绝，重新加入]";
    if (meeting().chatRoom)
        leaveChatRoom(std::move(meeting().chatRoom));
    if (viewerFlow().chatJoins >= kJoinAttempts || !joinChatRoom(viewerFlow().nickname))
        failViewerChatJoin();
}

void MeetingMainForm::failViewerChatJoin()
{
    const QPointer<MeetingContext> running(m_context.get());
    notice(QString::fromUtf8("加入聊天室失败"));
    // The notice may run any event: a meeting closed or replaced meanwhile is left alone.
    if (running && !m_closing)
        closeMeetingNow("观看端加入聊天室失败");
}

void MeetingMainForm::startViewerClock() { startClock(); }

bool MeetingMainForm::isMainPull(const QString& sourceId) const
{
    return m_context->viewer.mainPull && m_context->viewer.mainPull->sourceId() == sourceId;
}

void MeetingMainForm::onViewerStreamReady(const QString& sourceId)
{
    if (m_closing || !isMainPull(sourceId))
        return;
    qDebug() << "[观看端拉流成功，退出键恢复可用]";
    QTimer::singleShot(meetingTimings().streamReadyMs, m_context.get(),
        [] { EventDeliverer::instance()->deliver(new V3StreamReadyEvent); });
}

void MeetingMainForm::onViewerDisconnected(const QString& sourceId)
{
    if (m_closing || !isMainPull(sourceId))
        return;
    qDebug() << "[主流断开，关闭直播界面]";
    closeMeetingNow("主流断开，关闭直播界面");
}

// The engine refused the answer the join took, or the pull never came up: the join failed, as with an answer
// that cannot be used.
void MeetingMainForm::onViewerFailed(const QString& sourceId)
{
    if (m_closing || !isMainPull(sourceId))
        return;
    notice(QString::fromUtf8("加入直播失败。\n错误: %1").arg(connectionFailedProblem()));
    // The notice may run any event: a meeting closed or replaced meanwhile is left alone.
    if (!m_closing && isMainPull(sourceId))
        closeMeetingNow("观看端拉流连接失败");
}

void MeetingMainForm::pullHostAudio()
{
    deleteConnection(takeConnection(viewerFlow().hostAudioPull));
    if (viewerFlow().hostAudioStreamId == 0) {
        qDebug() << "[audio_id是0，直接退出]";
        return;
    }
    auto* pull = new PeerConnectionWrapper(QString(), QString(), m_factory, nullptr);
    trackConnection(pull);
    viewerFlow().hostAudioPull = pull;
    qDebug() << "[m_mainAudioRTCSource_AUDIO音频流ID]:" << viewerFlow().hostAudioStreamId;
    connect(pull, &PeerConnectionWrapper::IceGatheringCompleted, this, &MeetingMainForm::requestV3RtcSdp);
    connect(pull, &PeerConnectionWrapper::Failed, this,
        [this, id = pull->sourceId()] { onHostAudioFailed(id, connectionFailedProblem()); });
    connect(pull, &PeerConnectionWrapper::Disconnected, this,
        [this, id = pull->sourceId()] { onHostAudioFailed(id, connectionLostProblem()); });
    pull->CreateOffer(false, true);
}

// The host's audio that never came up, or that was up and failed, goes; the meeting plays on without it.
void MeetingMainForm::onHostAudioFailed(const QString& sourceId, const QString& problem)
{
    if (m_closing || !viewerFlow().hostAudioPull || viewerFlow().hostAudioPull->sourceId() != sourceId)
        return;
    deleteConnection(takeConnection(viewerFlow().hostAudioPull));
    notice(QString::fromUtf8("获取主持端音频失败。\n错误: %1").arg(problem));
}

void MeetingMainForm::requestV3RtcSdp(const QString& sourceId, const QString& sdp)
{
    if (!viewerFlow().hostAudioPull || sourceId != viewerFlow().hostAudioPull->sourceId())
        return;
    connect(NetManager::instance(), &NetManager::V3GetRtcSdpResult, this, &MeetingMainForm::slot_MainGetSdpResult,
        Qt::UniqueConnection);
    bg::ValueMap params;
    params["streamId"] = bg::Value(static_cast<long long>(viewerFlow().hostAudioStreamId));
    // Nothing in the program writes these two keys: both go out empty.
    params["host"] = bg::Value(utf8(dataText("meeting.addhost")));
    params["sdp"] = bg::Value(utf8(sdp));
    params["token"] = bg::Value(utf8(dataText("meeting.addtoken")));
    params["uuid"] = bg::Value(utf8(sourceId));
    NetManager::instance()->addTask(NetManager::V3GetRtcSdp, params);
}

// The viewer's part of closing: the renderers go black. The pulls go with the meeting's context; nothing
// they queued shows later, since the form is closing by then.
void MeetingMainForm::closeViewer()
{
    if (meeting().isHost)
        return;
    const I420FramePtr empty;
    if (m_useOpenGL)
        openGLRenderer()->setFrame(empty);
    else
        ui->widget_painter_center->setFrame(empty);
    showInFullScreen(empty);
}


// Frames come on the connection's thread: the form keeps its own reference and renders on the GUI thread,
// and only the current pull's frames are shown. One picture per connection waits for the GUI thread; a
// newer one replaces it, so a blocked GUI thread does not pile up a queued call per frame.
void MeetingMainForm::onRemoteFrame(const char* sourceId, const I420FramePtr& frame)
{
    if (!frame)
        return;
    const QString id = QString::fromUtf8(sourceId ? sourceId : "");
    if (!m_pendingFrames.put(id, frame))
        return;
    QMetaObject::invokeMethod(
        this,
        [this, id] {
            if (I420FramePtr waiting = m_pendingFrames.take(id))
                deliverFrame(id, std::move(waiting));
        },
        Qt::QueuedConnection);
}

void MeetingMainForm::deliverFrame(const QString& sourceId, I420FramePtr frame)
{
    if (m_closing || !viewerFlow().mainPull || sourceId != viewerFlow().mainPull->sourceId())
        return;
    slot_Render(std::move(frame));
}

void MeetingMainForm::slot_Render(I420FramePtr frame)
{
    if (!frame)
        return;
    frame->rotation = rotationDegrees(m_rotation.load());
    if (m_useOpenGL)
        openGLRenderer()->setFrame(frame);
    else
        ui->widget_painter_center->setFrame(frame);
    showInFullScreen(frame);
}
