// The recording's file times, read back from the file: each stream's units keep their own spacing, whichever
// stream's thread hands over its first unit first, and an encoding begun with the recording is recorded from
// its own start.
#include "matroskarecorder.h"

#include <QTemporaryDir>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

struct Unit {
    bool video;
    int64_t timeMs; // the encoding's time
    bool keyFrame;
};

struct ReadBack {
    std::vector<int64_t> videoMs;
    std::vector<int64_t> audioMs;
};

// Each stream's times in the file, in milliseconds, in the order they are stored.
ReadBack readBack(const QString& path)
{
    ReadBack result;
    const std::string description = "filesrc location=\"" + path.toStdString()
        + "\" ! matroskademux name=d d.video_0 ! queue ! appsink name=v sync=false wait-on-eos=false"
          " d.audio_0 ! queue ! appsink name=a sync=false wait-on-eos=false";
    GstElement* pipeline = gst_parse_launch(description.c_str(), nullptr);
    if (!pipeline)
        return result;
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* end = gst_bus_timed_pop_filtered(
        bus, 30 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    if (end)
        gst_message_unref(end);
    gst_object_unref(bus);
    for (const auto& [name, times] : { std::pair("v", &result.videoMs), std::pair("a", &result.audioMs) }) {
        GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), name);
        while (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 0)) {
            times->push_back(int64_t(GST_BUFFER_PTS(gst_sample_get_buffer(sample)) / GST_MSECOND));
            gst_sample_unref(sample);
        }
        gst_object_unref(sink);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return result;
}

// Sound packets every 20 ms over [fromMs, toMs) and the pictures that follow one at `fromMs` every 33 ms,
// interleaved by time.
std::vector<Unit> steady(int64_t fromMs, int64_t toMs)
{
    std::vector<Unit> units;
    for (int64_t video = fromMs + 33, audio = fromMs; video < toMs || audio < toMs;) {
        if (video < toMs && (video <= audio || audio >= toMs)) {
            units.push_back({ true, video, false });
            video += 33;
        } else {
            units.push_back({ false, audio, false });
            audio += 20;
        }
    }
    return units;
}

std::vector<Unit> soundFrom(int64_t fromMs, int64_t toMs)
{
    std::vector<Unit> units;
    for (int64_t at = fromMs; at < toMs; at += 20)
        units.push_back({ false, at, false });
    return units;
}

// The first time in `times` less than a packet's length after the one before, or -1: units piled up.
int64_t pileUp(const std::vector<int64_t>& times)
{
    for (size_t i = 1; i < times.size(); ++i) {
        if (times[i] - times[i - 1] < 19)
            return times[i];
    }
    return -1;
}

std::vector<Unit> join(std::initializer_list<std::vector<Unit>> parts)
{
    std::vector<Unit> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

} // namespace

TEST(MatroskaRecorder, EachStreamKeepsItsSpacingWhicheverStreamComesFirst)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const struct Case {
        const char* name;
        bool rebaseFirst; // the encoding began with the recording
        std::vector<Unit> units;
        int64_t firstVideoMs;
        int64_t firstAudioMs;
        size_t audioCount;
    } cases[] = {
        { "an encoding already running: its picture first, then the sound captured before it, which is left "
          "out",
            false, join({ { { true, 10300, true } }, soundFrom(10000, 10300), steady(10300, 11300) }), 0, 0,
            50 },
        { "an encoding already running: its sound first, the picture taken with it next", false,
            join({ soundFrom(10000, 10100), { { true, 10000, true } }, steady(10100, 11000) }), 0, 0, 50 },
        { "an encoding begun with the recording: its sound before its first picture is recorded at its time",
            true, join({ { { true, 300, true } }, soundFrom(0, 300), steady(300, 1300) }), 300, 0, 65 },
        { "no picture before the first key frame", true,
            join({ { { true, 0, false } }, soundFrom(0, 100), { { true, 100, true } }, steady(100, 1000) }),
            100, 0, 50 },
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder.filePath(QString("case-%1.mkv").arg(++n));
        {
            std::string error;
            auto recorder = MatroskaRecorder::open(path, 320, 180, 30, true, &error);
            ASSERT_TRUE(recorder) << error;
            if (c.rebaseFirst)
                recorder->rebase();
            const uint8_t payload[16] = { 1, 2, 3 };
            for (const Unit& unit : c.units)
                recorder->write(unit.video, payload, sizeof payload, unit.timeMs * 1000, unit.keyFrame);
        }
        const ReadBack file = readBack(path);
        ASSERT_FALSE(file.videoMs.empty());
        ASSERT_FALSE(file.audioMs.empty());
        EXPECT_EQ(file.videoMs.front(), c.firstVideoMs);
        EXPECT_EQ(file.audioMs.front(), c.firstAudioMs);
        EXPECT_EQ(file.audioMs.size(), c.audioCount);
        EXPECT_EQ(pileUp(file.videoMs), -1);
        EXPECT_EQ(pileUp(file.audioMs), -1);
    }
}

// A new encoding within the recording (a push started or ended) continues the file after what was written.
TEST(MatroskaRecorder, ANewEncodingContinuesTheFile)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath("continued.mkv");
    {
        auto recorder = MatroskaRecorder::open(path, 320, 180, 30, true);
        ASSERT_TRUE(recorder);
        const uint8_t payload[16] = { 1 };
        recorder->rebase();
        for (const std::vector<Unit>& part : { join({ { { true, 0, true } }, steady(0, 1000) }),
                 join({ { { true, 200, true } }, soundFrom(0, 200), steady(200, 1000) }) }) {
            for (const Unit& unit : part)
                recorder->write(unit.video, payload, sizeof payload, unit.timeMs * 1000, unit.keyFrame);
            recorder->rebase();
        }
    }
    const ReadBack file = readBack(path);
    ASSERT_FALSE(file.audioMs.empty());
    EXPECT_EQ(pileUp(file.videoMs), -1);
    EXPECT_EQ(pileUp(file.audioMs), -1);
    // The second encoding's sound starts where the first's file time ended; its picture 200 ms later.
    EXPECT_GE(file.videoMs.back(), 1990);
    EXPECT_LE(file.videoMs.back(), 2040);
}

int main(int argc, char** argv)
{
    gst_init(&argc, &argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
