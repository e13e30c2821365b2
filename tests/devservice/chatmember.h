// The service as its tests run it, and a chat room's member as they drive it: its connection and every event
// it received, on the thread that runs the event loop.
#pragma once

#include <devservice/service.h>

#include "support/safety_bound.h"

#include <gtest/gtest.h>

#include <json/reader.h>
#include <json/writer.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QWebSocket>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace chattest {

// A service of its own, started on plain HTTP (a TLS exchange is slow under the sanitizers); null, with the
// test failed, when it does not start.
inline std::unique_ptr<devservice::Service> startedService()
{
    devservice::Service::Options options;
    options.https = false;
    auto service = std::make_unique<devservice::Service>(options);
    std::string error;
    if (service->start(&error))
        return service;
    ADD_FAILURE() << "the service does not start: " << error;
    return nullptr;
}

inline Json::Value parseJson(const std::string& text)
{
    Json::Value value;
    Json::Reader().parse(text, value);
    return value;
}

// Runs the event loop until `done` holds; false when the deadline came first.
inline bool waitFor(const std::function<bool()>& done, qint64 deadlineMs = testsupport::kSafetyBoundMs)
{
    QDeadlineTimer deadline(deadlineMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// A member's connection, keeping every event it receives, and how many bytes of each kind.
struct Member {
    QWebSocket socket;
    std::vector<Json::Value> events;
    std::map<std::string, qint64> bytes; // by event

    Member()
    {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString& frame) {
            const std::string utf8 = frame.toStdString();
            events.push_back(parseJson(utf8));
            bytes[events.back()["event"].asString()] += qint64(utf8.size());
        });
    }

    size_t count(const std::string& event) const
    {
        return size_t(std::count_if(
            events.begin(), events.end(), [&](const Json::Value& e) { return e["event"] == event; }));
    }

    std::vector<Json::Value> named(const std::string& event) const
    {
        std::vector<Json::Value> out;
        for (const Json::Value& e : events) {
            if (e["event"] == event)
                out.push_back(e);
        }
        return out;
    }

    bool closed() const { return socket.state() == QAbstractSocket::UnconnectedState; }
};

// A text frame as a member sends it.
inline QString textFrame(const std::string& text)
{
    Json::Value frame(Json::objectValue);
    frame["type"] = "text";
    frame["text"] = text;
    return QString::fromStdString(Json::FastWriter().write(frame));
}

// The texts of the "text" events received, in order.
inline std::vector<std::string> textsOf(const Member& member)
{
    std::vector<std::string> out;
    for (const Json::Value& event : member.named("text"))
        out.push_back(event["text"].asString());
    return out;
}

} // namespace chattest
