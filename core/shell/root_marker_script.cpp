/*
 * Builds the marker script by putting the attributes, serialised as JSON, into the template.
 */
#include "core/shell/root_marker_script.hpp"

#include <nlohmann/json.hpp>

namespace nodvane::platform {

std::string root_marker_script(std::initializer_list<RootAttribute> attributes) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  for (const RootAttribute& attribute : attributes) {
    // A repeated name keeps its first position but takes the last value.
    object[std::string(attribute.name)] = std::string(attribute.value);
  }
  std::string script(kRootMarkerScriptTemplate);
  // The template must contain the placeholder: replace throws when find returns npos.
  script.replace(script.find(kRootAttributesPlaceholder), kRootAttributesPlaceholder.size(),
                 object.dump());
  return script;
}

}  // namespace nodvane::platform
