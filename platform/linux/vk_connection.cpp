#include "platform/linux/vk_connection.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>

#include "platform/linux/wayland_quiet.hpp"
#include "virtual-keyboard-unstable-v1-client-protocol.h"

namespace nodvane::platform {
namespace {

using std::chrono::steady_clock;

// How long the compositor may take to answer before it is taken for gone.
constexpr std::chrono::milliseconds kAnswerTimeout{3000};

int milliseconds_left(steady_clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits until the descriptor is ready for `events` or the deadline passes; false on the latter.
bool wait_for(int fd, short events, steady_clock::time_point deadline) {
  for (;;) {
    const int left = milliseconds_left(deadline);
    if (left == 0) {
      return false;
    }
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, left);
    if (ready > 0) {
      return true;
    }
    if (ready == 0 || errno != EINTR) {
      return false;
    }
  }
}

// The key requests' time stamps: milliseconds on a clock that only goes forward, as the protocol
// asks of every request on one keyboard.
std::uint32_t now_in_milliseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(now.tv_sec) * 1000U +
                                    static_cast<std::uint64_t>(now.tv_nsec) / 1000000U);
}

// The keymap in a sealed memory file, as the compositor maps it: the text and its final NUL.
class KeymapFile {
 public:
  explicit KeymapFile(std::string_view text) {
    fd_ = ::memfd_create("nodvane-keymap", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd_ < 0) {
      return;
    }
    std::string contents(text);
    contents.push_back('\0');
    std::size_t written = 0;
    while (written < contents.size()) {
      const ssize_t count = ::write(fd_, contents.data() + written, contents.size() - written);
      if (count < 0 && errno == EINTR) {
        continue;
      }
      if (count <= 0) {
        return;
      }
      written += static_cast<std::size_t>(count);
    }
    // The compositor may keep the mapping: sealed, the file can no longer change under it.
    ::fcntl(fd_, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    size_ = contents.size();
  }
  ~KeymapFile() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  KeymapFile(const KeymapFile&) = delete;
  KeymapFile& operator=(const KeymapFile&) = delete;

  bool ready() const { return fd_ >= 0 && size_ > 0; }
  int fd() const { return fd_; }
  std::uint32_t size() const { return static_cast<std::uint32_t>(size_); }

 private:
  int fd_ = -1;
  std::size_t size_ = 0;
};

void on_sync_done(void* data, wl_callback*, std::uint32_t) {
  *static_cast<bool*>(data) = true;
}

const wl_callback_listener sync_listener{&on_sync_done};

}  // namespace

Result<std::unique_ptr<VkConnection>> VkConnection::open() {
  keep_libwayland_quiet();
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) {
    return failure("cannot connect to the Wayland compositor");
  }
  std::unique_ptr<VkConnection> connection(new VkConnection(display));
  if (Status learned = connection->learn_globals(); !learned) {
    return learned.error();
  }
  return connection;
}

Result<std::unique_ptr<VkLink>> connect_to_compositor() {
  Result<std::unique_ptr<VkConnection>> opened = VkConnection::open();
  if (!opened) {
    return opened.error();
  }
  return std::unique_ptr<VkLink>(std::move(opened).value());
}

VkConnection::VkConnection(wl_display* display) : display_(display) {}

VkConnection::~VkConnection() {
  if (keyboard_ != nullptr) {
    zwp_virtual_keyboard_v1_destroy(keyboard_);
  }
  if (manager_ != nullptr) {
    zwp_virtual_keyboard_manager_v1_destroy(manager_);
  }
  if (seat_ != nullptr) {
    wl_seat_destroy(seat_);
  }
  if (registry_ != nullptr) {
    wl_registry_destroy(registry_);
  }
  // One try to hand the keyboard's destruction over; the compositor also drops it with the
  // connection.
  if (!failed_) {
    wl_display_flush(display_);
  }
  wl_display_disconnect(display_);
}

void VkConnection::on_global(void* data, wl_registry* registry, std::uint32_t name,
                             const char* interface, std::uint32_t) {
  auto* self = static_cast<VkConnection*>(data);
  if (self->seat_ == nullptr && std::strcmp(interface, wl_seat_interface.name) == 0) {
    self->seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    self->seat_name_ = name;
  } else if (self->manager_ == nullptr &&
             std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0) {
    self->manager_ = static_cast<zwp_virtual_keyboard_manager_v1*>(
        wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    self->manager_name_ = name;
  }
}

void VkConnection::on_global_remove(void* data, wl_registry*, std::uint32_t name) {
  auto* self = static_cast<VkConnection*>(data);
  if ((self->seat_ != nullptr && name == self->seat_name_) ||
      (self->manager_ != nullptr && name == self->manager_name_)) {
    self->globals_removed_ = true;
  }
}

Status VkConnection::learn_globals() {
  registry_ = wl_display_get_registry(display_);
  if (registry_ == nullptr) {
    failed_ = true;
    return failure("cannot read the compositor's globals");
  }
  static const wl_registry_listener listener{&VkConnection::on_global,
                                             &VkConnection::on_global_remove};
  wl_registry_add_listener(registry_, &listener, this);
  if (!roundtrip()) {
    return failure("the Wayland compositor did not answer");
  }
  return success();
}

bool VkConnection::offers_virtual_keyboards() const {
  return !failed_ && seat_ != nullptr && manager_ != nullptr && !globals_removed_;
}

bool VkConnection::alive() {
  return roundtrip();
}

// wl_display_roundtrip with a deadline: libwayland's own waits for ever.
bool VkConnection::roundtrip() {
  if (failed_) {
    return false;
  }
  bool done = false;
  wl_callback* callback = wl_display_sync(display_);
  if (callback == nullptr) {
    failed_ = true;
    return false;
  }
  wl_callback_add_listener(callback, &sync_listener, &done);
  const int fd = wl_display_get_fd(display_);
  const auto deadline = steady_clock::now() + kAnswerTimeout;
  bool ok = true;
  while (ok && !done) {
    if (wl_display_prepare_read(display_) != 0) {
      ok = wl_display_dispatch_pending(display_) >= 0;
      continue;
    }
    bool unsent = false;
    if (wl_display_flush(display_) < 0) {
      if (errno != EAGAIN) {
        wl_display_cancel_read(display_);
        ok = false;
        break;
      }
      unsent = true;
    }
    const short events = static_cast<short>(POLLIN | (unsent ? POLLOUT : 0));
    if (!wait_for(fd, events, deadline)) {
      wl_display_cancel_read(display_);
      ok = false;
      break;
    }
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, 0) > 0) {
      ok = wl_display_read_events(display_) >= 0;
    } else {
      wl_display_cancel_read(display_);
    }
    ok = ok && wl_display_dispatch_pending(display_) >= 0;
  }
  wl_callback_destroy(callback);
  if (!ok || !done || wl_display_get_error(display_) != 0) {
    failed_ = true;
    return false;
  }
  return true;
}

Status VkConnection::flush() {
  if (failed_) {
    return broken();
  }
  const auto deadline = steady_clock::now() + kAnswerTimeout;
  while (wl_display_flush(display_) < 0) {
    if (errno != EAGAIN || !wait_for(wl_display_get_fd(display_), POLLOUT, deadline)) {
      failed_ = true;
      return broken();
    }
  }
  if (wl_display_get_error(display_) != 0) {
    failed_ = true;
    return broken();
  }
  return success();
}

Status VkConnection::broken() const {
  return failure("the connection to the Wayland compositor is lost");
}

Status VkConnection::create_keyboard(std::string_view keymap_text) {
  if (failed_) {
    return broken();
  }
  if (!offers_virtual_keyboards()) {
    return failure("the Wayland compositor offers no virtual keyboard");
  }
  if (keyboard_ == nullptr) {
    keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager_, seat_);
    if (keyboard_ == nullptr) {
      failed_ = true;
      return broken();
    }
  }
  if (Status uploaded = upload_keymap(keymap_text); !uploaded) {
    return uploaded;
  }
  // A compositor that does not let us have a keyboard says so with a protocol error.
  if (!roundtrip()) {
    return failure("the Wayland compositor refused the virtual keyboard");
  }
  return success();
}

Status VkConnection::upload_keymap(std::string_view keymap_text) {
  if (failed_) {
    return broken();
  }
  if (keyboard_ == nullptr) {
    return failure("no virtual keyboard");
  }
  const KeymapFile file(keymap_text);
  if (!file.ready()) {
    return failure("cannot write the keymap to a memory file");
  }
  // libwayland sends a duplicate of the descriptor; ours is closed with the file.
  zwp_virtual_keyboard_v1_keymap(keyboard_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, file.fd(),
                                 file.size());
  return flush();
}

Status VkConnection::send_key(std::uint32_t evdev_code, bool down) {
  if (failed_) {
    return broken();
  }
  if (keyboard_ == nullptr) {
    return failure("no virtual keyboard");
  }
  zwp_virtual_keyboard_v1_key(
      keyboard_, now_in_milliseconds(), evdev_code,
      down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
  return flush();
}

Status VkConnection::send_modifiers(std::uint32_t depressed) {
  if (failed_) {
    return broken();
  }
  if (keyboard_ == nullptr) {
    return failure("no virtual keyboard");
  }
  zwp_virtual_keyboard_v1_modifiers(keyboard_, depressed, 0, 0, 0);
  return flush();
}

}  // namespace nodvane::platform
