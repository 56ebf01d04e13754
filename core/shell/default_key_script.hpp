#pragma once

#include <string>
#include <string_view>

namespace nodvane::platform {

// Runs at document start in the app's pages, after the bridge script, in every shell host: names
// the system's default key on the root element, data-default-key="F18" say, before the page's
// script runs. The page's Reset and its texts take the default from there, never from a copy of
// their own, since it differs by system (core/settings/default_key.hpp). Should the root element
// not exist yet, it is marked as soon as the parser inserts it.
inline constexpr std::string_view kDefaultKeyPlaceholder = "@DEFAULT_KEY@";
inline constexpr std::string_view kDefaultKeyScriptTemplate = R"DEFAULTKEY(
(() => {
  const mark = () => {
    if (!document.documentElement) return false;
    document.documentElement.setAttribute("data-default-key", @DEFAULT_KEY@);
    return true;
  };
  if (!mark()) {
    new MutationObserver((_, observer) => mark() && observer.disconnect())
      .observe(document, { childList: true });
  }
})();
)DEFAULTKEY";

// The script with the default key's name in place of the placeholder, as a JavaScript string.
std::string default_key_script();

}  // namespace nodvane::platform
