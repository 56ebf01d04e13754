#pragma once

namespace nodvane::platform {

// Lets tasks posted with post_to_main_loop run on GLib's default main context, whoever runs it.
// run_main_loop does this itself; a window host that runs GTK's loop instead calls it once, on
// the main thread, before its loop starts.
void serve_posted_tasks();

}  // namespace nodvane::platform
