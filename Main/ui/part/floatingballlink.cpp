/*
 * Connects the floating ball's local server to the meeting window. Each incoming text is parsed as
 * a JSON object, and its "type" is looked up in a fixed table. The matching action runs under a
 * guard that logs any failure. Actions that can open a modal dialog are queued to the event loop
 * and dropped if the server has changed by then. State goes the other way as styled JSON, built by
 * the static builders and broadcast through the server.
 */
#include "ui/part/floatingballlink.h"

#include "app/localserver.h"
#include "global/customevents.h"
#include "global/eventdeliverer.h"
#include "ui/part/meetingmainctrlform.h"

#include <bridge/bg_log.h>

#include <json/json.h>
#include <jsonread/jsonread.h>

#include <QWidget>

#include <optional>
#include <string>

namespace {

// Every outgoing message passes through here, so all of them are jsoncpp's indented, multi-line
// form.
QString styled(const Json::Value& value) { return QString::fromStdString(value.toStyledString()); }

} // namespace

FloatingBallLink::FloatingBallLink(QWidget* window, MeetingMainCtrlForm* bar, QObject* parent)
    : QObject(parent)
    , m_window(window)
    , m_bar(bar)
{
}

void FloatingBallLink::setServer(LocalServer* server)
{
    // Only the old server's connections to this object are removed, so calling setServer again
    // never delivers a text twice.
    if (m_server)
        disconnect(m_server, nullptr, this, nullptr);
    m_server = server;
    if (server)
        connect(server, &LocalServer::message, this, &FloatingBallLink::handleMessage);
}

void FloatingBallLink::handleMessage(const QString& text)
{
    // The ball is another process: its text is read with the guarded reader, and what escapes an action
    // fails that message alone.
    const std::optional<Json::Value> message = jsonread::parseObject(text.toStdString());
    if (!message)
        return;
    const std::optional<std::string> type = jsonread::stringOf(*message, "type");
    if (!type)
        return;
    // An action that opens a modal dialog runs after the socket's handler has returned: closing the meeting
    // inside the dialog's loop deletes the server and its sockets.
    const struct {
        const char* type;
        bool opensDialog;
        std::function<void()> action;
    } actions[] = {
        { "whiteboard", false,
            [this] {
                if (m_bar)
                    m_bar->on_pushButton_board_clicked();
            } },
        { "close", false, [this] { closeMeeting(); } },
        { "camera", true,
            [this] {
                if (m_bar)
                    m_bar->toggleCamera();
            } },
        { "show", false, [this] { showWindow(); } },
        { "chatroom", false,
            [this] {
                if (showChatRoom)
                    showChatRoom();
            } },
        { "memberlist", false,
            [this] {
                if (showMemberList)
                    showMemberList();
            } },
    };
    // Only the first entry whose type matches runs; an unknown type falls out of the loop with
    // nothing done.
    for (const auto& entry : actions) {
        if (*type != entry.type)
            continue;
        if (!entry.opensDialog) {
            run(*type, entry.action);
            return;
        }
        // Dropped when the server it came through is gone by then (the meeting closed).
        const QPointer<LocalServer> from = m_server;
        QMetaObject::invokeMethod(
            this,
            [this, from, name = *type, action = entry.action] {
                // A null pointer means the server was deleted, and a mismatch means setServer
                // installed another one; in either case the action is dropped.
                if (from && from == m_server)
                    run(name, action);
            },
            Qt::QueuedConnection);
        return;
    }
}

void FloatingBallLink::run(const std::string& type, const std::function<void()>& action)
{
    std::string error;
    // A failure escaping the action is reported through error and logged with the message type;
    // nothing else is affected.
    if (!jsonread::guarded(action, &error))
        BG_LOGE("floating ball message \"%s\" failed: %s", type.c_str(), error.c_str());
}

void FloatingBallLink::closeMeeting()
{
    // The window is restored and activated first, then the close is delivered as an event instead
    // of being carried out here.
    if (m_window) {
        QWidget* top = m_window->window();
        if (top->isHidden())
            top->show();
        top->showNormal();
        top->activateWindow();
    }
    BG_LOGE("[CloseMeeting]:主持端点击悬浮球停止按钮退出直播");
    EventDeliverer::instance()->deliver(new CloseMeetingEvent());
}

void FloatingBallLink::showWindow()
{
    if (!m_window)
        return;
    QWidget* top = m_window->window();
    // showNormal un-minimises the window before show and activateWindow bring it forward.
    if (top->isMinimized())
        top->showNormal();
    top->show();
    top->activateWindow();
}

QString FloatingBallLink::cameraMessage(bool opened)
{
    Json::Value value(Json::objectValue);
    value["type"] = "camera";
    value["opened"] = opened;
    return styled(value);
}

QString FloatingBallLink::durationMessage(qint64 seconds)
{
    Json::Value value(Json::objectValue);
    value["type"] = "duration";
    // Written as a 64-bit integer, so long durations keep their exact seconds.
    value["duration"] = Json::Int64(seconds);
    return styled(value);
}

QString FloatingBallLink::hideMessage()
{
    Json::Value value(Json::objectValue);
    value["type"] = "hide";
    return styled(value);
}

void FloatingBallLink::sendCameraState(bool opened) { send(cameraMessage(opened)); }

void FloatingBallLink::sendDuration(qint64 seconds) { send(durationMessage(seconds)); }

void FloatingBallLink::sendHide() { send(hideMessage()); }

void FloatingBallLink::send(const QString& text)
{
    // With no server, or once it has been deleted, the message is dropped silently.
    if (m_server)
        m_server->broadcast(text);
}
