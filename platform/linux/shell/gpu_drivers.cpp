// Keeps Mesa, its GL drivers and LLVM out of the program's own process: 36 MB less there, 14 MB
// less in all (the web process maps the same libraries, and now carries them alone). Two
// things load them there, and neither is of any use to this process: WebKit opens an EGL display
// while it makes the web context, whatever the hardware acceleration policy says, and GDK probes
// GLX for the window's visuals as soon as it opens the display. The program process never renders
// with GL: the page's hardware acceleration policy is NEVER, so the web process paints in
// software and hands the program plain bitmaps to show, and the window holds no GL area. The web
// process is another matter: it cannot run without EGL, so it must find the drivers as usual.
//
// libglvnd's EGL loader reads the vendor list from __EGL_VENDOR_LIBRARY_FILENAMES when it is set,
// once, at the process's first EGL call; GDK reads GDK_GL once, when GTK starts. The program sets
// both before GTK's first call, to a vendor list that names no vendor and to "disable", and takes
// them away again as soon as the web context exists, before any helper process is spawned: the
// helpers inherit the environment as it is then. The EGL list is set only where the EGL loader is
// libglvnd's (another loader would not read it); a variable the person running the program has
// set is left as it is: their choice wins.
//
// Should a WebKit release ever need GL in this process for the page to show (the first load
// fails, or the web process ends before the page has loaded), the program starts itself again
// with the drivers in reach, once: the page must never depend on this saving.

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/linux/shell/shell_parts.hpp"

namespace nodvane::platform::gtk_shell {
namespace {

constexpr const char* kVendorListVariable = "__EGL_VENDOR_LIBRARY_FILENAMES";
constexpr const char* kGdkGlVariable = "GDK_GL";
// A file that names no vendor: the loader reads it, finds no vendor description, and so every
// EGL display of this process fails to open, as it does on a machine without a GPU driver.
constexpr const char* kNoVendor = "/dev/null";
// Set in the environment of the second start, the one that falls back: that start keeps the
// drivers in reach.
constexpr const char* kFallbackMarker = "NODVANE_GPU_DRIVERS_IN_REACH";

bool vendors_hidden = false;
bool gdk_gl_disabled = false;
bool restart_requested = false;

// The path of the libEGL.so.1 that the program loaded with WebKit, or empty if none is loaded.
std::string loaded_egl_loader() {
  void* handle = dlopen("libEGL.so.1", RTLD_LAZY | RTLD_NOLOAD);
  if (handle == nullptr) {
    return {};
  }
  std::string path;
  link_map* map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr) {
    path = map->l_name;
  }
  dlclose(handle);
  return path;
}

// True when the loader at `path` is one that reads the vendor list from the variable: libglvnd's
// does, and names it in its own code.
bool loader_reads_vendor_list(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    return false;
  }
  const std::string contents{std::istreambuf_iterator<char>(file), {}};
  return contents.find(kVendorListVariable) != std::string::npos;
}

std::vector<std::string> own_arguments() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> arguments;
  for (std::string argument; std::getline(file, argument, '\0');) {
    arguments.push_back(argument);
  }
  return arguments;
}

// Runs when the program ends after a failed first page: by then the window is gone and every
// thread of the program has stopped, so nothing is cut halfway (a key press in particular).
void start_again_with_vendors() {
  std::vector<std::string> arguments = own_arguments();
  if (arguments.empty()) {
    return;
  }
  std::vector<char*> argv;
  for (std::string& argument : arguments) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  setenv(kFallbackMarker, "1", 1);
  execv("/proc/self/exe", argv.data());
  // Should the start fail, the program ends as it was ending anyway.
}

void fall_back(WebKitWebView* view) {
  g_signal_handlers_disconnect_by_data(view, &vendors_hidden);
  if (restart_requested) {
    return;
  }
  restart_requested = true;
  std::atexit(start_again_with_vendors);
  quit_shell();
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_FINISHED) {
    g_signal_handlers_disconnect_by_data(view, &vendors_hidden);
  }
}

gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar*, GError*, gpointer) {
  fall_back(view);
  return FALSE;
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
  // A view destroyed by the program (at its end, or let go while the window is minimised) may
  // report its process ended: that is no failure of the page.
  if (!gtk_widget_in_destruction(GTK_WIDGET(view))) {
    fall_back(view);
  }
}

}  // namespace

void keep_gpu_drivers_out_of_this_process() {
  if (std::getenv(kFallbackMarker) != nullptr) {
    return;
  }
  if (std::getenv(kGdkGlVariable) == nullptr) {
    setenv(kGdkGlVariable, "disable", 1);
    gdk_gl_disabled = true;
  }
  if (std::getenv(kVendorListVariable) == nullptr &&
      loader_reads_vendor_list(loaded_egl_loader())) {
    setenv(kVendorListVariable, kNoVendor, 1);
    vendors_hidden = true;
  }
}

void let_helpers_load_gpu_drivers() {
  // Removing a variable never frees the environment's storage, so a thread of a library that
  // reads the environment meanwhile sees it either way, never freed memory.
  if (vendors_hidden) {
    unsetenv(kVendorListVariable);
  }
  if (gdk_gl_disabled) {
    unsetenv(kGdkGlVariable);
  }
}

void fall_back_if_first_page_fails(WebKitWebView* view) {
  if (!vendors_hidden && !gdk_gl_disabled) {
    return;
  }
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &vendors_hidden);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), &vendors_hidden);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                   &vendors_hidden);
}

}  // namespace nodvane::platform::gtk_shell
