// Runs the real shell (window, web view, page server, bridge) with the product's window definition
// and content security policy but a test page of its own (page/). The page exercises the bridge,
// the policy and the page server from inside the web view and reports back through `report`;
// this program checks the report and exits non-zero on any failure. Needs a display (Xvfb).

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/ports/shell_host.hpp"
#include "core/shell/embedded_asset.hpp"
#include "core/shell/run_application.hpp"

namespace nodvane {
AssetTable shell_host_test_assets();
}

namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using nodvane::Result;

struct Observations {
  std::thread::id main_thread = std::this_thread::get_id();
  bool setup_done = false;
  std::vector<std::string> problems;
  std::vector<std::string> arrivals;
  std::optional<json> report;
  std::optional<std::string> finished_on;
};

void fail(Observations& seen, std::string problem) {
  seen.problems.push_back(std::move(problem));
}

ordered_json fixture_config() {
  const nodvane::EmbeddedAsset* asset =
      nodvane::find_asset(nodvane::shell_host_test_assets(), "/config.json");
  if (asset == nullptr) {
    return nullptr;
  }
  Result<std::string> text = nodvane::decompress_asset(*asset);
  return text ? ordered_json::parse(text.value(), nullptr, false) : ordered_json(nullptr);
}

constexpr std::string_view kSetConfigPrefix = "invalid args `config` for command `set_config`: ";

// The five commands with fixed fake answers, following the core's conventions for arguments
// (commands without arguments ignore them, even when they could not be converted), plus the
// test's own: echo, slow, quick, report and finish.
std::optional<Result<ordered_json>> handle(Observations& seen, std::string_view name,
                                           const nodvane::platform::CommandArgs& args) {
  if (!seen.setup_done) {
    fail(seen, "command " + std::string(name) + " arrived before setup had finished");
  }
  if (std::this_thread::get_id() != seen.main_thread) {
    fail(seen, "command " + std::string(name) + " ran off the main thread");
  }
  seen.arrivals.emplace_back(name);

  if (name == "get_config") {
    return Result<ordered_json>(fixture_config());
  }
  if (name == "set_config") {
    if (!args) {
      return Result<ordered_json>(
          nodvane::failure(std::string(kSetConfigPrefix) + args.error().message));
    }
    if (!args.value().is_object() || !args.value().contains("config")) {
      return Result<ordered_json>(nodvane::failure(
          std::string(kSetConfigPrefix) + "command set_config missing required key config"));
    }
    return Result<ordered_json>(args.value()["config"]);
  }
  if (name == "input_permission_granted") {
    return Result<ordered_json>(true);
  }
  if (name == "request_input_permission") {
    return Result<ordered_json>(false);
  }
  if (name == "open_permission_settings") {
    return Result<ordered_json>(nullptr);
  }
  if (name == "echo") {
    if (!args) {
      return Result<ordered_json>(args.error());
    }
    return Result<ordered_json>(args.value());
  }
  if (name == "slow") {
    // Holds the main thread so that the next call is already waiting when this one answers.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return Result<ordered_json>("slow");
  }
  if (name == "quick") {
    return Result<ordered_json>("quick");
  }
  if (name == "report") {
    seen.report = args ? args.value() : json(nullptr);
    return Result<ordered_json>(nullptr);
  }
  if (name == "finish") {
    seen.finished_on = args ? args.value().value("page", std::string()) : std::string();
    nodvane::platform::quit_shell();
    return Result<ordered_json>(nullptr);
  }
  return std::nullopt;
}

void check_report(Observations& seen, const nodvane::platform::ShellDefinition& definition) {
  if (!seen.report) {
    fail(seen, "the page sent no report");
    return;
  }
  const json& report = *seen.report;
  if (report.contains("crash")) {
    fail(seen, "the page script failed: " + report["crash"].dump());
  }
  for (const json& entry : report.value("checks", json::array())) {
    if (!entry.value("ok", false)) {
      fail(seen, "page check failed: " + entry.value("name", std::string("?")) + " (saw " +
                     entry.value("detail", std::string()) + ")");
    }
  }

  const json expected_policy = {{"page", definition.content_security_policy},
                                {"not_found", definition.content_security_policy}};
  if (report.value("policy", json()) != expected_policy) {
    fail(seen, "policy headers: " + report.value("policy", json()).dump());
  }
  const json expected_viewport = {{"width", definition.window.inner_width},
                                  {"height", definition.window.inner_height}};
  if (report.value("viewport", json()) != expected_viewport) {
    fail(seen, "viewport " + report.value("viewport", json()).dump() + ", expected " +
                   expected_viewport.dump());
  }

  // The slow call must have been handled completely before the quick one arrived.
  auto slow = std::find(seen.arrivals.begin(), seen.arrivals.end(), "slow");
  if (slow == seen.arrivals.end() || std::next(slow) == seen.arrivals.end() ||
      *std::next(slow) != "quick") {
    fail(seen, "slow and quick did not arrive one after the other");
  }
}

// The page clicks a download link. The shell must cancel the download itself as it starts; it
// then ends with WebKit's "cancelled by user" error rather than saving anything or failing for
// a reason of its own. The test watches the web view's context beside the shell's handler.
struct DownloadWatch {
  int started = 0;
  std::vector<std::string> endings;
};

void on_download_failed(WebKitDownload*, GError* error, gpointer data) {
  const bool cancelled =
      g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER);
  static_cast<DownloadWatch*>(data)->endings.push_back(
      cancelled ? std::string("cancelled") : std::string("failed: ") + error->message);
}

void on_download_finished(WebKitDownload* download, gpointer data) {
  if (const gchar* saved = webkit_download_get_destination(download); saved != nullptr) {
    static_cast<DownloadWatch*>(data)->endings.push_back(std::string("saved as ") + saved);
  }
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  ++static_cast<DownloadWatch*>(data)->started;
  g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), data);
  g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), data);
}

// Finds the shell's web view among the toplevel windows' widgets.
WebKitWebView* find_web_view() {
  std::vector<GtkWidget*> pending;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    pending.push_back(GTK_WIDGET(item->data));
  }
  g_list_free(windows);
  while (!pending.empty()) {
    GtkWidget* widget = pending.back();
    pending.pop_back();
    if (WEBKIT_IS_WEB_VIEW(widget)) {
      return WEBKIT_WEB_VIEW(widget);
    }
    if (GTK_IS_CONTAINER(widget)) {
      GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
      for (GList* child = children; child != nullptr; child = child->next) {
        pending.push_back(GTK_WIDGET(child->data));
      }
      g_list_free(children);
    }
  }
  return nullptr;
}

void watch_downloads(Observations& seen, DownloadWatch& watch) {
  WebKitWebView* view = find_web_view();
  if (view == nullptr) {
    fail(seen, "the shell's web view was not found");
    return;
  }
  g_signal_connect(webkit_web_view_get_context(view), "download-started",
                   G_CALLBACK(on_download_started), &watch);
}

void check_downloads(Observations& seen, const DownloadWatch& watch) {
  if (watch.started != 1 || watch.endings != std::vector<std::string>{"cancelled"}) {
    std::string endings;
    for (const std::string& ending : watch.endings) {
      endings += " [" + ending + "]";
    }
    fail(seen, "expected one download, cancelled; saw " + std::to_string(watch.started) +
                   " started, ended:" + endings);
  }
}

// With --setup-fails the setup routine fails as a presence thread that cannot be created does;
// the shell must then stop with its failure text (checked by failure_texts_test.sh).
int run_failing_setup(const nodvane::platform::ShellDefinition& definition) {
  return nodvane::platform::run_shell(
      definition,
      [](std::string_view, const nodvane::platform::CommandArgs&) {
        return std::optional<Result<ordered_json>>();
      },
      [] { return nodvane::Status(nodvane::failure("Resource temporarily unavailable")); });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--setup-fails") {
    return run_failing_setup(nodvane::product_shell_definition());
  }
  Observations seen;
  DownloadWatch downloads;
  nodvane::platform::ShellDefinition definition = nodvane::product_shell_definition();
  definition.assets = nodvane::shell_host_test_assets();

  // A page that never finishes fails the test instead of hanging it.
  g_timeout_add_seconds(
      90,
      [](gpointer data) -> gboolean {
        fail(*static_cast<Observations*>(data), "timed out waiting for the page");
        nodvane::platform::quit_shell();
        return G_SOURCE_REMOVE;
      },
      &seen);

  const int status = nodvane::platform::run_shell(
      definition,
      [&seen](std::string_view name, const nodvane::platform::CommandArgs& args) {
        return handle(seen, name, args);
      },
      [&seen, &downloads] {
        seen.setup_done = true;
        watch_downloads(seen, downloads);
        return nodvane::success();
      });
  if (status != 0) {
    fail(seen, "the shell ended with status " + std::to_string(status));
  }
  check_report(seen, definition);
  check_downloads(seen, downloads);
  if (seen.finished_on != "/second.html") {
    fail(seen, "the same-origin second page did not reach the bridge");
  }

  for (const std::string& problem : seen.problems) {
    std::fprintf(stderr, "FAIL: %s\n", problem.c_str());
  }
  if (seen.problems.empty()) {
    std::printf("shell host: all checks passed (%zu commands handled)\n", seen.arrivals.size());
  }
  return seen.problems.empty() ? 0 : 1;
}
