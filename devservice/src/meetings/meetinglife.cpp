#include <devservice/meetings/meetinglife.h>

#include <devservice/meetings/meetingtexts.h>
#include <devservice/meetings/roomservice.h>

namespace devservice::meetinglife {

State judge(const MainStream& main, qint64 nowMs, qint64 comeBackWithinMs)
{
    if (!main.registered)
        return main.ended ? State::Ended : State::NotStarted;
    if (main.held || !main.endedMs)
        return State::Live;
    return nowMs - *main.endedMs < comeBackWithinMs ? State::Interrupted : State::Ended;
}

Refusal refusal(State state)
{
    switch (state) {
    case State::NotStarted:
        return { room::kNotStarted, meetingtexts::kNotStarted };
    case State::Interrupted:
        return { room::kInterrupted, meetingtexts::kInterrupted };
    case State::Ended:
        return { room::kEnded, meetingtexts::kEnded };
    case State::Live:
        break;
    }
    return { 0, "" };
}

} // namespace devservice::meetinglife
