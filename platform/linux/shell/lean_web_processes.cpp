// The web process made as small as this page allows. The page is one small form that calls the
// program every few seconds at most, so what WebKit spends on speed for large sites is spent for
// nothing all day long.

#include <cstdlib>

#include "platform/linux/shell/shell_parts.hpp"

namespace nodvane::platform::gtk_shell {

void run_javascript_without_jit() {
  // JavaScriptCore reads its options from the environment once, in each process, and the web
  // process inherits this one. The interpreter runs the page's few handlers fast enough for a
  // person, and without the JIT there is no compiler thread waking up and no code memory. An
  // option the person running the program has set is theirs to keep.
  setenv("JSC_useJIT", "0", 0);
}

}  // namespace nodvane::platform::gtk_shell
