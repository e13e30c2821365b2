/*
 * Writes encoded VP8 pictures and Opus sound into a Matroska file through a GStreamer pipeline of
 * one or two appsrc elements, matroskamux and an unbuffered filesink. open builds and starts the
 * pipeline, write stamps and pushes each packet, rebase starts a new segment after the last packet
 * written, and finish ends the streams so the muxer can close the file; the destructor calls
 * finish. The mutex keeps write, rebase and finish from interleaving. recordingPathIn picks the
 * file name for a new recording.
 */
#include "matroskarecorder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
// After the GStreamer headers: the calls go through the libraries opened when a recording first starts.
#include <zovwebrtc/gstload.h>

#include <algorithm>
#include <cstring>

// An empty result means no folder could be found or created.
QString recordingPathIn(const QString& folder)
{
    QString base = folder;
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (base.isEmpty() || !QDir().mkpath(base))
        return QString();
    const QString stem
        = QDir(base).filePath("Tavicast-" + QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss"));
    QString path = stem + ".mkv";
    // A taken name gets a counter: stem.mkv, then stem-2.mkv, stem-3.mkv, up to stem-999.mkv.
    for (int n = 2; QFile::exists(path) && n < 1000; ++n)
        path = stem + QString("-%1.mkv").arg(n);
    return path;
}

std::unique_ptr<MatroskaRecorder> MatroskaRecorder::open(
    const QString& path, int width, int height, int fps, bool audio, std::string* error)
{
    auto fail = [&](const std::string& why) -> std::unique_ptr<MatroskaRecorder> {
        if (error)
            *error = why;
        return nullptr;
    };
    if (!gst_init_check(nullptr, nullptr, nullptr))
        return fail("GStreamer cannot start");
    // filesink reports an unwritable place only once it runs; find out here, without leaving a file.
    {
        // An existing file fails here, so a recording is never written over one.
        QFile probe(path);
        if (probe.exists() || !probe.open(QIODevice::WriteOnly))
            return fail("the file cannot be written: " + path.toStdString());
        probe.close();
        probe.remove();
    }
    std::unique_ptr<MatroskaRecorder> recorder(new MatroskaRecorder);
    recorder->m_fps = std::max(1, fps);
    recorder->m_pipeline = gst_pipeline_new("recording");
    GstElement* mux = gst_element_factory_make("matroskamux", nullptr);
    GstElement* sink = gst_element_factory_make("filesink", nullptr);
    recorder->m_video = gst_element_factory_make("appsrc", "video");
    // None is in the pipeline yet, so each element that was made is released by hand.
    if (!mux || !sink || !recorder->m_video) {
        for (GstElement* element : { mux, sink, recorder->m_video })
            if (element)
                gst_object_unref(element);
        recorder->m_video = nullptr;
        gst_object_unref(recorder->m_pipeline);
        recorder->m_pipeline = nullptr;
        return fail("GStreamer's Matroska elements are missing");
    }
    const QByteArray location = QFile::encodeName(path);
    // Unbuffered: what the muxer wrote is in the file, for a reader now or after a crash.
    g_object_set(sink, "location", location.constData(), "sync", FALSE, "buffer-mode", 2, nullptr);
    const QByteArray videoFormat
        = QStringLiteral("video/x-vp8,width=(int)%1,height=(int)%2,framerate=(fraction)%3/1")
              .arg(width)
              .arg(height)
              .arg(fps)
              .toLatin1();
    GstCaps* videoCaps = gst_caps_from_string(videoFormat.constData());
    g_object_set(recorder->m_video, "format", GST_FORMAT_TIME, "caps", videoCaps, "is-live", TRUE, nullptr);
    gst_caps_unref(videoCaps);
    // From here the pipeline owns the elements; m_video and m_audio only borrow them, and
    // unreffing the pipeline frees them all.
    for (GstElement* element : { recorder->m_video, mux, sink })
        gst_bin_add(GST_BIN(recorder->m_pipeline), element);
    // Each appsrc gets a new request pad of its kind on the muxer.
    bool linked
        = gst_element_link_pads(recorder->m_video, "src", mux, "video_%u") && gst_element_link(mux, sink);
    if (audio) {
        recorder->m_audio = gst_element_factory_make("appsrc", "audio");
        GstCaps* audioCaps = gst_caps_from_string("audio/x-opus,rate=(int)48000,channels=(int)2,"
                                                  "channel-mapping-family=(int)0,stream-count=(int)1,"
                                                  "coupled-count=(int)1");
        g_object_set(
            recorder->m_audio, "format", GST_FORMAT_TIME, "caps", audioCaps, "is-live", TRUE, nullptr);
        gst_caps_unref(audioCaps);
        gst_bin_add(GST_BIN(recorder->m_pipeline), recorder->m_audio);
        linked = linked && gst_element_link_pads(recorder->m_audio, "src", mux, "audio_%u");
    }
    if (!linked
        || gst_element_set_state(recorder->m_pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        recorder->m_video = recorder->m_audio = nullptr;
        gst_element_set_state(recorder->m_pipeline, GST_STATE_NULL);
        gst_object_unref(recorder->m_pipeline);
        recorder->m_pipeline = nullptr;
        // Starting may already have created the file.
        QFile::remove(path);
        return fail("the recording pipeline does not start");
    }
    return recorder;
}

MatroskaRecorder::~MatroskaRecorder() { finish(); }

void MatroskaRecorder::finish()
{
    if (!m_pipeline)
        return;
    {
        std::lock_guard lock(m_mutex);
        // Under the mutex, so no write pushes a buffer after the end of stream.
        for (GstElement* source : { m_video, m_audio })
            if (source)
                gst_app_src_end_of_stream(GST_APP_SRC(source));
    }
    // The muxer writes the segment's length and index at the end of the stream.
    GstBus* bus = gst_element_get_bus(m_pipeline);
    // Waits at most five seconds for the end of stream to reach the sink, or for an error; either
    // way the pipeline is then stopped.
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus, 5 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    if (message)
        gst_message_unref(message);
    gst_object_unref(bus);
    gst_element_set_state(m_pipeline, GST_STATE_NULL);
    gst_object_unref(m_pipeline);
    m_pipeline = nullptr;
}

void MatroskaRecorder::rebase()
{
    std::lock_guard lock(m_mutex);
    const int64_t written = std::max(m_lastVideoUs, m_lastAudioUs);
    // The next segment starts one frame period after the latest packet: at 30 frames a second, a
    // last packet at 4 000 000 µs sets the offset to 4 033 333. With nothing written (both below
    // zero) the offset stays.
    if (written >= 0)
        m_offsetUs = written + 1000000 / m_fps;
    // With a base of zero, later timestamps are added to the offset as they come, and video waits
    // for a key frame again.
    m_baseUs = 0;
    m_haveBase = true;
    m_videoStarted = false;
}

bool MatroskaRecorder::hasVideo() const
{
    std::lock_guard lock(m_mutex);
    return m_videoStarted;
}

void MatroskaRecorder::write(bool video, const uint8_t* data, size_t size, int64_t timeUs, bool keyFrame)
{
    std::lock_guard lock(m_mutex);
    GstElement* source = video ? m_video : m_audio;
    if (!m_pipeline || !source || !data || size == 0)
        return;
    // Pictures before the first key frame cannot be decoded and are dropped.
    if (video && !m_videoStarted && !keyFrame)
        return;
    if (!m_haveBase) {
        m_baseUs = timeUs;
        m_haveBase = true;
    }
    // Stamped at the start instead, the sound or pictures of a stream that came late would pile up on one
    // instant.
    if (timeUs < m_baseUs)
        return;
    if (video)
        m_videoStarted = true;
    int64_t& last = video ? m_lastVideoUs : m_lastAudioUs;
    // Each stream's times strictly rise: with base 1 000 000 and offset 0, a packet at 1 040 000
    // lands at 40 000, and a repeat of that stamp at 40 001.
    const int64_t at = std::max(m_offsetUs + (timeUs - m_baseUs), last + 1);
    last = at;
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, size, nullptr);
    gst_buffer_fill(buffer, 0, data, size);
    // Microseconds become GStreamer's nanoseconds; packets are not reordered, so decode and
    // presentation times are equal.
    GST_BUFFER_PTS(buffer) = GST_BUFFER_DTS(buffer) = GstClockTime(at) * GST_USECOND;
    if (video && !keyFrame)
        GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
    // The appsrc takes the buffer over.
    gst_app_src_push_buffer(GST_APP_SRC(source), buffer);
}
