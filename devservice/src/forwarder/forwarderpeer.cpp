/*
 * Watches one forwarder peer's webrtcbin for signs that the peer has left or is still there.
 * Handlers on the connection state and on each DTLS and ICE transport set the atomic `gone` flag
 * or tell PeerLife what happened, and pad probes on its proof points tell it of each packet
 * passed. Each handler and probe holds its own reference to the shared Peer, released when it is
 * disconnected or removed. watchConnection comes first, watchTransports once answered, and
 * unwatchConnection and unwatchTransports before the webrtcbin goes.
 */
#include "forwarderpeer_p.h"

#include "forwarderwebrtc_p.h"
#include "signalholders_p.h"

#include <devservice/forwarder/iceconsent.h>

#include <gst/webrtc/webrtc.h>

namespace devservice {

namespace forwarding {

    namespace {

        // A peer that connects has proved itself; one whose connection closes, or fails otherwise than by
        // its consent, has left.
        void onPeerState(GstElement* webrtc, GParamSpec*, gpointer data)
        {
            Peer& peer = held<Peer>(data);
            const GstWebRTCPeerConnectionState state = connectionState(webrtc);
            if (state == GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED
                || (state == GST_WEBRTC_PEER_CONNECTION_STATE_FAILED && !losesConsent(peer)))
                peer.gone = true;
            // Connecting is recorded as well, whether or not the peer was marked gone above.
            if (state == GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED)
                peer.life.connected(lifeTime());
        }

        // A peer that closes its DTLS session (a browser's close alert), or whose ICE closes or fails, has
        // left, unless its ICE agent gave its consent up. webrtcbin counts a closed DTLS transport as
        // connected.
        void onPeerTransportState(GObject* transport, GParamSpec*, gpointer data)
        {
            Peer& peer = held<Peer>(data);
            // Read as a plain gint because DTLS and ICE transports each use their own state enum.
            gint state = 0;
            g_object_get(transport, "state", &state, nullptr);
            bool over = false;
            if (GST_IS_WEBRTC_DTLS_TRANSPORT(transport)) {
                // A closed DTLS transport means the peer left only once it had connected; a failed
                // one always does.
                over = state == GST_WEBRTC_DTLS_TRANSPORT_STATE_FAILED
                    || (state == GST_WEBRTC_DTLS_TRANSPORT_STATE_CLOSED && peer.life.isConnected());
            } else if (state == GST_WEBRTC_ICE_CONNECTION_STATE_FAILED && losesConsent(peer)) {
                // An ICE failure that is the agent giving up consent is told to PeerLife, and the
                // peer is not marked gone.
                peer.life.consentLost(lifeTime());
            } else {
                over = state == GST_WEBRTC_ICE_CONNECTION_STATE_FAILED
                    || state == GST_WEBRTC_ICE_CONNECTION_STATE_CLOSED;
            }
            // exchange returns the earlier flag, so the message is logged once even when several
            // transports report an end.
            if (over && !peer.gone.exchange(true))
                g_message("forwarder: %s closed its connection", peer.name.c_str());
        }

        void watchTransport(const std::shared_ptr<Peer>& peer, GObject* transport)
        {
            // The transport comes with a reference owned by the caller; if it is already watched,
            // that reference is dropped.
            for (GObject* watched : peer->transports) {
                if (watched == transport) {
                    g_object_unref(transport);
                    return;
                }
            }
            g_signal_connect_data(transport, "notify::state", G_CALLBACK(onPeerTransportState), holder(peer),
                releaseHolder<Peer>, GConnectFlags(0));
            // The kept reference is let go in unwatchTransports.
            peer->transports.push_back(transport);
        }

    } // namespace

    Peer::Peer(std::chrono::milliseconds silence, std::chrono::milliseconds toConnect)
        : life(lifeTime(), silence, toConnect)
    {
    }

    // True only while PeerLife checks consent and the peer is connected.
    bool losesConsent(const Peer& peer) { return peer.life.checksConsent() && peer.life.isConnected(); }

    void watchConnection(const std::shared_ptr<Peer>& peer)
    {
        // Consent timing is set only when the webrtcbin's agent keeps consent.
        if (keepsConsent(peer->webrtc))
            peer->life.consentChecked({ kAgentConsentExpiry, kAgentConsentStart, kAgentConsentLag });
        g_signal_connect_data(peer->webrtc, "notify::connection-state", G_CALLBACK(onPeerState), holder(peer),
            releaseHolder<Peer>, GConnectFlags(0));
    }

    void unwatchConnection(Peer& peer)
    {
        // Disconnecting runs releaseHolder, dropping the handler's reference to the Peer.
        if (peer.webrtc)
            g_signal_handlers_disconnect_matched(
                peer.webrtc, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr, gpointer(onPeerState), nullptr);
    }

    GstPadProbeReturn onProof(GstPad*, GstPadProbeInfo*, gpointer data)
    {
        // Every packet passing a proof point counts as proof that the peer is still there.
        held<Peer>(data).life.proved(lifeTime());
        return GST_PAD_PROBE_OK;
    }

    void watchTransports(const std::shared_ptr<Peer>& peer, GstPadProbeCallback proof)
    {
        for (const PeerLife::ProofPoint& point : PeerLife::kProofPoints) {
            for (GstPad* proven : padsOf(peer->webrtc, point.factory, point.pad)) {
                gst_pad_add_probe(proven,
                    GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST), proof,
                    holder(peer), releaseProbeHolder<Peer>);
                // padsOf hands back referenced pads; the probe keeps its own holder, released by
                // releaseProbeHolder when the probe goes.
                gst_object_unref(proven);
            }
        }
        GArray* transceivers = nullptr;
        // The transceiver array comes with a reference, dropped at the end.
        g_signal_emit_by_name(peer->webrtc, "get-transceivers", &transceivers);
        for (guint i = 0; transceivers && i < transceivers->len; ++i) {
            GObject* transceiver = G_OBJECT(g_array_index(transceivers, GstWebRTCRTPTransceiver*, i));
            // A publisher's transceivers receive: their transport is the receiver's.
            GObject* dtls = nullptr;
            // The sender is looked at first and the first side with a transport property wins;
            // each side's reference is dropped either way.
            for (const char* end : { "sender", "receiver" }) {
                GObject* side = nullptr;
                g_object_get(transceiver, end, &side, nullptr);
                if (side && !dtls && g_object_class_find_property(G_OBJECT_GET_CLASS(side), "transport"))
                    g_object_get(side, "transport", &dtls, nullptr);
                if (side)
                    g_object_unref(side);
            }
            if (!dtls)
                continue;
            GObject* ice = nullptr;
            g_object_get(dtls, "transport", &ice, nullptr);
            // With bundling several transceivers share one transport; watchTransport keeps a
            // single watch on each.
            watchTransport(peer, dtls);
            if (ice)
                watchTransport(peer, ice);
        }
        if (transceivers)
            g_array_unref(transceivers);
    }

    void unwatchTransports(Peer& peer)
    {
        for (GObject* transport : peer.transports) {
            // Only this file's transport handler is disconnected, and the owned references go with
            // the list.
            g_signal_handlers_disconnect_matched(
                transport, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr, gpointer(onPeerTransportState), nullptr);
            g_object_unref(transport);
        }
        peer.transports.clear();
    }

    void keepConsent(Peer& peer)
    {
        for (GObject* transport : peer.transports) {
            // Only ICE transports are judged; their DTLS transports are passed over.
            if (GST_IS_WEBRTC_DTLS_TRANSPORT(transport))
                continue;
            gint state = 0;
            g_object_get(transport, "state", &state, nullptr);
            // A connected or completed ICE transport proves consent; a failed one counts as
            // renewed only if renewConsent succeeds.
            if (state == GST_WEBRTC_ICE_CONNECTION_STATE_CONNECTED
                || state == GST_WEBRTC_ICE_CONNECTION_STATE_COMPLETED)
                peer.life.consentHeld(lifeTime());
            else if (state == GST_WEBRTC_ICE_CONNECTION_STATE_FAILED && renewConsent(peer.webrtc, transport))
                peer.life.consentRenewed(lifeTime());
        }
    }

} // namespace forwarding

} // namespace devservice
