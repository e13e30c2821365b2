// The studio's publisher and the sound sources opened into its mix while it runs: a source that fails or ends
// is told once and leaves the mix, the others play on; one held up for a moment is still mixed; switching
// sources on and off leaves nothing behind.
#include <zovwebrtc/publisher.h>

#include "support/safety_bound.h"
#include "support/sound_fault.h"
#include "support/wait_for.h"

#include <gst/gst.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testsupport::soundfault::Fault;

constexpr char kMixer[] = "mix";
constexpr char kSilentMix[] = "audiotestsrc is-live=true wave=silence ! mix. audiomixer name=mix";
constexpr char kTone[] = "audiotestsrc is-live=true wave=sine freq=550";
// The same, through the test element that fails on request (and counts what is left of it).
constexpr char kFailingTone[] = "audiotestsrc is-live=true wave=sine freq=550 ! tavicastsoundfault";

size_t threadCount()
{
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

size_t elementCount(GstElement* pipeline)
{
    size_t count = 0;
    GstIterator* elements = gst_bin_iterate_recurse(GST_BIN(pipeline));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(elements, &item) == GST_ITERATOR_OK) {
        ++count;
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(elements);
    return count;
}

// Each buffer the mixer puts out: where it starts on the pipeline's running time and how long it lasts
// (nanoseconds), and its loudness (the root mean square, 1: full scale).
struct Mixed {
    GstClockTime start;
    GstClockTime duration;
    double level;
};

class MixWatch {
public:
    explicit MixWatch(GstElement* mixer)
        : m_pad(gst_element_get_static_pad(mixer, "src"))
    {
        m_probe = gst_pad_add_probe(m_pad, GST_PAD_PROBE_TYPE_BUFFER, onBuffer, this, nullptr);
    }
    ~MixWatch()
    {
        gst_pad_remove_probe(m_pad, m_probe);
        gst_object_unref(m_pad);
    }
    MixWatch(const MixWatch&) = delete;
    MixWatch& operator=(const MixWatch&) = delete;

    std::vector<Mixed> mixed() const
    {
        std::lock_guard lock(m_mutex);
        return m_mixed;
    }

private:
    static GstPadProbeReturn onBuffer(GstPad* pad, GstPadProbeInfo* info, gpointer data)
    {
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        GstCaps* caps = gst_pad_get_current_caps(pad);
        const char* format
            = caps ? gst_structure_get_string(gst_caps_get_structure(caps, 0), "format") : nullptr;
        const bool floats = format && std::strcmp(format, "F32LE") == 0;
        const bool shorts = format && std::strcmp(format, "S16LE") == 0;
        if (caps)
            gst_caps_unref(caps);
        GstEvent* segmentEvent = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0);
        if (!segmentEvent)
            return GST_PAD_PROBE_OK;
        const GstSegment* segment = nullptr;
        gst_event_parse_segment(segmentEvent, &segment);
        const GstClockTime start
            = gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
        gst_event_unref(segmentEvent);
        GstMapInfo map;
        if ((!floats && !shorts) || !gst_buffer_map(buffer, &map, GST_MAP_READ))
            return GST_PAD_PROBE_OK;
        double sum = 0;
        const size_t count = map.size / (floats ? sizeof(float) : sizeof(int16_t));
        for (size_t i = 0; i < count; ++i) {
            const double sample = floats ? double(reinterpret_cast<const float*>(map.data)[i])
                                         : reinterpret_cast<const int16_t*>(map.data)[i] / 32768.0;
            sum += sample * sample;
        }
        gst_buffer_unmap(buffer, &map);
        auto* self = static_cast<MixWatch*>(data);
        std::lock_guard lock(self->m_mutex);
        self->m_mixed.push_back(
            { start, GST_BUFFER_DURATION(buffer), count ? std::sqrt(sum / double(count)) : 0 });
        return GST_PAD_PROBE_OK;
    }

    GstPad* m_pad;
    gulong m_probe = 0;
    mutable std::mutex m_mutex;
    std::vector<Mixed> m_mixed;
};

struct Stop {
    std::string input;
    std::string why;
};

// A publisher whose sound is the mix of the description given, with what it reports.
class SoundPublisher {
public:
    explicit SoundPublisher(const std::string& audioSource)
    {
        zovwebrtc::PublisherSettings settings;
        settings.width = 320;
        settings.height = 240;
        settings.audioSource = audioSource;
        zovwebrtc::PublisherCallbacks callbacks;
        callbacks.encoded = [this](bool video, const uint8_t*, size_t size, int64_t, bool) {
            if (!video && size > 0)
                ++soundPackets;
        };
        callbacks.audioInputStopped = [this](const std::string& input, const std::string& why) {
            std::lock_guard lock(mutex);
            stops.push_back({ input, why });
        };
        std::string error;
        publisher = zovwebrtc::StreamPublisher::create(settings, callbacks, &error);
        EXPECT_NE(publisher, nullptr) << error;
    }

    std::vector<Stop> reported()
    {
        std::lock_guard lock(mutex);
        return stops;
    }

    // Pictures keep coming meanwhile: the encoding runs once its picture has come too.
    bool soundGoesOn()
    {
        const int now = soundPackets.load();
        return testsupport::waitFor(
            [&] {
                publisher->pushI420(grey.data(), grey.data(), grey.data(), 320, 160, 160, 320, 240);
                return soundPackets.load() > now + 25;
            },
            10s, 30ms);
    }

    const std::vector<uint8_t> grey = std::vector<uint8_t>(320 * 240, 128);
    std::unique_ptr<zovwebrtc::StreamPublisher> publisher;
    std::atomic<int> soundPackets { 0 };
    std::mutex mutex;
    std::vector<Stop> stops;
};

class StudioPublisherSound : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(testsupport::soundfault::registerElement()); }

    // The studio's live mix over silence, with the tone that fails on request open in it as "microphone";
    // its pipeline and mixer are the caller's references.
    void openToneInLiveMix(SoundPublisher& sound, GstElement*& pipeline, GstElement*& mixer)
    {
        ASSERT_NE(sound.publisher, nullptr);
        std::string why;
        ASSERT_TRUE(sound.publisher->addAudioInput(kMixer, "microphone", kFailingTone, &why)) << why;
        pipeline = testsupport::soundfault::pipeline();
        ASSERT_NE(pipeline, nullptr);
        mixer = gst_bin_get_by_name(GST_BIN(pipeline), kMixer);
        ASSERT_NE(mixer, nullptr);
    }
    static std::string liveMix()
    {
        return std::string("audiotestsrc is-live=true wave=silence ! mix. ")
            + zovwebrtc::liveMixerDescription(kMixer);
    }
};

// A source that fails (an error) or ends mid-encoding: its owner is told once, with why, and may close it;
// the mix, the other source and the encoding go on, and the source opens again.
TEST_F(StudioPublisherSound, ASourceThatStopsIsToldOnceAndTheRestGoesOn)
{
    struct Row {
        const char* what;
        Fault fault;
        const char* why;
    };
    for (const Row& row : { Row { "an error", Fault::Error, "the sound device went away" },
             Row { "the end of its sound", Fault::End, "its sound ended" } }) {
        SCOPED_TRACE(row.what);
        SoundPublisher sound(kSilentMix);
        zovwebrtc::StreamPublisher* publisher = sound.publisher.get();
        ASSERT_NE(publisher, nullptr);
        std::string why;
        ASSERT_TRUE(publisher->addAudioInput(kMixer, "microphone", kFailingTone, &why)) << why;
        ASSERT_TRUE(publisher->addAudioInput(kMixer, "desktopsound", kTone, &why)) << why;
        GstElement* pipeline = testsupport::soundfault::pipeline();
        ASSERT_NE(pipeline, nullptr);
        GstElement* mixer = gst_bin_get_by_name(GST_BIN(pipeline), kMixer);
        ASSERT_NE(mixer, nullptr);
        EXPECT_EQ(mixer->numsinkpads, 3);
        ASSERT_TRUE(sound.soundGoesOn());
        EXPECT_FALSE(publisher->isAudioInputStopped("microphone"));

        testsupport::soundfault::inject(row.fault);
        ASSERT_TRUE(testsupport::waitFor([&] { return !sound.reported().empty(); }, 10s));
        EXPECT_EQ(sound.reported()[0].input, "microphone");
        EXPECT_EQ(sound.reported()[0].why, row.why);
        EXPECT_TRUE(publisher->isAudioInputStopped("microphone"));
        EXPECT_FALSE(publisher->isAudioInputStopped("desktopsound"));
        EXPECT_TRUE(sound.soundGoesOn()) << "the stopped source held the mix up";

        EXPECT_TRUE(publisher->removeAudioInput("microphone"));
        // Closed, nothing of it runs or is left any more: it was told once.
        EXPECT_EQ(sound.reported().size(), 1u);
        EXPECT_FALSE(publisher->isAudioInputStopped("microphone"));
        EXPECT_EQ(testsupport::soundfault::living(), 0);
        EXPECT_TRUE(sound.soundGoesOn());
        EXPECT_EQ(mixer->numsinkpads, 2);

        ASSERT_TRUE(publisher->addAudioInput(kMixer, "microphone", kFailingTone, &why)) << why;
        EXPECT_TRUE(sound.soundGoesOn());
        EXPECT_FALSE(publisher->isAudioInputStopped("microphone"));
        EXPECT_EQ(sound.reported().size(), 1u);
        gst_object_unref(mixer);
        gst_object_unref(pipeline);
    }
}

// A source whose thread is held up for a moment, as on a busy machine, comes late to the mix: the mix waits
// for it and carries what was held up, where one that mixed without it would put out silence in its place.
// The machine may hold the source up further still, so the test holds it up until the mix carried one of
// its held buffers, a few times at most; a mix without the wait carries none.
TEST_F(StudioPublisherSound, ASourceHeldUpForAMomentIsStillMixed)
{
    SoundPublisher sound(liveMix());
    GstElement* pipeline = nullptr;
    GstElement* mixer = nullptr;
    openToneInLiveMix(sound, pipeline, mixer);
    ASSERT_FALSE(HasFatalFailure());
    MixWatch watch(mixer);
    // A sine of amplitude 0.8 (audiotestsrc's default volume) has a root mean square of 0.57.
    constexpr double kHeard = 0.3;
    // Runs the encoding (its pictures too) until `done`.
    const auto runUntil = [&](auto done) {
        return testsupport::waitFor(
            [&] {
                sound.publisher->pushI420(
                    sound.grey.data(), sound.grey.data(), sound.grey.data(), 320, 160, 160, 320, 240);
                return done();
            },
            std::chrono::milliseconds(testsupport::kSafetyBoundMs), 10ms);
    };
    // The tone is in the mix: its first buffers, from before the mix took it in, are behind.
    ASSERT_TRUE(runUntil([&] {
        const std::vector<Mixed> mixed = watch.mixed();
        return !mixed.empty() && mixed.back().level > kHeard;
    }));

    std::ostringstream misses;
    bool carried = false;
    for (int stall = 0; stall < 5 && !carried; ++stall) {
        const size_t before = testsupport::soundfault::held().size();
        testsupport::soundfault::inject(Fault::Stall);
        ASSERT_TRUE(runUntil([&] { return testsupport::soundfault::held().size() > before; }));
        const testsupport::soundfault::Held held = testsupport::soundfault::held().back();
        const GstClockTime end = held.runningTime + held.duration;
        // The mix is well past it, and the source caught up again, before the next stall.
        ASSERT_TRUE(runUntil([&] {
            const std::vector<Mixed> mixed = watch.mixed();
            return !mixed.empty() && mixed.back().start >= end + 300 * GST_MSECOND;
        }));
        std::vector<double> levels;
        for (const Mixed& mixed : watch.mixed()) {
            if (mixed.start < end && mixed.start + mixed.duration > held.runningTime)
                levels.push_back(mixed.level);
        }
        carried = !levels.empty()
            && std::all_of(levels.begin(), levels.end(), [&](double level) { return level > kHeard; });
        misses << " held at " << held.runningTime << " ns, mixed at";
        for (double level : levels)
            misses << ' ' << level;
    }
    EXPECT_TRUE(carried) << "the mix carried none of what was held up:" << misses.str();
    EXPECT_FALSE(sound.publisher->isAudioInputStopped("microphone"));
    gst_object_unref(mixer);
    gst_object_unref(pipeline);
}

// GStreamer's mixer walks its input pads while it mixes, letting go of its locks for each one: a pad released
// from another thread meanwhile is freed under it, which ends the program (seen on a busy machine, and not
// to be provoked at will). So a closed source's pad leaves the mixer on the mixer's own thread, between two
// mixes, and the mix goes on.
TEST_F(StudioPublisherSound, AClosedSourceLeavesTheMixOnTheMixersThread)
{
    SoundPublisher sound(liveMix());
    GstElement* pipeline = nullptr;
    GstElement* mixer = nullptr;
    openToneInLiveMix(sound, pipeline, mixer);
    ASSERT_FALSE(HasFatalFailure());
    struct Threads {
        std::atomic<GThread*> mixing { nullptr };
        std::atomic<GThread*> removing { nullptr };
    } threads;
    GstPad* out = gst_element_get_static_pad(mixer, "src");
    const gulong probe = gst_pad_add_probe(
        out, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo*, gpointer data) {
            static_cast<Threads*>(data)->mixing = g_thread_self();
            return GST_PAD_PROBE_OK;
        },
        &threads, nullptr);
    const gulong removed
        = g_signal_connect(mixer, "pad-removed", G_CALLBACK(+[](GstElement*, GstPad*, gpointer data) {
              static_cast<Threads*>(data)->removing = g_thread_self();
          }),
            &threads);
    ASSERT_TRUE(sound.soundGoesOn());

    ASSERT_TRUE(sound.publisher->removeAudioInput("microphone"));
    EXPECT_TRUE(sound.soundGoesOn());
    EXPECT_EQ(mixer->numsinkpads, 1);
    EXPECT_NE(threads.removing.load(), nullptr);
    EXPECT_EQ(threads.removing.load(), threads.mixing.load())
        << "the pad left on another thread than the mix's";
    EXPECT_NE(threads.removing.load(), g_thread_self());
    g_signal_handler_disconnect(mixer, removed);
    gst_pad_remove_probe(out, probe);
    gst_object_unref(out);
    gst_object_unref(mixer);
    gst_object_unref(pipeline);
}

// A source that cannot be opened while the encoding still starts says why when it is opened, is not reported
// again afterwards, and the encoding starts without it.
TEST_F(StudioPublisherSound, ASourceThatCannotOpenSaysWhyOnce)
{
    SoundPublisher sound(kSilentMix);
    ASSERT_NE(sound.publisher, nullptr);
    std::string why;
    EXPECT_FALSE(
        sound.publisher->addAudioInput(kMixer, "microphone", "filesrc location=/nonexistent/sound", &why));
    EXPECT_EQ(why.rfind("it does not open: ", 0), 0u) << why;
    EXPECT_TRUE(sound.soundGoesOn());
    EXPECT_TRUE(sound.reported().empty());
}

// A source switched on and off 500 times while the encoding runs: as many elements in the pipeline and pads
// on the mixer as after the first time, no more threads, every source closed freed, and no message left
// waiting on the pipeline's bus.
TEST_F(StudioPublisherSound, FiveHundredSwitchesLeaveNothingBehind)
{
    // GLib's pooled threads let go as soon as they idle, so that a thread left running shows in the count.
    g_thread_pool_set_max_unused_threads(0);
    SoundPublisher sound(std::string("audiotestsrc is-live=true wave=silence ! ")
        + testsupport::soundfault::kElement + " ! mix. audiomixer name=mix");
    ASSERT_NE(sound.publisher, nullptr);
    GstElement* pipeline = testsupport::soundfault::pipeline();
    ASSERT_NE(pipeline, nullptr);
    GstElement* mixer = gst_bin_get_by_name(GST_BIN(pipeline), kMixer);
    ASSERT_NE(mixer, nullptr);
    ASSERT_TRUE(sound.soundGoesOn());
    const auto switchOnAndOff = [&] {
        std::string why;
        ASSERT_TRUE(sound.publisher->addAudioInput(kMixer, "microphone", kFailingTone, &why)) << why;
        ASSERT_TRUE(sound.publisher->removeAudioInput("microphone"));
    };
    switchOnAndOff();
    ASSERT_FALSE(HasFatalFailure());
    // A closed source's pad leaves the mixer as the next mix goes out.
    ASSERT_TRUE(sound.soundGoesOn());
    const size_t elements = elementCount(pipeline);
    const int mixerPads = mixer->numpads;
    const size_t threads = threadCount();
    for (int i = 1; i < 500 && !HasFatalFailure(); ++i)
        switchOnAndOff();
    EXPECT_TRUE(sound.soundGoesOn());
    EXPECT_EQ(elementCount(pipeline), elements);
    EXPECT_EQ(mixer->numpads, mixerPads);
    EXPECT_EQ(testsupport::soundfault::living(), 1) << "the one in the silence under the mix";
    EXPECT_TRUE(testsupport::waitFor([&] { return threadCount() <= threads; }, 10s))
        << threadCount() << " threads, " << threads << " after the first switch";
    GstBus* bus = gst_element_get_bus(pipeline);
    EXPECT_FALSE(gst_bus_have_pending(bus));
    gst_object_unref(bus);
    gst_object_unref(mixer);
    gst_object_unref(pipeline);
    g_thread_pool_set_max_unused_threads(2);
}

} // namespace
