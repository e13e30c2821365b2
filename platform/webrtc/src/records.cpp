// The configuration, factory and connection records over an engine.
#include <zovwebrtc/engine.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

namespace zovwebrtc {
namespace {

    // g_engineMutex guards g_testEngine, the override that setDefaultEngine stores and
    // defaultEngine prefers over builtinEngine().
    std::mutex g_engineMutex;
    std::shared_ptr<Engine> g_testEngine;

    // Configuration.

    Configuration& configurationOf(void* handle) { return *static_cast<Configuration*>(handle); }

    void setSingleTransport(void* handle, int enabled)
    {
        // Only the value 1 enables this; any other value, such as 2 or -1, disables it. The same
        // rule holds for setHostCandidatesOnly.
        configurationOf(handle).singleTransport = enabled == 1;
    }
    void setHostCandidatesOnly(void* handle, int enabled)
    {
        configurationOf(handle).hostCandidatesOnly = enabled == 1;
    }

    // create_rtc_configuration allocates this whole struct and hands out the address of record,
    // its first member. destroy_rtc_configuration casts that address back to delete the struct.
    // record.handle points at values, which the setters change.
    struct ConfigurationRecord {
        rtc_configuration record {};
        Configuration values;
    };

    // Connection: the record is the first member, so the record's address is the state's.

    struct ConnectionState {
        peer_connection record {};
        std::shared_ptr<Engine> engine; // keeps the engine while the connection lives
        std::shared_ptr<Connection> connection;
        // destroy_peer_connection sets this flag once. The exchange there lets only the first
        // caller start the close, and live() reads the flag to stop forwarding calls.
        std::atomic<bool> closing { false };
    };

    // The connection, or null once closing began: nothing reaches the engine after close().
    Connection* live(void* handle)
    {
        auto* state = static_cast<ConnectionState*>(handle);
        return state->closing.load(std::memory_order_acquire) ? nullptr : state->connection.get();
    }

    void addAudioTrack(void* handle, bool echoCancellation)
    {
        if (Connection* connection = live(handle))
            connection->addAudioTrack(echoCancellation);
    }

    void setAudioMuted(void* handle, bool muted)
    {
        if (Connection* connection = live(handle))
            connection->setAudioMuted(muted);
    }

    void addRelayedAudioTrack(void* handle, const std::shared_ptr<OpusRelay>& relay)
    {
        if (!relay)
            return;
        if (Connection* connection = live(handle))
            connection->addRelayedAudioTrack(relay);
    }

    void addCameraTrack(void* handle, const char* deviceId, int width, int height, int fps)
    {
        // A null deviceId, type or sdp becomes an empty string, since a std::string cannot be
        // built from null.
        if (Connection* connection = live(handle))
            connection->addCameraTrack(deviceId ? deviceId : "", width, height, fps);
    }

    void createOffer(void* handle, bool receiveVideo, bool receiveAudio)
    {
        if (Connection* connection = live(handle))
            connection->createOffer(receiveVideo, receiveAudio);
    }

    void forward(void* handle, int a, int b)
    {
        if (Connection* connection = live(handle))
            connection->forward(a, b);
    }

    void setRemoteDescription(void* handle, const char* type, const char* sdp)
    {
        if (Connection* connection = live(handle))
            connection->setRemoteDescription(type ? type : "", sdp ? sdp : "");
    }

    int localDescription(void* handle, char* buffer, int size)
    {
        Connection* connection = live(handle);
        // Once closing has begun, the text is empty, so the function writes an empty string and
        // returns 0.
        const std::string text = connection ? connection->localDescription() : std::string();
        if (buffer && size > 0) {
            // At most size - 1 bytes are copied, and the text is always terminated. For example, a
            // 10-byte text in a 4-byte buffer gives 3 bytes plus the terminator, and the function
            // returns 10.
            const size_t count = std::min(text.size(), static_cast<size_t>(size) - 1);
            std::memcpy(buffer, text.data(), count);
            buffer[count] = '\0';
        }
        // The full length is returned, so a result at or above size shows that the text was cut.
        // The cap keeps the length within the int return.
        return static_cast<int>(std::min<size_t>(text.size(), INT32_MAX));
    }

    // Factory.

    struct FactoryState {
        peer_connection_factory record {};
        std::shared_ptr<Engine> engine;
    };

    peer_connection* createPeerConnection(
        void* handle, rtc_configuration* configuration, const peer_connection_callbacks* callbacks)
    {
        auto* factory = static_cast<FactoryState*>(handle);
        if (!factory->engine || !callbacks)
            return nullptr;
        // A null configuration means default values. The values are copied, so the configuration
        // record can be destroyed after this call.
        const Configuration values = configuration ? configurationOf(configuration->handle) : Configuration();
        auto state = std::make_unique<ConnectionState>();
        state->engine = factory->engine;
        state->connection = factory->engine->createConnection(values, *callbacks);
        // When the engine refuses the connection, the unique_ptr frees state and no record is
        // returned.
        if (!state->connection)
            return nullptr;
        peer_connection& record = state->record;
        record.handle = state.get();
        record.add_audio_track = addAudioTrack;
        record.add_camera_track = addCameraTrack;
        record.set_audio_muted = setAudioMuted;
        record.add_relayed_audio_track = addRelayedAudioTrack;
        record.create_offer = createOffer;
        record.forward = forward;
        record.set_remote_description = setRemoteDescription;
        record.get_local_description = localDescription;
        // Ownership moves to the returned record. destroy_peer_connection later frees the state
        // through record.handle.
        return &state.release()->record;
    }

} // namespace

std::shared_ptr<Engine> defaultEngine()
{
    {
        std::lock_guard lock(g_engineMutex);
        // The lock is held only to read the override; builtinEngine() is called outside it.
        if (g_testEngine)
            return g_testEngine;
    }
    return builtinEngine();
}

void setDefaultEngine(std::shared_ptr<Engine> engine)
{
    std::lock_guard lock(g_engineMutex);
    // Passing null clears the override, so defaultEngine falls back to builtinEngine().
    g_testEngine = std::move(engine);
}

rtc_configuration* create_rtc_configuration()
{
    auto* state = new ConfigurationRecord;
    state->record.handle = &state->values;
    state->record.set_single_transport = setSingleTransport;
    state->record.set_host_candidates_only = setHostCandidatesOnly;
    return &state->record;
}

void destroy_rtc_configuration(rtc_configuration** configuration)
{
    if (!configuration || !*configuration)
        return;
    delete reinterpret_cast<ConfigurationRecord*>(*configuration);
    *configuration = nullptr;
}

peer_connection_factory* create_peer_connection_factory(std::shared_ptr<Engine> engine)
{
    auto* state = new FactoryState;
    // A null engine is resolved once, here. A later setDefaultEngine call does not change a
    // factory that already exists.
    state->engine = engine ? std::move(engine) : defaultEngine();
    state->record.handle = state;
    state->record.create_peer_connection = createPeerConnection;
    return &state->record;
}

void destroy_peer_connection_factory(peer_connection_factory** factory)
{
    if (!factory || !*factory)
        return;
    // handle points at the FactoryState. The connections this factory made keep their own engine
    // reference, so they outlive it.
    delete static_cast<FactoryState*>((*factory)->handle);
    *factory = nullptr;
}

void destroy_peer_connection(std::atomic<peer_connection*>* slot)
{
    peer_connection* record = slot ? slot->load(std::memory_order_acquire) : nullptr;
    if (!record)
        return;
    auto* state = static_cast<ConnectionState*>(record->handle);
    if (state->closing.exchange(true, std::memory_order_acq_rel))
        return; // already closing: the first call clears the slot
    // This local copy keeps the connection alive through close(), even when the callback deletes
    // state, which holds the other reference.
    std::shared_ptr<Connection> connection = state->connection;
    // state is freed and the slot cleared only when the engine reports the close, which may happen
    // on another thread or never. Until then, live() makes every call through the record do
    // nothing.
    connection->close([state, slot] {
        delete state;
        slot->store(nullptr, std::memory_order_release);
    });
}

} // namespace zovwebrtc
