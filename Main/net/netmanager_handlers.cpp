// The task handlers of NetManager: each reads its task's parameters and runs one request class.

#include "net/netmanager.h"

#include "net/addnewmeetingid.h"
#include "net/addstudentitem.h"
#include "net/chatroomkickout.h"
#include "net/chatroomkickoutcancel.h"
#include "net/chatroomkickoutlist.h"
#include "net/checkloginv2.h"
#include "net/clearstudentlist.h"
#include "net/deletemeetinghistory.h"
#include "net/deletemeetingid.h"
#include "net/getconfig.h"
#include "net/getmeetinghistory.h"
#include "net/getmeetinglivestudents.h"
#include "net/getmeetingteamlist.h"
#include "net/getproductstate.h"
#include "net/getstudentlist.h"
#include "net/getvideodownloadurl.h"
#include "net/meetingheartbeat.h"
#include "net/meetinglogin.h"
#include "net/renamemeeting.h"
#include "net/signrtcplayurl.h"
#include "net/srvaddmeettingstreamer.h"
#include "net/srvcreatemeeting.h"
#include "net/srvdeletemeetting.h"
#include "net/srvgetappconfig.h"
#include "net/srvgetrtcsdp.h"
#include "net/srvjoinmeeting.h"
#include "net/startmeeting.h"
#include "net/startmeetingv2.h"
#include "net/stopmeeting.h"
#include "net/taskparams.h"
#include "net/v3addstreamer.h"
#include "net/v3getmeetinginfo.h"
#include "net/v3getrtcsdp.h"
#include "net/v3initserver.h"
#include "net/v3pushrtcsdp.h"
#include "net/versioncheck.h"

#include <bridge/bridge_init.h>
#include <bridge/crypt.h>
#include <bridge/interface.h>

#include <QByteArray>
#include <QDebug>

namespace {

using taskparams::int32;
using taskparams::int64;
using taskparams::text;

// Hands the request's code and message back and passes its result on.
bool finish(NetBase& request, bool result, int& code, std::string& message)
{
    // Every argument, including the exec call, is evaluated before this body runs, so code and
    // message are read after the exchange has ended.
    code = request.code;
    // errorText swaps the message of a known transfer failure for its user text, so the signal's
    // error is what a user may be shown; other codes keep the request's own message.
    message = request.errorText();
    // The boolean passes through unchanged; runTask uses it as the signal's result.
    return result;
}

// The SDP text in base64, through the framework's crypt service while it is up; an empty SDP stays empty.
std::string encodedSdp(const std::string& sdp, const char* trace)
{
    // An empty SDP is returned at once, without the trace line.
    if (sdp.empty())
        return sdp;
    qDebug().noquote() << trace;
    // The crypt service is used only while both CD and its crypt member are non-null. Otherwise
    // the text goes through Qt's standard base64 of the same bytes; for example, "ab" becomes
    // "YWI=".
    if (CD && CD->crypt)
        return CD->crypt->base64_encode(sdp);
    return QByteArray::fromStdString(sdp).toBase64().toStdString();
}

} // namespace

// data is never written here, so CheckVersionResult always carries an empty jsonResult.
bool NetManager::runCheckVersion(std::string&, const bg::ValueMap&, int& code, std::string& message)
{
    ::VersionCheck request;
    // VersionCheck::exec takes no output text, unlike every other request here.
    return finish(request, request.exec(), code, message);
}

bool NetManager::runMeetingLogin(std::string& data, const bg::ValueMap&, int& code, std::string& message)
{
    ::MeetingLogin request;
    // No task parameter reaches this request.
    return finish(request, request.exec(data), code, message);
}

bool NetManager::runAddNewMeetingId(
    std::string& data, const bg::ValueMap& params, int& code, std::string& message)
{
    ::AddNewMeetingID request;
    // Each parameter is read by key with the taskparams reader matching the type exec expects, so
    // the caller's map must use these exact keys.
    return finish(request, request.exec(data, text(params, "title")), code, message);
}

bool NetManager::runDeleteMeetingId(
    std::string& data, const bg::ValueMap& params, int& code, std::string& message)
{
    ::DeleteMeetingID request;
    return finish(request, request.exec(data, int32(params, "id")), code, message);
}

bool NetManager::runRenameMeetingId(
    std::string& data, const bg::ValueMap& params, int& code, std::string& message)
{
    ::RenameMeeting request;
    return finish(request, request.exec(data, int32(params, "id"), text(params, "title")), code, message);
}

bool NetManager::runGetMeetings(std::string& data, const bg::ValueMap&, int& code, std::string& message)
{
    ::GetMeetingTeamList request;
    return finish(request, request.exec(data), code, message);
}

bool NetManager::runStartMeeting(
    std::string& data, const bg::ValueMap& params, int& code, std::string& message)
{
    ::StartMeeting request;
    // "member" is read twice. This copy, an empty map when the key is absent, serves only the
    // debug trace, while the request gets textMap's reading of the same key.
    const bg::Value member = params.isContains("member") ? params["member"] : bg::Value(bg::ValueMap());
    qDebug().noquote() << "member" << QString::fromStdString(member.toMap().write());
    const bool ok = request.exec(data, int32(params, "id"), text(params, "title"),
        int32(params, "allow_viewer"), taskparams::textMap(params, "member"));
    return finish(request, ok, code, message);
}

bool NetManager::runStopMeeting(
    std::string& data, const bg::ValueMap& params, int& code, std::string& message)
{
    ::StopMeeting request;
    // StopMeeting needs both meeting_id and class_id, unlike the other class-based tasks, which
    // take class_id alone.
    const bool ok = request.exec(data, int32(params, "meeting_id"), int32(params, "class_id"));
    return finish(request, ok, code, message);
}

bool NetManager::runGetMeetingLiveStudents(
    std::string& data, const bg::ValueMap& params, int& code, std::string& message)
{
    ::GetMeetingLiveStudents request;
    return finish(request, request.exec(data, int32(params, "class_id")), code, message);
}

bool NetManager::runSignRtcPlayUrl(
    std::string& data, const bg::ValueMap& params, int& code, std::string& message)
{
    ::SignRtcPlayUrl request;
    // room_id is read as a 32-bit number here, while the chatroom tasks read the same key as text.
    const bool ok = request.exec(data, int32(params, "room_id"), text(params, "play_url"));
    return finish(request, ok, code, message);
}

bool NetManager::runMeetingHeartBeat(
    std::string& data, const bg::ValueMap& params, int& code, std::string& message)
{
    ::MeetingHeartbeat request;
    const bool ok = request.exec(data, int32(params, "class_id"), int32(params, "viewer_num"));
    return finish(request, ok, code, message);
}

bool NetManager::runGetProductState(std::string& data, const bg::ValueMap&, int& code, std::string& message)
{
    ::GetProductState request;
    return finish(request, request.exec(data), code, message);
}

bool NetManager::runGetMeetingHistory(
    std::string& data, const bg::ValueMap& params, int& code, std::string& message)
{
    ::GetMeetingHistory request;
    // The five arguments go in exec's order; start_time and end_time are passed on as text.
    const bool ok = request.exec(data, int32(params, "meeting_id"), int32(params, "page"),
        int32(params, "page_size"), text(params, "start_time"), text(params, "end_time"));
    return finish(request, ok, code, message);
}

bool NetManager::runGetConfig(std::string& data, const bg::ValueMap& params, int& code, std::string& message)
{
    ::GetConfig request;
    return finish(request, request.exec(data, text(params, "key")), code, message);
}

bool NetManager::runGetVideoDownLoadUrl(
    std::string& data, const bg::ValueMap& params, int& code, std::string& message)
{
    ::getVideoDownloadUrl request;
    const bool ok = request.exec(data, int32(params, "class_id"), text(params, "url"));
    return finish(request, ok, code, message);
}

bool NetManager::runDeleteHistory(
    std::string& data, const bg::ValueMap& params, int& code, std::string& message)
{
    ::DeleteMeetingHistory request;
    return finish(request, request.exec(data, int32(params, "class_id")), code, message);
}

bool NetManager::runCheckLoginV2(
    std::string& data, const bg::ValueMap& params, int& code, std::string& message)
{
    ::CheckLoginV2 request;
    // user_pwd is handed on as given and is not traced here.
    const bool ok = request.exec(data, text(params, "user_name"), text(params, "user_pwd"));
    return finish(request, ok, code, message);
}

bool NetManager::runStartMeetingV2(
    std::string& data, const bg::ValueMap& params, int& code, std::string& message)
{
    ::StartMeetingV2 request;
    // The last exec argument is always an empty string, so no task parameter can set it.
    const bool ok = request.exec(data, int32(params, "meeting_id"), text(params, "title"),
        int32(params, "type"), text(params, "password"), std::string());
    return finish(request, ok, code, message);
}

bool NetManager::runAddStudentItem(
    std::string& data, const bg::ValueMap& params, int& code, std::string& message)
{
    ::AddStudentItem request;
    const bool ok = request.exec(
        data, int32(params, "meeting_id"), text(params, "user_name"), text(params, "user_pwd"));
    return finish(request, ok, code, message);
}

bool NetManager::runGetStudentList(
    std::string& data, const bg::ValueMap& params, int& code, std::string& message)
{
    ::GetStudentList request;
    return finish(request, request.exec(data, int32(params, "meeting_id")), code, message);
}

bool NetManager::runClearStudentList(
    std::string& data, const bg::ValueMap& params, int& code, std::string& message)
{
    ::ClearStudentList request;
    return finish(request, request.exec(data, int32(params, "meeting_id")), code, message);
}

bool NetManager::runChatroomKickout(
    std::string& data, const bg::ValueMap& params, int& code, std::string& message)
{
    ::ChatroomKickout request;
    // kick_type comes before user_id here, but ChatroomKickoutCancel takes user_id before
    // kick_type. Both are integers, so a swapped order would still compile and would send the
    // values in the wrong places.
    const bool ok = request.exec(data, text(params, "room_id"), text(params, "password"),
        text(params, "chat_id"), int32(params, "kick_type"), int64(params, "user_id"));
    return finish(request, ok, code, message);
}

bool NetManager::runChatroomKickoutList(
    std::string& data, const bg::ValueMap& params, int& code, std::string& message)
{
    ::ChatroomKickoutList request;
    const bool ok = request.exec(data, text(params, "room_id"), text(params, "password"));
    return finish(request, ok, code, message);
}

bool NetManager::runChatroomKickoutCancel(
    std::string& data, const bg::ValueMap& params, int& code, std::string& message)
{
    ::ChatroomKickoutCancel request;
    const bool ok = request.exec(data, text(params, "room_id"), text(params, "password"),
        int64(params, "user_id"), int32(params, "kick_type"), text(params, "ip"));
    return finish(request, ok, code, message);
}

bool NetManager::runV3GetMeetingInfo(
    std::string& data, const bg::ValueMap& params, int& code, std::string& message)
{
    ::V3GetMeetingInfo request;
    return finish(request, request.exec(data, text(params, "host")), code, message);
}

bool NetManager::runV3PushRtcSdp(
    std::string& data, const bg::ValueMap& params, int& code, std::string& message)
{
    ::V3PushRtcSdp request;
    // Only the two V3 SDP requests base64 the SDP before sending it.
    const std::string sdp = encodedSdp(text(params, "sdp"), "[V3PushRtcSdpRequest]Base64_Encode.");
    const bool ok = request.exec(data, text(params, "host"), sdp, text(params, "token"));
    return finish(request, ok, code, message);
}

bool NetManager::runV3AddStreamer(
    std::string& data, const bg::ValueMap& params, int& code, std::string& message)
{
    ::V3AddStreamer request;
    // streamId, roomId and roomPwd use camel-case keys, unlike the snake-case keys of the SRV
    // tasks that carry the same kind of values, so callers must match each handler's spelling.
    const bool ok = request.exec(data, int64(params, "streamId"), text(params, "title"),
        text(params, "roomId"), text(params, "roomPwd"));
    return finish(request, ok, code, message);
}

bool NetManager::runV3GetRtcSdp(
    std::string& data, const bg::ValueMap& params, int& code, std::string& message)
{
    ::V3GetRtcSdp request;
    const std::string sdp = encodedSdp(text(params, "sdp"), "[V3GetRtcSdpRequest]Base64_Encode.");
    // The request receives the encoded text, while runTask puts the raw "sdp" parameter into the
    // signal; streamId is read as a 64-bit number.
    const bool ok
        = request.exec(data, text(params, "host"), int64(params, "streamId"), sdp, text(params, "token"));
    return finish(request, ok, code, message);
}

bool NetManager::runV3InitServer(std::string& data, const bg::ValueMap&, int& code, std::string& message)
{
    ::V3InitServer request;
    return finish(request, request.exec(data), code, message);
}

bool NetManager::runSRVCreateMeeting(
    std::string& data, const bg::ValueMap& params, int& code, std::string& message)
{
    ::SRVCreateMeeting request;
    // meeting_key is read as text here and by every other SRV meeting task.
    const bool ok
        = request.exec(data, text(params, "title"), text(params, "meeting_key"), text(params, "meeting_pwd"));
    return finish(request, ok, code, message);
}

bool NetManager::runSRVGetRtcSdp(
    std::string& data, const bg::ValueMap& params, int& code, std::string& message)
{
    ::SRVGetRtcSdp request;
    // stream_id is read as a 64-bit number, and the SDP goes out as given, without the base64 step
    // of runV3GetRtcSdp.
    const bool ok = request.exec(data, text(params, "meeting_key"), int64(params, "stream_id"),
        int32(params, "type"), text(params, "sdp"));
    return finish(request, ok, code, message);
}

bool NetManager::runSRVAddMeetingStreamer(
    std::string& data, const bg::ValueMap& params, int& code, std::string& message)
{
    ::SRVAddMeettingStreamer request;
    // "main" is read through taskparams::boolean, the only flag-typed parameter among these
    // handlers.
    const bool ok
        = request.exec(data, text(params, "meeting_key"), text(params, "title"), text(params, "room_id"),
            text(params, "room_pwd"), int64(params, "streamer_id"), taskparams::boolean(params, "main"));
    return finish(request, ok, code, message);
}

bool NetManager::runSRVDeleteMeeting(
    std::string& data, const bg::ValueMap& params, int& code, std::string& message)
{
    ::SRVDeleteMeetting request;
    // The task runs later: a token given with it is the one the meeting was made with, whatever the store
    // holds by then.
    const bool ok = params.isContains("token")
        ? request.exec(data, text(params, "meeting_key"), text(params, "token"))
        : request.exec(data, text(params, "meeting_key"));
    return finish(request, ok, code, message);
}

bool NetManager::runSRVJoinMeeting(
    std::string& data, const bg::ValueMap& params, int& code, std::string& message)
{
    ::SRVJoinMeeting request;
    const bool ok = request.exec(data, text(params, "meeting_key"), text(params, "user_name"),
        text(params, "meeting_pwd"));
    return finish(request, ok, code, message);
}

bool NetManager::runSRVGetAppConfig(std::string& data, const bg::ValueMap&, int& code, std::string& message)
{
    ::SRVGetAppConfig request;
    // Takes no parameters, like the handlers for CheckVersion, MeetingLogin, GetMeetings,
    // GetProductState and V3InitServer.
    return finish(request, request.exec(data), code, message);
}
