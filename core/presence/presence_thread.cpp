/*
 * Starts the presence loop on its own detached thread. The store and environment travel in a heap
 * object whose ownership passes to the new thread only once creation has succeeded.
 */
#include "core/presence/presence_thread.hpp"

#include <memory>
#include <system_error>
#include <utility>

#include "core/presence/presence_loop.hpp"

namespace nodvane {
namespace {

struct ThreadStart {
  std::shared_ptr<SettingsStore> store;
  PresenceEnvironment environment;
};

extern "C" void* run_presence_thread(void* argument) {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(argument));
  PresenceLoop loop(std::move(start->store), std::move(start->environment));
  // run never returns, so without this reset the emptied start object would stay allocated for the
  // life of the process.
  start.reset();
  loop.run();
}

Error system_error_text(int code) {
  return failure(std::system_category().message(code));
}

}  // namespace

int set_presence_thread_attributes(pthread_attr_t& attributes) {
  if (const int code = pthread_attr_setstacksize(&attributes, kPresenceStackBytes); code != 0) {
    return code;
  }
  return pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
}

Status start_presence_thread(std::shared_ptr<SettingsStore> store,
                             PresenceEnvironment environment) {
  pthread_attr_t attributes;
  if (const int code = pthread_attr_init(&attributes); code != 0) {
    return system_error_text(code);
  }
  int code = set_presence_thread_attributes(attributes);
  if (code == 0) {
    auto start =
        std::make_unique<ThreadStart>(ThreadStart{std::move(store), std::move(environment)});
    pthread_t thread;
    code = pthread_create(&thread, &attributes, run_presence_thread, start.get());
    if (code == 0) {
      // The thread may already have freed the object by now; release only gives up the pointer and
      // does not touch it. On failure the unique_ptr still owns and frees it.
      start.release();  // the thread owns it now
    }
  }
  // Reached on success and failure alike; a created thread does not depend on the attributes
  // object afterwards.
  pthread_attr_destroy(&attributes);
  if (code != 0) {
    return system_error_text(code);
  }
  return success();
}

}  // namespace nodvane
