#pragma once

// Answers to an SDP offer that the offering connection cannot use, as the local service can be scripted to
// give them, each with the problem the meeting form names for it.
#include <devservice/routes.h>

#include <json/value.h>

#include <QByteArray>

#include <functional>
#include <string>
#include <vector>

namespace answers {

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
