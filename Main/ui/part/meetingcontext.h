#pragma once

#include "ui/part/cobroadcastflow.h"
#include "ui/part/hostflow.h"
#include "ui/part/viewerflow.h"

#include <QMap>
#include <QObject>
#include <QQueue>
#include <QString>

#include <memory>

class QTimer;
namespace cr {
class ChatRoom;
}

// One chat-room member as the meeting keeps it, keyed by its chat-room id text.
struct MeetingMember {
    qint64 userId = 0;
    QString chatId;
    QString name;
    QString deviceType;
    int shutup = 0;
};

// Everything one meeting owns: its role and room, the chat room and its members, the clock, and the host's,
// the viewer's and the co-broadcast flows. Made when a meeting starts and deleted by its closing; the form
// holds an empty one between meetings. Timers, delayed actions and request listeners of the meeting are its
// children, so nothing of a closed meeting reaches the next one. GUI thread only.
//
// Deleting it tears the meeting down in one order: every connection is taken out of its flow first, then
// disconnected from `receiver` and deleted (which runs no event loop); then the flows, the chat room and
// the children go.
class MeetingContext : public QObject {
public:
    explicit MeetingContext(QObject* receiver, QObject* parent = nullptr);
    ~MeetingContext() override;

    bool isHost = false;
    QString title;
    QString chatHost;
    QString chatWss;

    // The chat room and who is in it.
    std::unique_ptr<cr::ChatRoom> chatRoom;
    QString roomId;
    QString roomPwd;
    QString joinText;
    qint64 selfMemberId = 0;
    QString selfChatId;
    bool forbidAll = false;
    // Whether the room's connection opened since it was last asked to connect: one that closes before it
    // opened was refused (or never answered), which fails the join.
    bool chatOpened = false;
    bool selfSilenced = false; // as the room last told this member
    // Texts this member sent that the room has neither shown back nor refused yet, oldest first. The room
    // answers each text in the order it was sent: with the text itself to everyone, or with a refusal to
    // the sender alone.
    QQueue<QString> unansweredTexts;
    QMap<QString, MeetingMember> members;

    // The live-time clock: its timer is a child; 0 while stopped, else the start in seconds since the epoch.
    QTimer* clockTimer = nullptr;
    qint64 startTime = 0;

    HostFlow host;
    ViewerFlow viewer;
    CoBroadcastFlow coBroadcast;

private:
    QObject* m_receiver;
};
