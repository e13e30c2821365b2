/*
 * Runs queued request tasks on the worker thread and turns each outcome into its result signal. A
 * task's type indexes kTasks, whose row gives the handler that runs the request, the emitter of
 * the matching signal, a trace label and whether to log. runTask guards the handler, traces the
 * masked outcome, adds uuid, userId or sdp from the task's parameters and emits. addTask,
 * takeTask, finishTask and waitIdle share the queue and the busy flag under one mutex and wake
 * each other through one condition; stop clears running, makes transfers abort and joins the
 * thread.
 */
#include "net/netmanager.h"

#include "net/logmask.h"
#include "net/netbase.h"
#include "net/servicepaths.h"
#include "net/taskparams.h"

#include <bridge/abstract_logger.h>
#include <bridge/bg_log.h>

#include <jsonread/jsonread.h>

#include <QDeadlineTimer>
#include <QDebug>

namespace {

// The framework's debug level: replies are traced whole only there, otherwise by length.
constexpr int kDebugLevel = 5;

// False whenever CD or its logger is null, so without a logger replies are traced by length only.
bool tracesWholeReplies()
{
    bg::Abstract_Logger* logger = CD ? CD->logger : nullptr;
    return logger && logger->level() >= kDebugLevel;
}

// What a finished task hands to its signal.
struct Outcome {
    // Fields runTask does not fill keep these defaults: userId is set only for the two
    // sign-play-url tasks, and sdp only for the two get-SDP tasks.
    bool result = false;
    QString jsonResult;
    int errorCode = 0;
    QString error;
    QString uuid;
    qlonglong userId = 0;
    QString sdp;
};

using PlainSignal = void (NetManager::*)(bool, QString, int, QString, QString);
using UserSignal = void (NetManager::*)(bool, QString, int, QString, qlonglong, QString);
using SdpSignal = void (NetManager::*)(bool, QString, int, QString, QString, QString);

// The signal is a template argument so that each instance is a plain function fitting
// TaskEntry::emitResult; the three emitters differ only in where userId (before uuid) or sdp
// (after uuid) goes.
template <PlainSignal Signal> void emitPlain(NetManager& manager, const Outcome& o)
{
    emit(manager.*Signal)(o.result, o.jsonResult, o.errorCode, o.error, o.uuid);
}

template <UserSignal Signal> void emitUser(NetManager& manager, const Outcome& o)
{
    emit(manager.*Signal)(o.result, o.jsonResult, o.errorCode, o.error, o.userId, o.uuid);
}

template <SdpSignal Signal> void emitSdp(NetManager& manager, const Outcome& o)
{
    emit(manager.*Signal)(o.result, o.jsonResult, o.errorCode, o.error, o.uuid, o.sdp);
}

// The explicit length keeps any bytes after an embedded NUL.
QString fromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), int(text.size())); }

} // namespace

struct NetManager::TaskEntry {
    Handler handler;
    void (*emitResult)(NetManager&, const Outcome&);
    // The label of the debug trace; null: no trace.
    const char* label;
    // Whether the outcome also goes to the framework's log.
    bool log;
};

// Rows must stay in NetTaskType order: runTask indexes this table by the task's type, so an
// inserted or dropped row moves every later type onto another handler and signal. Rows 9 and 24
// share runSignRtcPlayUrl and differ only in the signal they emit.
const NetManager::TaskEntry NetManager::kTasks[NetTaskTypeCount] = {
    { &NetManager::runCheckVersion, emitPlain<&NetManager::CheckVersionResult>, nullptr, false },
    { &NetManager::runMeetingLogin, emitPlain<&NetManager::MeetingLoginResult>, "LoginMeetingServer:", true },
    { &NetManager::runAddNewMeetingId, emitPlain<&NetManager::AddNewMeetingIdResult>,
        "AddNewMeetingIdResult:", true },
    { &NetManager::runDeleteMeetingId, emitPlain<&NetManager::DeleteMeetingIdResult>,
        "DeleteMeetingIdResult:", true },
    { &NetManager::runRenameMeetingId, emitPlain<&NetManager::RenameMeetingIdResult>,
        "RenameMeetingIdResult:", true },
    { &NetManager::runGetMeetings, emitPlain<&NetManager::GetMeetingsResult>, "GetMeetings:", true },
    { &NetManager::runStartMeeting, emitPlain<&NetManager::StartMeetingResult>, "StartMeetingResult:", true },
    { &NetManager::runStopMeeting, emitPlain<&NetManager::StopMeetingResult>, "StopMeetingResult:", true },
    { &NetManager::runGetMeetingLiveStudents, emitPlain<&NetManager::GetMeetingLiveStudentsResult>,
        "GetMeetingLiveStudentsResult:", true },
    { &NetManager::runSignRtcPlayUrl, emitUser<&NetManager::SignRtcPlayUrlResult>,
        "SignRtcPlayUrlResult:", true },
    { &NetManager::runMeetingHeartBeat, emitPlain<&NetManager::MeetingHeartBeatResult>,
        "MeetingHeartBeatResult:", true },
    { &NetManager::runGetProductState, emitPlain<&NetManager::GetProductStateResult>,
        "GetProductStateResult:", true },
    { &NetManager::runGetMeetingHistory, emitPlain<&NetManager::GetMeetingHistoryResult>,
        "GetMeetingHistoryResult:", true },
    { &NetManager::runGetConfig, emitPlain<&NetManager::GetConfigResult>, "GetConfigResult:", true },
    { &NetManager::runGetVideoDownLoadUrl, emitPlain<&NetManager::GetVideoDownLoadUrlResult>,
        "GetVideoDownLoadUrlResult:", true },
    { &NetManager::runDeleteHistory, emitPlain<&NetManager::DeleteHistoryResult>,
        "DeleteHistoryResult:", false },
    { &NetManager::runCheckLoginV2, emitPlain<&NetManager::CheckLoginV2Result>,
        "CheckLoginV2Request:", false },
    { &NetManager::runStartMeetingV2, emitPlain<&NetManager::StartMeetingV2Result>,
        "kStartMeetingV2Request:", false },
    { &NetManager::runAddStudentItem, emitPlain<&NetManager::AddStudentItemResult>,
        "AddStudentItemRequest:", false },
    { &NetManager::runGetStudentList, emitPlain<&NetManager::GetStudentListResult>,
        "GetStudentListRequest:", false },
    { &NetManager::runClearStudentList, emitPlain<&NetManager::ClearStudentListResult>,
        "ClearStudentListRequest:", false },
    { &NetManager::runChatroomKickout, emitPlain<&NetManager::ChatroomKickoutResult>, "", false },
    { &NetManager::runChatroomKickoutList, emitPlain<&NetManager::ChatroomKickoutListResult>,
        "ChatroomKickoutListRequest:", false },
    { &NetManager::runChatroomKickoutCancel, emitPlain<&NetManager::ChatroomKickoutCancelResult>,
        "ChatroomKickoutCancelRequest:", false },
    { &NetManager::runSignRtcPlayUrl, emitUser<&NetManager::ToupingSignRtcPlayUrlResult>,
        "ToupingSignRtcPlayUrlResult:", true },
    { &NetManager::runV3GetMeetingInfo, emitPlain<&NetManager::V3GetMeetingInfoResult>,
        "V3GetMeetingInfoRequest:", false },
    { &NetManager::runV3PushRtcSdp, emitPlain<&NetManager::V3PushRtcSdpResult>,
        "V3StartMeetingRequest:", false },
    { &NetManager::runV3AddStreamer, emitPlain<&NetManager::V3AddStreamerResult>,
        "V3AddStreamerRequest:", false },
    { &NetManager::runV3GetRtcSdp, emitSdp<&NetManager::V3GetRtcSdpResult>, "V3GetRtcSdpRequest:", false },
    { &NetManager::runV3InitServer, emitPlain<&NetManager::V3InitServerResult>,
        "V3InitServerRequest:", false },
    { &NetManager::runSRVCreateMeeting, emitPlain<&NetManager::SRVCreateMeetingResult>,
        "SRVCreateMeetingRequest:", false },
    { &NetManager::runSRVGetRtcSdp, emitSdp<&NetManager::SRVGetRtcSdpResult>, "SRVGetRtcSdpRequest:", false },
    { &NetManager::runSRVAddMeetingStreamer, emitPlain<&NetManager::SRVAddMeetingStreamerResult>,
        "SRVAddMeetingStreamerRequest:", false },
    { &NetManager::runSRVDeleteMeeting, emitPlain<&NetManager::SRVDeleteMeetingResult>,
        "SRVDeleteMeetingRequest:", false },
    { &NetManager::runSRVJoinMeeting, emitPlain<&NetManager::SRVJoinMeetingResult>,
        "SRVJoinMeetingRequest:", false },
    { &NetManager::runSRVGetAppConfig, emitPlain<&NetManager::SRVGetAppConfigResult>,
        "SRVGetAppConfigRequest:", false },
};

// A function-local static, so it is made once even under concurrent first calls, and its
// destructor runs stop at exit. Making it does not start the thread; run begins only after
// QThread::start.
NetManager* NetManager::instance()
{
    static NetManager manager;
    return &manager;
}

NetManager::NetManager()
    : QThread(nullptr)
{
}

NetManager::~NetManager()
{
    // The thread must not outlive the object it runs on.
    stop();
}

// The wake reaches a worker waiting in takeTask and any waitIdle caller, which rechecks its
// condition; a task added after stop stays queued and never runs.
void NetManager::addTask(int type, const bg::ValueMap& params)
{
    QMutexLocker lock(&mutex);
    tasks.append(NetTask { type, params });
    changed.wakeAll();
}

// The deadline starts before the lock is taken, so waiting for the lock counts against the bound;
// a negative timeoutMs never expires. The loop rechecks after every wake because the one condition
// also signals additions and stop, and it returns true once the thread has ended or running is
// cleared, even with tasks still queued.
bool NetManager::waitIdle(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    QMutexLocker lock(&mutex);
    while (isRunning() && running && (busy || !tasks.isEmpty())) {
        if (!changed.wait(&mutex, deadline))
            return false;
    }
    return true;
}

// Clearing running under the lock with a wake makes a waiting takeTask return false. Aborting is
// switched on only while joining and off afterwards, so transfers started later in any thread are
// not cut short. A second stop finds the thread ended and returns at once.
void NetManager::stop()
{
    {
        QMutexLocker lock(&mutex);
        running = false;
        changed.wakeAll();
    }
    exit(0);
    // A request in flight is ended rather than waited out: a service that does not answer would hold the
    // program's end for the request's whole bound.
    NetBase::setAbortingTransfers(true);
    wait();
    NetBase::setAbortingTransfers(false);
}

// A task in flight finishes and emits before running is tested again; a false takeTask only loops
// back to that test.
void NetManager::run()
{
    while (running) {
        NetTask task;
        if (!takeTask(task))
            continue;
        runTask(task);
        finishTask();
    }
}

// Takes the oldest task, waiting as long as none is queued (addTask and stop wake the worker); false when the
// worker is to stop.
bool NetManager::takeTask(NetTask& task)
{
    QMutexLocker lock(&mutex);
    while (running && tasks.isEmpty())
        changed.wait(&mutex);
    if (!running)
        return false;
    // busy is set in the same locked step as the take, so waitIdle never sees an empty queue with
    // nothing running while a task is taken but not yet run.
    task = tasks.takeFirst();
    busy = true;
    return true;
}

void NetManager::finishTask()
{
    QMutexLocker lock(&mutex);
    busy = false;
    // Wakes waitIdle callers so they can recheck for idleness.
    changed.wakeAll();
}

void NetManager::runTask(const NetTask& task)
{
    // An unknown type emits nothing, but run still calls finishTask afterwards, so busy is
    // cleared.
    if (task.type < 0 || task.type >= NetTaskTypeCount)
        return;
    const TaskEntry& entry = kTasks[task.type];

    Outcome outcome;
    if (task.type == SignRtcPlayUrl || task.type == ToupingSignRtcPlayUrl)
        outcome.userId = taskparams::int64(task.params, "user_id");
    std::string data;
    std::string message;
    // The worker thread has nothing above it: whatever a reply makes escape is this request's failure.
    std::string escaped;
    // On a false return, the handler's partial output is thrown away. The task reports failure
    // with ReplyNotObject (-11) and the unrecognised-reply text, and escaped holds what was
    // caught, for the warning.
    if (!jsonread::guarded(
            [&] { outcome.result = (this->*entry.handler)(data, task.params, outcome.errorCode, message); },
            &escaped)) {
        BG_LOGW("%s: the reply could not be read: %s", entry.label ? entry.label : "request", escaped.c_str());
        outcome.result = false;
        outcome.errorCode = NetBase::ReplyNotObject;
        data.clear();
        message = nettexts::kUnrecognisedReply;
    }

    // Both outputs see message and data only after maskSecrets. Below level 5 the framework log
    // gets nothing, and the debug trace shows the data's length only. For example, a 300-byte
    // GetMeetings reply with code 0 traces as its label, 0, the message and (300 bytes).
    if (entry.label || entry.log) {
        const std::string shownMessage = maskSecrets(message);
        if (tracesWholeReplies()) {
            const std::string shownData = maskSecrets(data);
            if (entry.log)
                BG_LOGD(
                    "%s %d %s %s", entry.label, outcome.errorCode, shownMessage.c_str(), shownData.c_str());
            if (entry.label) {
                qDebug().noquote() << entry.label << outcome.errorCode << fromUtf8(shownMessage)
                                   << fromUtf8(shownData);
            }
        } else if (entry.label) {
            qDebug().noquote() << entry.label << outcome.errorCode << fromUtf8(shownMessage)
                               << QStringLiteral("(%1 bytes)").arg(data.size());
        }
    }

    outcome.jsonResult = fromUtf8(data);
    outcome.error = fromUtf8(message);
    // For the two get-SDP tasks, uuid is only the "uuid" parameter, and sdp is the parameter's SDP
    // as given, not anything from the reply; every other task gets callerTag's value.
    if (task.type == V3GetRtcSdp || task.type == SRVGetRtcSdp) {
        outcome.uuid = QString::fromStdString(taskparams::text(task.params, "uuid"));
        outcome.sdp = QString::fromStdString(taskparams::text(task.params, "sdp"));
    } else {
        outcome.uuid = QString::fromStdString(taskparams::callerTag(task.params));
    }
    entry.emitResult(*this, outcome);
}
