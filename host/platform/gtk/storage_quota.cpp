// Storage limits of the web view's data. WebKitGTK 6.0 makes the website data manager inside
// the network session, with the engine's default per-origin quota (1 GiB, too small for a
// notebook of pictures) and no way to pass the manager's construct-only limits. The limits
// are therefore set as the defaults of those construct properties, which the manager is made with.
#include <webkit/webkit.h>

#include "host/log.h"
#include "host/platform/gtk/application_state.h"

namespace tarnwick::platform {
namespace {

// The app is the only origin in its data directory: it may use the whole volume.
constexpr double kOriginStorageRatio = 1.0;
// No total limit, so the engine never evicts an origin's data to make room.
constexpr double kTotalStorageRatio = -1.0;

void set_default(GObjectClass* manager_class, const char* property, double value) {
  GParamSpec* spec = g_object_class_find_property(manager_class, property);
  if (spec == nullptr || !G_IS_PARAM_SPEC_DOUBLE(spec)) {
    log_warning(std::string("this WebKit has no ") + property + "; its storage keeps the engine's limits");
    return;
  }
  auto* double_spec = G_PARAM_SPEC_DOUBLE(spec);
  double_spec->default_value = CLAMP(value, double_spec->minimum, double_spec->maximum);
}

}  // namespace

void keep_storage_whole_and_unevicted() {
  auto* manager_class = G_OBJECT_CLASS(g_type_class_ref(WEBKIT_TYPE_WEBSITE_DATA_MANAGER));
  set_default(manager_class, "origin-storage-ratio", kOriginStorageRatio);
  set_default(manager_class, "total-storage-ratio", kTotalStorageRatio);
  g_type_class_unref(manager_class);
}

}  // namespace tarnwick::platform
