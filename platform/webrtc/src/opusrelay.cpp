#include <zovwebrtc/opusrelay.h>

#include <algorithm>

namespace zovwebrtc {

void OpusRelay::subscribe(const std::weak_ptr<Listener>& listener)
{
    std::lock_guard lock(m_mutex);
    m_listeners.push_back(listener);
}

void OpusRelay::unsubscribe(const Listener* listener)
{
    // Let go after the lock: the last reference to a listener may be the one taken here.
    std::vector<std::shared_ptr<Listener>> looked;
    std::lock_guard lock(m_mutex);
    m_listeners.erase(std::remove_if(m_listeners.begin(), m_listeners.end(),
                          [listener, &looked](const std::weak_ptr<Listener>& entry) {
                              looked.push_back(entry.lock());
                              return !looked.back() || looked.back().get() == listener;
                          }),
        m_listeners.end());
}

void OpusRelay::push(const uint8_t* data, size_t size)
{
    if (!data || size == 0)
        return;
    // Taken out under the lock and called without it: a listener pushes into a pipeline, whose threads may
    // in turn be waiting to unsubscribe.
    std::vector<std::shared_ptr<Listener>> live;
    {
        std::lock_guard lock(m_mutex);
        live.reserve(m_listeners.size());
        m_listeners.erase(std::remove_if(m_listeners.begin(), m_listeners.end(),
                              [&live](const std::weak_ptr<Listener>& entry) {
                                  std::shared_ptr<Listener> listener = entry.lock();
                                  if (!listener)
                                      return true;
                                  live.push_back(std::move(listener));
                                  return false;
                              }),
            m_listeners.end());
    }
    for (const auto& listener : live)
        listener->packet(data, size);
}

size_t OpusRelay::listeners() const
{
    std::lock_guard lock(m_mutex);
    return size_t(std::count_if(m_listeners.begin(), m_listeners.end(),
        [](const std::weak_ptr<Listener>& entry) { return !entry.expired(); }));
}

} // namespace zovwebrtc
