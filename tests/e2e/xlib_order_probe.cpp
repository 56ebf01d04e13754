// Preloaded (LD_PRELOAD) into a program under test, this library writes to the file named by
// XLIB_PROBE_LOG one line per event, in order:
//   "XInitThreads"  the program itself called XInitThreads
//   "XOpenDisplay"  anything in the process opened a display
// libX11 1.8 calls XInitThreads from its own constructor; that call does not come from the
// program and is not written. The variable LD_PRELOAD is cleared at load, so child processes run
// without the probe. Needs x11 and libdl.

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <link.h>

#include <cstdio>
#include <cstdlib>

namespace {

void note(const char* event) {
  const char* path = std::getenv("XLIB_PROBE_LOG");
  if (path == nullptr) {
    return;
  }
  if (std::FILE* log = std::fopen(path, "a"); log != nullptr) {
    std::fprintf(log, "%s\n", event);
    std::fclose(log);
  }
}

// True when the code at `address` belongs to the program's executable, whose entry in the list
// of loaded objects has an empty name.
bool in_executable(void* address) {
  Dl_info info{};
  link_map* object = nullptr;
  if (dladdr1(address, &info, reinterpret_cast<void**>(&object), RTLD_DL_LINKMAP) == 0 ||
      object == nullptr) {
    return false;
  }
  return object->l_name == nullptr || object->l_name[0] == '\0';
}

template <class Function>
Function next_definition(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

__attribute__((constructor)) void keep_children_unprobed() {
  unsetenv("LD_PRELOAD");
}

}  // namespace

extern "C" {

Status XInitThreads() {
  static auto real = next_definition<Status (*)()>("XInitThreads");
  if (in_executable(__builtin_return_address(0))) {
    note("XInitThreads");
  }
  return real();
}

Display* XOpenDisplay(const char* name) {
  static auto real = next_definition<Display* (*)(const char*)>("XOpenDisplay");
  note("XOpenDisplay");
  return real(name);
}

}  // extern "C"
