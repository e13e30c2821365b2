/*
 * Deletes the owned ball server along with the flow, and hands the audio push to the caller with
 * its slot cleared.
 */
#include "ui/part/hostflow.h"

#include "app/localserver.h"
#include "media/peerconnectionwrapper.h"

HostFlow::~HostFlow() { delete ballServer.data(); }

QList<PeerConnectionWrapper*> HostFlow::takeConnections()
{
    QList<PeerConnectionWrapper*> taken;
    if (PeerConnectionWrapper* push = audioPush.data())
        taken.append(push);
    audioPush.clear();
    return taken;
}
