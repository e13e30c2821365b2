#pragma once

#include "ui/part/chatcommands.h"

#include <QList>
#include <QMap>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QSize>
#include <QString>
#include <QWidget>

#include <map>
#include <optional>

class MessageBoxDialog;
class PeerConnectionWrapper;

// A member whose stream the host shows on the scene.
struct CoBroadcastRecord {
    qint64 userId = 0;
    int slot = 0; // its place among the scene's member sources
    void* source = nullptr; // the studio source, null while none is shown
    QString streamUrl;
    bool hasSavedPos = false;
    QPoint savedPos; // where the host left the source, kept for the next meeting
    QPointer<QWidget> mirror;
    // The member's pull connection, and what the host made of its picture.
    QPointer<PeerConnectionWrapper> connection;
    bool embedded = false; // shown on the scene
    bool mirrored = false; // shown in a mirror window
    QRect savedMirrorGeometry; // where the member's mirror was when it was last closed
    // Co-broadcast bookkeeping: where the source starts on the scene (0 top, 1 centre, 2 bottom, -1 the
    // top-left corner), and which media (bit 0 audio, bit 1 video) the member publishes and the host takes.
    int placement = -1;
    int publishedMask = 0;
    int enabledMask = 0;
};

// Where a member's source starts on a canvas of the given size when its picture is `pictureHeight` high:
// the place the host left it, else the top-left corner, the middle or the bottom of the left edge.
QPoint memberSourceStart(const CoBroadcastRecord& record, const QSize& canvas, int pictureHeight);

// The co-broadcast state of one meeting: on the host's side the invited, accepted and waiting members,
// their announced streams and their pulls on the scene; on a viewer's side its own invitation and push;
// and the screen-casting member. The meeting form runs the flow; this holds what it runs on, and is owned
// by the meeting's context. GUI thread only.
//
// The connections are the flow's: takeConnections() hands every one over, each taken out of its record
// first, and the context deletes them.
class CoBroadcastFlow {
public:
    CoBroadcastFlow();
    CoBroadcastFlow(const CoBroadcastFlow&) = delete;
    CoBroadcastFlow& operator=(const CoBroadcastFlow&) = delete;

    CoBroadcastRecord* recordOf(qint64 userId);
    const CoBroadcastRecord* recordOf(qint64 userId) const;
    // The member whose pull has this connection id, if any.
    std::optional<qint64> memberWithConnection(const QString& sourceId) const;

    // Every connection the flow holds, each taken out of its record; null ones left out.
    QList<PeerConnectionWrapper*> takeConnections();
    // Host: a member invited with a kind (1 video, 2 voice), its stream entry made if it has none.
    void invite(qint64 userId, int kind);
    // Host: a member's co-broadcast ended, or its invitation withdrawn, by the host; its own ending
    // announcement may still come.
    void endByHost(qint64 userId);
    // Host: a member's answer to its invitation taken, whatever it was.
    void answered(qint64 userId);
    // Host: where a member stands in the flow: invited, accepted (seated or waiting, nothing announced),
    // co-broadcasting (its announced stream taken), or ended by the host with its ending still to come.
    // Member and host are the caller's to add.
    chatcommand::SenderStates statesOf(qint64 userId) const;
    // Host: an accepted member, listed under its name, with a record if it has none; the record takes what
    // the invitation was for (audio and video for a video invitation, audio alone for any other).
    void accept(qint64 userId, const QString& name);
    // Host: the media taken from a member (bit 0 audio, bit 1 video), whatever it announces; 0 without a
    // record.
    int mediaTakenFrom(qint64 userId) const;
    // Host: a member's announced stream forgotten, its entry kept.
    void resetStream(qint64 userId);
    // Forgets a member's co-broadcast: no longer listed, invited, waiting or announced.
    void forgetMember(qint64 userId);

    // Host: the members on the scene, and the co-broadcast bookkeeping.
    QList<CoBroadcastRecord> records;
    std::map<int64_t, QString> members; // accepted members, id to display name
    QMap<int64_t, chatcommand::MemberStream> streams;
    QMap<int64_t, int> invitationKinds; // 1 video, 2 voice, -1 ended by the host
    QSet<qint64> invited; // invited and not answered yet
    QList<qint64> waiting; // accepted while no seat was free
    QSet<qint64> hostEnded; // ended by the host, their ending announcement still to come

    // Viewer: its own invitation and push.
    QPointer<PeerConnectionWrapper> push;
    int order = 0; // 1 video, 2 voice
    bool pushing = false;
    bool invitationPending = false;
    int askedOrder = 0; // the order the open invitation question asks; 0 while none is open
    bool askedWithdrawn = false; // the open question's invitation was withdrawn
    QPointer<MessageBoxDialog> invitationDialog;

    // Screen cast: the casting member's record (member id -1 while nobody casts) and who asked to cast.
    CoBroadcastRecord screenCast;
    QList<qint64> screenCastRequesters;
};
