#pragma once

#include <string>

namespace nodvane::platform {

// Runs at document start in the app's pages, after the bridge script, in every shell host: names
// the system's default key on the root element, data-default-key="F18" say, before the page's
// script runs (a root marker script, root_marker_script.hpp). The page's Reset and its texts take
// the default from there, never from a copy of their own, since it differs by system
// (core/settings/default_key.hpp).
std::string default_key_script();

}  // namespace nodvane::platform
