// The web context and its helper processes made as small as this page allows. The page is one
// small form that calls the program every few seconds at most, so what WebKit spends on speed for
// large sites is spent for nothing all day long.

#include <cstdlib>

#include "platform/linux/shell/shell_parts.hpp"

namespace nodvane::platform::gtk_shell {
namespace {

// WebKit checks the size of the web and network processes this often, and past the limit it
// frees its caches and collects garbage. The page's own needs are a few MB of script and DOM; the
// rest is caches and the heap's slack. Each check costs CPU, since it finds the web process over
// the limit again. The figures were measured: 20 MB freed no more than 40; a check every 5 s cost
// about half a percent of a core while minimised, every 30 s freed as much at a tenth of that,
// once its first check had come.
constexpr guint kMemoryLimitMegabytes = 40;
constexpr double kMemoryPollSeconds = 30.0;

WebKitMemoryPressureSettings* memory_pressure_settings() {
  WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(settings, kMemoryLimitMegabytes);
  webkit_memory_pressure_settings_set_poll_interval(settings, kMemoryPollSeconds);
  return settings;
}

}  // namespace

void run_javascript_without_jit() {
  // JavaScriptCore reads its options from the environment once, in each process, and the web
  // process inherits this one. The interpreter runs the page's few handlers fast enough for a
  // person, and without the JIT there is no compiler thread waking up and no code memory. An
  // option the person running the program has set is theirs to keep.
  setenv("JSC_useJIT", "0", 0);
}

WebKitWebContext* new_lean_web_context() {
  // The network process takes its settings from the data manager's class, the web process from
  // the context: both must be given before either exists.
  WebKitMemoryPressureSettings* settings = memory_pressure_settings();
  webkit_website_data_manager_set_memory_pressure_settings(settings);
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
  auto* context =
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                      "memory-pressure-settings", settings, nullptr));
  g_object_unref(data);
  webkit_memory_pressure_settings_free(settings);
  return context;
}

}  // namespace nodvane::platform::gtk_shell
