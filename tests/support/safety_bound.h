#pragma once

// How long a test waits for an event, or lets a product time-out run that it does not check: far above the
// event's normal time, so that only an event that never comes fails, however busy other builds and tests
// keep the machine.

namespace testsupport {

constexpr int kSafetyBoundMs = 120000;

} // namespace testsupport
