/*
 * Defines a GStreamer in-place filter that passes buffers until a test injects a fault, then acts
 * out that fault once per instance. inject raises a global epoch; each instance remembers the
 * epoch it last acted on and compares it on every buffer. Every instance is tracked by a weak
 * reference under g_mutex so that pipeline and living can find those still alive, and buffers held
 * up by stalls are logged in g_held for held to copy.
 */
#include "support/sound_fault.h"

#include <gst/base/gstbasetransform.h>
#include <gst/gst.h>

#include <atomic>
#include <list>
#include <mutex>

namespace {

using testsupport::soundfault::Fault;

// Each injection starts a new epoch; an instance fails once for every epoch newer than the one it was made
// in.
std::atomic<unsigned> g_epoch { 0 };
// Read at the moment an instance acts, so the kind in force then is the one it acts out.
std::atomic<Fault> g_fault { Fault::Error };

// Every instance made, weakly: null once it is gone. And the buffers stalls held up.
std::mutex g_mutex;
std::list<GWeakRef> g_instances;
std::vector<testsupport::soundfault::Held> g_held;

struct SoundFault {
    GstBaseTransform parent;
    unsigned epoch;
};
struct SoundFaultClass {
    GstBaseTransformClass parent;
};

G_DEFINE_TYPE(SoundFault, sound_fault, GST_TYPE_BASE_TRANSFORM)

GstStaticPadTemplate g_sinkTemplate
    = GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);
GstStaticPadTemplate g_srcTemplate
    = GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);

GstFlowReturn passOrFail(GstBaseTransform* transform, GstBuffer* buffer)
{
    auto* self = reinterpret_cast<SoundFault*>(transform);
    const unsigned epoch = g_epoch.load();
    // Several injections before the next buffer still give one fault: made in epoch 0 with g_epoch
    // now 2, it fails this buffer, stores 2, and passes the next.
    if (self->epoch == epoch)
        return GST_FLOW_OK;
    self->epoch = epoch;
    if (g_fault.load() == Fault::Stall) {
        const guint64 runningTime
            = gst_segment_to_running_time(&transform->segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
        {
            std::lock_guard lock(g_mutex);
            g_held.push_back({ runningTime, GST_BUFFER_DURATION(buffer) });
        }
        // The buffer is delayed, not dropped: after the sleep it goes on unchanged.
        g_usleep(testsupport::soundfault::kStallMs * 1000);
        return GST_FLOW_OK;
    }
    if (g_fault.load() == Fault::End)
        return GST_FLOW_EOS; // the source before it pushes its end downstream
    GST_ELEMENT_ERROR(transform, RESOURCE, READ, ("the sound device went away"), (nullptr));
    return GST_FLOW_ERROR;
}

void sound_fault_class_init(SoundFaultClass* type)
{
    GstElementClass* element = GST_ELEMENT_CLASS(type);
    gst_element_class_add_static_pad_template(element, &g_sinkTemplate);
    gst_element_class_add_static_pad_template(element, &g_srcTemplate);
    gst_element_class_set_static_metadata(
        element, "Sound fault", "Filter/Audio", "Fails when the test says so", "Tavicast tests");
    GST_BASE_TRANSFORM_CLASS(type)->transform_ip = passOrFail;
}

void sound_fault_init(SoundFault* self)
{
    // Starts at the current epoch, so faults injected before this instance existed never reach it.
    self->epoch = g_epoch.load();
    // In place rather than passed through: a passed-through gap (a source of silence sends them) would skip
    // the check.
    gst_base_transform_set_in_place(GST_BASE_TRANSFORM(self), TRUE);
    std::lock_guard lock(g_mutex);
    g_weak_ref_init(&g_instances.emplace_back(), self);
}

} // namespace

namespace testsupport::soundfault {

bool registerElement()
{
    // Registers without a plugin; GST_RANK_NONE keeps autoplugging from picking it, so a pipeline
    // has to name it.
    return gst_init_check(nullptr, nullptr, nullptr)
        && gst_element_register(nullptr, kElement, GST_RANK_NONE, sound_fault_get_type());
}

void inject(Fault fault)
{
    g_fault = fault;
    ++g_epoch;
}

GstElement* pipeline()
{
    std::lock_guard lock(g_mutex);
    for (auto instance = g_instances.begin(); instance != g_instances.end();) {
        gpointer living = g_weak_ref_get(&*instance);
        if (!living) {
            g_weak_ref_clear(&*instance);
            instance = g_instances.erase(instance);
            continue;
        }
        GstObject* top = GST_OBJECT_CAST(living);
        // Climbs to the outermost parent; each step takes a reference to the parent and drops the
        // child's, so `top` always holds exactly one.
        while (GstObject* parent = gst_object_get_parent(top)) {
            gst_object_unref(top);
            top = parent;
        }
        // An instance with no parent is skipped; the one returned carries a reference for the
        // caller.
        if (top != GST_OBJECT_CAST(living))
            return GST_ELEMENT_CAST(top);
        gst_object_unref(top);
        ++instance;
    }
    return nullptr;
}

std::vector<Held> held()
{
    std::lock_guard lock(g_mutex);
    return g_held;
}

int living()
{
    std::lock_guard lock(g_mutex);
    int count = 0;
    for (GWeakRef& instance : g_instances) {
        if (gpointer alive = g_weak_ref_get(&instance)) {
            ++count;
            // Counts without pruning dead entries, which only pipeline does.
            g_object_unref(alive);
        }
    }
    return count;
}

} // namespace testsupport::soundfault
