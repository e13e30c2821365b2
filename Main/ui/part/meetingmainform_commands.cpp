// The chat-room commands as the meeting form speaks them: one table per role from "type" to handler, the
// senders, and the host's list of co-broadcasting members.
#include "ui/part/meetingmainform.h"

#include "global/customevents.h"
#include "global/eventdeliverer.h"
#include "global/meetingtimings.h"
#include "global/roomkeys.h"

#include <bridge/bridge_init.h>
#include <bridge/dataauth.h>
#include <bridge/interface.h>

#include <jsonread/jsonread.h>

#include <QDebug>
#include <QTimer>

#include <optional>

using chatcommand::Dispatcher;
using chatcommand::Received;
using jsonread::member;

namespace {

qint64 hostMemberId()
{
    if (!CD || !CD->data)
        return 0;
    return CD->data->get_data(kRoomHostUserId, bg::Value(0LL)).toInt64();
}

} // namespace

void MeetingMainForm::buildCommandTables()
{
    using S = Dispatcher::Sender;
    // Orders to a viewer come from the host alone: any other member's copy is dropped.
    m_commands.setViewerTable({
        { chatcommand::kInviteLianmai, S::HostOnly,
            [this](const Received& received) {
                if (chatcommand::idOf(member(received.command, "student_id")) != meeting().selfMemberId)
                    return;
                qDebug() << "接收到连麦邀请";
                onInviteLianmai(jsonread::intOf(received.command, "order_type").value_or(0));
            } },
        { chatcommand::kEndLianmai, S::HostOnly,
            [this](const Received& received) {
                if (chatcommand::idOf(member(received.command, "student_id")) != meeting().selfMemberId)
                    return;
                qDebug() << "[接收到断开连麦请求]";
                onInviteLianmai(0, chatcommand::endingOf(received.command));
            } },
        // A member announces only its own tile: one the viewer never heard invited counts too, for the
        // viewer may have joined after the invitation.
        { chatcommand::kStreamUrl, S::Member,
            [this](const Received& received) {
                if (!received.command.isMember("url"))
                    return;
                const MeetingMember* sender = memberOf(received.senderChatId);
                if (!sender || sender->userId <= 0)
                    return;
                qDebug() << "[其他学员正在与主持人连麦]:" << sender->name;
                showMemberStreamTile(sender->userId, chatcommand::viewerStreamUrlText(member(received.command, "url")));
            } },
        { chatcommand::kHostUrl, S::HostOnly, [this](const Received& received) { onHostUrl(received); } },
        { chatcommand::kStreamEnd, S::HostOnly,
            [](const Received&) {
                qDebug() << "[主持人端退出，观看端也退出]";
                EventDeliverer::instance()->deliver(new CloseMeetingEvent);
            } },
        { chatcommand::kLianmaiList, S::HostOnly,
            [this](const Received& received) { onFirstLianmaiList(received); } },
    });
    // A member takes part only as far as the host let it: it answers an invitation it holds and announces
    // the stream of a co-broadcast it accepted. It may end its own co-broadcast from any state of the flow:
    // its ending may cross the host's, and a refused one would leave the host waiting for it.
    m_commands.setHostTable({
        { chatcommand::kReceiveInvitation, S::Invited,
            [this](const Received& received) {
                onInvitationReply(chatcommand::idOf(member(received.command, "student_id")), received.senderChatId,
                    jsonread::boolOf(received.command, "accept").value_or(false));
            } },
        { chatcommand::kStreamUrl, S::Participant,
            [this](const Received& received) { onHostStreamUrl(received); }, chatcommand::isStreamEnding },
        { chatcommand::kStreamUrl, S::CoBroadcaster,
            [this](const Received& received) { onHostStreamUrl(received); } },
    });
    m_commands.setSenderStates([this](const QString& chatId) { return senderStates(chatId); });
}

void MeetingMainForm::dispatchCommand(const QString& chatId, const QString& text)
{
    qDebug() << "onRecievedCommand: " << text;
    // A meeting that is closing, or closed, takes no more orders.
    if (m_closing)
        return;
    const std::string cleaned = cleanCommandText(text).toUtf8().toStdString();
    if (!meeting().isHost) {
        const std::optional<Json::Value> parsed = jsonread::parseObject(cleaned);
        const std::optional<std::string> type = parsed ? jsonread::stringOf(*parsed, "type") : std::nullopt;
        qDebug() << "[观看端命令处理开始]:" << QString::fromStdString(type.value_or(std::string()));
    }
    const Dispatcher::Outcome outcome = m_commands.dispatch(meeting().isHost, chatId, cleaned);
    if (outcome == Dispatcher::Outcome::FromOtherSender)
        qDebug() << "[命令发送者无此权限，不处理]:" << chatId;
    if (outcome == Dispatcher::Outcome::Failed)
        qWarning() << "[命令处理失败]:" << chatId;
    if (outcome != Dispatcher::Outcome::Unparsable)
        qDebug() << "[命令结尾]";
}

const MeetingMember* MeetingMainForm::memberOf(const QString& chatId) const
{
    const auto found = meeting().members.constFind(chatId);
    return found == meeting().members.constEnd() ? nullptr : &found.value();
}

chatcommand::SenderStates MeetingMainForm::senderStates(const QString& chatId) const
{
    const MeetingMember* member = memberOf(chatId);
    if (!member || member->userId <= 0)
        return chatcommand::NotMember;
    const qint64 host = hostMemberId();
    if (host > 0 && member->userId == host)
        return chatcommand::Host;
    chatcommand::SenderStates states = chatcommand::Member;
    // Only the host keeps the flow of other members.
    if (meeting().isHost)
        states |= coBroadcast().statesOf(member->userId);
    return states;
}

void MeetingMainForm::onHostUrl(const Received& received)
{
    const std::optional<int64_t> id = chatcommand::hostUrlStreamId(received.command);
    if (!id || *id == viewerFlow().hostAudioStreamId)
        return;
    qDebug() << "[主持人另起音频流推送]";
    viewerFlow().hostAudioStreamId = *id;
    if (viewerFlow().hostAudioScheduled)
        return;
    viewerFlow().hostAudioScheduled = true;
    QTimer::singleShot(meetingTimings().hostAudioPullMs, m_context.get(), [this] {
        viewerFlow().hostAudioScheduled = false;
        pullHostAudio();
    });
}

void MeetingMainForm::onFirstLianmaiList(const Received& received)
{
    if (!viewerFlow().firstMemberList)
        return;
    viewerFlow().pendingCoBroadcasters.clear();
    for (int64_t id : chatcommand::lianmaiMemberIds(received.command))
        viewerFlow().pendingCoBroadcasters.append(id);
    placePendingCoBroadcastTiles();
}

void MeetingMainForm::placePendingCoBroadcastTiles()
{
    if (!viewerFlow().firstMemberList || meeting().members.size() <= 1
        || viewerFlow().pendingCoBroadcasters.isEmpty())
        return;
    viewerFlow().firstMemberList = false;
    for (qint64 userId : qAsConst(viewerFlow().pendingCoBroadcasters))
        showMemberStreamTile(userId, QStringLiteral("null"));
}

void MeetingMainForm::onHostStreamUrl(const Received& received)
{
    if (!received.command.isMember("url"))
        return;
    const MeetingMember* sender = memberOf(received.senderChatId);
    if (!sender || sender->userId <= 0)
        return;
    const qint64 userId = sender->userId;
    // What is taken is bounded by the invitation, whatever the member announces: a voice co-broadcaster's
    // video is neither pulled, nor placed, nor listed.
    const int taken = coBroadcast().mediaTakenFrom(userId);
    const bool audio = jsonread::boolOf(received.command, "audio").value_or(false) && (taken & 1);
    const bool video = jsonread::boolOf(received.command, "video").value_or(false) && (taken & 2);
    const QString url = chatcommand::hostStreamUrlText(member(received.command, "url"));
    const QString name = sender->name;
    const auto stream = coBroadcast().streams.find(userId);
    if (stream == coBroadcast().streams.end())
        qDebug() << "[未找到对应的连麦学员]";
    else
        *stream = { url.toLongLong(), name, audio, video };
    onMemberStreamUrl(userId, url, audio, video);
}

void MeetingMainForm::sendCommand(const Json::Value& command)
{
    if (meeting().chatRoom)
        meeting().chatRoom->sendCommand(chatcommand::text(command));
}

// The command waits on the meeting's timer: a meeting closed in between takes it along.
void MeetingMainForm::sendCommandLater(int delayMs, const Json::Value& command)
{
    QTimer::singleShot(delayMs, m_context.get(), [this, command] { sendCommand(command); });
}

void MeetingMainForm::sendLianmaiList()
{
    if (!meeting().isHost)
        return;
    qDebug() << "[m_meetingMmeberList连麦成员数量]:" << int(coBroadcast().members.size());
    chatcommand::LianmaiListInput input;
    input.hostVideoStreamId = host().pushStreamId;
    input.hostAudioStreamerId = host().audioStreamerId;
    input.outputSize = host().outputSize;
    input.members = coBroadcast().members;
    input.streams = coBroadcast().streams;
    sendCommand(chatcommand::lianmaiList(input));
}
