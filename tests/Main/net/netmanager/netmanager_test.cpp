/*
 * Tests a worker class that runs queued network tasks on its own thread against a local scripted
 * service, where each task type reports through exactly one result signal. The fixture signs in,
 * points the framework logger at an in-memory recorder, and installs a Qt message handler that
 * keeps every trace line. It then attaches one QSignalSpy to each signal the class declares and
 * only then starts the worker. Tests add tasks, block in waitIdle, and then read the spies, the
 * requests the service recorded, the log records and the traces. Spies are indexed by signal
 * position, and one test proves that position equals the task type.
 */
#include "../request_fixture.h"

#include "net/netmanager.h"
#include "net/versioncheck.h"

#include <bridge/abstract_logger.h>

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QMetaMethod>
#include <QSignalSpy>
#include <QTimer>

#include <atomic>
#include <cstdarg>
#include <functional>
#include <iterator>
#include <mutex>
#include <vector>

using devservice::RecordedRequest;
using devservice::ScriptedReply;

namespace {

// Upper bound in milliseconds for every wait here, so a hung worker fails a test after 20 seconds
// instead of blocking it forever.
constexpr int kDeadlineMs = 20000;

// Keeps every framework log record.
class RecordingLogger : public bg::Abstract_Logger {
public:
    // The file, level and tag setters do nothing: records stay in memory only and are never
    // written anywhere.
    void set_file(FILE*) override { }
    FILE* file() override { return nullptr; }
    void set_level(int) override { }
    // Reports levelValue, so a test can lower it at run time; the test that sets 2 expects no
    // record at all.
    int level() override { return levelValue; }
    void set_tag(const char*) override { }
    const char* tag() override { return ""; }
    void log(int level, const char* tag, const char* format, ...) override
    {
        // vsnprintf truncates a longer line to 4095 characters and still ends it with a
        // terminator, so the buffer cannot overflow.
        char line[4096];
        va_list args;
        va_start(args, format);
        vsnprintf(line, sizeof line, format, args);
        va_end(args);
        // Locked only around the push, after formatting, because the worker thread logs while the
        // test thread may be reading all().
        std::lock_guard<std::mutex> lock(mutex);
        // A null tag is stored as an empty string, since building a std::string from a null
        // pointer is undefined.
        records.push_back({ level, tag ? tag : "", line });
    }
    std::string path() override { return std::string(); }
    std::string name() override { return std::string(); }
    void close() override { }

    struct Record {
        int level;
        std::string tag;
        std::string line;
    };
    // Returns a copy made under the lock, so the caller can iterate while the worker keeps
    // appending.
    std::vector<Record> all()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return records;
    }

    // Atomic because the test thread writes it while the worker may read it through level().
    std::atomic<int> levelValue { 5 };

private:
    std::mutex mutex;
    std::vector<Record> records;
};

// Keeps the Qt debug trace of every thread.
std::mutex traceMutex;
// Global rather than a member because qInstallMessageHandler accepts only a plain function
// pointer, which cannot carry state.
std::vector<std::string> traceLines;

// Receives messages from every thread; it keeps only the text, converted to UTF-8, and ignores the
// type and context.
void recordTrace(QtMsgType, const QMessageLogContext&, const QString& message)
{
    std::lock_guard<std::mutex> lock(traceMutex);
    traceLines.push_back(message.toStdString());
}

// Snapshot under the lock, for the same reason as RecordingLogger::all.
std::vector<std::string> traces()
{
    std::lock_guard<std::mutex> lock(traceMutex);
    return traceLines;
}

// Substring match on any line; an empty part matches as soon as there is at least one line.
bool contains(const std::vector<std::string>& lines, const std::string& part)
{
    for (const std::string& line : lines) {
        if (line.find(part) != std::string::npos)
            return true;
    }
    return false;
}

// True once `condition` holds; false when the deadline passes first.
bool waitFor(const std::function<bool()>& condition, int timeoutMs = kDeadlineMs)
{
    // The deadline starts counting when waitFor is called, not when the condition is first
    // checked.
    QDeadlineTimer deadline(timeoutMs);
    // Spins with yields instead of sleeping and does not run this thread's event loop, so the
    // condition must be thread-safe and must not depend on queued deliveries to this thread.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::yieldCurrentThread();
    }
    return true;
}

// Signal names in NetManager's declaration order; index i is task type i, as
// SignalIndexEqualsTaskType checks name by name.
const char* const kSignalNames[] = { "CheckVersionResult", "MeetingLoginResult", "AddNewMeetingIdResult",
    "DeleteMeetingIdResult", "RenameMeetingIdResult", "GetMeetingsResult", "StartMeetingResult",
    "StopMeetingResult", "GetMeetingLiveStudentsResult", "SignRtcPlayUrlResult", "MeetingHeartBeatResult",
    "GetProductStateResult", "GetMeetingHistoryResult", "GetConfigResult", "GetVideoDownLoadUrlResult",
    "DeleteHistoryResult", "CheckLoginV2Result", "StartMeetingV2Result", "AddStudentItemResult",
    "GetStudentListResult", "ClearStudentListResult", "ChatroomKickoutResult", "ChatroomKickoutListResult",
    "ChatroomKickoutCancelResult", "ToupingSignRtcPlayUrlResult", "V3GetMeetingInfoResult",
    "V3PushRtcSdpResult", "V3AddStreamerResult", "V3GetRtcSdpResult", "V3InitServerResult",
    "SRVCreateMeetingResult", "SRVGetRtcSdpResult", "SRVAddMeetingStreamerResult", "SRVDeleteMeetingResult",
    "SRVJoinMeetingResult", "SRVGetAppConfigResult" };

} // namespace

// A started worker against the local service, with one spy per result signal. The spies record on the
// worker thread; they are read only after waitIdle, whose lock orders the two threads.
class NetManagerTest : public RequestFixture {
protected:
    void SetUp() override
    {
        RequestFixture::SetUp();
        // Stops here if the base fixture failed fatally, since signing in and starting the worker
        // need what it sets up.
        if (HasFatalFailure())
            return;
        signIn();
        VersionCheck::clearChecked();
        // Set before start so that every record the worker writes lands in logger.
        component.logger = &logger;
        // The previous handler is kept and restored in TearDown; otherwise the handler would
        // outlive this test.
        previousHandler = qInstallMessageHandler(recordTrace);
        const QMetaObject* meta = manager.metaObject();
        // Starts at methodOffset so QObject's own signals are skipped; spies[i] then belongs to
        // the i-th signal NetManager declares, which is task type i.
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            if (meta->method(i).methodType() == QMetaMethod::Signal)
                spies.push_back(std::make_unique<QSignalSpy>(&manager, meta->method(i)));
        }
        // Started only after the spies exist, so no emission of a task can happen before it is
        // being recorded.
        manager.start();
    }

    void TearDown() override
    {
        // Stopped first so the worker no longer emits, logs or traces while the handler and logger
        // are being detached.
        manager.stop();
        qInstallMessageHandler(previousHandler);
        component.logger = nullptr;
        RequestFixture::TearDown();
    }

    // ASSERT inside a void helper returns only from runAll, not from the test; the assertions that
    // follow then fail on their own.
    void runAll() { ASSERT_TRUE(manager.waitIdle(kDeadlineMs)); }

    // The signals emitted so far, as (task type, times).
    std::vector<std::pair<int, int>> emitted() const
    {
        // Lists (index, count) only for spies that fired, in index order; comparing the whole
        // vector also catches any extra signal.
        std::vector<std::pair<int, int>> out;
        for (size_t i = 0; i < spies.size(); ++i) {
            if (spies[i]->count())
                out.push_back({ int(i), spies[i]->count() });
        }
        return out;
    }

    RecordedRequest lastRequest() const
    {
        // The last request recorded, which after clearRequests is the one sent by the last task;
        // it is default-constructed when none arrived.
        const std::vector<RecordedRequest> all = service->requests();
        return all.empty() ? RecordedRequest() : all.back();
    }

    RecordingLogger logger;
    QtMessageHandler previousHandler = nullptr;
    // Declared after logger and so destroyed before it, which means a running worker is ended
    // before the logger it writes to goes away.
    NetManager manager;
    // Held through unique_ptr because QSignalSpy is a QObject and cannot be copied or moved into
    // the vector.
    std::vector<std::unique_ptr<QSignalSpy>> spies;
};

TEST(NetManagerSignals, SignalIndexEqualsTaskType)
{
    NetManager manager;
    const QMetaObject* meta = manager.metaObject();
    // Every method NetManager declares must be a result signal: exactly NetTaskTypeCount of them,
    // with no slots or extras.
    ASSERT_EQ(meta->methodCount() - meta->methodOffset(), int(NetManager::NetTaskTypeCount));
    for (int type = 0; type < NetManager::NetTaskTypeCount; ++type) {
        const QMetaMethod method = meta->method(meta->methodOffset() + type);
        EXPECT_EQ(method.methodType(), QMetaMethod::Signal);
        EXPECT_EQ(method.name().toStdString(), kSignalNames[type]);
        // All signals share the first four arguments (ok, data, code, message), which the other
        // tests read by position.
        EXPECT_EQ(method.parameterType(0), QMetaType::Bool);
        EXPECT_EQ(method.parameterType(1), QMetaType::QString);
        EXPECT_EQ(method.parameterType(2), QMetaType::Int);
        EXPECT_EQ(method.parameterType(3), QMetaType::QString);
    }
}

namespace {

struct TaskRow {
    int type;
    // Takes the service's base URL for rows whose host parameter must point at the local service.
    std::function<bg::ValueMap(const std::string& base)> params;
    std::string path; // the end of the path the service saw
    // Parsed and checked as a subset: members that are not listed may also appear in the body.
    const char* members; // members the body must carry, with their JSON values
    // With a null tag no tag parameter is added, and the row passes its own identifier, as row 28
    // does.
    const char* tag; // "uuid", "req_id" or null: how the caller tags the task
};

// A repeated key keeps the later value, because each entry is assigned in turn.
bg::ValueMap mapOf(std::initializer_list<std::pair<const char*, bg::Value>> entries)
{
    bg::ValueMap map;
    for (const auto& [key, value] : entries)
        map[key] = value;
    return map;
}

// Each expected member is present with the same value; integers compare by value whatever their JSON
// type.
void expectMembers(const Json::Value& actual, const Json::Value& expected)
{
    // Only the expected names are checked; an ASSERT fails inside this helper only, so the
    // remaining members go unchecked.
    for (const std::string& name : expected.getMemberNames()) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(actual.isMember(name)) << actual;
        const Json::Value& want = expected[name];
        const Json::Value& got = actual[name];
        // Integers compare through asInt64, so for example 7 read back as an unsigned value still
        // equals 7 written as an int.
        if (want.isIntegral() && !want.isBool()) {
            ASSERT_TRUE(got.isIntegral()) << got;
            EXPECT_EQ(got.asInt64(), want.asInt64());
        } else {
            EXPECT_EQ(got, want);
        }
    }
}

// 2^40 + 3 = 1099511627779 and 2^33 + 1 = 8589934593; both exceed 32 bits, so any narrowing on the
// way to the body would change the number.
const long long kWideUser = (1LL << 40) + 3;
const long long kWideStream = (1LL << 33) + 1;

} // namespace

// One row per task type: its parameters reach the right request under the right names and types, and
// exactly one signal, its own, reports the outcome with the extra arguments of its kind.
TEST_F(NetManagerTest, EveryTaskTypeRunsItsRequestAndEmitsItsOwnSignalOnce)
{
    using V = bg::Value;
    // Row i has type i; the types run 0 to 35, one per signal.
    const TaskRow rows[] = {
        { 0, [](auto&) { return bg::ValueMap(); }, "/product/checkAppVersion",
            R"({"device_name": "windows"})", "uuid" },
        { 1, [](auto&) { return bg::ValueMap(); }, "/account/checkLogin", R"({"vip_token": "user-tok"})",
            "uuid" },
        { 2,
            [](auto&) {
                // A non-ASCII title checks that UTF-8 text reaches the body unchanged.
                return mapOf({ { "title", V("周会") } });
            },
            "/account/createMeeting", R"({"title": "周会"})", "uuid" },
        { 3,
            [](auto&) {
                // The caller's "id" goes out under the name meeting_id.
                return mapOf({ { "id", V(7) } });
            },
            "/account/deleteMeeting", R"({"meeting_id": 7})", "uuid" },
        { 4,
            [](auto&) {
                return mapOf({ { "id", V(7) }, { "title", V("T") } });
            },
            "/account/renameMeeting", R"({"meeting_id": 7, "title": "T"})", "uuid" },
        { 5, [](auto&) { return bg::ValueMap(); }, "/account/getMeetings", "{}", "req_id" },
        { 6,
            [](auto&) {
                // The nested "member" map is passed but not among the expected members, so this
                // row does not check it.
                return mapOf({ { "id", V(7) }, { "title", V("T") }, { "allow_viewer", V(1) },
                    { "member", V(mapOf({ { "b", V("2") }, { "a", V("1") } })) } });
            },
            "/account/startMeeting", R"({"meeting_id": 7, "title": "T", "allow_viewer": 1})", "uuid" },
        { 7,
            [](auto&) {
                return mapOf({ { "meeting_id", V(7) }, { "class_id", V(8) } });
            },
            "/account/endMeeting", R"({"meeting_id": 7, "class_id": 8})", "uuid" },
        { 8,
            [](auto&) {
                return mapOf({ { "class_id", V(8) } });
            },
            "/account/getMeetingLiveStudents", R"({"class_id": 8})", "uuid" },
        { 9,
            [](auto&) {
                // user_id does not appear in the expected body; it comes back instead as signal
                // argument 4, checked below for types 9 and 24.
                return mapOf(
                    { { "room_id", V(5) }, { "play_url", V("rtc://p") }, { "user_id", V(kWideUser) } });
            },
            "/account/signPlayRtcUrl", R"({"room_id": 5, "play_url": "rtc://p"})", "uuid" },
        { 10,
            [](auto&) {
                return mapOf({ { "class_id", V(8) }, { "viewer_num", V(3) } });
            },
            "/account/meetingHeartBeat", R"({"class_id": 8, "viewer_num": 3})", "uuid" },
        { 11, [](auto&) { return bg::ValueMap(); }, "/account/getProductState", "{}", "uuid" },
        { 12,
            [](auto&) {
                return mapOf({ { "meeting_id", V(7) }, { "page", V(2) }, { "page_size", V(20) },
                    { "start_time", V("s") }, { "end_time", V("e") } });
            },
            "/account/meetingClassHistory",
            R"({"meeting_id": 7, "page": 2, "page_size": 20, "start_time": "s", "end_time": "e"})", "uuid" },
        { 13,
            [](auto&) {
                return mapOf({ { "key", V("k") } });
            },
            "/public/getConfig", R"({"key": "k"})", "uuid" },
        { 14,
            [](auto&) {
                return mapOf({ { "class_id", V(8) }, { "url", V("u") } });
            },
            "/account/videoSignUrl", R"({"class_id": 8, "url": "u"})", "uuid" },
        { 15,
            [](auto&) {
                return mapOf({ { "class_id", V(8) } });
            },
            "/account/deleteMeetingClassHistory", R"({"class_id": 8})", "uuid" },
        { 16,
            [](auto&) {
                return mapOf({ { "user_name", V("n") }, { "user_pwd", V("p") } });
            },
            "/account/checkLoginV2", R"({"user_name": "n", "user_pwd": "p"})", "uuid" },
        { 17,
            [](auto&) {
                return mapOf({ { "meeting_id", V(7) }, { "title", V("T") }, { "type", V(2) },
                    { "password", V("pw") } });
            },
            "/account/startMeetingV2",
            R"({"meeting_id": 7, "title": "T", "type": 2, "password": "pw", "student_list": ""})", "uuid" },
        { 18,
            [](auto&) {
                return mapOf({ { "user_name", V("n") }, { "user_pwd", V("p") }, { "meeting_id", V(7) } });
            },
            "/account/addStudent", R"({"meeting_id": 7, "user_name": "n", "user_pwd": "p"})", "uuid" },
        { 19,
            [](auto&) {
                return mapOf({ { "meeting_id", V(7) } });
            },
            "/account/listStudent", R"({"meeting_id": 7})", "uuid" },
        { 20,
            [](auto&) {
                return mapOf({ { "meeting_id", V(7) } });
            },
            "/account/clearStudent", R"({"meeting_id": 7})", "uuid" },
        { 21,
            [](auto&) {
                return mapOf({ { "room_id", V("r") }, { "password", V("pw") }, { "chat_id", V("c") },
                    { "kick_type", V(1) }, { "user_id", V(kWideUser) } });
            },
            "/zov/kickout2",
            R"({"room_id": "r", "password": "pw", "chat_id": "c", "kick_type": 1, "user_id": 1099511627779})",
            "uuid" },
        { 22,
            [](auto&) {
                return mapOf({ { "room_id", V("r") }, { "password", V("pw") } });
            },
            "/zov/kickout2_list", R"({"room_id": "r", "password": "pw"})", "uuid" },
        { 23,
            [](auto&) {
                return mapOf({ { "room_id", V("r") }, { "password", V("pw") }, { "user_id", V(kWideUser) },
                    { "kick_type", V(1) }, { "ip", V("1.2.3.4") } });
            },
            "/zov/kickout2_cancel",
            R"({"room_id": "r", "password": "pw", "user_id": 1099511627779, "kick_type": 1, "ip": "1.2.3.4"})",
            "uuid" },
        { 24,
            [](auto&) {
                return mapOf({ { "room_id", V(5) }, { "play_url", V("x") }, { "user_id", V(77) } });
            },
            "/account/signPlayRtcUrl", R"({"room_id": 5, "play_url": "x"})", "uuid" },
        { 25,
            [](const std::string& base) {
                // host points at the local service, and nothing from the parameters is expected in
                // the body.
                return mapOf({ { "host", V(base) } });
            },
            "/info/getInfo", "{}", "uuid" },
        { 26,
            [](const std::string& base) {
                // The expected sdp differs from the text passed, so this row checks that the offer
                // is transformed before it is sent; stream_id and type are filled in by the
                // client.
                return mapOf({ { "sdp", V("v=0") }, { "host", V(base) }, { "token", V("t") } });
            },
            "/zovpion/getRtcSdp", R"({"stream_id": 0, "type": 1, "sdp": "dj0w", "token": "t"})", "uuid" },
        { 27,
            [](auto&) {
                // camelCase parameter names go out as snake_case body names, and the id keeps all
                // its bits (8589934593).
                return mapOf({ { "streamId", V(kWideStream) }, { "title", V("T") }, { "roomId", V("r") },
                    { "roomPwd", V("p") } });
            },
            "/info/addStreamer",
            R"({"stream_id": 8589934593, "title": "T", "room_id": "r", "room_pwd": "p"})", "uuid" },
        // An empty SDP goes out empty: nothing to encode.
        { 28,
            [](const std::string& base) {
                // The uuid is passed directly, with no tag, so signal argument 4 must be
                // "conn-28".
                return mapOf({ { "streamId", V(kWideStream) }, { "host", V(base) }, { "sdp", V("") },
                    { "token", V("t") }, { "uuid", V("conn-28") } });
            },
            "/zovpion/getRtcSdp", R"({"stream_id": 8589934593, "type": 1, "sdp": ""})", nullptr },
        { 29, [](auto&) { return bg::ValueMap(); }, "/info/initServer", R"({"token": "user-tok"})", "uuid" },
        { 30,
            [](auto&) {
                // meeting_pwd goes out as "password", and the token comes from the sign-in
                // ("user-tok"); the body names are spelled as the service expects them.
                return mapOf({ { "title", V("T") }, { "meeting_key", V("K") }, { "meeting_pwd", V("P") } });
            },
            "/room/createMeetting",
            R"({"title": "T", "meetting_key": "K", "password": "P", "token": "user-tok"})", "uuid" },
        // No "uuid": the signal carries an empty one; all 64 bits of the stream id reach the body.
        { 31,
            [](auto&) {
                return mapOf({ { "meeting_key", V("K") }, { "stream_id", V(kWideStream) },
                    { "sdp", V("v=0") }, { "type", V(1) } });
            },
            "/test/getRtcSdp", R"({"stream_id": 8589934593, "type": 1, "sdp": "v=0"})", nullptr },
        // All 64 bits of the streamer id reach the body; "main" goes with the title.
        { 32,
            [](auto&) {
                // streamer_id 2^32 + 9 = 4294967305 goes out as stream_id, and the boolean main
                // goes out as 1.
                return mapOf(
                    { { "meeting_key", V("K") }, { "title", V("T") }, { "streamer_id", V((1LL << 32) + 9) },
                        { "room_id", V("r") }, { "room_pwd", V("") }, { "main", V(true) } });
            },
            "/room/addMeettingStreamer",
            R"({"meetting_key": "K", "stream_id": 4294967305, "room_id": "r", "main": 1})", "uuid" },
        { 33,
            [](auto&) {
                // Tagged by req_id rather than uuid, like row 5.
                return mapOf({ { "meeting_key", V("K") } });
            },
            "/room/deleteMeetting", R"({"meetting_key": "K"})", "req_id" },
        { 34,
            [](auto&) {
                return mapOf({ { "meeting_key", V("K") }, { "user_name", V("N") }, { "meeting_pwd", V("P") } });
            },
            "/room/joinMeetting", R"({"meetting_key": "K", "user_name": "N", "password": "P"})", "uuid" },
        { 35, [](auto&) { return bg::ValueMap(); }, "/getAppConfigs", R"({"product_Type": 23000})", "uuid" },
    };
    // Guards the rows above against a task type added without a row.
    ASSERT_EQ(std::size(rows), size_t(NetManager::NetTaskTypeCount));

    for (const TaskRow& row : rows) {
        SCOPED_TRACE("task " + std::to_string(row.type));
        // Both requests and spies are reset for each row, so emitted() and lastRequest() see only
        // this row's task.
        service->clearRequests();
        for (auto& spy : spies)
            spy->clear();
        bg::ValueMap params = row.params(base);
        // Each row's tag is unique, so the signal argument checked below must be this row's tag
        // and not an older one.
        const std::string tag = "tag-" + std::to_string(row.type);
        if (row.tag)
            params[row.tag] = bg::Value(tag);

        // The kick-out calls act on the service's chat rooms, and these rooms do not exist there.
        if (row.type >= NetManager::ChatroomKickout && row.type <= NetManager::ChatroomKickoutCancel)
            service->script(row.path, ScriptedReply::success());
        // Likewise the room service's meetings: a wide stream id or a join of a deleted meeting is refused
        // there, and these rows check the client's side.
        if (row.type == NetManager::SRVAddMeetingStreamer || row.type == NetManager::SRVJoinMeeting)
            service->script(row.path, ScriptedReply::success());
        // The service's forwarder answers real offers only; these rows check the client's side, so the answer
        // is scripted: the offer handed back (under whichever base the room service is reached).
        if (row.path.find("getRtcSdp") != std::string::npos) {
            Json::Value echoed(Json::objectValue);
            // The answer hands back the sdp the body is expected to carry, so rows 28 and 31 can
            // compare signal argument 5 with it.
            echoed["sdp"] = parse(row.members)["sdp"];
            echoed["id"] = Json::Int64(1001);
            // Scripted with and without the "/cmdApi" prefix because the rows reach the room
            // service under different bases.
            for (const std::string& prefix : { std::string(), std::string("/cmdApi") })
                service->script(prefix + row.path, ScriptedReply::success(echoed));
        }
        manager.addTask(row.type, params);
        runAll();

        // Exactly one signal, emitted once and at the row's own index, which relies on spy index
        // equalling task type.
        ASSERT_EQ(emitted(), (std::vector<std::pair<int, int>> { { row.type, 1 } }));
        const QList<QVariant> args = spies[row.type]->at(0);
        // On failure, prints the code and message that came with the result.
        EXPECT_TRUE(args.at(0).toBool()) << args.at(2).toInt() << " " << args.at(3).toString().toStdString();
        EXPECT_EQ(args.at(2).toInt(), 0);
        EXPECT_TRUE(args.at(3).toString().isEmpty());

        const RecordedRequest request = lastRequest();
        // Compared by suffix because the recorded path may carry a base prefix in front of the
        // row's path.
        ASSERT_GE(request.path.size(), row.path.size()) << request.path;
        EXPECT_EQ(request.path.substr(request.path.size() - row.path.size()), row.path);
        expectMembers(request.members, parse(row.members));
        EXPECT_TRUE(request.problem.empty()) << request.problem;
        // For these SDP rows, argument 4 is the uuid passed in (empty for 31) and argument 5 is
        // the sdp the answer returned (empty for 28, whose answer echoes an empty offer).
        if (row.type == 28 || row.type == 31) {
            EXPECT_EQ(args.at(4).toString().toStdString(), row.type == 28 ? "conn-28" : "");
            EXPECT_EQ(args.at(5).toString().toStdString(), row.type == 28 ? "" : "v=0");
            EXPECT_EQ(args.at(0).toBool(), true);
            EXPECT_FALSE(args.at(1).toString().isEmpty());
        } else if (row.type == 9 || row.type == 24) {
            EXPECT_EQ(args.at(4).toLongLong(), row.type == 9 ? kWideUser : 77);
            EXPECT_EQ(args.at(5).toString().toStdString(), tag);
        } else {
            EXPECT_EQ(args.at(4).toString().toStdString(), tag);
        }
    }
}

TEST_F(NetManagerTest, SignalCarriesTheReplyDataOrTheFailure)
{
    Json::Value configs;
    configs["configs"]["play_host"] = "p";
    // The path is scripted in full, with the "/goapi" prefix in front of row 35's suffix.
    service->script("/goapi/getAppConfigs", ScriptedReply::success(configs));
    service->script("/room/deleteMeetting", ScriptedReply::failure(1003, "会议不存在"));
    manager.addTask(NetManager::SRVGetAppConfig, bg::ValueMap());
    manager.addTask(NetManager::SRVDeleteMeeting, bg::ValueMap());
    runAll();

    ASSERT_EQ(spies[35]->count(), 1);
    // On success, argument 1 is the reply's JSON text, equal to the scripted data once parsed.
    EXPECT_EQ(parse(spies[35]->at(0).at(1).toString().toStdString()), configs);
    ASSERT_EQ(spies[33]->count(), 1);
    const QList<QVariant> failed = spies[33]->at(0);
    EXPECT_FALSE(failed.at(0).toBool());
    // On failure, the data is empty and the service's code and message are passed through
    // unchanged.
    EXPECT_TRUE(failed.at(1).toString().isEmpty());
    EXPECT_EQ(failed.at(2).toInt(), 1003);
    EXPECT_EQ(failed.at(3).toString(), QString::fromUtf8("会议不存在"));
}

TEST_F(NetManagerTest, TasksRunInTheOrderAddedEvenBehindASlowOne)
{
    std::mutex orderMutex;
    std::vector<std::string> order;
    // Locked because the DirectConnection slots run on the worker thread.
    const auto note = [&](const char* what) {
        std::lock_guard<std::mutex> lock(orderMutex);
        order.push_back(what);
    };
    QObject::connect(
        &manager, &NetManager::SRVCreateMeetingResult, &manager, [&] { note("30"); }, Qt::DirectConnection);
    QObject::connect(
        &manager, &NetManager::SRVJoinMeetingResult, &manager, [&] { note("34"); }, Qt::DirectConnection);
    QObject::connect(
        &manager, &NetManager::SRVDeleteMeetingResult, &manager, [&] { note("33"); }, Qt::DirectConnection);
    ScriptedReply slow = ScriptedReply::success();
    // If tasks ran in parallel, the two later tasks would finish within these 400 ms, ahead of the
    // first.
    slow.delayMs = 400;
    service->script("/room/createMeetting", slow);

    manager.addTask(NetManager::SRVCreateMeeting, bg::ValueMap());
    manager.addTask(NetManager::SRVJoinMeeting, bg::ValueMap());
    manager.addTask(NetManager::SRVDeleteMeeting, bg::ValueMap());
    runAll();

    EXPECT_EQ(order, (std::vector<std::string> { "30", "34", "33" }));
    std::vector<std::string> paths;
    for (const RecordedRequest& request : service->requests())
        paths.push_back(request.path);
    // The requests also reached the service in the order the tasks were added, not just their
    // signals.
    EXPECT_EQ(paths,
        (std::vector<std::string> { "/room/createMeetting", "/room/joinMeetting", "/room/deleteMeetting" }));
}

TEST_F(NetManagerTest, UnknownTypesAreDroppedSilentlyAndTheNextTaskRuns)
{
    // Types outside 0 to 35: 36 equals NetTaskTypeCount, and the others are negative or far beyond
    // it.
    for (int type : { 36, -1, -7, 1000 })
        manager.addTask(type, bg::ValueMap());
    manager.addTask(NetManager::SRVGetAppConfig, bg::ValueMap());
    runAll();

    EXPECT_EQ(emitted(), (std::vector<std::pair<int, int>> { { 35, 1 } }));
    // Only the valid task reached the service, and no log line reports a result for the dropped
    // ones.
    EXPECT_EQ(service->requests().size(), 1u);
    for (const auto& record : logger.all())
        EXPECT_EQ(record.line.find("Result:"), std::string::npos) << record.line;
}

// The program's end does not wait out a service that does not answer: the request in flight is ended
// (aborted, not timed out) and still reports.
TEST_F(NetManagerTest, StopDuringARequestEndsItAfterItsSignalAndLaterTasksNeverRun)
{
    ScriptedReply hanging = ScriptedReply::success();
    // Ten minutes, far past kDeadlineMs, so only stop can end this request.
    hanging.delayMs = 10 * 60 * 1000;
    service->script("/room/createMeetting", hanging);
    manager.addTask(NetManager::SRVCreateMeeting, bg::ValueMap());
    manager.addTask(NetManager::SRVJoinMeeting, bg::ValueMap());
    // Waits until the request has reached the service, so stop happens while that request is in
    // flight.
    ASSERT_TRUE(waitFor([&] { return !service->requests().empty(); }));

    manager.stop();

    // Finished as soon as stop returns, so stop waits for the thread; the queued join task never
    // ran.
    EXPECT_TRUE(manager.isFinished());
    EXPECT_EQ(emitted(), (std::vector<std::pair<int, int>> { { 30, 1 } }));
    const QList<QVariant> created = spies[30]->at(0);
    EXPECT_FALSE(created.at(0).toBool());
    // The test expects this exact code, which separates ending by stop from ending by the
    // request's time-out.
    EXPECT_EQ(created.at(2).toInt(), -42) << "ended by the stop, not by the request's time-out";
    manager.addTask(NetManager::SRVDeleteMeeting, bg::ValueMap());
    // A task added after stop is not run, and waitIdle returns at once even with a zero timeout.
    EXPECT_TRUE(manager.waitIdle(0));
    EXPECT_EQ(emitted(), (std::vector<std::pair<int, int>> { { 30, 1 } }));
    EXPECT_EQ(service->requests().size(), 1u);
}

TEST(NetManagerLifecycle, StopBeforeTheLoopOrWithoutStartEndsAtOnce)
{
    {
        NetManager manager;
        manager.start();
        manager.stop();
        // A stop right after start must still leave the thread finished.
        EXPECT_TRUE(manager.isFinished());
    }
    {
        NetManager manager;
        manager.stop();
        // Stop without start must not leave a thread running.
        EXPECT_FALSE(manager.isRunning());
    }
    {
        // Destroyed while running: the destructor ends and joins the thread.
        NetManager manager;
        // Leaving the scope destroys a running manager; the test passes if that returns.
        manager.start();
    }
}

// Queued calls are not dropped when the program ends: waitIdle lets the worker finish them first.
TEST(NetManagerLifecycle, WaitIdleLetsQueuedTasksFinishBeforeStop)
{
    NetManager manager;
    // Atomic because the increments run on the worker thread while the test thread reads the
    // total.
    std::atomic<int> results { 0 };
    QObject::connect(
        &manager, &NetManager::SRVGetAppConfigResult, &manager, [&results] { ++results; },
        Qt::DirectConnection);

    EXPECT_TRUE(manager.waitIdle(100)) << "a worker that never started has nothing to wait for";
    // Tasks queued before start are kept and run once the worker starts.
    for (int i = 0; i < 20; ++i)
        manager.addTask(NetManager::SRVGetAppConfig, bg::ValueMap());
    manager.start();
    EXPECT_TRUE(manager.waitIdle(kDeadlineMs));
    manager.stop();
    // All 20 results were emitted before stop, which waitIdle guaranteed.
    EXPECT_EQ(results.load(), 20);
    EXPECT_TRUE(manager.waitIdle(100)) << "a stopped worker has nothing to wait for";
}

TEST_F(NetManagerTest, ResultsArriveOnTheReceiversThread)
{
    QObject receiver;
    QThread* deliveredOn = nullptr;
    QEventLoop loop;
    // receiver lives on the test thread and the connection is automatic, so an emission from the
    // worker is queued and runs inside loop.exec.
    QObject::connect(&manager, &NetManager::SRVGetAppConfigResult, &receiver, [&] {
        deliveredOn = QThread::currentThread();
        loop.quit();
    });
    // Ends the loop if no result comes in time; deliveredOn then stays null and the check below
    // fails.
    QTimer::singleShot(kDeadlineMs, &loop, &QEventLoop::quit);
    manager.addTask(NetManager::SRVGetAppConfig, bg::ValueMap());
    loop.exec();

    EXPECT_EQ(deliveredOn, QThread::currentThread());
}

// The framework log line of the logged types, the debug trace of the others, both without secrets.
TEST_F(NetManagerTest, LogAndTraceLinesNameTheTaskAndMaskSecrets)
{
    Json::Value login;
    login["token"] = "secret-meeting-token";
    login["user_pwd"] = "pw-in-reply";
    // Scripted under the full path the login request uses, double slash included.
    service->script("/meetingapi//account/checkLogin", ScriptedReply::success(login));
    manager.addTask(NetManager::MeetingLogin, bg::ValueMap());
    bg::ValueMap v2;
    v2["user_name"] = bg::Value("n");
    v2["user_pwd"] = bg::Value("typed-password");
    manager.addTask(NetManager::CheckLoginV2, v2);
    bg::ValueMap sdp;
    sdp["host"] = bg::Value(base);
    sdp["sdp"] = bg::Value("v=0");
    // Answers with success so this task completes without a real offer.
    service->script("/zovpion/getRtcSdp", ScriptedReply::success()); // the forwarder answers real offers only
    manager.addTask(NetManager::V3GetRtcSdp, sdp);
    manager.addTask(NetManager::CheckVersion, bg::ValueMap());
    // The kick-out calls trace their reply data themselves.
    Json::Value kicked;
    kicked["list"][0]["password"] = "room-pw-in-reply";
    service->script("/zov/kickout2_list", ScriptedReply::success(kicked));
    manager.addTask(NetManager::ChatroomKickoutList, bg::ValueMap());
    runAll();

    const auto records = logger.all();
    // Five tasks produce a single framework record, the login's, so the other types do not log.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, 5);
    EXPECT_EQ(records[0].tag, "bg");
    const std::string& line = records[0].line;
    EXPECT_NE(line.find("[D][bg] netmanager.cpp "), std::string::npos) << line;
    // The record names the step and its code 0, and then carries the reply data after it.
    EXPECT_NE(line.find(": \"LoginMeetingServer: 0  {"), std::string::npos) << line;
    EXPECT_EQ(line.back(), '\n');
    // The token and password from the reply data must not appear in the record.
    EXPECT_EQ(line.find("secret-meeting-token"), std::string::npos) << line;
    EXPECT_EQ(line.find("pw-in-reply"), std::string::npos) << line;

    const std::vector<std::string> lines = traces();
    EXPECT_TRUE(contains(lines, "LoginMeetingServer: 0"));
    EXPECT_TRUE(contains(lines, "CheckLoginV2Request: 0"));
    // The SDP task traces its encoding step as well as its result.
    EXPECT_TRUE(contains(lines, "[V3GetRtcSdpRequest]Base64_Encode."));
    EXPECT_TRUE(contains(lines, "V3GetRtcSdpRequest: 0"));
    // No trace line may contain any of these secrets, including those in the kick-out list reply,
    // which is traced separately.
    for (const std::string& trace : lines) {
        EXPECT_EQ(trace.find("secret-meeting-token"), std::string::npos) << trace;
        EXPECT_EQ(trace.find("pw-in-reply"), std::string::npos) << trace;
        EXPECT_EQ(trace.find("demo-meeting-token"), std::string::npos) << trace;
        EXPECT_EQ(trace.find("room-pw-in-reply"), std::string::npos) << trace;
    }
}

// Below the debug level a reply is traced by its length, never its data, and nothing reaches the log.
TEST_F(NetManagerTest, RepliesAreTracedByLengthBelowTheDebugLevel)
{
    // Below the debug level the test expects no log record and only the reply's length in the
    // traces.
    logger.levelValue = 2;
    Json::Value login;
    login["meetting_key"] = "reply-data-here";
    service->script("/meetingapi//account/checkLogin", ScriptedReply::success(login));
    {
        // Clears the trace lines from SetUp and earlier so that only this task's lines are
        // checked.
        std::lock_guard<std::mutex> lock(traceMutex);
        traceLines.clear();
    }
    manager.addTask(NetManager::MeetingLogin, bg::ValueMap());
    runAll();

    EXPECT_TRUE(logger.all().empty());
    const std::vector<std::string> lines = traces();
    EXPECT_TRUE(contains(lines, "LoginMeetingServer: 0"));
    // The length marker stands in for the data, which must not appear in any trace.
    EXPECT_TRUE(contains(lines, " bytes)"));
    EXPECT_FALSE(contains(lines, "reply-data-here"));
}

namespace {

// Voluntary context switches of this process's thread named `name` (its wake-ups), -1 when none has it.
long long wakeUpsOf(const char* name)
{
    // Reads Linux's /proc for this process, so the helper gives -1 on a system without it.
    QDir tasks("/proc/self/task");
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + "/comm"));
        // A thread's comm file holds its name followed by a newline, hence the trim; the first
        // thread with a matching name is used.
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != name)
            continue;
        QFile status(tasks.filePath(tid + "/status"));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray& line : status.readAll().split('\n')) {
            // The count after the label, with spaces trimmed; -1 if the line is missing.
            if (line.startsWith("voluntary_ctxt_switches:"))
                return line.mid(int(qstrlen("voluntary_ctxt_switches:"))).trimmed().toLongLong();
        }
    }
    return -1;
}

} // namespace

// An idle worker sleeps until a task comes, and a task after a long idle still runs at once.
TEST_F(NetManagerTest, IdleWorkerSleepsUntilATaskComes)
{
    // Running one task first ensures the worker thread exists and has gone idle before measuring.
    manager.addTask(NetManager::SRVGetAppConfig, bg::ValueMap());
    runAll();
    // The worker may still be on its way into the wait.
    QThread::yieldCurrentThread();
    // Baseline count of voluntary switches for the thread named NetManager; -1 means no such
    // thread was found.
    const long long before = wakeUpsOf("NetManager");
    ASSERT_GE(before, 0);

    // Idle for a while: a worker that polled would wake dozens of times.
    QEventLoop idle;
    QTimer::singleShot(500, &idle, &QEventLoop::quit);
    idle.exec();
    // At most two wake-ups in 500 ms, which a worker that polled would exceed.
    EXPECT_LE(wakeUpsOf("NetManager") - before, 2);

    QEventLoop loop;
    QObject::connect(&manager, &NetManager::SRVGetAppConfigResult, &loop, &QEventLoop::quit);
    QTimer::singleShot(kDeadlineMs, &loop, &QEventLoop::quit);
    // A task after the idle spell must still run and emit, making two results in all.
    manager.addTask(NetManager::SRVGetAppConfig, bg::ValueMap());
    loop.exec();
    EXPECT_EQ(spies[NetManager::SRVGetAppConfig]->count(), 2);
}
