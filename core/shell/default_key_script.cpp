#include "core/shell/default_key_script.hpp"

#include <nlohmann/json.hpp>

#include "core/settings/default_key.hpp"

namespace nodvane::platform {

// A JSON string is a JavaScript string literal, so the name goes in quoted and escaped.
std::string default_key_script() {
  std::string script(kDefaultKeyScriptTemplate);
  const std::string name = nlohmann::json(std::string(default_key_name())).dump();
  script.replace(script.find(kDefaultKeyPlaceholder), kDefaultKeyPlaceholder.size(), name);
  return script;
}

}  // namespace nodvane::platform
