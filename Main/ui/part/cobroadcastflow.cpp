/*
 * Keeps one meeting's co-broadcast bookkeeping: member records looked up by user id, the
 * invitation and answer state of each member, and the connections held by the records, the screen
 * cast and the viewer's push. The host moves a member along with invite, answered, accept and
 * endByHost. statesOf reads the resulting flags back from the invited, members, waiting and
 * hostEnded collections, and forgetMember clears every one of them. takeConnections empties each
 * connection slot so the owner can delete the connections.
 */
#include "ui/part/cobroadcastflow.h"

#include "media/peerconnectionwrapper.h"

// A saved position wins; otherwise x stays 0 and only y moves. Example: on a canvas 1080 high with
// a 360-high picture, placement 1 gives y = (1080 - 360) / 2 = 360 and placement 2 gives y = 720,
// while 0 and -1 both give (0, 0).
QPoint memberSourceStart(const CoBroadcastRecord& record, const QSize& canvas, int pictureHeight)
{
    if (record.hasSavedPos)
        return record.savedPos;
    QPoint position(0, 0);
    if (record.placement == 1)
        position.setY((canvas.height() - pictureHeight) / 2);
    else if (record.placement == 2)
        position.setY(canvas.height() - pictureHeight);
    return position;
}

// A user id of -1 in the screen-cast record means nobody is casting.
CoBroadcastFlow::CoBroadcastFlow() { screenCast.userId = -1; }

CoBroadcastRecord* CoBroadcastFlow::recordOf(qint64 userId)
{
    // The loop runs by reference, so the pointer addresses the element inside records; adding to
    // or removing from records can invalidate it.
    for (CoBroadcastRecord& record : records) {
        if (record.userId == userId)
            return &record;
    }
    return nullptr;
}

const CoBroadcastRecord* CoBroadcastFlow::recordOf(qint64 userId) const
{
    return const_cast<CoBroadcastFlow*>(this)->recordOf(userId);
}

std::optional<qint64> CoBroadcastFlow::memberWithConnection(const QString& sourceId) const
{
    for (const CoBroadcastRecord& record : records) {
        if (record.connection && record.connection->sourceId() == sourceId)
            return record.userId;
    }
    return std::nullopt;
}

QList<PeerConnectionWrapper*> CoBroadcastFlow::takeConnections()
{
    QList<PeerConnectionWrapper*> taken;
    // Each slot is cleared after it is read, so a second call returns an empty list and no record
    // keeps a pointer the caller deletes.
    auto take = [&taken](QPointer<PeerConnectionWrapper>& slot) {
        if (PeerConnectionWrapper* connection = slot.data())
            taken.append(connection);
        slot.clear();
    };
    take(push);
    take(screenCast.connection);
    for (CoBroadcastRecord& record : records)
        take(record.connection);
    return taken;
}

void CoBroadcastFlow::invite(qint64 userId, int kind)
{
    // Re-inviting keeps an existing stream entry; only a missing one is created empty.
    if (!streams.contains(userId))
        streams.insert(userId, chatcommand::MemberStream {});
    invitationKinds[userId] = kind;
    invited.insert(userId);
}

void CoBroadcastFlow::endByHost(qint64 userId)
{
    // -1 replaces the invitation kind, so a later accept takes audio only.
    invitationKinds[userId] = -1;
    invited.remove(userId);
    hostEnded.insert(userId);
}

chatcommand::SenderStates CoBroadcastFlow::statesOf(qint64 userId) const
{
    chatcommand::SenderStates states = 0;
    if (invited.contains(userId))
        states |= chatcommand::Invited;
    const bool seated = members.count(userId) > 0;
    const CoBroadcastRecord* record = recordOf(userId);
    // A seated member counts as co-broadcasting only once its record has a stream URL; otherwise
    // being seated or waiting makes it Accepted. Invited and Ended are added on their own, so a
    // member can carry both.
    if (seated && record && !record->streamUrl.isEmpty())
        states |= chatcommand::CoBroadcasting;
    else if (seated || waiting.contains(userId))
        states |= chatcommand::Accepted;
    if (hostEnded.contains(userId))
        states |= chatcommand::Ended;
    return states;
}

void CoBroadcastFlow::accept(qint64 userId, const QString& name)
{
    members.emplace(userId, name);
    // The member's client pushes video only for a video invitation: any other kind is a voice one.
    const int invited = invitationKinds.value(userId) == 1 ? 3 : 1;
    // A member with a record keeps its slot, position and connection; only the media taken is
    // reset.
    if (CoBroadcastRecord* record = recordOf(userId)) {
        record->enabledMask = invited;
        return;
    }
    CoBroadcastRecord record;
    record.userId = userId;
    record.enabledMask = invited;
    records.append(record);
}

int CoBroadcastFlow::mediaTakenFrom(qint64 userId) const
{
    const CoBroadcastRecord* record = recordOf(userId);
    return record ? record->enabledMask : 0;
}

void CoBroadcastFlow::resetStream(qint64 userId)
{
    const auto stream = streams.find(userId);
    if (stream != streams.end())
        *stream = chatcommand::MemberStream {};
}

void CoBroadcastFlow::answered(qint64 userId)
{
    invited.remove(userId);
    // The member ends an earlier co-broadcast before it answers a new invitation: an ending from here on
    // is of the co-broadcast to come, and the host is told of it.
    hostEnded.remove(userId);
}

void CoBroadcastFlow::forgetMember(qint64 userId)
{
    members.erase(userId);
    streams.remove(userId);
    invitationKinds.remove(userId);
    invited.remove(userId);
    waiting.removeAll(userId);
    hostEnded.remove(userId);
}
