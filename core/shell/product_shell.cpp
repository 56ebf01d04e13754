#include "core/shell/app_metadata.hpp"
#include "core/shell/product_page.hpp"
#include "core/shell/run_application.hpp"

namespace nodvane {

platform::ShellDefinition product_shell_definition() {
  platform::ShellDefinition definition;
  definition.product_name = kProductName;
  definition.program_name = kProgramName;
  definition.version = kVersion;
  definition.description = kDescription;
  definition.application_id = "com.nodvane.app";
  definition.window = {
      .title = kProductName,
      .inner_width = 460,
      .inner_height = 880,
      .min_inner_width = 340,
      .min_inner_height = 320,
      .centred = true,
      .resizable = true,
      .closable = true,
      .shown_and_focused = true,
      .entry_path = "/index.html",
  };
  definition.assets = product_page_assets();
  // Everything from the app's own origin only; images may also be data: URLs. The commands do
  // not travel over a network connection (they are script messages to the shell), so
  // connect-src needs nothing beyond the origin itself.
  definition.content_security_policy =
      "default-src 'self'; img-src 'self' nodvane: data:; font-src 'self'; style-src 'self'; "
      "script-src 'self'; connect-src 'self'";
  return definition;
}

}  // namespace nodvane
