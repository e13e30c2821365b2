#pragma once

#include <QList>
#include <QPointer>
#include <QString>

class PeerConnectionWrapper;

// What a viewer's meeting runs on: the pull of the host's picture and its answers, the host's separate
// audio, and the co-broadcasters the host listed before the member list came. The meeting form runs the
// flow; this holds its state and is owned by the meeting's context. GUI thread only.
//
// The pulls are handed over by takeConnections(), each taken out of its place first, and the context
// deletes them.
class ViewerFlow {
public:
    ViewerFlow() = default;
    ViewerFlow(const ViewerFlow&) = delete;
    ViewerFlow& operator=(const ViewerFlow&) = delete;

    QList<PeerConnectionWrapper*> takeConnections();

    QString nickname;
    qint64 mainStreamId = 0;
    QPointer<PeerConnectionWrapper> mainPull;
    int sdpResultCount = 0;
    bool firstAnswer = true;
    // Joins of the chat room tried so far, those whose connection was refused included.
    int chatJoins = 0;

    // The host's audio, pulled on its own once the host announces it.
    QPointer<PeerConnectionWrapper> hostAudioPull;
    qint64 hostAudioStreamId = 0;
    bool hostAudioScheduled = false; // a host-audio pull waits on the meeting's timer

    // The co-broadcasters of the host's first list, shown once the member list has come.
    bool firstMemberList = true;
    QList<qint64> pendingCoBroadcasters;
};
