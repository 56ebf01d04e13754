#include "platform/linux/vk_connection.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>

#include "virtual-keyboard-unstable-v1-client-protocol.h"

namespace nodvane::platform {
namespace {

using std::chrono::steady_clock;

// How long the compositor may take to answer before it is taken for gone.
constexpr std::chrono::milliseconds kAnswerTimeout{3000};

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

}  // namespace

Result<std::unique_ptr<VkConnection>> VkConnection::open() {
  std::unique_ptr<VkConnection> connection(new VkConnection());
  Result<std::unique_ptr<WaylandClient>> client = WaylandClient::connect(*connection);
  if (!client) {
    return client.error();
  }
  connection->client_ = std::move(client).value();
  if (!connection->roundtrip()) {
    return failure("the Wayland compositor did not answer");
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

VkConnection::VkConnection() = default;

VkConnection::~VkConnection() {
  if (keyboard_ != nullptr) {
    zwp_virtual_keyboard_v1_destroy(keyboard_);
  }
  if (manager_ != nullptr) {
    zwp_virtual_keyboard_manager_v1_destroy(manager_);
  }
  // One try to hand the keyboard's destruction over; the compositor also drops it with the
  // connection.
  if (client_ != nullptr && !failed_) {
    wl_display_flush(client_->display());
  }
}

void VkConnection::on_global(wl_registry* registry, std::uint32_t name, const char* interface,
                             std::uint32_t) {
  if (manager_ == nullptr &&
      std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0) {
    manager_ = static_cast<zwp_virtual_keyboard_manager_v1*>(
        wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    manager_name_ = name;
  }
}

void VkConnection::on_global_remove(std::uint32_t name) {
  if (manager_ != nullptr && name == manager_name_) {
    manager_removed_ = true;
  }
}

bool VkConnection::offers_virtual_keyboards() const {
  return !failed_ && client_->seat() != nullptr && manager_ != nullptr &&
         !client_->seat_removed() && !manager_removed_;
}

bool VkConnection::alive() {
  return roundtrip();
}

bool VkConnection::roundtrip() {
  if (failed_ || !client_->roundtrip(steady_clock::now() + kAnswerTimeout)) {
    failed_ = true;
    return false;
  }
  return true;
}

Status VkConnection::flush() {
  if (failed_ || !client_->flush(steady_clock::now() + kAnswerTimeout)) {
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
    keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager_, client_->seat());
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
