#include <devservice/iceconsent.h>

#include <gst/gst.h>

#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <mutex>
#include <string>

namespace devservice {

namespace {

    constexpr char kConsentProperty[] = "consent-freshness";

    thread_local bool t_keepConsent = false;
    void (*g_setAgentProperty)(GObject*, guint, const GValue*, GParamSpec*) = nullptr;

    // libnice's agent takes its options as construction properties: the one that keeps consent is set on
    // for agents made while asked to.
    void setAgentProperty(GObject* agent, guint id, const GValue* value, GParamSpec* spec)
    {
        if (!t_keepConsent || std::strcmp(spec->name, kConsentProperty) != 0) {
            g_setAgentProperty(agent, id, value, spec);
            return;
        }
        GValue on = G_VALUE_INIT;
        g_value_init(&on, G_TYPE_BOOLEAN);
        g_value_set_boolean(&on, TRUE);
        g_setAgentProperty(agent, id, &on, spec);
        g_value_unset(&on);
    }

    // Once a first webrtcbin has registered libnice's agent class; nothing is changed when the agent is not
    // libnice's or has no consent setting (before 0.1.19).
    void askAgentsForConsent()
    {
        GstElement* first = gst_element_factory_make("webrtcbin", nullptr);
        if (!first)
            return;
        gst_object_unref(first);
        const GType type = g_type_from_name("NiceAgent");
        if (!type)
            return;
        auto* agentClass = G_OBJECT_CLASS(g_type_class_ref(type)); // kept for the process
        GParamSpec* spec = g_object_class_find_property(agentClass, kConsentProperty);
        if (!spec || spec->value_type != G_TYPE_BOOLEAN || !agentClass->set_property)
            return;
        g_setAgentProperty = agentClass->set_property;
        agentClass->set_property = setAgentProperty;
    }

    GObject* agentOf(GstElement* webrtc)
    {
        GObject* ice = nullptr;
        g_object_get(webrtc, "ice-agent", &ice, nullptr);
        if (!ice)
            return nullptr;
        GObject* agent = nullptr;
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent"))
            g_object_get(ice, "agent", &agent, nullptr);
        g_object_unref(ice);
        return agent;
    }

    // The head of libnice's NiceCandidate (nice/candidate.h), as its ABI has kept it: read only after the
    // stream and component in it were found to be those asked for.
    struct CandidateHead {
        int type;
        int transport;
        union {
            sockaddr addr;
            sockaddr_in ip4;
            sockaddr_in6 ip6;
        } addr, baseAddr;
        guint32 priority;
        guint streamId;
        guint componentId;
        char foundation[33];
    };

    // libnice's calls, from the library webrtcbin's ICE elements loaded; null where it is not loaded.
    struct NiceCalls {
        gboolean (*getSelectedPair)(GObject*, guint, guint, void**, void**) = nullptr;
        gboolean (*setSelectedPair)(GObject*, guint, guint, const char*, const char*) = nullptr;
    };

    const NiceCalls& niceCalls()
    {
        static const NiceCalls calls = [] {
            NiceCalls found;
            void* library = dlopen("libnice.so.10", RTLD_NOW | RTLD_NOLOAD); // kept for the process
            if (library) {
                found.getSelectedPair = reinterpret_cast<decltype(found.getSelectedPair)>(
                    dlsym(library, "nice_agent_get_selected_pair"));
                found.setSelectedPair = reinterpret_cast<decltype(found.setSelectedPair)>(
                    dlsym(library, "nice_agent_set_selected_pair"));
            }
            return found;
        }();
        return calls;
    }

    // The foundation of a candidate of `streamId` and `componentId`; empty when it is not one.
    std::string foundationOf(const void* candidate, guint streamId, guint componentId)
    {
        const auto* head = static_cast<const CandidateHead*>(candidate);
        if (!head || head->streamId != streamId || head->componentId != componentId
            || (head->addr.addr.sa_family != AF_INET && head->addr.addr.sa_family != AF_INET6)
            || !std::memchr(head->foundation, 0, sizeof head->foundation))
            return {};
        return head->foundation;
    }

    // The libnice stream and component of a webrtcbin's ICE transport; false when it is not libnice's.
    bool niceIdsOf(GObject* iceTransport, guint& streamId, guint& componentId)
    {
        GObjectClass* transportClass = G_OBJECT_GET_CLASS(iceTransport);
        if (!g_object_class_find_property(transportClass, "stream")
            || !g_object_class_find_property(transportClass, "component"))
            return false;
        GObject* stream = nullptr;
        gint component = 0; // GstWebRTCICEComponent: 0 for RTP, libnice's component 1
        g_object_get(iceTransport, "stream", &stream, "component", &component, nullptr);
        if (!stream)
            return false;
        const bool found = g_object_class_find_property(G_OBJECT_GET_CLASS(stream), "stream-id") != nullptr;
        if (found)
            g_object_get(stream, "stream-id", &streamId, nullptr);
        g_object_unref(stream);
        componentId = guint(component) + 1;
        return found && streamId != 0;
    }

} // namespace

GstElement* makeWebrtcbinKeepingConsent(const char* name)
{
    static std::once_flag asked;
    std::call_once(asked, askAgentsForConsent);
    t_keepConsent = true;
    GstElement* webrtc = gst_element_factory_make("webrtcbin", name);
    t_keepConsent = false;
    return webrtc;
}

bool keepsConsent(GstElement* webrtc)
{
    GObject* agent = agentOf(webrtc);
    if (!agent)
        return false;
    gboolean kept = FALSE;
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(agent), kConsentProperty))
        g_object_get(agent, kConsentProperty, &kept, nullptr);
    g_object_unref(agent);
    return kept;
}

bool renewConsent(GstElement* webrtc, GObject* iceTransport)
{
    const NiceCalls& calls = niceCalls();
    guint streamId = 0;
    guint componentId = 0;
    if (!calls.getSelectedPair || !calls.setSelectedPair || !niceIdsOf(iceTransport, streamId, componentId))
        return false;
    GObject* agent = agentOf(webrtc);
    if (!agent)
        return false;
    bool renewed = false;
    void* local = nullptr;
    void* remote = nullptr;
    if (calls.getSelectedPair(agent, streamId, componentId, &local, &remote)) {
        // Copied before the pair is set anew, which frees what the agent had.
        const std::string localFoundation = foundationOf(local, streamId, componentId);
        const std::string remoteFoundation = foundationOf(remote, streamId, componentId);
        if (!localFoundation.empty() && !remoteFoundation.empty())
            renewed = calls.setSelectedPair(
                agent, streamId, componentId, localFoundation.c_str(), remoteFoundation.c_str());
    }
    g_object_unref(agent);
    return renewed;
}

} // namespace devservice
