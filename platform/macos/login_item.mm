// macOS login item. On macOS 13 and later: the app itself, registered with the system's login
// item service (ServiceManagement's SMAppService.mainAppService), which System Settings › General
// › Login Items shows by name and starts through LaunchServices. On 11 and 12: a per-user launchd
// agent, ~/Library/LaunchAgents/Nodvane.plist, naming the executable inside the bundle, which
// takes effect at the next login (it is not loaded into launchd now). The order of the two, and
// the removal of an agent file once the service holds the item, is core/shell/login_service.cpp.
// Needs Foundation and ServiceManagement; built with the macOS 13 SDK or later for the service
// (an older SDK gives the agent file everywhere).

#import <Foundation/Foundation.h>
#import <ServiceManagement/ServiceManagement.h>

#include <string>

#include "core/ports/platform.hpp"
#include "core/settings/config_directory.hpp"
#include "core/shell/app_metadata.hpp"
#include "core/shell/login_service.hpp"

namespace nodvane::platform {
namespace {

#if defined(__MAC_13_0)

Error service_error(NSError* error, const char* otherwise) {
  const char* text = error.localizedDescription.UTF8String;
  return failure(text != nullptr ? std::string(text) : std::string(otherwise));
}

// The main app as its own login item. Registering an item that is already on is skipped, so that
// macOS does not tell the person of a new login item at every start; one the person switched off
// in System Settings comes back as waiting for their approval, which is said in the page.
class AppLoginService final : public LoginItemManager {
 public:
  Status enable() override {
    if (@available(macOS 13.0, *)) {
      SMAppService* service = SMAppService.mainAppService;
      if (service.status == SMAppServiceStatusEnabled) {
        return success();
      }
      NSError* error = nil;
      const BOOL registered = [service registerAndReturnError:&error];
      // Switched off by the person in System Settings: the service keeps it until they allow it
      // there, whatever register answered.
      if (service.status == SMAppServiceStatusRequiresApproval) {
        return failure(std::string("allow ") + kProductName +
                       " in System Settings › General › Login Items");
      }
      if (!registered) {
        return service_error(error, "the login item service refused");
      }
      return success();
    }
    return failure("the login item service needs macOS 13");
  }

  Status disable() override {
    if (@available(macOS 13.0, *)) {
      SMAppService* service = SMAppService.mainAppService;
      if (service.status == SMAppServiceStatusNotRegistered ||
          service.status == SMAppServiceStatusNotFound) {
        return success();
      }
      NSError* error = nil;
      if (![service unregisterAndReturnError:&error]) {
        return service_error(error, "the login item service refused");
      }
      return success();
    }
    return success();
  }
};

#endif

std::unique_ptr<LoginItemManager> login_item_service() {
#if defined(__MAC_13_0)
  if (@available(macOS 13.0, *)) {
    return std::make_unique<AppLoginService>();
  }
#endif
  return nullptr;
}

}  // namespace

std::unique_ptr<LoginItemManager> create_login_item_manager(const std::filesystem::path& program) {
  // Without a home directory the agent has nowhere to go: enabling it then fails and disabling
  // has nothing to remove.
  const auto home = home_directory(process_environment());
  return make_macos_login_item(login_item_service(), home.value_or(std::filesystem::path()),
                               kProductName, program);
}

}  // namespace nodvane::platform
