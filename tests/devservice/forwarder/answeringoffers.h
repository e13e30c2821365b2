#pragma once

// Offers to play that each answer one ICE check and never connect, as a hostile caller can post them: an
// offerer holds all that a valid check needs, its own offer's credentials and the answer's.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace forwardertests {

// A STUN binding request as an ICE agent sends it to check a pair: USERNAME, PRIORITY, ICE-CONTROLLING,
// MESSAGE-INTEGRITY keyed with `password`, FINGERPRINT.
std::string bindingRequest(const std::string& username, const std::string& password);

// Posts a browser's offer to play, through `post`, `perSecond` times a second from threads of its own until
// it goes; once one is answered, a single binding request with the answer's credentials goes to the answer's
// loopback candidate, from a socket of its own.
class AnsweringOffers {
public:
    // The answer to an offer; empty when refused, with why in `refusal`.
    using Post = std::function<std::string(const std::string& offer, std::string& refusal)>;

    AnsweringOffers(Post post, int perSecond);
    ~AnsweringOffers();
    AnsweringOffers(const AnsweringOffers&) = delete;
    AnsweringOffers& operator=(const AnsweringOffers&) = delete;

    int posted() const { return m_posted; }
    int answered() const { return m_answered; }
    // Those refused with `text` in their refusal.
    int refusedWith(const std::string& text) const;

private:
    void run(int perSecond);

    Post m_post;
    std::atomic<bool> m_stop { false };
    std::atomic<int> m_posted { 0 };
    std::atomic<int> m_answered { 0 };
    mutable std::mutex m_mutex;
    std::vector<std::string> m_refusals; // guarded by m_mutex
    std::vector<std::thread> m_threads;
};

} // namespace forwardertests
