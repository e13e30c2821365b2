#include "peeranswers_p.h"

#include "signalholders_p.h"

#include <gst/gst.h>

namespace devservice {

namespace forwarding {

    namespace {

        // libnice's NiceComponentState values once a pair of the component was chosen: a check of it
        // succeeded. (libnice 0.1.21, as the controlled agent webrtcbin's answer makes it, says nothing of a
        // check that succeeded before the peer nominates a pair.)
        constexpr guint kComponentConnected = 3;
        constexpr guint kComponentReady = 4;

        using Flag = std::atomic<bool>;

        // The first connectivity check from the peer that passed the agent's credentials check.
        void onBindingRequest(GObject*, guint, gpointer data) { held<Flag>(data) = true; }

        void onComponentState(GObject*, guint, guint, guint state, gpointer data)
        {
            if (state == kComponentConnected || state == kComponentReady)
                held<Flag>(data) = true;
        }

    } // namespace

    void watchPeerAnswers(GstElement* webrtc, const std::shared_ptr<std::atomic<bool>>& answering)
    {
        GObject* ice = nullptr;
        g_object_get(webrtc, "ice-agent", &ice, nullptr);
        if (!ice)
            return;
        GObject* agent = nullptr;
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent"))
            g_object_get(ice, "agent", &agent, nullptr);
        g_object_unref(ice);
        if (!agent)
            return;
        if (g_signal_lookup("initial-binding-request-received", G_OBJECT_TYPE(agent)))
            g_signal_connect_data(agent, "initial-binding-request-received", G_CALLBACK(onBindingRequest),
                holder(answering), releaseHolder<Flag>, GConnectFlags(0));
        if (g_signal_lookup("component-state-changed", G_OBJECT_TYPE(agent)))
            g_signal_connect_data(agent, "component-state-changed", G_CALLBACK(onComponentState),
                holder(answering), releaseHolder<Flag>, GConnectFlags(0));
        g_object_unref(agent);
    }

} // namespace forwarding

} // namespace devservice
