// The production engine: webrtcbin pipelines driven from an engine thread.
#include <zovwebrtc/gstengine.h>

#include "gstcommon.h"
#include "rawvideo.h"

#include <zovwebrtc/publisher.h>

#include <capture/catalog.h>
#include <capture/interfaces.h>

#define GST_USE_UNSTABLE_API
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/video/video.h>
#include <gst/webrtc/webrtc.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace zovwebrtc {

namespace {

    using namespace gstcommon;

    // How long a connection may take to connect once its remote description is applied. It outwaits ICE's
    // own verdict (libnice gives a candidate pair up after its checks went unanswered for about 25 s), so
    // that a failed ICE reports itself first; it catches what ICE never decides (no remote candidate, a DTLS
    // handshake that never ends).
    std::atomic<long long> g_connectMs { 30000 };

    // The echo probe of the process: in the first played audio stream, while its connection lives.
    constexpr char kEchoProbe[] = "zovwebrtc-echo-probe";
    // The volume element of a sent audio track, which mutes it.
    constexpr char kSentVolume[] = "sent-volume";
    // Counts connections that have claimed the process's echo probe. addAudioTrack turns echo
    // cancellation on only when it is above zero. onPadAdded raises it, and only the caller that
    // saw zero keeps its claim. The owning connection lowers it again in its destructor.
    std::atomic<int> g_echoProbes { 0 };

    // Encodes each wchar_t as one code point: below 0x80 in one byte, below 0x800 in two, below
    // 0x10000 in three, otherwise in four. For example U+00E9 (233) gives 0xC0|(233>>6) = 0xC3,
    // then 0x80|(233&0x3F) = 0xA9. The result is compared with the UTF-8 ids that callers pass in.
    std::string toUtf8(const std::wstring& text)
    {
        std::string out;
        for (wchar_t c : text) {
            const auto code = static_cast<uint32_t>(c);
            if (code < 0x80) {
                out += char(code);
            } else if (code < 0x800) {
                out += char(0xC0 | (code >> 6));
                out += char(0x80 | (code & 0x3F));
            } else if (code < 0x10000) {
                out += char(0xE0 | (code >> 12));
                out += char(0x80 | ((code >> 6) & 0x3F));
                out += char(0x80 | (code & 0x3F));
            } else {
                out += char(0xF0 | (code >> 18));
                out += char(0x80 | ((code >> 12) & 0x3F));
                out += char(0x80 | ((code >> 6) & 0x3F));
                out += char(0x80 | (code & 0x3F));
            }
        }
        return out;
    }

    // Asks a new device monitor for the devices of one class and reports whether the list is
    // non-empty. Each device and the monitor are unreferenced before returning, so every call
    // probes again.
    bool hasDevice(const char* klass)
    {
        GstDeviceMonitor* monitor = gst_device_monitor_new();
        gst_device_monitor_add_filter(monitor, klass, nullptr);
        GList* devices = gst_device_monitor_get_devices(monitor);
        const bool found = devices != nullptr;
        g_list_free_full(devices, [](gpointer device) { gst_object_unref(device); });
        gst_object_unref(monitor);
        return found;
    }

    // ---- the engine thread ----------------------------------------------------------------------------

    // Threads of engines whose last reference went on their own thread: joined by the next engine made, or
    // at exit.
    struct Reaper {
        // Guards threads, which add and joinAll can reach from different threads.
        std::mutex mutex;
        std::vector<std::thread> threads;
        // Called from ~EngineThread when an engine thread drops its own last reference and so
        // cannot join itself.
        void add(std::thread thread)
        {
            std::lock_guard lock(mutex);
            threads.push_back(std::move(thread));
        }
        // Swaps the list out under the lock and joins outside it, so a thread that is added while
        // the joins run waits for the next call.
        void joinAll()
        {
            std::vector<std::thread> done;
            {
                std::lock_guard lock(mutex);
                done.swap(threads);
            }
            for (auto& thread : done)
                thread.join();
        }
        // Runs at static destruction, joining any engine thread that no later engine reaped.
        ~Reaper() { joinAll(); }
    };
    // A function-local static, built on first use and destroyed at process exit.
    Reaper& reaper()
    {
        static Reaper instance;
        return instance;
    }

    // A GLib main loop on a thread of its own. Tasks handed to post run once on that thread, which
    // serializes everything the connections do there.
    class EngineThread {
    public:
        EngineThread()
        {
            // Threads of engines released earlier are joined here before a new thread is started.
            reaper().joinAll();
            m_context = g_main_context_new();
            m_loop = g_main_loop_new(m_context, FALSE);
            // Captured by reference in the thread. This is sound only because the constructor
            // waits on its future before returning.
            std::promise<void> running;
            auto started = running.get_future();
            // The thread owns the loop and the context from here on and frees them when its loop ends, so
            // that an engine released on its own thread needs nothing of its object afterwards.
            m_thread = std::thread([context = m_context, loop = m_loop, &running] {
                // Makes the context the thread default, so sources and async work started from
                // this thread are served by this loop.
                g_main_context_push_thread_default(context);
                // The start signal is itself a task on the loop, so the constructor returns only
                // once the loop is actually dispatching.
                invokeOn(context, [&running] { running.set_value(); });
                // Blocks until g_main_loop_quit. The unrefs below then free the loop and context
                // without touching the object.
                g_main_loop_run(loop);
                g_main_context_pop_thread_default(context);
                g_main_loop_unref(loop);
                g_main_context_unref(context);
            });
            started.wait();
        }
        // Quits first and then joins. If this runs on the loop's own thread (the last reference
        // went inside a posted task), joining would wait on itself, so the thread goes to the
        // reaper.
        ~EngineThread()
        {
            g_main_loop_quit(m_loop);
            if (std::this_thread::get_id() == m_thread.get_id())
                reaper().add(std::move(m_thread)); // the loop ends once the running task returns
            else
                m_thread.join();
        }

        // Safe from any thread: it only attaches a source to the context.
        void post(std::function<void()> task) { invokeOn(m_context, std::move(task)); }
        GMainContext* context() const { return m_context; }
        // True only on the loop's own thread.
        bool onThread() const { return std::this_thread::get_id() == m_thread.get_id(); }

    private:
        // Wraps the task in a heap std::function that belongs to an idle source. The destroy
        // notify deletes it whether or not it ever ran, for example when the loop quits first.
        // Default priority instead of the idle default, so posted tasks compete evenly with timers
        // and I/O.
        static void invokeOn(GMainContext* context, std::function<void()> task)
        {
            GSource* source = g_idle_source_new();
            g_source_set_priority(source, G_PRIORITY_DEFAULT);
            g_source_set_callback(
                source,
                [](gpointer data) {
                    (*static_cast<std::function<void()>*>(data))();
                    // Runs exactly once, and the source is then removed.
                    return gboolean(G_SOURCE_REMOVE);
                },
                new std::function<void()>(std::move(task)),
                [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
            g_source_attach(source, context);
            // The context keeps its own reference until the source is dispatched or destroyed.
            g_source_unref(source);
        }

        GMainContext* m_context = nullptr;
        GMainLoop* m_loop = nullptr;
        std::thread m_thread;
    };

    // ---- the camera: a sink pin of the capture graph feeding an appsrc --------------------------------

    struct CameraFormat {
        GUID subtype {};
        int width = 0;
        int height = 0;
        int fps = 30;
    };

    // Maps a DirectShow subtype to a GStreamer raw format name. Null means compressed or unknown,
    // and callers use that to choose the MJPG path.
    const char* rawFormat(const GUID& subtype)
    {
        if (subtype == MEDIASUBTYPE_I420)
            return "I420";
        if (subtype == MEDIASUBTYPE_NV12)
            return "NV12";
        if (subtype == MEDIASUBTYPE_YUY2)
            return "YUY2";
        return nullptr;
    }

    // A hand-written COM input pin that the camera filter's output connects to. Each sample it
    // receives is copied into a GstBuffer and pushed into the appsrc. It belongs to no filter of
    // its own.
    class CameraSink final : public IPin, public IMemInputPin {
    public:
        // Holds its own reference on the appsrc. For raw formats it builds the picture layout from
        // the same caps string the pipeline uses. If that fails, m_raw stays false and Receive
        // drops raw pictures.
        CameraSink(GstElement* appsrc, CameraFormat format)
            : m_appsrc(GST_ELEMENT(gst_object_ref(appsrc)))
            , m_format(format)
        {
            if (const char* raw = rawFormat(format.subtype)) {
                GstCaps* caps = gst_caps_from_string(rawvideo::rawCaps(raw, format.width, format.height, format.fps).c_str());
                m_raw = caps && gst_video_info_from_caps(&m_info, caps);
                if (caps)
                    gst_caps_unref(caps);
            }
        }

        // IUnknown resolves to the IPin face, so both interfaces share one identity. Every
        // successful query adds a reference, as COM requires.
        HRESULT QueryInterface(REFIID iid, void** object) override
        {
            if (!object)
                return E_POINTER;
            if (iid == IID_IUnknown || iid == IID_IPin)
                *object = static_cast<IPin*>(this);
            else if (iid == IID_IMemInputPin)
                *object = static_cast<IMemInputPin*>(this);
            else {
                *object = nullptr;
                return E_NOINTERFACE;
            }
            AddRef();
            return S_OK;
        }
        // The count starts at 1, which is the creator's reference. Release deletes the object when
        // the count reaches zero.
        ULONG AddRef() override { return ++m_references; }
        ULONG Release() override
        {
            const ULONG left = --m_references;
            if (left == 0)
                delete this;
            return left;
        }

        // IPin: an input pin that takes the chosen format only.
        HRESULT Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_UNEXPECTED; }
        // Accepts only a type that QueryAccept approves, and keeps the connecting pin so
        // ConnectedTo can report it.
        HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override
        {
            if (!connector || !type)
                return E_POINTER;
            if (QueryAccept(type) != S_OK)
                return VFW_E_TYPE_NOT_ACCEPTED;
            m_connector = connector;
            return S_OK;
        }
        HRESULT Disconnect() override
        {
            m_connector.reset();
            return S_OK;
        }
        // Returns the connected pin with a reference added for the caller, or VFW_E_NOT_CONNECTED
        // when there is none.
        HRESULT ConnectedTo(IPin** pin) override
        {
            if (!pin)
                return E_POINTER;
            *pin = m_connector.get();
            if (!*pin)
                return VFW_E_NOT_CONNECTED;
            (*pin)->AddRef();
            return S_OK;
        }
        HRESULT ConnectionMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
        // Reports no owning filter. wcsncpy copies at most MAX_PIN_NAME characters of the name.
        HRESULT QueryPinInfo(PIN_INFO* info) override
        {
            if (!info)
                return E_POINTER;
            info->pFilter = nullptr;
            info->dir = PINDIR_INPUT;
            std::wcsncpy(info->achName, L"WebRTC", MAX_PIN_NAME);
            return S_OK;
        }
        HRESULT QueryDirection(PIN_DIRECTION* direction) override
        {
            if (!direction)
                return E_POINTER;
            *direction = PINDIR_INPUT;
            return S_OK;
        }
        HRESULT QueryId(wchar_t**) override { return E_NOTIMPL; }
        // Requires video of exactly the chosen subtype, with a VIDEOINFOHEADER at least as large
        // as the struct, and the chosen width and height. The height is compared by absolute value
        // because its sign only gives the row order: 640 x -480 is accepted for 640 x 480.
        HRESULT QueryAccept(const AM_MEDIA_TYPE* type) override
        {
            if (!type || type->majortype != MEDIATYPE_Video || type->subtype != m_format.subtype
                || type->formattype != FORMAT_VideoInfo || type->cbFormat < sizeof(VIDEOINFOHEADER)
                || !type->pbFormat)
                return S_FALSE;
            const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat);
            return info->bmiHeader.biWidth == m_format.width
                    && std::abs(info->bmiHeader.biHeight) == m_format.height
                ? S_OK
                : S_FALSE;
        }
        HRESULT EnumMediaTypes(IEnumMediaTypes**) override { return E_NOTIMPL; }
        HRESULT QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
        // Stream and flush notifications need no work here: there is nothing queued to flush.
        HRESULT EndOfStream() override { return S_OK; }
        HRESULT BeginFlush() override { return S_OK; }
        HRESULT EndFlush() override { return S_OK; }
        HRESULT NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

        // IMemInputPin: each picture copied into the pipeline, stamped by the pipeline's clock.
        HRESULT GetAllocator(IMemAllocator**) override { return VFW_E_NO_ALLOCATOR; }
        HRESULT NotifyAllocator(IMemAllocator*, bool) override { return S_OK; }
        HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
        // The sample's memory is valid only during this call, so its bytes are copied. An empty
        // sample or an unusable picture returns S_OK without pushing anything, which keeps the
        // camera running.
        HRESULT Receive(IMediaSample* sample) override
        {
            uint8_t* data = nullptr;
            if (!sample || FAILED(sample->GetPointer(&data)) || !data)
                return E_POINTER;
            const long length = sample->GetActualDataLength();
            if (length <= 0)
                return S_OK;
            GstBuffer* buffer = nullptr;
            if (rawFormat(m_format.subtype)) {
                // Packed rows in, GStreamer's layout out; a short picture is dropped.
                const uint8_t* planes[3] = {};
                int strides[3] = {};
                if (m_raw && rawvideo::packedPlanes(m_info, data, gsize(length), planes, strides))
                    buffer = rawvideo::copyPicture(m_info, planes, strides);
            } else {
                // Compressed (MJPG) samples go in whole, with jpegdec downstream decoding them.
                buffer = gst_buffer_new_memdup(data, gsize(length));
            }
            if (!buffer)
                return S_OK;
            // The appsrc takes ownership of the buffer.
            gst_app_src_push_buffer(GST_APP_SRC(m_appsrc), buffer);
            return S_OK;
        }
        // Hands each sample to Receive and ignores the per-sample result, so processed always ends
        // up equal to count.
        HRESULT ReceiveMultiple(IMediaSample** samples, long count, long* processed) override
        {
            long done = 0;
            for (; done < count; ++done)
                Receive(samples[done]);
            if (processed)
                *processed = done;
            return S_OK;
        }
        // S_FALSE tells the upstream pin that Receive never blocks.
        HRESULT ReceiveCanBlock() override { return S_FALSE; }

    private:
        // Private, so that only Release can destroy the pin.
        ~CameraSink() { gst_object_unref(m_appsrc); }

        std::atomic<ULONG> m_references { 1 };
        GstElement* m_appsrc;
        CameraFormat m_format;
        bool m_raw = false;
        GstVideoInfo m_info {}; // the layout of raw pictures
        // The upstream output pin while connected, cleared by Disconnect.
        ComPtr<IPin> m_connector;
    };

    // The running camera: its filter with our sink pin connected to its output.
    struct CameraFeed {
        ComPtr<IBaseFilter> filter;
        ComPtr<IPin> output;
        CameraSink* sink = nullptr; // referenced once

        ~CameraFeed()
        {
            if (filter)
                filter->Stop();
            if (output)
                output->Disconnect();
            if (sink) {
                sink->Disconnect();
                sink->Release();
            }
        }
    };

    // The mode of the camera closest in size to the one asked, raw ones first.
    bool chooseFormat(const std::string& uniqueId, int width, int height, int fps, CameraFormat& chosen,
        capture::DeviceEntry& device)
    {
        // Set once any acceptable mode of the matching camera is seen.
        bool found = false;
        for (const capture::CameraInfo& camera : capture::listCameras()) {
            if (toUtf8(camera.uniqueId) != uniqueId)
                continue;
            // -1 means no candidate yet for this camera.
            long long best = -1;
            for (const capture::CameraMode& mode : camera.modes) {
                const bool raw = rawFormat(mode.subtype) != nullptr;
                // Only raw modes and MJPG can enter the pipeline. Other compressed modes are
                // skipped.
                if (!raw && mode.subtype != MEDIASUBTYPE_MJPG)
                    continue;
                // The area difference, plus 2^40 for MJPG and plus 1 for anything but I420. Any
                // raw mode therefore beats any MJPG mode, and I420 wins a tie of sizes. For
                // 1280x720 asked: NV12 1280x720 scores 1, I420 640x480 scores 614400, and MJPG
                // 1280x720 scores 2^40+1, so NV12 is chosen.
                long long distance = std::llabs(1LL * mode.width * mode.height - 1LL * width * height)
                    + (raw ? 0 : (1LL << 40)) + (mode.subtype == MEDIASUBTYPE_I420 ? 0 : 1);
                if (best < 0 || distance < best) {
                    best = distance;
                    // A positive fps asked is capped at the mode's rate, and zero or less takes
                    // the mode's own rate. A later mode replaces this one only when its distance
                    // is strictly smaller, so ties keep the earlier mode.
                    chosen = { mode.subtype, mode.width, mode.height, fps > 0 ? std::min(fps, mode.fps) : mode.fps };
                    found = true;
                }
            }
        }
        if (!found)
            return false;
        // The device list names a camera by its device path, or by its friendly name when there is
        // no path. That must equal the id the caller gave, or the call fails even though a mode
        // was found.
        for (capture::DeviceEntry& entry : capture::listDevices(CLSID_VideoInputDeviceCategory)) {
            const std::string id = toUtf8(entry.devicePath.empty() ? entry.friendlyName : entry.devicePath);
            if (id == uniqueId) {
                device = entry;
                return true;
            }
        }
        return false;
    }

    // Opens the filter, finds its first output pin, connects it to a new CameraSink and runs the
    // filter. On any failure it returns false with a reason in error. Whatever was already made
    // stays in feed, and CameraFeed's destructor undoes it.
    bool startCamera(const capture::DeviceEntry& device, const CameraFormat& format, GstElement* appsrc,
        CameraFeed& feed, std::string& error)
    {
        if (!device.createFilter || FAILED(device.createFilter(feed.filter.put())) || !feed.filter) {
            error = "the camera cannot be opened";
            return false;
        }
        ComPtr<IEnumPins> pins;
        if (FAILED(feed.filter->EnumPins(pins.put()))) {
            error = "the camera has no pins";
            return false;
        }
        IPin* pin = nullptr;
        ULONG fetched = 0;
        // Each fetched pin comes with the enumerator's reference, which is released after the
        // first output pin has been kept.
        while (pins->Next(1, &pin, &fetched) == S_OK && fetched == 1) {
            PIN_DIRECTION direction = PINDIR_INPUT;
            if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT && !feed.output)
                feed.output = pin;
            pin->Release();
        }
        if (!feed.output) {
            error = "the camera has no output pin";
            return false;
        }
        // The feed owns the sink's initial reference.
        feed.sink = new CameraSink(appsrc, format);
        // Only the major type and subtype are filled in. The output pin settles the rest, and our
        // ReceiveConnection checks it through QueryAccept.
        AM_MEDIA_TYPE wanted;
        wanted.majortype = MEDIATYPE_Video;
        wanted.subtype = format.subtype;
        if (FAILED(feed.output->Connect(static_cast<IPin*>(feed.sink), &wanted))) {
            error = "the camera does not deliver the chosen mode";
            return false;
        }
        if (FAILED(feed.filter->Run(0))) {
            error = "the camera does not start (in use?)";
            return false;
        }
        return true;
    }

    // ---- relayed audio ---------------------------------------------------------------------------------

    // What opusenc hands out in the publisher (opusEncoderDescription): what a relayed track's source offers.
    constexpr char kRelayedCaps[] = "audio/x-opus,channel-mapping-family=0,channels=2,rate=48000";
    // Half a second of 20 ms packets: a relay that pushes in bursts loses nothing, one that pushes into a
    // stalled track drops its oldest packets rather than growing.
    constexpr int kQueuedPackets = 25;

    // A relayed track's source: each packet of the relay into the appsrc, until the connection closes.
    class RelayFeed : public OpusRelay::Listener {
    public:
        explicit RelayFeed(GstElement* appsrc) // takes the reference
            : m_appsrc(appsrc)
        {
        }
        ~RelayFeed() override { gst_object_unref(m_appsrc); }

        // The packet is copied into a new buffer, which the appsrc then owns.
        void packet(const uint8_t* data, size_t size) override
        {
            // Held while pushing, so that nothing goes in once stop() returns; the appsrc neither blocks nor
            // calls back.
            std::lock_guard lock(m_mutex);
            if (!m_stopped)
                gst_app_src_push_buffer(GST_APP_SRC(m_appsrc), gst_buffer_new_memdup(data, gsize(size)));
        }

        // Taking the same mutex as packet means a push already under way finishes first, and none
        // follows after stop returns.
        void stop()
        {
            std::lock_guard lock(m_mutex);
            m_stopped = true;
        }

    private:
        std::mutex m_mutex;
        bool m_stopped = false;
        GstElement* m_appsrc;
    };

    // The connection's strong hold on both the relay and the feed, until stopRelays runs.
    struct RelayedTrack {
        std::shared_ptr<OpusRelay> relay;
        std::shared_ptr<RelayFeed> feed; // the relay holds it weakly
    };

    // ---- the connection --------------------------------------------------------------------------------

    class GstConnection : public Connection, public std::enable_shared_from_this<GstConnection> {
    public:
        // The connect bound is read now, so setConnectTimeout affects only connections made later.
        // It is clamped to 1 ms to 1 h, so 0 gives 1 ms and 5,000,000 gives 3,600,000.
        GstConnection(std::shared_ptr<EngineThread> thread, const Configuration& configuration,
            const peer_connection_callbacks& callbacks)
            : m_thread(std::move(thread))
            , m_callbacks(callbacks)
            , m_connectBound(guint(std::clamp(g_connectMs.load(), 1LL, 3600000LL)))
            , m_proofBound(proofBoundUs())
        {
            m_pipeline = gst_pipeline_new(nullptr);
            m_webrtc = gst_element_factory_make("webrtcbin", nullptr);
            // With singleTransport, max-bundle puts every track on one transport. Otherwise
            // max-compat is used.
            g_object_set(m_webrtc, "bundle-policy",
                configuration.singleTransport ? GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE
                                              : GST_WEBRTC_BUNDLE_POLICY_MAX_COMPAT,
                "latency", 0u, nullptr);
            configureIce(m_webrtc);
            recoverLosses(m_webrtc);
            gst_bin_add(GST_BIN(m_pipeline), m_webrtc);
        }

        // Relays are stopped before the pipeline goes down, so no packet is pushed into a stopping
        // appsrc. The volume references taken in addAudioTrack are dropped, and a claimed echo
        // probe is handed back to the process count.
        ~GstConnection() override
        {
            stopRelays();
            for (GstElement* volume : m_volumes)
                gst_object_unref(volume);
            if (m_pipeline) {
                const DtlsElements dtls(m_pipeline);
                gst_element_set_state(m_pipeline, GST_STATE_NULL);
                gst_object_unref(m_pipeline);
            }
            if (m_ownsEchoProbe)
                g_echoProbes.fetch_sub(1);
        }

        // False when webrtcbin could not be made. createConnection then returns null.
        bool valid() const { return m_webrtc != nullptr; }

        // Requires that the object is already owned by a shared_ptr, for shared_from_this. Each
        // handler gets its own heap weak_ptr, freed with its closure when the handler is
        // disconnected or the element finalized.
        void start()
        {
            std::weak_ptr<GstConnection> weak = shared_from_this();
            g_signal_connect_data(m_webrtc, "notify::connection-state", G_CALLBACK(onConnectionState),
                new std::weak_ptr<GstConnection>(weak),
                [](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<GstConnection>*>(data); },
                GConnectFlags(0));
            g_signal_connect_data(
                m_webrtc, "notify::ice-connection-state", G_CALLBACK(onIceConnectionState),
                new std::weak_ptr<GstConnection>(weak),
                [](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<GstConnection>*>(data); },
                GConnectFlags(0));
            g_signal_connect_data(m_webrtc, "notify::ice-gathering-state", G_CALLBACK(onGatheringState),
                new std::weak_ptr<GstConnection>(weak),
                [](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<GstConnection>*>(data); },
                GConnectFlags(0));
            g_signal_connect_data(m_webrtc, "pad-added", G_CALLBACK(onPadAdded),
                new std::weak_ptr<GstConnection>(weak),
                [](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<GstConnection>*>(data); },
                GConnectFlags(0));
            // What the far end proves itself by is watched where it leaves the SRTP decoders.
            watchProofs(m_webrtc, m_lastProof);
            // Signals are connected before PLAYING, so no early state change is missed.
            gst_element_set_state(m_pipeline, GST_STATE_PLAYING);
            // The watch on the far end's proofs, on the engine thread.
            GSource* timer = g_timeout_source_new(250);
            g_source_set_callback(
                timer,
                [](gpointer data) {
                    auto self = static_cast<std::weak_ptr<GstConnection>*>(data)->lock();
                    if (!self || self->m_closed)
                        return gboolean(G_SOURCE_REMOVE);
                    self->checkProof();
                    return gboolean(G_SOURCE_CONTINUE);
                },
                new std::weak_ptr<GstConnection>(weak),
                [](gpointer data) { delete static_cast<std::weak_ptr<GstConnection>*>(data); });
            g_source_attach(timer, m_thread->context());
            g_source_unref(timer);
        }

        // The source is the TAVICAST_AUDIO_SOURCE description when set, else autoaudiosrc when an
        // input device exists, else silence. It is converted to 48 kHz stereo, optionally
        // echo-processed, then goes through a volume element and Opus.
        void addAudioTrack(bool echoCancellation) override
        {
            std::string description;
            const char* source = std::getenv("TAVICAST_AUDIO_SOURCE");
            if (source && *source) {
                description = source;
            } else if (hasElement("autoaudiosrc") && hasDevice("Audio/Source")) {
                description = "autoaudiosrc";
            } else {
                description = "audiotestsrc is-live=true wave=silence";
                log(1, "zovwebrtc: no audio input; sending silence");
            }
            description += " ! audioconvert ! audioresample ! audio/x-raw,rate=48000,channels=2";
            if (echoCancellation && hasElement("webrtcdsp")) {
                // The far end is what the played connections hand the process's echo probe; without one
                // playing, the processor still suppresses noise and controls the gain.
                const bool probe = g_echoProbes.load() > 0;
                description += std::string(" ! audioconvert ! audio/x-raw,format=S16LE ! webrtcdsp probe=")
                    + kEchoProbe + " echo-cancel=" + (probe ? "true" : "false") + " ! audioconvert";
                if (!probe)
                    log(1, "zovwebrtc: no audio is played yet; echo cancellation is off for this track");
            }
            // Muting zeroes the samples here, after the processing, so that the encoder gets true silence.
            description += std::string(" ! volume name=") + kSentVolume + " ! opusenc ! rtpopuspay pt=111";
            // false: an audio sender, so no retransmission is set up.
            GstElement* bin = addSender(description, false);
            if (!bin)
                return;
            // The named lookup adds a reference, which m_volumes keeps until the destructor.
            GstElement* volume = gst_bin_get_by_name(GST_BIN(bin), kSentVolume);
            if (!volume)
                return;
            // The mute state is applied under the same lock setAudioMuted uses, so a change racing
            // with the track's creation is not lost.
            std::lock_guard lock(m_mutex);
            g_object_set(volume, "mute", gboolean(m_audioMuted), nullptr);
            m_volumes.push_back(volume); // the reference is released with the connection
        }

        // Applies to every sent audio track already built, and is remembered for tracks added
        // later.
        void setAudioMuted(bool muted) override
        {
            std::lock_guard lock(m_mutex);
            m_audioMuted = muted;
            for (GstElement* volume : m_volumes)
                g_object_set(volume, "mute", gboolean(muted), nullptr);
        }

        // A null relay adds nothing. The track's appsrc receives the relay's Opus packets
        // unchanged, so no encoder sits in this sender.
        void addRelayedAudioTrack(std::shared_ptr<OpusRelay> relay) override
        {
            if (!relay)
                return;
            const std::string description
                = boundedSourceDescription("relayed", kRelayedCaps, kQueuedPackets) + " ! rtpopuspay pt=111";
            GstElement* bin = addSender(description, false);
            if (!bin)
                return;
            // The lookup's reference passes to RelayFeed, which releases it in its destructor.
            GstElement* appsrc = gst_bin_get_by_name(GST_BIN(bin), "relayed");
            if (!appsrc)
                return;
            auto feed = std::make_shared<RelayFeed>(appsrc);
            // The relay holds the feed weakly, so m_relays is what keeps the feed alive.
            relay->subscribe(feed);
            std::lock_guard lock(m_mutex);
            m_relays.push_back({ std::move(relay), std::move(feed) });
        }

        // Picks the camera mode, builds a sender from an appsrc with the mode's caps, and connects
        // the camera to that appsrc. If no mode or device is found, or the camera does not start,
        // it logs and the track stays without pictures or with none at all.
        void addCameraTrack(const std::string& deviceId, int width, int height, int fps) override
        {
            CameraFormat format;
            capture::DeviceEntry device;
            if (!chooseFormat(deviceId, width, height, fps, format, device)) {
                log(2, ("zovwebrtc: no camera " + deviceId).c_str());
                return;
            }
            const char* raw = rawFormat(format.subtype);
            // Raw caps come from rawvideo. For MJPG they are, for example,
            // image/jpeg,width=1280,height=720,framerate=30/1.
            const std::string caps = raw ? rawvideo::rawCaps(raw, format.width, format.height, format.fps)
                                         : "image/jpeg,width=" + std::to_string(format.width) + ",height="
                    + std::to_string(format.height) + ",framerate=" + std::to_string(format.fps) + "/1";
            // Fixed encoder settings for camera tracks: 1000 kbps and a keyFrameInterval of 300.
            PublisherSettings encoder;
            encoder.bitrateKbps = 1000;
            encoder.keyFrameInterval = 300;
            // The capsfilter named sent forces I420, which is the only format deliver hands on,
            // and it is where onSentPicture watches.
            const std::string description = rawvideo::sourceDescription("camera", caps) + (raw ? "" : " ! jpegdec")
                + " ! videoconvert ! capsfilter name=sent caps=\"video/x-raw,format=I420\" ! "
                + vp8EncoderDescription(encoder) + " ! rtpvp8pay pt=96 picture-id-mode=15-bit";
            GstElement* bin = addSender(description, true);
            if (!bin)
                return;
            // The owner sees the pictures it sends: each one, as it goes into the encoder, is handed to the
            // frame callbacks too. A probe on the one branch, so nothing is queued or negotiated for it.
            if (GstElement* sent = gst_bin_get_by_name(GST_BIN(bin), "sent")) {
                GstPad* pad = gst_element_get_static_pad(sent, "src");
                // The probe's weak_ptr is freed when the probe is removed along with the pad.
                gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, onSentPicture,
                    new std::weak_ptr<GstConnection>(shared_from_this()),
                    [](gpointer data) { delete static_cast<std::weak_ptr<GstConnection>*>(data); });
                gst_object_unref(pad);
                gst_object_unref(sent);
            }
            GstElement* appsrc = gst_bin_get_by_name(GST_BIN(bin), "camera");
            auto feed = std::make_unique<CameraFeed>();
            std::string error;
            // On failure the feed is dropped here, and its destructor undoes whatever startCamera
            // had set up.
            if (!startCamera(device, format, appsrc, *feed, error))
                log(2, ("zovwebrtc: " + error).c_str());
            else {
                std::lock_guard lock(m_mutex);
                m_cameras.push_back(std::move(feed));
            }
            // The CameraSink holds a reference of its own, so this lookup's reference can go.
            gst_object_unref(appsrc);
        }

        // Adds a receive-only transceiver for video first, then audio, each as asked. The offer
        // itself is made on the engine thread after connecting is reported.
        void createOffer(bool receiveVideo, bool receiveAudio) override
        {
            for (bool video : { true, false }) {
                if (video ? !receiveVideo : !receiveAudio)
                    continue;
                GstCaps* caps = codecCaps(video);
                GstWebRTCRTPTransceiver* transceiver = nullptr;
                g_signal_emit_by_name(
                    m_webrtc, "add-transceiver", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY, caps, &transceiver);
                if (transceiver) {
                    // Lost video is asked again (NACK) and taken back in its retransmission format.
                    g_object_set(transceiver, "do-nack", gboolean(video), nullptr);
                    gst_object_unref(transceiver);
                }
                gst_caps_unref(caps);
            }
            reportState(kStateConnecting);
            auto self = shared_from_this();
            m_thread->post([self] { self->makeOffer(); });
        }

        // Does nothing in this engine.
        void forward(int, int) override { }

        // webrtcbin's verdict on the description (its reply, on its own thread) decides: a refused one is the
        // connection's failure, an applied one starts the bound within which it must connect.
        void setRemoteDescription(const std::string& type, const std::string& sdp) override
        {
            // Anything that does not parse, or a type other than answer or offer, fails the
            // connection before webrtcbin sees it.
            GstSDPMessage* message = nullptr;
            gst_sdp_message_new(&message);
            if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(sdp.data()), guint(sdp.size()), message)
                    != GST_SDP_OK
                || (type != "answer" && type != "offer")) {
                gst_sdp_message_free(message);
                fail("zovwebrtc: the remote description does not parse");
                return;
            }
            GstWebRTCSessionDescription* description = gst_webrtc_session_description_new(
                type == "answer" ? GST_WEBRTC_SDP_TYPE_ANSWER : GST_WEBRTC_SDP_TYPE_OFFER, message);
            // The promise's weak_ptr is freed with the promise, after webrtcbin replies or the
            // promise is dropped.
            GstPromise* promise = gst_promise_new_with_change_func(onRemoteDescriptionSet,
                new std::weak_ptr<GstConnection>(shared_from_this()),
                [](gpointer data) { delete static_cast<std::weak_ptr<GstConnection>*>(data); });
            g_signal_emit_by_name(m_webrtc, "set-remote-description", description, promise);
            gst_promise_unref(promise);
            gst_webrtc_session_description_free(description);
        }

        // Empty until ICE gathering completes. It then holds the full description, candidates
        // included.
        std::string localDescription() override
        {
            std::lock_guard lock(m_mutex);
            return m_localDescription;
        }

        // Everything runs on the engine thread. m_closed is set under the frame mutex, so once it
        // is set no frame callback is running or can start. Cameras stop outside m_mutex, relays
        // stop, handlers are disconnected, and the pipeline is brought to NULL before closed is
        // called. The captured self keeps the connection alive until then.
        void close(std::function<void()> closed) override
        {
            auto self = shared_from_this();
            m_thread->post([self, closed = std::move(closed)] {
                {
                    std::lock_guard frames(self->m_frameMutex);
                    self->m_closed = true;
                }
                std::vector<std::unique_ptr<CameraFeed>> cameras;
                {
                    std::lock_guard lock(self->m_mutex);
                    cameras.swap(self->m_cameras);
                }
                // Destroying the feeds stops each camera filter and disconnects its pins.
                cameras.clear();
                self->stopRelays();
                for (gpointer handler : { gpointer(onConnectionState), gpointer(onIceConnectionState),
                         gpointer(onGatheringState), gpointer(onPadAdded), gpointer(onProofElement) })
                    g_signal_handlers_disconnect_matched(
                        self->m_webrtc, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr, handler, nullptr);
                gst_element_set_state(self->m_pipeline, GST_STATE_NULL);
                if (closed)
                    closed();
            });
        }

    private:
        // No relayed packet goes into the pipeline after this, and the relays let go of the feeds.
        void stopRelays()
        {
            // The relays are swapped out under the lock and handled outside it. A second call, as
            // the destructor makes after close, finds the list empty.
            std::vector<RelayedTrack> relays;
            {
                std::lock_guard lock(m_mutex);
                relays.swap(m_relays);
            }
            for (RelayedTrack& track : relays) {
                // Stopping first guarantees that no packet is pushed. Unsubscribing then lets the
                // relay drop its weak hold.
                track.feed->stop();
                track.relay->unsubscribe(track.feed.get());
            }
        }

        // Does nothing if the owner gave no log callback.
        void log(int level, const char* text)
        {
            if (m_callbacks.log)
                m_callbacks.log(level, text);
        }

        // Parses the description into a bin with a ghost source pad (TRUE). It links that pad to a
        // new webrtcbin request pad whose transceiver is made send-only with this codec. A parse
        // may set an error even when it returns a bin, so the error is freed either way. The
        // returned bin is owned by the pipeline.
        GstElement* addSender(const std::string& description, bool video)
        {
            GError* error = nullptr;
            GstElement* bin = gst_parse_bin_from_description(description.c_str(), TRUE, &error);
            if (!bin) {
                log(2, (std::string("zovwebrtc: ") + (error ? error->message : "cannot build the sender")).c_str());
                if (error)
                    g_error_free(error);
                return nullptr;
            }
            if (error)
                g_error_free(error);
            gst_bin_add(GST_BIN(m_pipeline), bin);
            GstPad* sink = gst_element_request_pad_simple(m_webrtc, "sink_%u");
            GstWebRTCRTPTransceiver* transceiver = nullptr;
            g_object_get(sink, "transceiver", &transceiver, nullptr);
            if (transceiver) {
                GstCaps* caps = codecCaps(video);
                // Sent video offers a retransmission format and resends what the far end asks again.
                g_object_set(transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY,
                    "codec-preferences", caps, "do-nack", gboolean(video), nullptr);
                gst_caps_unref(caps);
                gst_object_unref(transceiver);
            }
            GstPad* source = gst_element_get_static_pad(bin, "src");
            gst_pad_link(source, sink);
            gst_object_unref(source);
            gst_object_unref(sink);
            // Starts the bin even when the pipeline is already PLAYING.
            gst_element_sync_state_with_parent(bin);
            return bin;
        }

        // On the engine thread.
        void makeOffer()
        {
            // An offer requested before close but run after it is dropped.
            if (m_closed)
                return;
            auto weak = new std::weak_ptr<GstConnection>(shared_from_this());
            GstPromise* promise = gst_promise_new_with_change_func(
                [](GstPromise* promise, gpointer data) {
                    auto self = static_cast<std::weak_ptr<GstConnection>*>(data)->lock();
                    const GstStructure* reply = gst_promise_get_reply(promise);
                    GstWebRTCSessionDescription* offer = nullptr;
                    if (reply)
                        gst_structure_get(reply, "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &offer, nullptr);
                    if (!self || !offer) {
                        if (self)
                            self->log(2, "zovwebrtc: no offer could be made");
                        if (offer)
                            gst_webrtc_session_description_free(offer);
                        return;
                    }
                    // A promise of our own: webrtcbin's reply to a refused call is only freed with one.
                    GstPromise* set = gst_promise_new();
                    g_signal_emit_by_name(self->m_webrtc, "set-local-description", offer, set);
                    gst_promise_unref(set);
                    gst_webrtc_session_description_free(offer);
                },
                weak, [](gpointer data) { delete static_cast<std::weak_ptr<GstConnection>*>(data); });
            // Null options: default offer settings.
            g_signal_emit_by_name(m_webrtc, "create-offer", nullptr, promise);
            gst_promise_unref(promise);
        }

        // Acts only once gathering is complete. It stores the local description's text, which then
        // carries every gathered candidate, and for an offer or an answer tells the owner on the
        // engine thread.
        static void onGatheringState(GstElement* webrtc, GParamSpec*, gpointer data)
        {
            GstWebRTCICEGatheringState state = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
            g_object_get(webrtc, "ice-gathering-state", &state, nullptr);
            auto self = static_cast<std::weak_ptr<GstConnection>*>(data)->lock();
            if (!self || state != GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE)
                return;
            GstWebRTCSessionDescription* local = nullptr;
            g_object_get(webrtc, "local-description", &local, nullptr);
            if (!local)
                return;
            gchar* text = gst_sdp_message_as_text(local->sdp);
            const bool offer = local->type == GST_WEBRTC_SDP_TYPE_OFFER || local->type == GST_WEBRTC_SDP_TYPE_ANSWER;
            {
                std::lock_guard lock(self->m_mutex);
                self->m_localDescription = text;
            }
            g_free(text);
            gst_webrtc_session_description_free(local);
            if (!offer)
                return;
            self->m_thread->post([self] {
                // Checked again on the engine thread, since close may have run in between.
                if (!self->m_closed && self->m_callbacks.ice_gathering_complete)
                    self->m_callbacks.ice_gathering_complete(self->m_callbacks.user);
            });
        }

        // Maps webrtcbin's state to ours: connected is reported, failed goes through fail, and
        // closed is reported as lost. Every other state is ignored.
        static void onConnectionState(GstElement* webrtc, GParamSpec*, gpointer data)
        {
            GstWebRTCPeerConnectionState state = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
            g_object_get(webrtc, "connection-state", &state, nullptr);
            auto self = static_cast<std::weak_ptr<GstConnection>*>(data)->lock();
            if (!self)
                return;
            if (state == GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED)
                self->reportState(kStateConnected);
            else if (state == GST_WEBRTC_PEER_CONNECTION_STATE_FAILED)
                self->fail("zovwebrtc: the connection failed");
            else if (state == GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED)
                self->reportState(kStateLost);
        }

        // Only ICE failure matters here, because it may come before the peer connection state
        // changes.
        static void onIceConnectionState(GstElement* webrtc, GParamSpec*, gpointer data)
        {
            GstWebRTCICEConnectionState state = GST_WEBRTC_ICE_CONNECTION_STATE_NEW;
            g_object_get(webrtc, "ice-connection-state", &state, nullptr);
            auto self = static_cast<std::weak_ptr<GstConnection>*>(data)->lock();
            if (self && state == GST_WEBRTC_ICE_CONNECTION_STATE_FAILED)
                self->fail("zovwebrtc: ICE failed");
        }

        // webrtcbin's reply to set-remote-description, on its thread: an error in it is a refusal.
        static void onRemoteDescriptionSet(GstPromise* promise, gpointer data)
        {
            auto self = static_cast<std::weak_ptr<GstConnection>*>(data)->lock();
            if (!self)
                return;
            // The change func runs once the promise has a result, so this wait returns that result
            // at once.
            const GstPromiseResult result = gst_promise_wait(promise);
            const GstStructure* reply
                = result == GST_PROMISE_RESULT_REPLIED ? gst_promise_get_reply(promise) : nullptr;
            GError* error = nullptr;
            if (reply && gst_structure_has_field(reply, "error"))
                gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr);
            if (result != GST_PROMISE_RESULT_REPLIED || error) {
                // Interrupted or expired only while the pipeline stops: a closing connection reports nothing.
                self->fail(std::string("zovwebrtc: the remote description was refused: ")
                    + (error ? error->message : "no reply"));
                if (error)
                    g_error_free(error);
                return;
            }
            self->m_thread->post([self] { self->startConnectBound(); });
        }

        // On the engine thread: the first applied description gives the connection its time to connect.
        void startConnectBound()
        {
            if (m_closed || m_boundStarted)
                return;
            m_boundStarted = true;
            GSource* timer = g_timeout_source_new(m_connectBound);
            g_source_set_callback(
                timer,
                [](gpointer data) {
                    auto self = static_cast<std::weak_ptr<GstConnection>*>(data)->lock();
                    if (self && !self->m_closed && !self->m_connectedOnce)
                        self->fail("zovwebrtc: not connected in time");
                    return gboolean(G_SOURCE_REMOVE);
                },
                new std::weak_ptr<GstConnection>(shared_from_this()),
                [](gpointer data) { delete static_cast<std::weak_ptr<GstConnection>*>(data); });
            g_source_attach(timer, m_thread->context());
            g_source_unref(timer);
        }

        // From any thread: the connection's failure, with its reason in the log. One that was connected has
        // lost its far end instead.
        void fail(std::string why)
        {
            auto self = shared_from_this();
            m_thread->post([self, why = std::move(why)] {
                // Nothing is reported after close or after a final state, so a later failure
                // cannot override lost or failed.
                if (self->m_closed || self->m_reported == kStateLost || self->m_reported == kStateFailed)
                    return;
                self->log(2, why.c_str());
                // A connection that was ever connected ends as lost, otherwise as failed.
                self->reportState(self->m_connectedOnce ? kStateLost : kStateFailed);
            });
        }

        // From any thread: reported on the engine thread, each change once; lost and failed are final.
        void reportState(int state)
        {
            auto self = shared_from_this();
            m_thread->post([self, state] {
                // Runs on the engine thread, so checking and setting m_reported cannot race. A
                // repeated state is dropped, and nothing follows lost or failed.
                if (self->m_closed || self->m_reported == kStateLost || self->m_reported == kStateFailed
                    || self->m_reported == state)
                    return;
                self->m_reported = state;
                // Sending stops before the owner hears the final state, so no picture follows it.
                if (state == kStateLost || state == kStateFailed)
                    self->m_sending = false;
                if (state == kStateConnected) {
                    self->m_connectedOnce = true;
                    self->m_connectedAt = g_get_monotonic_time();
                }
                if (self->m_callbacks.state_changed)
                    self->m_callbacks.state_changed(state, self->m_callbacks.user);
                // The owner is told it is connected before its first own picture comes.
                if (state == kStateConnected)
                    self->m_sending = true;
            });
        }

        // On the engine thread: a connected connection whose far end proved nothing within the bound lost it.
        // Nothing shorter ends it: a receiving connection whose media pauses (its network gone for seconds,
        // its far end's source quiet) carries on when packets come again.
        void checkProof()
        {
            // Watching starts only once the connected state is reported, and stops with any later
            // state.
            if (!m_connectedOnce || m_reported != kStateConnected)
                return;
            if (proofExpired(m_lastProof, m_connectedAt, m_proofBound, g_get_monotonic_time()))
                fail("zovwebrtc: nothing authenticated came from the far end in time");
        }

        // Only source pads get a bin. The caps' media field decides: video goes to a VP8 decoder
        // and an appsink, anything else to Opus decoding and an audio output. If the bin cannot be
        // parsed, the pad stays unlinked.
        static void onPadAdded(GstElement*, GstPad* pad, gpointer data)
        {
            auto self = static_cast<std::weak_ptr<GstConnection>*>(data)->lock();
            if (!self || GST_PAD_DIRECTION(pad) != GST_PAD_SRC)
                return;
            GstCaps* caps = gst_pad_get_current_caps(pad);
            const char* media = caps ? gst_structure_get_string(gst_caps_get_structure(caps, 0), "media") : nullptr;
            const bool video = media && std::strcmp(media, "video") == 0;
            if (caps)
                gst_caps_unref(caps);
            std::string description;
            if (video) {
                // The appsink keeps at most two pictures and drops older ones, so a slow frame
                // callback never stalls decoding.
                description = "rtpvp8depay request-keyframe=true wait-for-keyframe=true ! vp8dec ! videoconvert"
                              " ! video/x-raw,format=I420 ! appsink name=frames sync=false max-buffers=2 drop=true";
            } else {
                const char* sink = std::getenv("TAVICAST_AUDIO_SINK");
                // TAVICAST_AUDIO_SINK when set, else autoaudiosink when an output device exists,
                // else a fakesink that just discards.
                std::string output = sink && *sink ? sink
                    : hasElement("autoaudiosink") && hasDevice("Audio/Sink") ? "autoaudiosink"
                                                                              : "fakesink sync=false";
                // The first played stream feeds the echo canceller of the process's sent audio.
                std::string probe;
                // Only the caller that sees zero keeps its claim. Each later audio stream adds one
                // and takes it back, so the first stream sees 0 and leaves 1, and a second goes 1
                // to 2 and back to 1.
                if (hasElement("webrtcechoprobe") && g_echoProbes.fetch_add(1) == 0) {
                    probe = std::string("webrtcechoprobe name=") + kEchoProbe + " ! ";
                    self->m_ownsEchoProbe = true;
                } else if (hasElement("webrtcechoprobe")) {
                    g_echoProbes.fetch_sub(1);
                }
                description = "rtpopusdepay ! opusdec ! audioconvert ! audioresample ! " + probe + output;
            }
            GstElement* bin = gst_parse_bin_from_description(description.c_str(), TRUE, nullptr);
            if (!bin)
                return;
            if (video) {
                GstElement* appsink = gst_bin_get_by_name(GST_BIN(bin), "frames");
                GstAppSinkCallbacks callbacks {};
                callbacks.new_sample = onFrame;
                gst_app_sink_set_callbacks(GST_APP_SINK(appsink), &callbacks,
                    new std::weak_ptr<GstConnection>(self),
                    [](gpointer data) { delete static_cast<std::weak_ptr<GstConnection>*>(data); });
                gst_object_unref(appsink);
            }
            gst_bin_add(GST_BIN(self->m_pipeline), bin);
            // Started before linking, so the bin is ready for the first packet from the pad.
            gst_element_sync_state_with_parent(bin);
            GstPad* sink = gst_element_get_static_pad(bin, "sink");
            gst_pad_link(pad, sink);
            gst_object_unref(sink);
        }

        // Returns OK even when the connection is gone, so decoding carries on. The pulled sample
        // is always unreferenced.
        static GstFlowReturn onFrame(GstAppSink* appsink, gpointer data)
        {
            GstSample* sample = gst_app_sink_pull_sample(appsink);
            if (!sample)
                return GST_FLOW_OK;
            auto self = static_cast<std::weak_ptr<GstConnection>*>(data)->lock();
            GstVideoInfo info;
            if (self && gst_video_info_from_caps(&info, gst_sample_get_caps(sample)))
                self->deliver(gst_sample_get_buffer(sample), info);
            gst_sample_unref(sample);
            return GST_FLOW_OK;
        }

        // A camera picture on its way into the encoder; passed on unchanged.
        static GstPadProbeReturn onSentPicture(GstPad* pad, GstPadProbeInfo* probe, gpointer data)
        {
            auto self = static_cast<std::weak_ptr<GstConnection>*>(data)->lock();
            GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(probe);
            // Only while the connection is up: before, the owner has not been told it is connected.
            if (!self || !buffer || !self->m_sending)
                return GST_PAD_PROBE_OK;
            GstCaps* caps = gst_pad_get_current_caps(pad);
            GstVideoInfo info;
            if (caps && gst_video_info_from_caps(&info, caps))
                self->deliver(buffer, info);
            if (caps)
                gst_caps_unref(caps);
            return GST_PAD_PROBE_OK;
        }

        // One I420 picture to the frame callback, unless the connection is closing.
        void deliver(GstBuffer* buffer, const GstVideoInfo& info)
        {
            // Anything but I420, or a buffer that cannot be mapped, is skipped.
            GstVideoFrame frame;
            if (GST_VIDEO_INFO_FORMAT(&info) != GST_VIDEO_FORMAT_I420
                || !gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ))
                return;
            {
                std::lock_guard lock(m_frameMutex);
                // frame_copy is preferred when the owner gave it. Otherwise frame is used.
                const frame_callback callback = m_callbacks.frame_copy ? m_callbacks.frame_copy : m_callbacks.frame;
                if (!m_closed && callback) {
                    const GstClockTime pts = GST_BUFFER_PTS(buffer);
                    // PTS nanoseconds become microseconds, so 2,000,000,000 ns gives 2,000,000.
                    // Without a PTS, the monotonic clock in microseconds is used. The fourth plane
                    // is null with stride 0.
                    callback(GST_CLOCK_TIME_IS_VALID(pts) ? int64_t(pts / 1000) : g_get_monotonic_time(),
                        static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)),
                        static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 1)),
                        static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 2)), nullptr,
                        GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0), GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 1),
                        GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 2), 0, GST_VIDEO_FRAME_WIDTH(&frame),
                        GST_VIDEO_FRAME_HEIGHT(&frame), m_callbacks.user);
                }
            }
            gst_video_frame_unmap(&frame);
        }

        std::shared_ptr<EngineThread> m_thread;
        const peer_connection_callbacks m_callbacks;
        const guint m_connectBound; // ms
        const gint64 m_proofBound; // µs
        // Owned by the connection and released in the destructor. The pipeline owns m_webrtc once
        // it is added to it.
        GstElement* m_pipeline = nullptr;
        GstElement* m_webrtc = nullptr;

        std::mutex m_mutex; // guards the local description, the cameras, the sent audio's mute and the relays
        std::string m_localDescription;
        std::vector<std::unique_ptr<CameraFeed>> m_cameras;
        bool m_audioMuted = false;
        std::vector<GstElement*> m_volumes; // one per audio track, each with a reference of ours
        std::vector<RelayedTrack> m_relays;

        std::mutex m_frameMutex; // held while a picture is delivered
        // Set once, on the engine thread, in close. Read from streaming threads too.
        std::atomic<bool> m_closed { false };
        std::atomic<bool> m_sending { false }; // connected: own camera pictures go to the frame callbacks
        // Shared with watchProofs, which updates it from streaming threads. checkProof reads it on
        // the engine thread.
        const ProofTime m_lastProof = std::make_shared<std::atomic<gint64>>(0);
        gint64 m_connectedAt = 0; // on the engine thread
        // -1 means nothing has been reported yet. Otherwise it holds the last state handed to
        // state_changed.
        int m_reported = -1; // on the engine thread
        bool m_connectedOnce = false; // on the engine thread
        bool m_boundStarted = false; // on the engine thread
        // Whether this connection holds the process's echo probe claim, to be released in the
        // destructor.
        std::atomic<bool> m_ownsEchoProbe { false };
    };

    // Every connection of an engine shares its one engine thread. Connections hold the thread too,
    // so it outlives the engine while they live.
    class GstEngine : public Engine {
    public:
        GstEngine()
            : m_thread(std::make_shared<EngineThread>())
        {
        }

        std::shared_ptr<Connection> createConnection(
            const Configuration& configuration, const peer_connection_callbacks& callbacks) override
        {
            // A connection without webrtcbin is dropped and null is returned. Otherwise it starts
            // watching before the caller gets it.
            auto connection = std::make_shared<GstConnection>(m_thread, configuration, callbacks);
            if (!connection->valid())
                return nullptr;
            connection->start();
            return connection;
        }

    private:
        std::shared_ptr<EngineThread> m_thread;
    };

} // namespace

std::shared_ptr<Engine> createGstEngine()
{
    // Initialization runs once per process and its result is kept, so a failed init or a missing
    // webrtcbin makes every later call return null as well.
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = gst_init_check(nullptr, nullptr, nullptr) && hasElement("webrtcbin"); });
    if (!ready)
        return nullptr;
    return std::make_shared<GstEngine>();
}

// Read when a connection is created, so only later connections use the new value. It is clamped
// there to 1 ms to 1 h.
void setConnectTimeout(std::chrono::milliseconds timeout) { g_connectMs = timeout.count(); }

// Sets the bound that proofBoundUs reads when each connection is constructed.
void setProofTimeout(std::chrono::milliseconds timeout) { gstcommon::g_proofMs = timeout.count(); }

} // namespace zovwebrtc
