#pragma once

#include "app/localserver.h"
#include "media/i420frame.h"
#include "media/peerconnectionwrapper.h"
#include "media/pendingframes.h"
#include "media/remotevideoobserver.h"
#include "ui/part/chatcommands.h"
#include "ui/part/meetingcontext.h"

#include <chatroom/chatroom.h>
#include <chatroom/uicallback.h>

#include <QList>
#include <QMap>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QSet>
#include <QWidget>

class OpenGLWidget;

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class FloatingBallLink;
class MessageBoxDialog;
class MirrorWidget;
class QTimer;

namespace Ui {
class MeetingMainForm;
}
namespace zovwebrtc {
struct peer_connection_factory;
}

// The window of a running live meeting: the studio in the centre (host) or the host's picture (viewer), the
// control bar below and the side panel beside. It starts a meeting on the new-meeting form's events and
// ends it on CloseMeetingEvent, whatever asked for the end; one form serves one meeting after another.
//
// Everything a meeting owns lives in its MeetingContext: the room, the chat room and its members, the clock,
// the host's flow, the viewer's flow and the co-broadcast flow with their connections, and whatever may fire
// later (timers, delayed actions, request listeners). Starting makes a context, closing deletes it in one
// place, so nothing of a closed meeting reaches the next one. The form keeps what outlives a meeting: the
// studio, the renderers, the camera, images and mirrors, the pop-out windows, and the factory with every
// connection made through it. Request replies are told apart by the tag each request carries. GUI thread
// only; the chat room calls back on this thread.
//
// The rule for every window of a meeting: closing can run inside any event loop (a box, a menu, a dialog),
// so no modal loop runs inside a handler of an object that closing may delete (a socket, a connection, the
// chat room): such a request is posted and runs from the event loop. Nothing is deleted from inside its own
// signal. After a loop, code checks a guard before touching what may have gone, and a choice made in a
// modal dialog or menu is dropped when the meeting it was made for has closed.
class MeetingMainForm : public QWidget, public cr::UICallback, public RemoteVideoObserver {
    Q_OBJECT
public:
    explicit MeetingMainForm(QWidget* parent = nullptr);
    ~MeetingMainForm() override;

    // Chat-room command text as the client hands it over: a JSON string literal gives its value; else the
    // part from the first "{" to the last "}" inclusive; else empty.
    static QString cleanCommandText(const QString& text);
    // "webrtc(s)://<room host>/test/getRtcSdp?meetting_key=<key>&main=1".
    static QString pushAddress(const QString& roomHost, const QString& meetingKey);
    // "hh:mm:ss", hours not wrapped.
    static QString clockText(qint64 seconds);

    // Read side, for the panel, the control bar and tests.
    bool isClosing() const { return m_closing; }
    bool isHost() const { return m_context->isHost; }
    bool isStreaming() const { return m_context->host.streaming; }
    qint64 liveTimeLimit() const { return m_context->host.liveTimeLimit; }
    int audioMode() const { return m_context->host.audioMode; }
    bool isPortrait() const { return m_context->host.portrait; }
    QString roomId() const { return m_context->roomId; }
    QString roomPassword() const { return m_context->roomPwd; }
    qint64 selfMemberId() const { return m_context->selfMemberId; }
    const QMap<QString, MeetingMember>& members() const { return m_context->members; }
    const MeetingContext* meetingContext() const { return m_context.get(); }
    LocalServer* ballServer() const { return m_context->host.ballServer; }
    // The viewer's side, for tests.
    PeerConnectionWrapper* mainPull() const { return m_context->viewer.mainPull.data(); }
    PeerConnectionWrapper* hostAudioPull() const { return m_context->viewer.hostAudioPull.data(); }
    // Pictures from the connections' threads still waiting for the GUI thread (one per connection at most).
    int waitingFrames() const { return m_pendingFrames.waiting(); }
    // How many connections the form keeps track of (each is deleted before the factory).
    int trackedConnectionCount() const { return m_connections.size(); }
    qint64 hostAudioStreamId() const { return m_context->viewer.hostAudioStreamId; }

    // Sends the command through the meeting's chat room after `delayMs`; dropped when the meeting closed
    // in between or the form then has no chat room.
    void sendCommandLater(int delayMs, const Json::Value& command);
    quint16 ballPort() const { return m_context->host.ballPort; }
    QString liveTimeText() const;
    Ui::MeetingMainForm* form() const { return ui.get(); }

    // Pop-out windows of the side panel's pages (asked for by the floating ball). Each shows its page in
    // a window of its own, made once while it lives; closing puts the page back into the panel.
    void showChatRoomDialog();
    void showMemberListDialog();
    void closeChatRoomDialog();
    void closeMemberListDialog();
    QWidget* chatRoomDialog() const { return m_chatRoomDialog; }
    QWidget* memberListDialog() const { return m_memberListDialog; }

public slots:
    void OnToupingStreamReady(QString sourceId, bool hasAudio, bool hasVideo);
    void OnToupingStreamStop();
    void SlotStreamStarted();
    void SlotStreamStoped();
    void OnForbiddenAll(bool all);
    void OnLocalServerMessage(QString msg);

    // Sources, mirrors, source menus and the viewer's rotation (meetingmainform_sources.cpp).
    void OnCameraReady(QString id, int width, int height);
    void OnCameraStop();
    void OnAddImage(QString path);
    void DeleteAllImageSource();
    void OnSourceContextMenuRequested(void* handle);
    void OnMemberContextMenuRequested(qint64 userId);
    void OnMeetingStreamReady(QString sourceId, bool audio, bool video);
    void OnFrameRotate();
    void slot_Render(I420FramePtr frame);

public:
    // Which menu a right click on a scene source opens: a co-broadcast member's, an image's, the camera's,
    // or none (a null handle, or a source none of them has).
    enum class SourceMenu { None, Member, Image, Camera };
    SourceMenu sourceMenuFor(void* handle) const;

    // Read side of the sources, for tests.
    void* cameraSource() const { return m_cameraSource; }
    QString cameraSourceId() const { return m_cameraId; }
    MirrorWidget* cameraMirror() const;
    int imageSourceCount() const { return m_images.size(); }
    int rotationIndex() const { return m_rotation.load(); }
    const QList<CoBroadcastRecord>& coBroadcasts() const { return m_context->coBroadcast.records; }

    // Co-broadcast and screen cast (meetingmainform_cobroadcast.cpp); the read side is for the panel and tests.
    void inviteMember(
        qint64 userId, int kind, bool checked, CoBroadcastEnding ending = CoBroadcastEnding::Chosen);
    void kickMember(qint64 userId);
    void sendEndCoBroadcast();
    void replyTouping(qint64 userId, bool accept);
    void endTouping(qint64 userId);
    void removeScreenCastSource(qint64 userId);
    // A phone member asking to cast its screen; the answer goes to every requester.
    void addScreenCastRequester(qint64 userId);
    void AddMemberSourceToScene(CoBroadcastRecord& record);
    void RemoveMemberSourceFromScene(CoBroadcastRecord& record);
    bool isCoBroadcasting() const { return m_context->coBroadcast.pushing; }
    bool isInvitationPending() const { return m_context->coBroadcast.invitationPending; }
    PeerConnectionWrapper* coBroadcastPush() const { return m_context->coBroadcast.push.data(); }
    PeerConnectionWrapper* hostAudioPush() const { return m_context->host.audioPush.data(); }
    qint64 hostAudioStreamerId() const { return m_context->host.audioStreamerId; }
    const std::map<int64_t, QString>& coBroadcastMembers() const { return m_context->coBroadcast.members; }
    const QList<qint64>& waitingMembers() const { return m_context->coBroadcast.waiting; }
    const QMap<int64_t, int>& invitationKinds() const { return m_context->coBroadcast.invitationKinds; }
    const CoBroadcastRecord& screenCast() const { return m_context->coBroadcast.screenCast; }
    const QList<qint64>& screenCastRequesters() const { return m_context->coBroadcast.screenCastRequesters; }

protected:
    bool event(QEvent* event) override;

    // cr::UICallback
    void onConnected() override;
    void onDisconnected() override;
    void onSelfID(const std::string& chatId, const std::string& handle) override;
    void onPeers(const std::string& peers) override;
    void onPeerJoined(const std::string& chatId, const std::string& handle, const std::string& deviceType,
        const std::string& peer) override;
    void onPeerLeft(const std::string& chatId, const std::string& peer) override;
    void onRoomError(const std::string& message) override;
    void onRoomForbidden(int shutup) override;
    void onRecordMessage(
        const std::string& chatId, const std::string& handle, const std::string& text, int64_t timeMs) override;
    void onRecievedCommand(
        const std::string& chatId, const std::string& handle, const std::string& command, int64_t timeMs) override;

    // RemoteVideoObserver: the viewer's pictures (handed to the renderer on the GUI thread).
    void onRemoteFrame(const char* sourceId, const I420FramePtr& frame) override;

private:
    // Host life cycle.
    void startHostMeeting(const class V3ReadyToCreateMeetingEvent& event);
    void setupEncoder();
    void startBall();
    void addMeetingStreamer();
    void onAddStreamerResult(bool result, const QString& json, int code, const QString& error);
    void onStreamingStopped();
    void updateClock();
    void startClock();
    void stopClock();
    void closeMeeting();
    void sendBall(const QString& json);
    void setLiveTime(const QString& text);
    void killWhiteBoard();

    // Chat room.
    bool createChatRoom();
    // The host's room could not be made, joined or connected: the meeting closes with a notice.
    void failHostChatJoin();
    // The room's connection closed before it opened: the join failed, and the role's failed join follows.
    void onChatConnectionRefused();
    // This member leaves `room` (off this thread, see cr::endRoom).
    void leaveChatRoom(std::unique_ptr<cr::ChatRoom> room);
    // A text the room does not take is handed back to the chat panel, never dropped.
    void sendChatText(const QString& text);
    void refuseChatText(const QString& text);
    void sendStreamEnd();
    void refreshMemberList();
    // Members came or went: the co-broadcast list goes to the room and the member list follows, once for all
    // the changes of one turn of the event loop (a class joining at once is hundreds of them).
    void rosterChanged();
    // Made beside the room, in order: a service slow to answer holds no turn of this thread.
    void forbidPeerWords(const QString& chatId, qint64 userId, bool forbid, int value);
    cr::ChatRoom::ReqForbiddenWords forbidRequest(
        const QString& chatId, qint64 userId, bool forbid, int value) const;
    // Silencing or un-silencing every member but oneself.
    std::vector<cr::ChatRoom::ReqForbiddenWords> forbidEveryoneRequests(bool forbid) const;
    void storeMember(const QString& chatId, const MeetingMember& member);

    // Co-broadcast members off the scene and their mirrors closed, their places kept; the records and pulls
    // stay for the meeting context to end.
    void clearCoBroadcasts();

    // Connections made through the factory; all are deleted before it. The list keeps the living ones.
    void trackConnection(PeerConnectionWrapper* connection);
    void releaseConnections();
    // A connection is taken out of where the form keeps it (the guard is cleared) before it is deleted;
    // deleting disconnects it from the form first. Null is left alone.
    static PeerConnectionWrapper* takeConnection(QPointer<PeerConnectionWrapper>& slot);
    void deleteConnection(PeerConnectionWrapper* connection);

    // Sources (meetingmainform_sources.cpp).
    struct ImageRecord {
        QString id; // a fresh UUID text per image
        void* source = nullptr;
    };
    void connectSources();
    bool handleSourceEvent(QEvent* event);
    void showSoundSourceOff(bool microphone);
    void onSoundSourceStopped(bool microphone);
    QPoint cameraCorner() const;
    void addCameraToScene();
    void showCameraMenu();
    void showImageMenu(const ImageRecord& record);
    void showMemberMenu(qint64 userId);
    void mirrorCamera(bool hide);
    void closeCameraMirror();
    void onCameraMirrorClosed();
    void mirrorMember(CoBroadcastRecord& record);
    void closeMemberMirror(CoBroadcastRecord& record);
    void embedMember(CoBroadcastRecord& record);
    void unembedMember(CoBroadcastRecord& record);
    QString memberName(qint64 userId) const;

    // Per meeting: a fresh context for a starting meeting, and the end of the running one's (an empty one
    // takes its place first, so anything its teardown reaches finds no meeting).
    void newMeetingContext();
    void endMeetingContext();
    // A running meeting replaced by another: its dialog, own tile, sources and mirrors go, as on closing.
    void releaseReplacedMeeting();
    MeetingContext& meeting() { return *m_context; }
    const MeetingContext& meeting() const { return *m_context; }
    HostFlow& host() { return m_context->host; }
    const HostFlow& host() const { return m_context->host; }
    ViewerFlow& viewerFlow() { return m_context->viewer; }
    CoBroadcastFlow& coBroadcast() { return m_context->coBroadcast; }
    const CoBroadcastFlow& coBroadcast() const { return m_context->coBroadcast; }
    QString nextRequestTag();

    // Watching (meetingmainform_viewer.cpp).
    void startViewerMeeting(const class V3ReadyToAddMeetingEvent& event);
    void showViewerRenderer();
    void requestMainStreamSdp(const QString& sourceId, const QString& sdp);
    void slot_MainGetSdpResult(
        bool result, QString jsonResult, int errorCode, QString error, QString uuid, QString sdp);
    void onMainAnswer(bool result, const QString& jsonResult, const QString& error);
    void onHostAudioAnswer(bool result, const QString& jsonResult, const QString& error);
    bool joinChatRoom(const QString& nickname);
    // A join whose connection was refused: the refused member leaves and the join is tried again while
    // tries are left, else it fails as a join does.
    void joinChatRoomAgain();
    void failViewerChatJoin();
    bool isMainPull(const QString& sourceId) const;
    void onViewerStreamReady(const QString& sourceId);
    void onViewerDisconnected(const QString& sourceId);
    void onViewerFailed(const QString& sourceId);
    void pullHostAudio();
    void onHostAudioFailed(const QString& sourceId, const QString& problem);
    void requestV3RtcSdp(const QString& sourceId, const QString& sdp);
    void startViewerClock();
    void closeViewer();
    void deliverFrame(const QString& sourceId, I420FramePtr frame);

    // Chat-room commands (meetingmainform_commands.cpp).
    void buildCommandTables();
    void dispatchCommand(const QString& chatId, const QString& text);
    chatcommand::SenderStates senderStates(const QString& chatId) const;
    const MeetingMember* memberOf(const QString& chatId) const;
    void sendCommand(const Json::Value& command);
    void sendLianmaiList();
    void onHostUrl(const chatcommand::Received& received);
    void onFirstLianmaiList(const chatcommand::Received& received);
    void placePendingCoBroadcastTiles();
    void onHostStreamUrl(const chatcommand::Received& received);
    // The co-broadcast flow's entry points.
    void onInviteLianmai(int orderType, CoBroadcastEnding ending = CoBroadcastEnding::Chosen);
    void showMemberStreamTile(qint64 userId, const QString& url);
    void onInvitationReply(qint64 studentId, const QString& chatId, bool accept);
    void onMemberStreamUrl(qint64 userId, const QString& url, bool audio, bool video);

    // Co-broadcast (meetingmainform_cobroadcast.cpp).
    bool handleCoBroadcastEvent(QEvent* event);
    bool routeCoBroadcastAnswer(bool result, const QString& jsonResult, const QString& error, const QString& uuid);
    void closeCoBroadcast();
    void takeScreenCastOffScene();
    static QString invitationText(int order);
    int runInvitationDialog(int order);
    void closeInvitationDialog();
    void startCoBroadcastPush(int order);
    void requestCoBroadcastSdp(const QString& sourceId, const QString& sdp);
    void onCoBroadcastSdpResult(bool result, const QString& jsonResult, const QString& error);
    void onCoBroadcastStreamerResult(bool result, int code, const QString& error, qint64 streamerId, bool video);
    void onCoBroadcastStreamReady(const QString& sourceId);
    void onCoBroadcastPushFailed(const QString& sourceId, bool wasUp);
    void dropOwnCoBroadcastConnection();
    void AddMeetingSource(qint64 userId, const QString& url, bool audio, bool video);
    void CallMeetingMember(qint64 userId);
    void requestMemberStreamSdp(const QString& sourceId, const QString& sdp);
    void onMemberAnswer(qint64 userId, bool result, const QString& jsonResult, const QString& error);
    void onMemberPullFailed(const QString& sourceId, CoBroadcastEnding ending);
    void RemoveMeetingSource(qint64 userId);
    void resetMemberStreamInfo(qint64 userId);
    void onMemberMirrorClosed(qint64 userId);
    void startHostAudioWhenHeard();
    void startHostAudioPush();
    void requestHostAudioPushSdp(const QString& sourceId, const QString& sdp);
    void addHostAudioStreamer(bool result, const QString& jsonResult, const QString& error);
    void onHostAudioPushReady();
    void onHostAudioPushFailed(const QString& sourceId, const QString& problem);
    void stopHostAudioPush();
    // Adds a room-service registration (task 32) whose answer comes back to `handler` alone.
    void addStreamerRequest(const QString& meetingKey, const QString& title, qint64 streamerId,
        std::function<void(bool result, int code, const QString& error)> handler);

    std::unique_ptr<Ui::MeetingMainForm> ui;
    zovwebrtc::peer_connection_factory* m_factory = nullptr;

    // The running meeting's context; an empty one between meetings, never null.
    std::unique_ptr<MeetingContext> m_context;
    quint64 m_requestSerial = 0;
    bool m_closing = true;
    bool m_rosterQueued = false;

    QPointer<QWidget> m_chatRoomDialog;
    QPointer<QWidget> m_memberListDialog;

    // Camera and images on the scene, mirrors, the viewer's rotation.
    void* m_cameraSource = nullptr;
    QString m_cameraId;
    int m_cameraWidth = 0;
    int m_cameraHeight = 0;
    bool m_cameraMirrored = false;
    QPointer<MirrorWidget> m_cameraMirror;
    std::optional<QPoint> m_cameraMirrorPos;
    QList<ImageRecord> m_images;
    std::atomic<int> m_rotation { 0 }; // 0-3: 0, 90, 180, 270 degrees clockwise
    FloatingBallLink* m_ball = nullptr;
    QList<QPointer<PeerConnectionWrapper>> m_connections;

    // The viewer's renderers.
    bool m_useOpenGL = false;
    // Made the first time a viewer's picture is drawn with OpenGL: an OpenGL widget turns its whole window
    // into an OpenGL surface, which a display without OpenGL shows black.
    QPointer<OpenGLWidget> m_openGLRenderer;
    OpenGLWidget* openGLRenderer();
    PendingFrames m_pendingFrames; // filled on the connections' threads

    chatcommand::Dispatcher m_commands;
};
