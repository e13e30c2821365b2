/*
 * Helpers shared by the side-panel tests for driving the Qt event loop and faking global state.
 * EventLog registers with the event hub and keeps clones of the user events it receives, so a test
 * can later pick them out by type with of<T>(). waitUntil and settle pump posted events and
 * deferred deletes, so hub deliveries and timers run. setData and clearData write and erase
 * meeting keys. ScaleOverride and ShortTimings each change a global setting for one scope and
 * reset it in their destructor. child looks up widgets by object name.
 */
#pragma once

#include "global/eventdeliverer.h"
#include "global/meetingtimings.h"
#include "global/userevent.h"
#include "win/qssmanager.h"
#include "support/safety_bound.h"

#include <bridge/bridge_init.h>
#include <bridge/dataauth.h>
#include <bridge/interface.h>
#include <bridge/value.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <vector>

namespace sidepanel {

// Registers with the event hub for the given types and keeps a copy of every event it receives.
class EventLog : public QObject {
public:
    // Registers for every listed type; the destructor unregisters the same list, so nothing is
    // delivered to a destroyed log.
    explicit EventLog(std::initializer_list<int> types)
        : m_types(types)
    {
        for (int type : m_types)
            EventDeliverer::instance()->registerReceiver(type, this);
    }
    ~EventLog() override
    {
        for (int type : m_types)
            EventDeliverer::instance()->unregisterReceiver(type, this);
    }

    // Events below QEvent::User go to the base handler. Any other event is treated as a UserEvent,
    // and a clone owned by the log is kept. Returning true marks the event as handled.
    bool event(QEvent* event) override
    {
        if (event->type() < QEvent::User)
            return QObject::event(event);
        events.push_back(std::unique_ptr<UserEvent>(static_cast<UserEvent*>(event)->clone()));
        return true;
    }

    // Matches on T::eventType, in arrival order. The pointers stay owned by the log and remain
    // valid while it lives, even as more events arrive.
    template <typename T> std::vector<const T*> of() const
    {
        std::vector<const T*> found;
        for (const auto& event : events) {
            if (event->type() == T::eventType)
                found.push_back(static_cast<const T*>(event.get()));
        }
        return found;
    }

    std::vector<std::unique_ptr<UserEvent>> events;

private:
    std::vector<int> m_types;
};

// Runs the event loop until `condition` holds or the deadline passes; the condition's last result.
template <typename Condition> bool waitUntil(Condition condition, int deadlineMs = testsupport::kSafetyBoundMs)
{
    QDeadlineTimer deadline(deadlineMs);
    while (!condition() && !deadline.hasExpired()) {
        // Each pass waits at most 10 ms for events, so the deadline is checked often. Deferred
        // deletes are flushed separately, as processEvents alone does not run them.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Evaluated once more, so a condition that became true just as the deadline expired still
    // reports true.
    return condition();
}

// Lets posted events (the hub's deliveries) arrive.
inline void settle()
{
    // Three passes let events posted while handling earlier ones also arrive, up to two levels
    // deep.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

inline void setData(const char* key, const bg::Value& value) { CD->data->set_data(key, value); }

inline void clearData(std::initializer_list<const char*> keys)
{
    for (const char* key : keys)
        CD->data->erease_data(key);
}

class ScaleOverride {
public:
    explicit ScaleOverride(double scale) { QssManager::setDpiScaleOverride(scale); }
    // Resets the override to 0.0 when the scope ends, so later tests are not scaled.
    ~ScaleOverride() { QssManager::setDpiScaleOverride(0.0); }
};

// Short delays for the meeting forms while a test runs; the production table afterwards.
class ShortTimings {
public:
    ShortTimings()
    {
        meetingTimings().rowTipHideMs = 40;
        meetingTimings().tileResizeStepMs = 10;
        meetingTimings().pageSwitchMs = 10;
    }
    // Restores a default-constructed table, whatever values it held before.
    ~ShortTimings() { meetingTimings() = MeetingTimings(); }
};

template <typename T> T* child(const QObject* parent, const char* name)
{
    T* found = parent->findChild<T*>(QString::fromLatin1(name));
    // A wrong name records a non-fatal failure naming it and still returns null.
    EXPECT_NE(found, nullptr) << name;
    return found;
}

} // namespace sidepanel
