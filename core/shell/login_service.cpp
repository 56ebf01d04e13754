/*
 * Chooses the form of the macOS login item and, where a service exists, keeps service and agent
 * file in step. ServiceFirstLoginItem owns both managers: enabling goes to the service and then
 * clears the agent file, disabling clears both. Without a service the agent item is returned as it
 * is.
 */
#include "core/shell/login_service.hpp"

#include <optional>
#include <utility>

#include "core/shell/launch_agent.hpp"

namespace nodvane {
namespace {

class ServiceFirstLoginItem final : public LoginItemManager {
 public:
  ServiceFirstLoginItem(std::unique_ptr<LoginItemManager> service,
                        std::unique_ptr<LoginItemManager> launch_agent,
                        std::optional<std::string> refusal)
      : service_(std::move(service)),
        launch_agent_(std::move(launch_agent)),
        refusal_(std::move(refusal)) {}

  Status enable() override {
    if (refusal_) {
      return failure(*refusal_);
    }
    if (Status registered = service_->enable(); !registered) {
      return registered;
    }
    // Only reached once the service holds the item. A failure to remove the agent file is returned
    // even though the service stays registered.
    return launch_agent_->disable();
  }

  // Both go, whatever the first did; the service's failure is the one told, as it is the item
  // the person sees.
  Status disable() override {
    const Status agent = launch_agent_->disable();
    const Status service = service_->disable();
    return service.ok() ? agent : service;
  }

 private:
  std::unique_ptr<LoginItemManager> service_;
  std::unique_ptr<LoginItemManager> launch_agent_;
  std::optional<std::string> refusal_;
};

}  // namespace

std::unique_ptr<LoginItemManager> make_macos_login_item(std::unique_ptr<LoginItemManager> service,
                                                        const std::filesystem::path& home,
                                                        const std::string& name,
                                                        const std::filesystem::path& program) {
  std::unique_ptr<LoginItemManager> launch_agent = make_launch_agent(home, name, program);
  if (service == nullptr) {
    return launch_agent;
  }
  // The wrapper needs the refusal itself: the one inside the agent item guards only that item's
  // enable, which is never called here.
  return std::make_unique<ServiceFirstLoginItem>(std::move(service), std::move(launch_agent),
                                                 translocated_refusal(name, program));
}

}  // namespace nodvane
