#include <devservice/forwarder/iceconsent.h>

#include <gst/gst.h>
#include <nice/agent.h>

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
    guint streamId = 0;
    guint componentId = 0;
    if (!niceIdsOf(iceTransport, streamId, componentId))
        return false;
    GObject* agent = agentOf(webrtc);
    if (!agent)
        return false;
    bool renewed = false;
    NiceCandidate* local = nullptr;
    NiceCandidate* remote = nullptr;
    if (NICE_IS_AGENT(agent)
        && nice_agent_get_selected_pair(NICE_AGENT(agent), streamId, componentId, &local, &remote) && local
        && remote) {
        // Copied before the pair is set anew, which frees what the agent had.
        const std::string localFoundation = local->foundation;
        const std::string remoteFoundation = remote->foundation;
        renewed = nice_agent_set_selected_pair(
            NICE_AGENT(agent), streamId, componentId, localFoundation.c_str(), remoteFoundation.c_str());
    }
    g_object_unref(agent);
    return renewed;
}

} // namespace devservice
