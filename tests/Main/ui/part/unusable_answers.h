#pragma once

// Answers to an SDP offer that the offering connection cannot use, as the local service can be scripted to
// give them, each with the problem the meeting form names for it; and well-formed descriptions it can.
#include <devservice/http/routes.h>

#include <json/value.h>

#include <QByteArray>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace answers {

// A well-formed session description with one media line of each kind given ("audio", "video"), in that order:
// what an engine takes as the answer to an offer of as many lines. The session's name tells copies apart.
inline std::string sessionDescription(std::initializer_list<const char*> kinds, const std::string& name = "-")
{
    std::string text = "v=0\r\no=- 4611731400430051336 2 IN IP4 127.0.0.1\r\ns=" + name + "\r\nt=0 0\r\n";
    int mid = 0;
    for (const char* kind : kinds) {
        const bool video = std::string(kind) == "video";
        text += std::string("m=") + kind + " 9 UDP/TLS/RTP/SAVPF " + (video ? "96" : "111") + "\r\n"
            + "c=IN IP4 0.0.0.0\r\na=mid:" + std::to_string(mid++) + "\r\na=recvonly\r\n"
            + (video ? "a=rtpmap:96 VP8/90000\r\n" : "a=rtpmap:111 OPUS/48000/2\r\n");
    }
    return text;
}

struct UnusableAnswer {
    const char* what;
    devservice::ScriptedReply reply;
    const char* problem;
};

// A usable answer (a description and a stream id) with one change.
inline devservice::ScriptedReply answerWith(const std::function<void(Json::Value&)>& edit)
{
    Json::Value result(Json::objectValue);
    result["sdp"] = QByteArray("v=0 answer").toBase64().toStdString();
    result["id"] = Json::Int64(9100000000LL);
    edit(result);
    return devservice::ScriptedReply::success(result);
}

// Answers without a usable session description: unusable for a pull and a push alike.
inline std::vector<UnusableAnswer> unusableDescriptions()
{
    const char* unreadable = "应答无法读取";
    const char* noSdp = "应答缺少可用的 sdp";
    const auto sdp = [](const QByteArray& text) {
        return answerWith([text](Json::Value& r) { r["sdp"] = text.toBase64().toStdString(); });
    };
    static const char withNul[] = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\n\0s=-\r\n";
    Json::Value list(Json::arrayValue);
    list.append(QByteArray("v=0 answer").toBase64().toStdString());
    return {
        { "no result", devservice::ScriptedReply::success(), unreadable },
        { "a result that is no object", devservice::ScriptedReply::success(list), unreadable },
        { "no sdp", answerWith([](Json::Value& r) { r.removeMember("sdp"); }), noSdp },
        { "empty sdp", answerWith([](Json::Value& r) { r["sdp"] = ""; }), noSdp },
        { "sdp no Base64", answerWith([](Json::Value& r) { r["sdp"] = "%%v=0"; }), noSdp },
        { "sdp no text", answerWith([](Json::Value& r) { r["sdp"] = 7; }), noSdp },
        { "sdp a NUL byte", answerWith([](Json::Value& r) { r["sdp"] = "AA=="; }), noSdp },
        { "sdp no description", sdp("hello, no session here"), noSdp },
        { "sdp a description holding a NUL", sdp(QByteArray(withNul, sizeof withNul - 1)), noSdp },
    };
}

// The problem named for a connection that never came up.
inline constexpr char kConnectionFailed[] = "连接未能建立";

// Answers whose text reads as a session description but which no engine takes for an answer to an offer:
// no media lines at all. The connection fails on them.
inline std::vector<UnusableAnswer> refusedDescriptions()
{
    const auto sdp = [](const std::string& text) {
        return answerWith(
            [text](Json::Value& r) { r["sdp"] = QByteArray::fromStdString(text).toBase64().toStdString(); });
    };
    return {
        { "v=0 and a word", sdp("v=0 answer"), kConnectionFailed },
        { "v=0 alone", sdp("v=0\r\n"), kConnectionFailed },
        { "a description without media lines", sdp(sessionDescription({})), kConnectionFailed },
    };
}

// Answers to a publishing connection's offer without a usable stream id.
inline std::vector<UnusableAnswer> unusableStreamIds()
{
    const char* noId = "应答缺少可用的 id";
    return {
        { "no id", answerWith([](Json::Value& r) { r.removeMember("id"); }), noId },
        { "id 0", answerWith([](Json::Value& r) { r["id"] = 0; }), noId },
        { "negative id", answerWith([](Json::Value& r) { r["id"] = -3; }), noId },
        { "id no number", answerWith([](Json::Value& r) { r["id"] = "abc"; }), noId },
        { "fractional id", answerWith([](Json::Value& r) { r["id"] = 2.5; }), noId },
    };
}

// Everything a publishing connection cannot use.
inline std::vector<UnusableAnswer> unusablePublishAnswers()
{
    std::vector<UnusableAnswer> rows = unusableDescriptions();
    for (UnusableAnswer& row : unusableStreamIds())
        rows.push_back(row);
    return rows;
}

} // namespace answers
