/*
 * Produces and runs the hosting reference: each picture of the test pattern (or of a given drawer)
 * is drawn as BGRX, converted to I420 and written one file a picture into a fresh temporary
 * folder. referencePipeline turns that folder and the publisher's settings into gst-launch-1.0
 * arguments, and ReferenceEncoder runs them as a child program; start() calls stop() first, so a
 * second start replaces the first run, and stop() removes the pictures and the folder. costBetween
 * reads one process's CPU share and resident set between two points of its samples.
 */
#include "support/encode_reference.h"

#include <capture/testpattern.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace hostcost {

namespace {

    // BT.601, studio range, as the encoder's input expects; chroma from each 2×2 block's average.
    void toI420(const uint8_t* bgrx, int stride, int width, int height, std::vector<uint8_t>& out)
    {
        // Chroma sizes round up so an odd edge keeps its own sample: 5x3 gives 3x2 chroma planes
        // and a 15 + 2*6 = 27 byte buffer, Y then U then V.
        const int chromaWidth = (width + 1) / 2;
        const int chromaHeight = (height + 1) / 2;
        out.assign(size_t(width) * size_t(height) + 2 * size_t(chromaWidth) * size_t(chromaHeight), 0);
        uint8_t* y = out.data();
        uint8_t* u = y + size_t(width) * size_t(height);
        uint8_t* v = u + size_t(chromaWidth) * size_t(chromaHeight);
        for (int row = 0; row < height; ++row) {
            const uint8_t* pixel = bgrx + ptrdiff_t(row) * stride;
            // Studio range: white (255,255,255) gives (220*255+128)/256+16 = 235, black gives 16.
            for (int col = 0; col < width; ++col, pixel += 4)
                y[size_t(row) * size_t(width) + size_t(col)]
                    = uint8_t((66 * pixel[2] + 129 * pixel[1] + 25 * pixel[0] + 128) / 256 + 16);
        }
        for (int row = 0; row < chromaHeight; ++row) {
            for (int col = 0; col < chromaWidth; ++col) {
                int r = 0, g = 0, b = 0, n = 0;
                for (int dy = 0; dy < 2; ++dy) {
                    for (int dx = 0; dx < 2; ++dx) {
                        // Clamping to the last row and column repeats edge pixels for odd sizes,
                        // so n is always 4.
                        const int py = std::min(height - 1, row * 2 + dy);
                        const int px = std::min(width - 1, col * 2 + dx);
                        const uint8_t* pixel = bgrx + ptrdiff_t(py) * stride + px * 4;
                        b += pixel[0];
                        g += pixel[1];
                        r += pixel[2];
                        ++n;
                    }
                }
                r /= n;
                g /= n;
                b /= n;
                const size_t at = size_t(row) * size_t(chromaWidth) + size_t(col);
                // A grey pixel (r = g = b) cancels the coefficients, leaving (0+128)/256+128 = 128
                // for U and V.
                u[at] = uint8_t((-38 * r - 74 * g + 112 * b + 128) / 256 + 128);
                v[at] = uint8_t((112 * r - 94 * g - 18 * b + 128) / 256 + 128);
            }
        }
    }

} // namespace

std::string frameFile(const std::string& folder, int number)
{
    char name[32];
    // Three digits match the location pattern frame-%03d.i420 in referencePipeline; the
    // 1000-picture cap keeps every number within them.
    std::snprintf(name, sizeof name, "/frame-%03d.i420", number);
    return folder + name;
}

bool writePatternFrames(
    const std::string& folder, int width, int height, int frames, std::string& error, const Drawer& draw)
{
    if (width <= 0 || height <= 0 || frames <= 0 || frames > 1000) {
        error = "invalid pattern size";
        return false;
    }
    std::vector<uint8_t> bgrx(size_t(width) * size_t(height) * 4);
    std::vector<uint8_t> i420;
    for (int number = 0; number < frames; ++number) {
        // The drawer gets the picture number, so each file differs; the stride is always width*4,
        // with no padding.
        if (draw)
            draw(bgrx.data(), width * 4, width, height, uint32_t(number));
        else
            capture::testpattern::drawBgrx(bgrx.data(), width * 4, width, height, uint32_t(number));
        toI420(bgrx.data(), width * 4, width, height, i420);
        const std::string path = frameFile(folder, number);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(i420.data()), std::streamsize(i420.size()));
        out.close();
        // Checked after close, so a failed open, write or flush all count; the files already
        // written stay for stop() to remove.
        if (!out) {
            error = "cannot write " + path;
            return false;
        }
    }
    return true;
}

std::vector<std::string> referencePipeline(
    const zovwebrtc::PublisherSettings& settings, const std::string& folder, int frames)
{
    // gst-launch-1.0 takes one token per argument (a path with spaces stays one token). One picture a file,
    // so each buffer is one picture and nothing larger is held; clocksync paces them to real time, as a
    // camera or a screen would deliver them.
    std::vector<std::string> args = { "multifilesrc", "location=" + folder + "/frame-%03d.i420", "index=0",
        "stop-index=" + std::to_string(frames - 1), "loop=true", "!", "rawvideoparse", "format=i420",
        "width=" + std::to_string(settings.width), "height=" + std::to_string(settings.height),
        "framerate=" + std::to_string(settings.fps) + "/1", "!", "clocksync", "!" };
    // Each whitespace-separated word of the encoder description becomes one argument, as
    // gst-launch-1.0 takes them.
    std::istringstream encoder(zovwebrtc::vp8EncoderDescription(settings));
    for (std::string token; encoder >> token;)
        args.push_back(token);
    for (const char* tail : { "!", "fakesink", "sync=false" })
        args.emplace_back(tail);
    // The sound, as the publisher encodes it: one Opus stream beside the pictures.
    if (!settings.audioSource.empty()) {
        // The audio branch is split the same way and ends in a fakesink of its own, so the command
        // holds two separate chains.
        std::istringstream audio(settings.audioSource + " ! " + zovwebrtc::opusEncoderDescription());
        for (std::string token; audio >> token;)
            args.push_back(token);
        for (const char* tail : { "!", "fakesink", "sync=false" })
            args.emplace_back(tail);
    }
    return args;
}

ReferenceEncoder::~ReferenceEncoder() { stop(); }

bool ReferenceEncoder::start(
    const zovwebrtc::PublisherSettings& settings, std::string& error, const Drawer& draw)
{
    stop();
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp replaces the trailing XXXXXX in place, so `folder` holds the made name afterwards.
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/encode-reference.XXXXXX";
    if (!::mkdtemp(folder.data())) {
        error = "cannot make a folder for the pictures";
        return false;
    }
    m_folder = folder;
    // Two seconds' worth: 30 fps gives 60 files; clamped so a rate of 0 still writes one and a
    // high rate stays within the three-digit names.
    const int frames = std::clamp(settings.fps * 2, 1, 1000);
    m_frames = frames;
    // m_folder and m_frames are set before writing, so stop() removes a partly written set.
    if (!writePatternFrames(m_folder, settings.width, settings.height, frames, error, draw)) {
        stop();
        return false;
    }
    std::string ignored;
    if (!m_program.start("/usr/bin/gst-launch-1.0", referencePipeline(settings, m_folder, frames),
            "Setting pipeline to PLAYING", ignored, error)) {
        stop();
        return false;
    }
    return true;
}

void ReferenceEncoder::stop()
{
    // The program is stopped before the files it loops over are removed.
    m_program.stop(5000);
    if (!m_folder.empty()) {
        // Files are removed by number up to m_frames rather than by listing the folder; rmdir
        // succeeds only once nothing else is left in it.
        for (int number = 0; number < m_frames; ++number)
            std::remove(frameFile(m_folder, number).c_str());
        ::rmdir(m_folder.c_str());
        m_folder.clear();
        m_frames = 0;
    }
}

Cost costBetween(const std::vector<procstats::Sample>& samples, double fromSeconds, double toSeconds)
{
    Cost cost;
    if (samples.empty())
        return cost;
    // The first sample at or after `seconds`, else the last: samples at 0, 1 and 2 s with a window
    // of 0.5 to 5 s give from = 1 s and to = 2 s.
    const auto at = [&](double seconds) {
        const auto found = std::find_if(samples.begin(), samples.end(),
            [seconds](const procstats::Sample& sample) { return sample.seconds >= seconds; });
        return found == samples.end() ? samples.back() : *found;
    };
    const procstats::Sample from = at(fromSeconds);
    const procstats::Sample to = at(toSeconds);
    cost.cpuShare = procstats::cpuShare(from, to);
    cost.rssFromKb = from.rssKb;
    cost.rssToKb = to.rssKb;
    return cost;
}

} // namespace hostcost
