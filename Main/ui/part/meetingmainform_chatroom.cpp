// The meeting's chat room: made and joined by the host once its push runs, the members it reports, silence
// and the end of the room.
#include "ui/part/meetingmainform.h"

#include "ui_meetingmainform.h"

#include "global/customevents.h"
#include "global/eventdeliverer.h"
#include "global/roomkeys.h"
#include "global/settings.h"
#include "ui/part/memberrecord.h"

#include <bridge/bg_log.h>
#include <bridge/dataauth.h>
#include <bridge/interface.h>

#include <chatroom/roomending.h>
#include <jsonread/jsonread.h>

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

void setData(const char* key, const bg::Value& value)
{
    if (CD && CD->data)
        CD->data->set_data(key, value);
}

std::string utf8(const QString& text) { return text.toUtf8().toStdString(); }

QString fromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), int(text.size())); }

// An id as the room sends it, read as a 64-bit integer from the text (never through a double, which keeps
// only 53 bits): an integer in range or a decimal string. Anything else, out of range included, is 0, not
// an id.
qint64 jsonInt64(const Json::Value& value)
{
    if (value.isString())
        return chatcommand::idOf(value);
    return jsonread::toInt64(value).value_or(0);
}

// Runs the handling of one report of the room: whatever escapes it fails that report alone.
template <typename Handle> void handleRoomInput(const char* what, Handle&& handle)
{
    std::string error;
    if (!jsonread::guarded(std::forward<Handle>(handle), &error))
        BG_LOGE("chat room %s not handled: %s", what, error.c_str());
}

QString textOf(const Json::Value& object, const char* key)
{
    return fromUtf8(jsonread::stringOf(object, key).value_or(std::string()));
}

// A member from a peer object of the room: "user_id", "id", "handle", "shutup" and "user_data" (a JSON text
// with "deviceType" and "nickname"). The nickname names the member when `preferNickname` is set.
MeetingMember memberFromPeer(const Json::Value& peer, const QString& chatId, bool preferNickname)
{
    MeetingMember member;
    member.userId = jsonInt64(jsonread::member(peer, "user_id"));
    member.chatId = chatId;
    member.name = textOf(peer, "handle");
    member.shutup = jsonread::intOf(peer, "shutup").value_or(0);
    const std::optional<std::string> userDataText = jsonread::stringOf(peer, "user_data");
    if (const std::optional<Json::Value> data = jsonread::parseObject(userDataText.value_or(std::string()))) {
        member.deviceType = textOf(*data, "deviceType");
        const QString nickname = textOf(*data, "nickname");
        if (preferNickname && !nickname.isEmpty())
            member.name = nickname;
    }
    return member;
}

} // namespace

bool MeetingMainForm::createChatRoom()
{
    setData(kRoomChatHost, bg::Value(utf8(meeting().chatHost)));
    setData(kRoomChatHostWs, bg::Value(utf8(meeting().chatWss)));
    meeting().chatRoom = std::make_unique<cr::ChatRoom>(this);

    cr::ChatRoom::ReqCreateRoom request;
    request.name = "ZovMeeting";
    request.role = "Teacher";
    request.password = utf8(meeting().roomPwd);
    request.maxMembers = host().maxViewers;
    std::string error;
    meeting().roomId = fromUtf8(meeting().chatRoom->createRoom(request, error));
    qDebug() << "[聊天室房间ID]:" << meeting().roomId;
    if (meeting().roomId.isEmpty()) {
        qDebug() << "createRoom fail! error: " << fromUtf8(error);
        BG_LOGE("create chatRoom fail. error: %s", error.c_str());
        return false;
    }

    meeting().selfMemberId = 0;
    cr::ChatRoom::RespJoinRoom joined;
    if (!meeting().chatRoom->joinRoom(utf8(meeting().roomId), 0, utf8(meeting().roomPwd), joined, error)) {
        qDebug() << "joinRoom fail! error: " << fromUtf8(error);
        BG_LOGE("join chatRoom fail. error: %s", error.c_str());
        return false;
    }
    meeting().joinText = fromUtf8(joined.token);
    meeting().selfMemberId = joined.memberId;
    setData(kRoomSelfUserId, bg::Value(static_cast<long long>(meeting().selfMemberId)));
    // The room's administration (kick-out) reads these.
    setData(kRoomChatroomHost, bg::Value(utf8(meeting().chatHost)));
    setData(kRoomChatroomId, bg::Value(static_cast<long long>(meeting().roomId.toLongLong())));
    setData(kRoomChatroomPwd, bg::Value(utf8(meeting().roomPwd)));
    qDebug() << "[聊天室分配成员ID]:" << meeting().selfMemberId;
    meeting().chatOpened = false;
    // Without a usable socket address the room is never connected: no members, no commands.
    if (!meeting().chatRoom->wsConnect(
            utf8(meeting().roomId), joined.token, "主持人", meeting().selfMemberId, "", true)) {
        qDebug() << "wsConnect fail! address:" << meeting().chatWss;
        BG_LOGE("connect chatRoom fail: unusable socket address");
        return false;
    }
    return true;
}

void MeetingMainForm::onConnected()
{
    qDebug() << "ChatRoom connected!";
    meeting().chatOpened = true;
    sendLianmaiList();
}

void MeetingMainForm::onDisconnected()
{
    qDebug() << "[聊天室掉线]";
    if (!meeting().chatOpened) {
        // Handled once the socket's own handler has returned, by the meeting it belongs to: a meeting that
        // closed meanwhile takes the call with it.
        QMetaObject::invokeMethod(
            m_context.get(), [this] { onChatConnectionRefused(); }, Qt::QueuedConnection);
        return;
    }
    if (!isNormalCancel())
        BG_LOGE("[CloseMeeting]:主持端聊天室掉线，退出直播");
    EventDeliverer::instance()->deliver(new CloseMeetingEvent);
}

void MeetingMainForm::onChatConnectionRefused()
{
    if (m_closing)
        return;
    BG_LOGW("chat room: the connection closed before it opened (refused or not answered)");
    if (meeting().isHost)
        failHostChatJoin();
    else
        joinChatRoomAgain();
}

void MeetingMainForm::onSelfID(const std::string& chatId, const std::string& handle)
{
    qDebug() << "onSelfID:" << fromUtf8(chatId) << fromUtf8(handle);
    meeting().selfChatId = fromUtf8(chatId);
}

void MeetingMainForm::storeMember(const QString& chatId, const MeetingMember& member)
{
    meeting().members[chatId] = member;
}

void MeetingMainForm::onPeers(const std::string& peers)
{
    qDebug() << "peers:" << fromUtf8(peers);
    handleRoomInput("peer list", [&] {
        Json::Value document;
        if (jsonread::parse(peers, document) && document.isArray()) {
            for (const Json::Value& peer : document) {
                const QString id = textOf(peer, "id");
                if (!id.isEmpty())
                    storeMember(id, memberFromPeer(peer, id, true));
            }
        }
    });
    refreshMemberList();
    placePendingCoBroadcastTiles();
}

void MeetingMainForm::onPeerJoined(
    const std::string& chatId, const std::string& handle, const std::string& deviceType, const std::string& peer)
{
    Q_UNUSED(handle);
    Q_UNUSED(deviceType);
    qDebug() << "onPeerJoined: " << fromUtf8(chatId);
    qDebug() << "[join_member_info]:" << fromUtf8(peer);
    handleRoomInput("joined member", [&] {
        const std::optional<Json::Value> document = jsonread::parseObject(peer);
        if (!document)
            return;
        const QString id = fromUtf8(chatId);
        const MeetingMember member = memberFromPeer(*document, id, false);
        storeMember(id, member);
        if (meeting().forbidAll && id != meeting().selfChatId)
            forbidPeerWords(id, member.userId, true, -1);
        EventDeliverer::instance()->deliver(new V3ShowChatRoomTipsEvent(member.name, true));
    });
    rosterChanged();
}

void MeetingMainForm::onPeerLeft(const std::string& chatId, const std::string& peer)
{
    qDebug() << "onPeerLeft: " << fromUtf8(chatId);
    qDebug() << "[leave_member_info]:" << fromUtf8(peer);
    const QString id = fromUtf8(chatId);
    const auto found = meeting().members.constFind(id);
    if (found != meeting().members.constEnd()) {
        const MeetingMember member = found.value();
        // A co-broadcasting member leaves without ending first: its source, pull and listing go with it.
        if (meeting().isHost && !m_closing && member.userId > 0) {
            RemoveMeetingSource(member.userId);
            if (CoBroadcastRecord* record = coBroadcast().recordOf(member.userId))
                record->streamUrl.clear();
        }
        EventDeliverer::instance()->deliver(new V3ShowChatRoomTipsEvent(member.name, false));
        ui->widget_right->removeMemberTile(member.userId);
        qDebug() << "[断开连麦，删除对应学员]";
        if (meeting().isHost && !m_closing && member.userId > 0)
            coBroadcast().forgetMember(member.userId);
        meeting().members.remove(id);
        removeScreenCastSource(member.userId);
    }
    rosterChanged();
}

void MeetingMainForm::onRoomError(const std::string& message)
{
    qDebug() << "room error:" << fromUtf8(message);
    // The room refuses only texts of this client's (its commands are kept within the room's bounds before
    // they go): the refusal answers the oldest text not yet answered.
    if (!meeting().unansweredTexts.isEmpty())
        refuseChatText(meeting().unansweredTexts.dequeue());
}

void MeetingMainForm::refuseChatText(const QString& text)
{
    BG_LOGW("chat text of %d bytes not taken by the room%s", int(text.toUtf8().size()),
        meeting().selfSilenced ? " (silenced)" : "");
    EventDeliverer::instance()->deliver(new ChatTextRefusedEvent(text, meeting().selfSilenced));
}

void MeetingMainForm::onRoomForbidden(int shutup)
{
    qDebug() << "RoomForbidden:" << shutup;
    meeting().selfSilenced = shutup != 0;
    ui->widget_right->setForbiddenAllChecked(shutup != 0);
}

void MeetingMainForm::onRecordMessage(
    const std::string& chatId, const std::string& handle, const std::string& text, int64_t timeMs)
{
    qDebug() << "onRecordMessage:pear->" << fromUtf8(chatId) << "handle->" << fromUtf8(handle) << "msg->"
             << fromUtf8(text) << "time->" << timeMs;
    const QString from = fromUtf8(chatId);
    if (!from.isEmpty() && from == meeting().selfChatId && !meeting().unansweredTexts.isEmpty())
        meeting().unansweredTexts.dequeue();
    EventDeliverer::instance()->deliver(
        new ReciveChatMsg(fromUtf8(chatId), fromUtf8(handle), fromUtf8(text), qint64(timeMs)));
}

void MeetingMainForm::onRecievedCommand(
    const std::string& chatId, const std::string& handle, const std::string& command, int64_t timeMs)
{
    Q_UNUSED(handle);
    Q_UNUSED(timeMs);
    handleRoomInput("command", [&] { dispatchCommand(fromUtf8(chatId), fromUtf8(command)); });
}

void MeetingMainForm::rosterChanged()
{
    if (m_rosterQueued)
        return;
    m_rosterQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_rosterQueued = false;
            sendLianmaiList();
            refreshMemberList();
        },
        Qt::QueuedConnection);
}

void MeetingMainForm::refreshMemberList()
{
    QVector<MemberRecord> rows;
    rows.reserve(meeting().members.size());
    qint64 hostId = std::numeric_limits<qint64>::max();
    int hostRow = -1;
    for (const MeetingMember& member : qAsConst(meeting().members)) {
        MemberRecord row;
        row.userId = member.userId;
        row.peerId = member.chatId;
        row.displayName = member.name;
        row.deviceType = member.deviceType;
        if (!meeting().isHost && member.userId == meeting().selfMemberId)
            row.displayName += QString::fromUtf8(" (我)");
        if (member.userId < hostId) {
            hostId = member.userId;
            hostRow = rows.size();
        }
        rows.append(row);
    }
    if (hostRow >= 0) {
        rows[hostRow].host = true;
        setData(kRoomHostUserId, bg::Value(static_cast<long long>(hostId)));
    }
    ui->widget_right->syncMemberList(rows);
}

void MeetingMainForm::OnForbiddenAll(bool all)
{
    if (!meeting().chatRoom)
        return;
    meeting().forbidAll = all;
    for (const cr::ChatRoom::ReqForbiddenWords& request : forbidEveryoneRequests(all))
        meeting().chatRoom->queueForbiddenWords(request);
}

std::vector<cr::ChatRoom::ReqForbiddenWords> MeetingMainForm::forbidEveryoneRequests(bool forbid) const
{
    std::vector<cr::ChatRoom::ReqForbiddenWords> requests;
    for (const MeetingMember& member : meeting().members) {
        if (member.chatId != meeting().selfChatId && member.userId != meeting().selfMemberId)
            requests.push_back(forbidRequest(member.chatId, member.userId, forbid, -1));
    }
    return requests;
}

cr::ChatRoom::ReqForbiddenWords MeetingMainForm::forbidRequest(
    const QString& chatId, qint64 userId, bool forbid, int value) const
{
    cr::ChatRoom::ReqForbiddenWords request;
    request.roomId = utf8(meeting().roomId);
    request.password = utf8(meeting().roomPwd);
    request.chatId = utf8(chatId);
    request.memberId = userId;
    request.forbid = forbid;
    request.seconds = forbid ? (value == -1 ? 0 : value) : 1;
    return request;
}

void MeetingMainForm::forbidPeerWords(const QString& chatId, qint64 userId, bool forbid, int value)
{
    if (!meeting().chatRoom)
        return;
    meeting().chatRoom->queueForbiddenWords(forbidRequest(chatId, userId, forbid, value));
}

void MeetingMainForm::sendChatText(const QString& text)
{
    if (meeting().chatRoom && meeting().chatRoom->sendText(utf8(text)))
        meeting().unansweredTexts.enqueue(text);
    else
        refuseChatText(text);
}

void MeetingMainForm::sendStreamEnd()
{
    if (!meeting().chatRoom)
        return;
    std::unique_ptr<cr::ChatRoom> room = std::move(meeting().chatRoom);
    const std::string roomId = utf8(meeting().roomId);
    const std::string password = utf8(meeting().roomPwd);
    // The room's last calls go on after the meeting, off this thread: each may wait seconds for a service
    // that does not answer. They hold copies only.
    if (meeting().isHost) {
        QJsonObject end;
        end["type"] = "stream_end";
        room->sendCommand(QJsonDocument(end).toJson(QJsonDocument::Indented).toStdString());
        qDebug() << "[发送结束直播的聊天室命令]";
        std::vector<cr::ChatRoom::ReqForbiddenWords> unsilence;
        if (meeting().forbidAll)
            unsilence = forbidEveryoneRequests(false);
        const std::string token = utf8(meeting().joinText);
        cr::endRoom(std::move(room), [roomId, password, token, unsilence](cr::RoomCalls& calls) {
            std::string error;
            for (const cr::ChatRoom::ReqForbiddenWords& request : unsilence)
                calls.forbiddenWords(request, error);
            if (!unsilence.empty())
                qDebug() << "[解除全员禁言]";
            if (calls.disposeRoom(roomId, password, token, error))
                qDebug() << "disposeRoom" << fromUtf8(roomId) << "disposeRoom success";
            else
                qDebug() << "disposeRoom" << fromUtf8(roomId) << "fail! error:" << fromUtf8(error);
        });
    } else {
        leaveChatRoom(std::move(room));
    }
    meeting().forbidAll = false;
}

void MeetingMainForm::leaveChatRoom(std::unique_ptr<cr::ChatRoom> room)
{
    cr::ChatRoom::ReqKickOut request;
    request.roomId = utf8(meeting().roomId);
    request.password = utf8(meeting().roomPwd);
    request.memberId = meeting().selfMemberId;
    request.kickType = 1;
    cr::endRoom(std::move(room), [request](cr::RoomCalls& calls) {
        std::string error;
        if (calls.kickout(request, error))
            qDebug() << "kickoutRoom success";
        else
            qDebug() << "kickoutRoom fail! error:" << fromUtf8(error);
    });
}

QString MeetingMainForm::cleanCommandText(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.startsWith('"')) {
        // The room hands commands over as a JSON string literal: its value is the command.
        const QJsonDocument wrapped = QJsonDocument::fromJson("[" + trimmed.toUtf8() + "]");
        if (wrapped.isArray() && wrapped.array().size() == 1 && wrapped.array().at(0).isString())
            return wrapped.array().at(0).toString();
    }
    const int first = text.indexOf('{');
    const int last = text.lastIndexOf('}');
    if (first < 0 || last < first)
        return QString();
    return text.mid(first, last - first + 1);
}
