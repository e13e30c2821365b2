#pragma once

#include <QList>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>

class LocalServer;
class PeerConnectionWrapper;

// What a hosted meeting runs on: the settings it started with, the studio's push and its registration, the
// host's own audio stream and the floating ball's server. The meeting form runs the flow; this holds its
// state and is owned by the meeting's context. GUI thread only.
//
// The ball's server is the flow's and goes with it; the audio push is handed over by takeConnections(),
// taken out of its place first, and the context deletes it.
class HostFlow {
public:
    HostFlow() = default;
    ~HostFlow();
    HostFlow(const HostFlow&) = delete;
    HostFlow& operator=(const HostFlow&) = delete;

    QList<PeerConnectionWrapper*> takeConnections();

    // Settings of the meeting. The room number and the sign-in's token are kept from the start: the main
    // window clears the run-time keys on the same closing event, and a sign-out the token, maybe before the
    // form asks the service to delete the meeting, which only the token it was made with may do.
    QString meetingKey;
    QString userToken;
    QRect area;
    int audioMode = 2;
    int maxViewers = 0;
    qint64 liveTimeLimit = 86400;
    int meetingId = -1;
    int classId = -1;
    bool recording = false;
    QSize outputSize;
    bool portrait = false;

    // The studio's push and its registration with the room service.
    bool streaming = false;
    qint64 pushStreamId = 0;
    void* desktopSource = nullptr;
    QString addStreamerTag;

    // The host's own audio, pushed as a stream of its own once the main stream is registered and the
    // microphone is on.
    bool mainRegistered = false;
    QPointer<PeerConnectionWrapper> audioPush;
    qint64 audioStreamerId = 0;

    // The floating ball's local server (owned) and the port it listens on.
    QPointer<LocalServer> ballServer;
    quint16 ballPort = 0;
};
