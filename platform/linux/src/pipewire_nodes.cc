#include "pipewire_nodes.h"

#include <gst/gst.h>

#include <mutex>
#include <string>

namespace platform::native {

bool pipeWireNodePresent(int fd, std::uint32_t node) {
  // The factory hands out one provider for the process: its remote is set
  // for one probe at a time.
  static std::mutex probing;
  std::lock_guard lock(probing);
  GstDeviceProvider* provider = gst_device_provider_factory_get_by_name("pipewiredeviceprovider");
  if (!provider) return false;
  if (!g_object_class_find_property(G_OBJECT_GET_CLASS(provider), "fd")) {
    gst_object_unref(provider);
    return false;
  }
  // The provider connects through a duplicate of the descriptor.
  g_object_set(provider, "fd", fd, nullptr);
  GList* devices = gst_device_provider_get_devices(provider);
  g_object_set(provider, "fd", -1, nullptr);
  const std::string wanted = std::to_string(node);
  bool present = false;
  for (GList* item = devices; item; item = item->next) {
    GstStructure* properties = gst_device_get_properties(GST_DEVICE(item->data));
    if (!properties) continue;
    const gchar* id = gst_structure_get_string(properties, "object.id");
    if (id && wanted == id) present = true;
    gst_structure_free(properties);
  }
  g_list_free_full(devices, gst_object_unref);
  gst_object_unref(provider);
  return present;
}

}  // namespace platform::native
