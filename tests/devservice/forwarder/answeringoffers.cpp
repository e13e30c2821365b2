/*
 * Posts a fixed browser offer through a caller's function at a steady rate and, for each answer,
 * sends one ICE connectivity check to the answer's loopback candidate, with nothing after it. Two
 * threads each run run(), pacing posts against steady_clock deadlines. Counters are atomics, and
 * refusal reasons are kept in a vector behind m_mutex. bindingRequest() builds the STUN message by
 * hand: big-endian fields, attributes padded to four bytes, an HMAC-SHA1 integrity and a CRC-32
 * fingerprint. Each of these is computed over a header whose length already counts the attribute
 * being added.
 */
#include "answeringoffers.h"

#include "browseroffers.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <sstream>

namespace forwardertests {

namespace {

    // Must equal the ice-ufrag in browseroffers' sections, because a check's USERNAME is the
    // answer's ufrag, a colon, then this.
    constexpr char kOfferUfrag[] = "Wq7Z"; // browseroffers' own

    // Writes the low `bytes` bytes of value, most significant first, so bigEndian(0x0102, 2) gives
    // 0x01 then 0x02. Any higher bytes are dropped.
    std::string bigEndian(uint64_t value, int bytes)
    {
        std::string text;
        for (int i = bytes - 1; i >= 0; --i)
            text += char((value >> (8 * i)) & 0xFF);
        return text;
    }

    // Bitwise reflected CRC-32. The mask 0u - (crc & 1u) is all ones only when the low bit is set,
    // so the polynomial is XORed in only then.
    uint32_t crc32(const std::string& data)
    {
        uint32_t crc = 0xFFFFFFFFu;
        for (unsigned char byte : data) {
            crc ^= byte;
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        return ~crc;
    }

    // The value of the first "a=<key>:" line of an SDP.
    std::string attribute(const std::string& sdp, const std::string& key)
    {
        const size_t at = sdp.find("a=" + key + ":");
        if (at == std::string::npos)
            return {};
        // Skips "a=", the key and the colon, which is 3 characters beyond the key. With no line
        // end after it, the npos-based count reaches the end of the text.
        const size_t from = at + key.size() + 3;
        return sdp.substr(from, sdp.find_first_of("\r\n", from) - from);
    }

    // The port of the answer's first UDP host candidate on 127.0.0.1; 0 when there is none.
    int loopbackPort(const std::string& sdp)
    {
        std::istringstream lines(sdp);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::string foundation, component, transport, priority, address, port;
            // A candidate line splits into foundation, component, transport, priority, address and
            // port. So the first word still carries the "a=candidate:" prefix and the fifth is the
            // address.
            words >> foundation >> component >> transport >> priority >> address >> port;
            if (foundation.rfind("a=candidate:", 0) == 0 && address == "127.0.0.1")
                return std::atoi(port.c_str());
        }
        return 0;
    }

    void sendTo(int port, const std::string& datagram)
    {
        // A fresh socket for each datagram. If one cannot be made, the check is silently skipped.
        const int socket = ::socket(AF_INET, SOCK_DGRAM, 0);
        if (socket < 0)
            return;
        sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_port = htons(uint16_t(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::sendto(
            socket, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        ::close(socket);
    }

} // namespace

std::string bindingRequest(const std::string& username, const std::string& password)
{
    static thread_local std::mt19937_64 random { std::random_device {}() };
    // A 12-byte transaction id: 8 bytes from one draw, then 4 from another.
    const std::string transaction = bigEndian(random(), 8) + bigEndian(random(), 4);
    const auto header = [&](size_t length) {
        // Binding request type, length of the attributes that follow, the fixed cookie and the
        // transaction id make up a 20-byte header.
        return bigEndian(0x0001, 2) + bigEndian(length, 2) + bigEndian(0x2112A442, 4) + transaction;
    };
    std::string attributes;
    const auto add = [&](uint16_t type, const std::string& value) {
        attributes += bigEndian(type, 2) + bigEndian(value.size(), 2) + value;
        // Pads each value to a multiple of 4 bytes, while the length field keeps the unpadded
        // size. A 10-byte username gets 2 zero bytes and a length of 10.
        attributes += std::string((4 - value.size() % 4) % 4, '\0');
    };
    add(0x0006, username);
    add(0x0024, bigEndian(0x6E0001FF, 4)); // PRIORITY: a peer-reflexive candidate's
    add(0x802A, bigEndian(random(), 8)); // ICE-CONTROLLING: the offerer's role
    // Over the header, its length counting the integrity, and what comes before it.
    const std::string integrityCovers = header(attributes.size() + 24) + attributes;
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int macLength = 0;
    HMAC(EVP_sha1(), password.data(), int(password.size()),
        reinterpret_cast<const unsigned char*>(integrityCovers.data()), integrityCovers.size(), mac,
        &macLength);
    add(0x0008, std::string(reinterpret_cast<const char*>(mac), macLength));
    // FINGERPRINT adds 8 bytes. Its CRC covers everything before it, with a length that already
    // counts those 8, and is XORed with a constant.
    add(0x8028, bigEndian(crc32(header(attributes.size() + 8) + attributes) ^ 0x5354554Eu, 4));
    return header(attributes.size()) + attributes;
}

AnsweringOffers::AnsweringOffers(Post post, int perSecond)
    : m_post(std::move(post))
{
    // Answering takes a while (gathering): two threads keep the pace.
    constexpr int kThreads = 2;
    for (int i = 0; i < kThreads; ++i)
        m_threads.emplace_back([this, perSecond] { run(std::max(1, perSecond / kThreads)); });
}

AnsweringOffers::~AnsweringOffers()
{
    // A thread sees the flag only after its current sleep and post, so destruction can wait up to
    // one spacing plus one post.
    m_stop = true;
    for (std::thread& thread : m_threads)
        thread.join();
}

int AnsweringOffers::refusedWith(const std::string& text) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(std::count_if(m_refusals.begin(), m_refusals.end(),
        [&](const std::string& refusal) { return refusal.find(text) != std::string::npos; }));
}

void AnsweringOffers::run(int perSecond)
{
    const std::string offer = browseroffers::player();
    // Deadlines advance by spacing whatever a post costs. After a slow post, posts follow back to
    // back until the schedule is met.
    const std::chrono::microseconds spacing(1000000 / perSecond);
    for (auto next = std::chrono::steady_clock::now(); !m_stop; next += spacing) {
        std::this_thread::sleep_until(next); // the attacker's own pace
        ++m_posted;
        std::string refusal;
        const std::string answer = m_post(offer, refusal);
        if (answer.empty()) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_refusals.push_back(refusal);
            continue;
        }
        ++m_answered;
        const int port = loopbackPort(answer);
        if (port > 0)
            sendTo(port,
                bindingRequest(
                    attribute(answer, "ice-ufrag") + ":" + kOfferUfrag, attribute(answer, "ice-pwd")));
    }
}

} // namespace forwardertests
