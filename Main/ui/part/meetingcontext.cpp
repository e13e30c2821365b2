#include "ui/part/meetingcontext.h"

#include "media/peerconnectionwrapper.h"

#include <chatroom/chatroom.h>

MeetingContext::MeetingContext(QObject* receiver, QObject* parent)
    : QObject(parent)
    , m_receiver(receiver)
{
}

MeetingContext::~MeetingContext()
{
    // Each connection leaves its record before it is deleted; none is touched afterwards.
    QList<PeerConnectionWrapper*> connections = coBroadcast.takeConnections();
    connections += viewer.takeConnections();
    connections += host.takeConnections();
    for (PeerConnectionWrapper* connection : qAsConst(connections)) {
        connection->disconnect(m_receiver);
        delete connection;
    }
    chatRoom.reset();
}
