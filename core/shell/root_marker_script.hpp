#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace nodvane::platform {

// A script that runs at document start in the app's pages and puts attributes on the root
// element before the page's own script runs; the shell hosts name the platform, the session's
// input route and the system's default key this way, and the page reads them from there. Should
// the root element not exist yet, it is marked as soon as the parser inserts it. The attributes
// go in for the placeholder as one JSON object, which is a JavaScript object literal.
inline constexpr std::string_view kRootAttributesPlaceholder = "@ATTRIBUTES@";
inline constexpr std::string_view kRootMarkerScriptTemplate = R"ROOTMARKER(
(() => {
  const attributes = @ATTRIBUTES@;
  const mark = () => {
    if (!document.documentElement) return false;
    for (const [name, value] of Object.entries(attributes)) {
      document.documentElement.setAttribute(name, value);
    }
    return true;
  };
  if (!mark()) {
    new MutationObserver((_, observer) => mark() && observer.disconnect())
      .observe(document, { childList: true });
  }
})();
)ROOTMARKER";

struct RootAttribute {
  std::string_view name;
  std::string_view value;
};

// The script that sets these attributes, names and values quoted and escaped as JSON strings.
std::string root_marker_script(std::initializer_list<RootAttribute> attributes);

}  // namespace nodvane::platform
