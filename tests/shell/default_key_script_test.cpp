// The scripts the shells inject to mark the page's root element: the one that names the system's
// default key, and the frame every such script shares. What they do in a page is tested with the
// page tests (tests/ui/bridge_scripts.test.js); here, what goes into them.

#include <gtest/gtest.h>

#include <string>

#include "core/shell/default_key_script.hpp"
#include "core/shell/root_marker_script.hpp"
#include "tests/settings/expected_default_key.hpp"

namespace nodvane::platform {
namespace {

// Everything but the attributes is the template as it stands.
std::string with_attributes(const std::string& object) {
  std::string script(kRootMarkerScriptTemplate);
  script.replace(script.find(kRootAttributesPlaceholder), kRootAttributesPlaceholder.size(),
                 object);
  return script;
}

TEST(DefaultKeyScript, NamesTheSystemsDefaultKeyOnTheRootElementAsAString) {
  EXPECT_EQ(default_key_script(),
            with_attributes(R"({"data-default-key":")" + test::kExpectedDefaultKey + "\"}"));
}

TEST(RootMarkerScript, PutsTheAttributesInAsOneJsonObjectInTheirOrder) {
  const struct {
    std::initializer_list<RootAttribute> attributes;
    std::string object;
  } cases[] = {
      {{{"data-platform", "linux"}, {"data-input-route", "portal"}},
       R"({"data-platform":"linux","data-input-route":"portal"})"},
      // A value is text, never code: quotes and backslashes stay inside the string.
      {{{"data-default-key", R"(F"1\8)"}}, R"({"data-default-key":"F\"1\\8"})"},
      {{{"data-default-key", "</script>\n"}}, R"({"data-default-key":"</script>\n"})"},
  };
  for (const auto& c : cases) {
    const std::string script = root_marker_script(c.attributes);
    EXPECT_EQ(script, with_attributes(c.object)) << c.object;
    EXPECT_EQ(script.find(kRootAttributesPlaceholder), std::string::npos);
  }
}

}  // namespace
}  // namespace nodvane::platform
