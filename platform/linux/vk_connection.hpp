#pragma once

// One connection to the Wayland compositor for the virtual-keyboard route: the globals it needs
// (the first seat and zwp_virtual_keyboard_manager_v1), and the virtual keyboard once made.
// Needs wayland-client (pkg-config) and the protocol header generated from
// protocols/virtual-keyboard-unstable-v1.xml. Not thread-safe: its owner serialises the calls.
//
// Every wait for the compositor is bounded (a compositor that is stopped or hangs must not hang
// the program's threads), and a connection that broke, or that the compositor ended with a
// protocol error, answers every later call with a failure; it is never used again, and the owner
// opens a new one.

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "core/support/result.hpp"
#include "platform/linux/wayland_client.hpp"

struct wl_registry;
struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;

namespace nodvane::platform {

// What the route uses of one connection to the compositor. VkConnection is the real one; the
// route's owners take their connections from a VkConnector, which tests replace with stand-ins.
class VkLink {
 public:
  virtual ~VkLink() = default;

  // The compositor offers a virtual keyboard manager and a seat to put the keyboard on.
  virtual bool offers_virtual_keyboards() const = 0;
  // A round trip: the compositor still answers on this connection and has raised no error.
  virtual bool alive() = 0;

  // The connection broke or the compositor ended it: it is of no further use.
  virtual bool failed() const = 0;
  virtual bool has_keyboard() const = 0;
  // Makes the virtual keyboard on the seat, with this keymap, and waits for the compositor to
  // accept both (a compositor that refuses us ends the connection with an error).
  virtual Status create_keyboard(std::string_view keymap_text) = 0;
  // Replaces the keyboard's keymap.
  virtual Status upload_keymap(std::string_view keymap_text) = 0;
  virtual Status send_key(std::uint32_t evdev_code, bool down) = 0;
  virtual Status send_modifiers(std::uint32_t depressed) = 0;
};

// Opens a new connection, or says why it could not.
using VkConnector = std::function<Result<std::unique_ptr<VkLink>>()>;

class VkConnection final : public VkLink, private WaylandGlobals {
 public:
  // Connects to the compositor of WAYLAND_DISPLAY and learns its globals.
  static Result<std::unique_ptr<VkConnection>> open();

  ~VkConnection() override;
  VkConnection(const VkConnection&) = delete;
  VkConnection& operator=(const VkConnection&) = delete;

  bool offers_virtual_keyboards() const override;
  bool alive() override;

  bool failed() const override { return failed_; }
  bool has_keyboard() const override { return keyboard_ != nullptr; }
  Status create_keyboard(std::string_view keymap_text) override;
  Status upload_keymap(std::string_view keymap_text) override;
  Status send_key(std::uint32_t evdev_code, bool down) override;
  Status send_modifiers(std::uint32_t depressed) override;

 private:
  VkConnection();

  bool roundtrip();
  Status flush();
  Status broken() const;

  void on_global(wl_registry* registry, std::uint32_t name, const char* interface,
                 std::uint32_t version) override;
  void on_global_remove(std::uint32_t name) override;

  // Made once the connection object exists, since the client reports the globals to it; the
  // last member to go, after the keyboard and the manager made on it.
  std::unique_ptr<WaylandClient> client_;
  zwp_virtual_keyboard_manager_v1* manager_ = nullptr;
  std::uint32_t manager_name_ = 0;
  bool manager_removed_ = false;
  zwp_virtual_keyboard_v1* keyboard_ = nullptr;
  bool failed_ = false;
};

// The real connector: VkConnection::open.
Result<std::unique_ptr<VkLink>> connect_to_compositor();

}  // namespace nodvane::platform
