#include "ui/part/viewerflow.h"

#include "media/peerconnectionwrapper.h"

QList<PeerConnectionWrapper*> ViewerFlow::takeConnections()
{
    QList<PeerConnectionWrapper*> taken;
    for (QPointer<PeerConnectionWrapper>* slot : { &mainPull, &hostAudioPull }) {
        if (PeerConnectionWrapper* connection = slot->data())
            taken.append(connection);
        slot->clear();
    }
    return taken;
}
