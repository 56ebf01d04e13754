// The script every shell injects to name the system's default key to the page.

#include <gtest/gtest.h>

#include <string>

#include "core/shell/default_key_script.hpp"
#include "tests/settings/expected_default_key.hpp"

namespace nodvane::platform {
namespace {

TEST(DefaultKeyScript, NamesTheSystemsDefaultKeyOnTheRootElementAsAString) {
  const std::string script = default_key_script();
  EXPECT_NE(
      script.find("setAttribute(\"data-default-key\", \"" + test::kExpectedDefaultKey + "\");"),
      std::string::npos)
      << script;
  EXPECT_EQ(script.find(kDefaultKeyPlaceholder), std::string::npos) << script;
  // Everything else is the template as it stands.
  std::string expected(kDefaultKeyScriptTemplate);
  expected.replace(expected.find(kDefaultKeyPlaceholder), kDefaultKeyPlaceholder.size(),
                   "\"" + test::kExpectedDefaultKey + "\"");
  EXPECT_EQ(script, expected);
}

}  // namespace
}  // namespace nodvane::platform
