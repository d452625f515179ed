/*
 * Derives an element type from GStreamer's identity at run time and counts where its instances are
 * made and finalized. Registration loads identity to learn the parent type; GObject then calls
 * probe_class_init once for the class, probe_init for each instance and probe_finalize when an
 * instance ends. The counters are atomic because those calls can come from different threads.
 */
#include "thread_role_probe.h"

#include <gst/gst.h>

#include <mutex>

#include "modules/gstreamer/gstreamer_init.h"
#include "utils/thread.h"

namespace Mirn::TestUtil {
namespace {

GObjectClass* parent_class = nullptr;

void count(std::atomic<int32_t>& all, std::atomic<int32_t>& onRender) {
    ++all;
    if (get_thread_role() == kThreadRender) ++onRender;
}

void probe_finalize(GObject* object) {
    count(thread_role_counts().teardowns, thread_role_counts().teardownsOnRender);
    // Chains up to identity's finalize; without it the parent's part of the object would never be
    // released.
    parent_class->finalize(object);
}

void probe_class_init(gpointer klass, gpointer) {
    parent_class = G_OBJECT_CLASS(g_type_class_peek_parent(klass));
    G_OBJECT_CLASS(klass)->finalize = probe_finalize;
}

void probe_init(GTypeInstance*, gpointer) { count(thread_role_counts().parses, thread_role_counts().parsesOnRender); }

}  // namespace

ThreadRoleCounts& thread_role_counts() {
    static ThreadRoleCounts counts;
    return counts;
}

bool register_thread_role_probe() {
    static std::once_flag once;
    static bool registered = false;
    // Later calls return the first result, even if that was a failure.
    std::call_once(once, [] {
        if (!init_gstreamer()) return;
        GstElementFactory* identity = gst_element_factory_find("identity");
        if (identity == nullptr) return;
        // Loading returns a separate reference, so both factories are released.
        auto* loaded = GST_ELEMENT_FACTORY(gst_plugin_feature_load(GST_PLUGIN_FEATURE(identity)));
        gst_object_unref(identity);
        if (loaded == nullptr) return;
        const GType parent = gst_element_factory_get_element_type(loaded);
        gst_object_unref(loaded);
        GTypeQuery query;
        g_type_query(parent, &query);
        GTypeInfo info = {};
        // The probe adds no fields, so the parent's sizes fit.
        info.class_size = static_cast<guint16>(query.class_size);
        info.class_init = probe_class_init;
        info.instance_size = static_cast<guint16>(query.instance_size);
        info.instance_init = probe_init;
        const GType type = g_type_register_static(parent, "MirnThreadRoleProbe", &info, GTypeFlags(0));
        registered = gst_element_register(nullptr, "threadroleprobe", GST_RANK_NONE, type);
    });
    return registered;
}

}  // namespace Mirn::TestUtil
