// Co-broadcasting and screen casting in the meeting form. The host invites members from their rows, pulls
// the stream each accepted member announces, puts it on the scene and tells the viewers who is on; the host
// also pushes its own audio as a stream of its own. A viewer answers the invitation, pushes its camera and
// microphone, registers the stream and announces it. Phone members cast their screens after the host's
// answer.
//
// Every SDP request carries the id of the connection it is for and every registration a tag of its own, so
// each answer reaches the connection or the exchange that asked, however many run at once.
#include "ui/part/meetingmainform.h"

#include "ui_meetingmainform.h"

#include "app/meetingnotice.h"
#include "global/customevents.h"
#include "global/eventdeliverer.h"
#include "global/meetingprompt.h"
#include "global/meetingtimings.h"
#include "global/roomkeys.h"
#include "global/settings.h"
#include "net/netmanager.h"
#include "ui/messageboxdialog.h"
#include "ui/part/mirrorwidget.h"
#include "ui/part/sdpanswer.h"

#include <bridge/bridge_init.h>
#include <bridge/dataauth.h>
#include <bridge/interface.h>
#include <bridge/valuemap.h>

#include <zovwebrtc/devices.h>
#include <zovwebrtc/opusrelay.h>

#include <QDebug>
#include <QTimer>

#include <optional>
#include <utility>

namespace {

QString dataText(const char* key)
{
    if (!CD || !CD->data)
        return QString();
    return QString::fromUtf8(CD->data->get_data(key, bg::Value("")).toStdString("").c_str());
}

std::string utf8(const QString& text) { return text.toUtf8().toStdString(); }

void notice(const QString& text) { showMeetingNotice(QString::fromUtf8("提示"), text, 1); }

// The viewer's notice of its push ended for its connection: lost after it was up, or never up.
QString pushEndedNotice(bool wasUp)
{
    return wasUp ? QString::fromUtf8("[观看端]连麦已中断。\n[连接]错误: %1").arg(connectionLostProblem())
                 : QString::fromUtf8("[观看端]开启连麦失败。\n[连接]错误: %1").arg(connectionFailedProblem());
}

void postRowState(qint64 userId, int kind)
{
    // Every row update of the co-broadcast flow leaves the row's status as it is.
    EventDeliverer::instance()->deliver(new RefreshMemItemStateEvent(userId, kind, 3));
}

// Why the camera a video push takes (the first one listed) cannot be used; empty when it can.
QString cameraUnusable()
{
    if (zovwebrtc::list_device_num() == 0)
        return QString::fromUtf8("没有可用的摄像头");
    char name[1024] = {};
    char id[1024] = {};
    if (!zovwebrtc::get_device_name(0, name, sizeof name, id, sizeof id))
        return QString::fromUtf8("摄像头无法打开");
    return QString();
}

bg::ValueMap sdpParams(const QString& meetingKey, qint64 streamId, const QString& sdp, const QString& uuid)
{
    bg::ValueMap params;
    params["meeting_key"] = bg::Value(utf8(meetingKey));
    params["stream_id"] = bg::Value(static_cast<long long>(streamId));
    params["type"] = bg::Value(1);
    params["sdp"] = bg::Value(sdp.toUtf8().toBase64().toStdString());
    params["uuid"] = bg::Value(utf8(uuid));
    return params;
}

} // namespace

// Events from the member rows ------------------------------------------------------------------------------

bool MeetingMainForm::handleCoBroadcastEvent(QEvent* event)
{
    switch (int(event->type())) {
    case UserEventType::ViewerMemberInvite: {
        const auto* invite = static_cast<ViewerMemberInviteEvent*>(event);
        inviteMember(invite->userId, invite->kind, invite->invite, invite->ending);
        return true;
    }
    case UserEventType::ViewerMemberDelete:
        kickMember(static_cast<ViewerMemberDeleteEvent*>(event)->userId);
        return true;
    case UserEventType::ViewerMemberTouping: {
        const auto* touping = static_cast<ViewerMemberToupingEvent*>(event);
        replyTouping(touping->userId, touping->accept);
        return true;
    }
    case UserEventType::ViewerMemberToupingEnd:
        endTouping(static_cast<ViewerMemberToupingEndEvent*>(event)->userId);
        return true;
    default:
        return false;
    }
}

void MeetingMainForm::kickMember(qint64 userId) { qDebug() << "[踢出学员ID]:" << userId; }

// Host: invitations, answers and announcements ------------------------------------------------------------

void MeetingMainForm::inviteMember(qint64 userId, int kind, bool checked, CoBroadcastEnding ending)
{
    Json::Value command;
    if (checked) {
        command = chatcommand::inviteLianmai(userId, kind);
        coBroadcast().invite(userId, kind);
    } else {
        command = chatcommand::endLianmai(userId, ending);
        coBroadcast().endByHost(userId);
    }
    qDebug() << "[学员邀请操作]:" << QString::fromStdString(chatcommand::text(command));
    sendCommand(command);
}

void MeetingMainForm::onInvitationReply(qint64 studentId, const QString& chatId, bool accept)
{
    if (m_closing)
        return;
    const MeetingMember* member = memberOf(chatId);
    if (!member || member->userId != studentId || studentId <= 0)
        return;
    coBroadcast().answered(studentId);
    const QString name = member->name;
    if (!accept) {
        postRowState(studentId, 0);
        const int kind = coBroadcast().invitationKinds.value(studentId, 0);
        const QString what = kind == 1 ? QString::fromUtf8("视频") : kind == 2 ? QString::fromUtf8("语音") : QString();
        notice(QString::fromUtf8("%1 拒绝了%2连麦请求").arg(name, what));
        return;
    }
    if (CD && CD->data && allSeatsTaken(CD->data)) {
        if (!coBroadcast().waiting.contains(studentId))
            coBroadcast().waiting.append(studentId);
        return;
    }
    coBroadcast().accept(studentId, name);
    ui->widget_right->addMemberTile(studentId, name);
}

void MeetingMainForm::onMemberStreamUrl(qint64 userId, const QString& url, bool audio, bool video)
{
    if (m_closing)
        return;
    if (!url.isEmpty()) {
        if (coBroadcast().waiting.contains(userId)) {
            // It accepted while every seat was taken: its stream is not taken, its co-broadcast ends.
            EventDeliverer::instance()->deliver(new ViewerMemberInviteEvent(userId, 1, false));
            postRowState(userId, 0);
            coBroadcast().waiting.removeAll(userId);
            return;
        }
        if (userId > 0 && coBroadcast().members.count(userId)) {
            qDebug() << "直播连麦成员:" << userId;
            AddMeetingSource(userId, url, audio, video);
        }
        postRowState(userId, video ? 2 : audio ? 1 : 0);
        return;
    }
    // An ending may come from a member that is only invited, or whose co-broadcast the host ended: it ends
    // what the member has on, and only a co-broadcast it had on is news.
    const bool wasOn = coBroadcast().members.count(userId) > 0 || coBroadcast().waiting.contains(userId);
    RemoveMeetingSource(userId);
    if (CoBroadcastRecord* record = coBroadcast().recordOf(userId))
        record->streamUrl.clear();
    const QString name
        = coBroadcast().members.count(userId) ? coBroadcast().members.at(userId) : memberName(userId);
    coBroadcast().members.erase(userId);
    coBroadcast().waiting.removeAll(userId);
    qDebug() << "[连麦结束，删除成员ID]:" << userId;
    qDebug() << "[断开连麦，删除对应学员]";
    resetMemberStreamInfo(userId);
    ui->widget_right->removeMemberTile(userId);
    postRowState(userId, 0);
    sendLianmaiList();
    // The host's own ending is no news to the host.
    if (coBroadcast().hostEnded.remove(userId) || !wasOn)
        return;
    notice(QString::fromUtf8("%1 断开了连麦").arg(name));
}

void MeetingMainForm::resetMemberStreamInfo(qint64 userId) { coBroadcast().resetStream(userId); }

void MeetingMainForm::AddMeetingSource(qint64 userId, const QString& url, bool audio, bool video)
{
    CoBroadcastRecord* record = coBroadcast().recordOf(userId);
    if (!record) {
        qDebug() << "[AddMeetingSource]未找到对应member";
        return;
    }
    record->publishedMask = (audio ? 1 : 0) | (video ? 2 : 0);
    record->streamUrl = url;
    CallMeetingMember(userId);
    sendLianmaiList();
}

void MeetingMainForm::CallMeetingMember(qint64 userId)
{
    CoBroadcastRecord* record = coBroadcast().recordOf(userId);
    if (!record || record->enabledMask == 0 || record->streamUrl.isEmpty()) {
        qDebug() << "[CallMeetingMember]未找到对应member-1";
        return;
    }
    if (record->source)
        RemoveMemberSourceFromScene(*record);
    // The record is found again after the old pull is gone: nothing into the list is held across a deletion.
    deleteConnection(takeConnection(record->connection));
    record = coBroadcast().recordOf(userId);
    if (!record || m_closing)
        return;
    auto* pull = new PeerConnectionWrapper(QString(), QString(), m_factory, nullptr);
    trackConnection(pull);
    record->connection = pull;
    // The pull's pictures reach the studio as the third source named by the connection's id.
    connect(pull, &PeerConnectionWrapper::IceGatheringCompleted, this, &MeetingMainForm::requestMemberStreamSdp);
    connect(pull, &PeerConnectionWrapper::StreamReady, this, &MeetingMainForm::OnMeetingStreamReady,
        Qt::UniqueConnection);
    // The engine's verdict is told by the pull's id: it may arrive after this pull was replaced by another.
    connect(pull, &PeerConnectionWrapper::Disconnected, this,
        [this, id = pull->sourceId()] { onMemberPullFailed(id, CoBroadcastEnding::ConnectionLost); });
    connect(pull, &PeerConnectionWrapper::Failed, this,
        [this, id = pull->sourceId()] { onMemberPullFailed(id, CoBroadcastEnding::ConnectionFailed); });
    const int taken = record->publishedMask & record->enabledMask;
    const bool video = taken & 2;
    qDebug() << "[连麦createOffer]";
    pull->CreateOffer(video, taken & 1);
    if (video)
        AddMemberSourceToScene(*record);
}

void MeetingMainForm::requestMemberStreamSdp(const QString& sourceId, const QString& sdp)
{
    const std::optional<qint64> member = coBroadcast().memberWithConnection(sourceId);
    if (!member)
        return;
    const qint64 streamId = coBroadcast().recordOf(*member)->streamUrl.toLongLong();
    connect(NetManager::instance(), &NetManager::SRVGetRtcSdpResult, this,
        &MeetingMainForm::slot_MainGetSdpResult, Qt::UniqueConnection);
    NetManager::instance()->addTask(
        NetManager::SRVGetRtcSdp, sdpParams(dataText(kRoomMeetingKeyMain), streamId, sdp, sourceId));
}

void MeetingMainForm::onMemberAnswer(qint64 userId, bool result, const QString& jsonResult, const QString& error)
{
    const CoBroadcastRecord* record = coBroadcast().recordOf(userId);
    if (!record || record->streamUrl.isEmpty() || !record->connection)
        return;
    const SdpAnswer answer = readSdpAnswer(result, jsonResult, error, AnswerFor::Play);
    if (!answer.usable) {
        // The notice runs an event loop that may close the meeting: nothing of the record is read after it.
        notice(QString::fromUtf8("连麦失败，请重试。\n错误: %1").arg(answer.problem));
        if (!m_closing)
            EventDeliverer::instance()->deliver(new ViewerMemberInviteEvent(userId, 1, false));
        return;
    }
    qDebug() << "[回填连麦sdp]";
    record->connection->SetRemoteSdp(answer.sdp);
    qDebug() << "[回填连麦sdp 结束]";
}

// A member's pull that never came up (its answer refused by the engine, or not connected in time), or that
// was up and failed (its network cut, the member's stream gone), ends that member's co-broadcast as an answer
// that cannot be used does: its picture leaves the scene at once, the member is told, and its tile and seat
// go with the member's ending, which tells the member why. The other members play on.
void MeetingMainForm::onMemberPullFailed(const QString& sourceId, CoBroadcastEnding ending)
{
    if (m_closing)
        return;
    const std::optional<qint64> member = coBroadcast().memberWithConnection(sourceId);
    if (!member)
        return;
    const qint64 userId = *member;
    RemoveMeetingSource(userId);
    // The notice may run any event: nothing of the record is read after it.
    const QString problem
        = ending == CoBroadcastEnding::ConnectionLost ? connectionLostProblem() : connectionFailedProblem();
    notice(QString::fromUtf8("连麦失败，请重试。\n错误: %1").arg(problem));
    if (!m_closing && coBroadcast().members.count(userId) && !coBroadcast().hostEnded.contains(userId))
        EventDeliverer::instance()->deliver(new ViewerMemberInviteEvent(userId, 1, false, ending));
}

// Where a member's source starts: the place it was left, else the top-left corner, the middle or the bottom
// of the picture's left edge.
void MeetingMainForm::AddMemberSourceToScene(CoBroadcastRecord& record)
{
    if (!record.connection)
        return;
    const QSize canvas = host().outputSize.isValid() ? host().outputSize : ui->widget_center->outputSize();
    const QPoint position = memberSourceStart(record, canvas, record.connection->frameHeight());
    record.source = ui->widget_center->AddThirdSource(record.connection->sourceId(), position);
    qDebug() << "AddMemberSourceToScene: " << record.source;
    record.embedded = true;
}

void MeetingMainForm::RemoveMemberSourceFromScene(CoBroadcastRecord& record)
{
    if (record.source) {
        QPoint position;
        if (ui->widget_center->GetSourcePos(record.source, position)) {
            record.savedPos = position;
            record.hasSavedPos = true;
        }
        ui->widget_center->RemoveSource(record.source);
        qDebug() << "RemoveMemberSourceFromScene: " << record.source;
    }
    record.source = nullptr;
    record.embedded = false;
}

void MeetingMainForm::RemoveMeetingSource(qint64 userId)
{
    ui->widget_right->finalizeTileSource(userId);
    CoBroadcastRecord* record = coBroadcast().recordOf(userId);
    if (!record) {
        qDebug() << "[RemoveMeetingSource]未找到对应member";
        return;
    }
    if (record->source) {
        qDebug() << "RemoveMeetingSource: " << record->source;
        RemoveMemberSourceFromScene(*record);
    }
    if (auto* mirror = qobject_cast<MirrorWidget*>(record->mirror.data())) {
        mirror->finalizeSource();
        mirror->hide();
    }
    deleteConnection(takeConnection(record->connection));
}

void MeetingMainForm::onMemberMirrorClosed(qint64 userId)
{
    if (CoBroadcastRecord* record = coBroadcast().recordOf(userId))
        closeMemberMirror(*record);
}

// Host: its own audio as a stream of its own --------------------------------------------------------------

// The stream is the microphone's: it starts only once the microphone is on, so that a host whose sound mode
// leaves the microphone out never has the device opened, and starts when the host first turns it on.
void MeetingMainForm::startHostAudioWhenHeard()
{
    if (m_closing || !meeting().isHost || !host().mainRegistered || host().audioPush
        || ui->widget_center->isMicrophoneMuted())
        return;
    startHostAudioPush();
}

void MeetingMainForm::startHostAudioPush()
{
    stopHostAudioPush();
    auto* push = new PeerConnectionWrapper(QString(), QString(), m_factory, nullptr);
    trackConnection(push);
    host().audioPush = push;
    // It carries the microphone only while the studio's is on: the host may turn it off again.
    push->SetAudioMuted(ui->widget_center->isMicrophoneMuted());
    // With the microphone alone (mode 1) the studio already encodes exactly this sound: its packets are sent
    // again rather than the microphone opened and encoded a second time. The other modes mix in or leave out
    // the system sound, so the push opens its own microphone.
    const std::shared_ptr<zovwebrtc::OpusRelay> relay
        = host().audioMode == 1 ? ui->widget_center->soundRelay() : nullptr;
    if (relay)
        push->AddRelayedAudio(relay);
    else
        push->AddAudio(false);
    connect(push, &PeerConnectionWrapper::IceGatheringCompleted, this, &MeetingMainForm::requestHostAudioPushSdp);
    connect(push, &PeerConnectionWrapper::StreamReady, this, &MeetingMainForm::onHostAudioPushReady);
    connect(push, &PeerConnectionWrapper::Failed, this,
        [this, id = push->sourceId()] { onHostAudioPushFailed(id, connectionFailedProblem()); });
    connect(push, &PeerConnectionWrapper::Disconnected, this,
        [this, id = push->sourceId()] { onHostAudioPushFailed(id, connectionLostProblem()); });
    push->CreateOffer(false, false);
}

void MeetingMainForm::requestHostAudioPushSdp(const QString& sourceId, const QString& sdp)
{
    if (!host().audioPush || host().audioPush->sourceId() != sourceId)
        return;
    connect(NetManager::instance(), &NetManager::SRVGetRtcSdpResult, this, &MeetingMainForm::slot_MainGetSdpResult,
        Qt::UniqueConnection);
    NetManager::instance()->addTask(
        NetManager::SRVGetRtcSdp, sdpParams(dataText(kRoomMeetingKeyMain), 0, sdp, sourceId));
}

void MeetingMainForm::addHostAudioStreamer(bool result, const QString& jsonResult, const QString& error)
{
    if (!host().audioPush)
        return;
    const SdpAnswer answer = readSdpAnswer(result, jsonResult, error, AnswerFor::Publish);
    if (!answer.usable) {
        // A push without an answer never connects: it goes, and the microphone it opened with it.
        stopHostAudioPush();
        notice(QString::fromUtf8("主持端音频推送失败。\n错误: %1").arg(answer.problem));
        return;
    }
    host().audioPush->SetRemoteSdp(answer.sdp);
    const qint64 id = answer.id;
    QPointer<PeerConnectionWrapper> push = host().audioPush;
    addStreamerRequest(dataText(kRoomMeetingKeyMain), QString::fromUtf8("主持端单独音频流"), id,
        [this, id, push](bool ok, int, const QString& failure) {
            // A push that failed or was replaced meanwhile is not listed.
            if (!push || push != host().audioPush)
                return;
            if (!ok) {
                notice(QString::fromUtf8("主持端音频添加失败。\n错误: %1").arg(failure));
                return;
            }
            host().audioStreamerId = id;
            // Viewers find the host's audio stream in the list.
            sendLianmaiList();
        });
}

void MeetingMainForm::onHostAudioPushReady() { qDebug() << "[主持人音频流已准备完毕，推流完成]"; }

// A push that never came up, or that was up and failed, goes, and the microphone it opened with it, as with
// an answer it cannot use. The microphone switched off and on starts it anew.
void MeetingMainForm::onHostAudioPushFailed(const QString& sourceId, const QString& problem)
{
    if (m_closing || !host().audioPush || host().audioPush->sourceId() != sourceId)
        return;
    stopHostAudioPush();
    notice(QString::fromUtf8("主持端音频推送失败。\n错误: %1").arg(problem));
}

void MeetingMainForm::stopHostAudioPush()
{
    host().audioStreamerId = 0;
    deleteConnection(takeConnection(host().audioPush));
}

void MeetingMainForm::addStreamerRequest(const QString& meetingKey, const QString& title, qint64 streamerId,
    std::function<void(bool result, int code, const QString& error)> handler)
{
    const QString tag = nextRequestTag();
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(NetManager::instance(), &NetManager::SRVAddMeetingStreamerResult, m_context.get(),
        [tag, connection, handler](bool result, QString, int code, QString error, QString uuid) {
            if (uuid != tag)
                return;
            QObject::disconnect(*connection);
            handler(result, code, error);
        });
    bg::ValueMap params;
    params["meeting_key"] = bg::Value(utf8(meetingKey));
    params["title"] = bg::Value(utf8(title));
    params["streamer_id"] = bg::Value(static_cast<long long>(streamerId));
    params["req_id"] = bg::Value(utf8(tag));
    NetManager::instance()->addTask(NetManager::SRVAddMeetingStreamer, params);
}

// SDP answers of the co-broadcast connections, told apart by the connection's id.
bool MeetingMainForm::routeCoBroadcastAnswer(
    bool result, const QString& jsonResult, const QString& error, const QString& uuid)
{
    if (uuid.isEmpty())
        return false;
    if (host().audioPush && host().audioPush->sourceId() == uuid) {
        addHostAudioStreamer(result, jsonResult, error);
        return true;
    }
    if (coBroadcast().push && coBroadcast().push->sourceId() == uuid) {
        onCoBroadcastSdpResult(result, jsonResult, error);
        return true;
    }
    // Found by id, then handled: the answer may show a notice, and with it run any event.
    if (const std::optional<qint64> member = coBroadcast().memberWithConnection(uuid)) {
        onMemberAnswer(*member, result, jsonResult, error);
        return true;
    }
    if (meeting().isHost)
        qDebug() << "[slot_MainGetSdpResult]未找到对应member";
    return false;
}

// Viewer: the invitation, the push and its announcement -----------------------------------------------------

void MeetingMainForm::onInviteLianmai(int order, CoBroadcastEnding ending)
{
    if (order >= 1) {
        coBroadcast().invitationPending = true;
        if (coBroadcast().askedOrder != 0) {
            // Invited again while the question is open: the open question asks it, none opens inside it.
            coBroadcast().askedOrder = order;
            if (coBroadcast().invitationDialog)
                coBroadcast().invitationDialog->setText(invitationText(order));
            return;
        }
        QPointer<MeetingMainForm> self(this);
        QPointer<MeetingContext> context(m_context.get());
        int answer = 0;
        do {
            // Withdrawn and invited again while it was open: the answer was to nothing, the question is
            // asked anew, after the closed one.
            coBroadcast().askedOrder = order;
            coBroadcast().askedWithdrawn = false;
            answer = runInvitationDialog(order);
            if (!self || context != m_context.get())
                return; // the meeting closed while the dialog was open
            order = coBroadcast().askedOrder;
        } while (coBroadcast().invitationPending && coBroadcast().askedWithdrawn);
        coBroadcast().askedOrder = 0;
        if (!coBroadcast().invitationPending)
            return; // withdrawn while the dialog was open
        coBroadcast().invitationPending = false;
        if (answer == 1) {
            const Json::Value reply = chatcommand::receiveInvitation(meeting().selfMemberId, true);
            qDebug() << "[接受连麦邀请]:" << QString::fromStdString(chatcommand::text(reply));
            sendCommand(reply);
            startCoBroadcastPush(order == 1 ? 1 : 2);
        } else {
            const Json::Value reply = chatcommand::receiveInvitation(meeting().selfMemberId, false);
            qDebug() << "[拒绝连麦邀请]:" << QString::fromStdString(chatcommand::text(reply));
            sendCommand(reply);
        }
        return;
    }
    qDebug() << "[主持端取消连麦]";
    if (coBroadcast().askedOrder != 0)
        coBroadcast().askedWithdrawn = true;
    closeInvitationDialog();
    coBroadcast().invitationPending = false;
    if (!coBroadcast().pushing)
        return;
    sendEndCoBroadcast();
    // The host lost or never had the push's stream: told as the push's own loss or failure would be. A push
    // that ended on its own side first was told already, and is no longer pushing.
    if (ending != CoBroadcastEnding::Chosen)
        notice(pushEndedNotice(ending == CoBroadcastEnding::ConnectionLost));
}

QString MeetingMainForm::invitationText(int order)
{
    return QString::fromUtf8("主持人邀请进行%1连麦，是否接受？")
        .arg(order == 1 ? QString::fromUtf8("视频") : QString::fromUtf8("语音"));
}

int MeetingMainForm::runInvitationDialog(int order)
{
    MeetingPrompt prompt;
    prompt.title = QString::fromUtf8("提示");
    prompt.text = invitationText(order);
    prompt.buttons = 3;
    prompt.okText = QString::fromUtf8("接受");
    prompt.cancelText = QString::fromUtf8("拒绝");
    if (hasMeetingPromptHook())
        return runMeetingPrompt(prompt, this);
    // The box is kept so that a withdrawal or the meeting's end can close it.
    QPointer<MessageBoxDialog> box = new MessageBoxDialog(prompt.text, prompt.buttons, prompt.title, this);
    box->setButtonTexts(prompt.okText, prompt.cancelText);
    coBroadcast().invitationDialog = box;
    const int answer = box->exec();
    delete box.data();
    return answer;
}

void MeetingMainForm::closeInvitationDialog()
{
    if (coBroadcast().invitationDialog)
        coBroadcast().invitationDialog->reject();
    coBroadcast().invitationDialog.clear();
}

void MeetingMainForm::startCoBroadcastPush(int order)
{
    // A video push without a picture would leave both sides waiting: it fails at once, and the host's row
    // and tile return to normal on the ending announcement.
    if (order == 1) {
        const QString reason = cameraUnusable();
        if (!reason.isEmpty()) {
            coBroadcast().order = order;
            sendEndCoBroadcast();
            notice(QString::fromUtf8("[观看端]开启连麦失败。\n[摄像头]错误: %1").arg(reason));
            return;
        }
    }
    dropOwnCoBroadcastConnection();
    auto* push = new PeerConnectionWrapper(QString(), QString(), m_factory, nullptr);
    trackConnection(push);
    coBroadcast().push = push;
    coBroadcast().order = order;
    push->AddAudio(false);
    if (order == 1)
        push->AddCamera();
    connect(push, &PeerConnectionWrapper::IceGatheringCompleted, this, &MeetingMainForm::requestCoBroadcastSdp);
    connect(push, &PeerConnectionWrapper::StreamReady, this, &MeetingMainForm::onCoBroadcastStreamReady);
    connect(push, &PeerConnectionWrapper::Failed, this,
        [this, id = push->sourceId()] { onCoBroadcastPushFailed(id, false); });
    connect(push, &PeerConnectionWrapper::Disconnected, this,
        [this, id = push->sourceId()] { onCoBroadcastPushFailed(id, true); });
    push->CreateOffer(false, false);
    coBroadcast().pushing = true;
    if (order == 1)
        qDebug() << "[视频连麦_CreateOffer]";
}

void MeetingMainForm::requestCoBroadcastSdp(const QString& sourceId, const QString& sdp)
{
    if (!coBroadcast().push || coBroadcast().push->sourceId() != sourceId)
        return;
    connect(NetManager::instance(), &NetManager::SRVGetRtcSdpResult, this, &MeetingMainForm::slot_MainGetSdpResult,
        Qt::UniqueConnection);
    NetManager::instance()->addTask(
        NetManager::SRVGetRtcSdp, sdpParams(dataText(kRoomMeetingKeyClient), 0, sdp, sourceId));
}

void MeetingMainForm::onCoBroadcastSdpResult(bool result, const QString& jsonResult, const QString& error)
{
    if (!coBroadcast().push)
        return;
    const SdpAnswer answer = readSdpAnswer(result, jsonResult, error, AnswerFor::Publish);
    if (!answer.usable) {
        notice(QString::fromUtf8("[观看端]开启连麦失败。\n[接口GetRtcSdp]错误: %1").arg(answer.problem));
        // Closing, had it come during the notice, has ended the co-broadcast already.
        if (!m_closing)
            sendEndCoBroadcast();
        return;
    }
    coBroadcast().push->SetRemoteSdp(answer.sdp);
    const qint64 id = answer.id;
    const bool video = coBroadcast().order == 1;
    QPointer<PeerConnectionWrapper> push = coBroadcast().push;
    addStreamerRequest(dataText(kRoomMeetingKeyClient), QString::fromUtf8("连麦流"), id,
        [this, id, video, push](bool ok, int code, const QString& failure) {
            // An answer for a push that ended meanwhile announces nothing.
            if (!push || push != coBroadcast().push)
                return;
            onCoBroadcastStreamerResult(ok, code, failure, id, video);
        });
    qDebug() << "[开始调用SRVAddMeetingStreamer接口]";
}

void MeetingMainForm::onCoBroadcastStreamerResult(
    bool result, int code, const QString& error, qint64 streamerId, bool video)
{
    if (!result) {
        notice(video ? QString::fromUtf8("[观看端]开启连麦失败。\n[接口AddMeetingStreamer]错误: %1").arg(error)
                     : QString::fromUtf8("[观看端]开启连麦失败。\n[接口AddMeetingStreamer]错误: %1 %2")
                           .arg(code)
                           .arg(error));
        // An unregistered push is never announced: the co-broadcast ends, and the host frees the seat.
        if (!m_closing)
            sendEndCoBroadcast();
        return;
    }
    qDebug() << "[SRVAddMeettingStreamer]接口调用成功";
    if (!meeting().chatRoom)
        return;
    // A push that failed or ended before the delay is over is not announced.
    const QPointer<PeerConnectionWrapper> push = coBroadcast().push;
    const Json::Value announcement = chatcommand::streamUrl(meeting().selfMemberId, streamerId, true, video);
    QTimer::singleShot(meetingTimings().delayedCommandMs, m_context.get(), [this, push, announcement] {
        if (push && push == coBroadcast().push)
            sendCommand(announcement);
    });
}

void MeetingMainForm::onCoBroadcastStreamReady(const QString& sourceId)
{
    auto* push = coBroadcast().push.data();
    if (!push || push->sourceId() != sourceId)
        return;
    ui->widget_right->addSelfTile(coBroadcast().order == 1 ? sourceId : QString());
    disconnect(push, &PeerConnectionWrapper::StreamReady, this, &MeetingMainForm::onCoBroadcastStreamReady);
}

// The viewer's push that never came up, or that was up and failed, ends its co-broadcast with its notice;
// the meeting plays on, and the host may invite again.
void MeetingMainForm::onCoBroadcastPushFailed(const QString& sourceId, bool wasUp)
{
    if (m_closing || !coBroadcast().push || coBroadcast().push->sourceId() != sourceId)
        return;
    // Ended before the notice: the host hears it whatever the notice runs.
    sendEndCoBroadcast();
    notice(pushEndedNotice(wasUp));
}

void MeetingMainForm::sendEndCoBroadcast()
{
    coBroadcast().pushing = false;
    const Json::Value ended = chatcommand::streamUrlEnded(meeting().selfMemberId);
    qDebug() << "[结束连麦操作]:" << QString::fromStdString(chatcommand::text(ended));
    sendCommand(ended);
    ui->widget_right->removeSelfTile();
    dropOwnCoBroadcastConnection();
}

void MeetingMainForm::dropOwnCoBroadcastConnection() { deleteConnection(takeConnection(coBroadcast().push)); }

// Screen cast ----------------------------------------------------------------------------------------------

void MeetingMainForm::addScreenCastRequester(qint64 userId)
{
    if (userId > 0 && !coBroadcast().screenCastRequesters.contains(userId))
        coBroadcast().screenCastRequesters.append(userId);
}

void MeetingMainForm::replyTouping(qint64 userId, bool accept)
{
    if (!accept) {
        if (meeting().chatRoom)
            sendCommand(chatcommand::receiveTouping(userId, false));
        coBroadcast().screenCastRequesters.removeAll(userId);
        return;
    }
    coBroadcast().screenCast.userId = userId;
    coBroadcast().screenCast.enabledMask = 3;
    // The accepted member learns it, and every other waiting requester learns it was not chosen.
    if (meeting().chatRoom) {
        sendCommand(chatcommand::receiveTouping(userId, true));
        for (qint64 requester : qAsConst(coBroadcast().screenCastRequesters)) {
            if (requester != userId)
                sendCommand(chatcommand::receiveTouping(requester, false));
        }
    }
    coBroadcast().screenCastRequesters.clear();
}

void MeetingMainForm::endTouping(qint64 userId)
{
    if (!meeting().chatRoom)
        return;
    const Json::Value command = chatcommand::endTouping(userId);
    qDebug() << "[json_requst:END_TOUPING]:" << QString::fromStdString(chatcommand::text(command));
    sendCommand(command);
}

void MeetingMainForm::OnToupingStreamReady(QString sourceId, bool hasAudio, bool hasVideo)
{
    Q_UNUSED(sourceId);
    Q_UNUSED(hasAudio);
    qDebug() << "[投屏StreamReady]";
    if (!coBroadcast().screenCast.connection)
        return;
    if (hasVideo)
        ui->widget_right->initializeTileSource(coBroadcast().screenCast.userId,
            coBroadcast().screenCast.connection->sourceId().toUtf8().constData());
    if (coBroadcast().screenCast.embedded && !coBroadcast().screenCast.source)
        AddMemberSourceToScene(coBroadcast().screenCast);
    if (coBroadcast().screenCast.mirrored)
        mirrorMember(coBroadcast().screenCast);
}

void MeetingMainForm::OnToupingStreamStop()
{
    const qint64 userId = coBroadcast().screenCast.userId;
    removeScreenCastSource(userId);
    postRowState(userId, 3);
}

void MeetingMainForm::removeScreenCastSource(qint64 userId)
{
    if (userId == -1 || userId != coBroadcast().screenCast.userId)
        return;
    takeScreenCastOffScene();
    CoBroadcastRecord& cast = coBroadcast().screenCast;
    PeerConnectionWrapper* connection = takeConnection(cast.connection);
    cast.streamUrl.clear();
    cast.userId = -1;
    deleteConnection(connection);
}

void MeetingMainForm::takeScreenCastOffScene()
{
    CoBroadcastRecord& cast = coBroadcast().screenCast;
    if (void* source = std::exchange(cast.source, nullptr)) {
        QPoint position;
        if (ui->widget_center->GetSourcePos(source, position)) {
            cast.savedPos = position;
            cast.hasSavedPos = true;
        }
        qDebug() << "RemoveMeetingSource: " << source;
        ui->widget_center->RemoveSource(source);
    }
    if (auto* mirror = qobject_cast<MirrorWidget*>(cast.mirror.data())) {
        mirror->finalizeSource();
        mirror->hide();
    }
}

// Closing: the co-broadcast's dialog, own tile and screen-cast source go here; the records, the pulls and
// the pushes go with the meeting's context.
void MeetingMainForm::closeCoBroadcast()
{
    closeInvitationDialog();
    if (coBroadcast().push)
        ui->widget_right->removeSelfTile();
    takeScreenCastOffScene();
}

// Viewer: another member's co-broadcast tile; an empty url drops it.
void MeetingMainForm::showMemberStreamTile(qint64 userId, const QString& url)
{
    if (url.isEmpty()) {
        ui->widget_right->dropMemberTile(userId);
        return;
    }
    qDebug() << "[need to find_UserId]:" << userId;
    for (const MeetingMember& member : qAsConst(meeting().members)) {
        if (member.userId == userId) {
            ui->widget_right->addInvitingTile(userId, member.name);
            return;
        }
    }
}
