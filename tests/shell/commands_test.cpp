// The five commands through dispatch_command, against a temporary configuration directory, a
// recording login item and a fixed permission answer.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/settings/config_json.hpp"
#include "core/shell/command_args.hpp"
#include "core/shell/commands.hpp"
#include "tests/shell/fakes.hpp"
#include "tests/support/run_as_user.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace nodvane {
namespace {

using testing::read_text;
using testing::RecordingLoginItem;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_text;
using json = nlohmann::json;
using Call = RecordingLoginItem::Call;

// Stands before every reason why `set_config` could not read its argument. Errors from saving or
// from the login item come without it.
constexpr const char* kPrefix = "invalid args `config` for command `set_config`: ";

// Gives each test its own configuration directory, a store holding the defaults and a login item
// that records its calls. The order of the members matters: `env_` is built from the path of
// `home_`, so `home_` must be declared first. Destruction runs the other way, so `app_` goes first
// and the environment is restored before the directory object goes.
class Commands : public ::testing::Test {
 protected:
  Commands() : env_("XDG_CONFIG_HOME", home_.path().string()) {
    app_.login_item = login_item_;
    app_.permission = testing::counting_permission(true, permission_calls_);
    app_.store = SettingsStore::create(stored_);
  }

  // Takes the same way in as the page's calls do. An empty result means that no command has this
  // name, which is different from a command that failed.
  std::optional<CommandResult> run(std::string_view name, const json& args = json::object()) {
    return dispatch_command(app_, name, args);
  }

  // Spelled out instead of asked of `settings_file_path`, which creates the directory. Several
  // tests need to see that nothing was created.
  std::filesystem::path settings_file() const {
    return home_.path() / "com.nodvane.app" / "config.json";
  }

  // Differs from the defaults in every member, so any member that is dropped or reset shows in a
  // comparison. Because `open_on_startup` is true, storing it should enable the login item.
  static Config edited() {
    Config config;
    config.enabled = true;
    config.key = {"K", {"Meta", "Shift"}};
    config.days[5] = DaySchedule{true, 22, 0, 6, 0};
    config.interval_secs = 2;
    config.open_on_startup = true;
    config.theme = "dark";
    return config;
  }

  // Wraps the config the way the page sends it, as an object under the key `config`.
  static json as_argument(const Config& config) {
    return json{{"config", json::parse(write_config_compact(config))}};
  }

  TempDir home_;
  ScopedEnv env_;
  Config stored_;
  std::shared_ptr<RecordingLoginItem> login_item_ = std::make_shared<RecordingLoginItem>();
  testing::PermissionCounters permission_calls_;
  Application app_;
};

TEST_F(Commands, GetConfigAnswersTheStoredRecordInDeclarationOrderAndIgnoresArguments) {
  // The last row has a `config` of the wrong type, which would fail if this command looked at its
  // arguments.
  for (const json& args : {json::object(), json(nullptr), json{{"config", 5}, {"x", 1}}}) {
    const auto answer = run("get_config", args);
    ASSERT_TRUE(answer && answer->ok());
    // Compared as text because comparing JSON objects with sorted keys would not show the order of
    // the members.
    EXPECT_EQ(answer->value().dump(), write_config_compact(Config{}));
  }
  EXPECT_FALSE(std::filesystem::exists(settings_file())) << "reading never writes";
}

TEST_F(Commands, SetConfigStoresReconcilesSavesAndAnswersTheStoredValue) {
  json args = as_argument(edited());
  args["unrelated"] = "ignored";

  const auto answer = run("set_config", args);

  ASSERT_TRUE(answer && answer->ok()) << answer->error().message;
  EXPECT_EQ(answer->value().dump(), write_config_compact(edited()));
  EXPECT_EQ(app_.store->snapshot(), edited());
  EXPECT_EQ(read_text(settings_file()), write_config_indented(edited()));
  EXPECT_EQ(login_item_->calls, std::vector<Call>{Call::Enable});
  // The stored value, asked for again, has to be the same as the answer the page was given.
  EXPECT_EQ(run("get_config")->value(), answer->value());
}

TEST_F(Commands, SetConfigFillsAbsentMembersAndDropsUnknownKeys) {
  const auto answer =
      run("set_config", json{{"config", {{"enabled", true}, {"legacy", 1}, {"theme", "light"}}}});
  ASSERT_TRUE(answer && answer->ok());
  Config expected;
  expected.enabled = true;
  expected.theme = "light";
  EXPECT_EQ(answer->value().dump(), write_config_compact(expected));
  EXPECT_EQ(read_text(settings_file()), write_config_indented(expected));
  // `open_on_startup` was absent and so became false. The login item is told to turn off although
  // nothing had turned it on: it is set to match each stored record, not only on a change.
  EXPECT_EQ(login_item_->calls, std::vector<Call>{Call::Disable});
}

TEST_F(Commands, UndecodableConfigFailsAndChangesNothing) {
  std::filesystem::create_directories(settings_file().parent_path());
  // Neither the file nor the store holds the defaults, so an overwritten file and a store that was
  // reset would both show. The store is filled directly, not through a command, which leaves the
  // login item's list of calls empty.
  write_text(settings_file(), "previous file");
  app_.store->replace(edited());

  // Arguments of null count as arguments without `config`, while a `config` that is itself null is
  // a wrong type. In the last row two members are wrong and only `enabled` is named; this JSON
  // type keeps its keys sorted, so `enabled` comes before `theme` however the row is written.
  const std::vector<std::pair<json, std::string>> cases = {
      {json::object(), "command set_config missing required key config"},
      {json{{"other", 1}}, "command set_config missing required key config"},
      {json(nullptr), "command set_config missing required key config"},
      {json{{"config", nullptr}}, "invalid type: null, expected struct Config"},
      {json{{"config",
             {{"days", json::array({json::object(), json::object(), json::object(), json::object(),
                                    json::object(), json::object()})}}}},
       "invalid length 6, expected an array of length 7"},
      {json{{"config", {{"theme", 1}, {"enabled", "yes"}}}},
       "invalid type: string \"yes\", expected a boolean"},
  };
  for (const auto& [args, reason] : cases) {
    SCOPED_TRACE(args.dump());
    const auto answer = run("set_config", args);
    ASSERT_TRUE(answer.has_value());
    ASSERT_FALSE(answer->ok());
    EXPECT_EQ(answer->error().message, kPrefix + reason);
  }
  EXPECT_EQ(app_.store->snapshot(), edited());
  EXPECT_EQ(read_text(settings_file()), "previous file");
  EXPECT_TRUE(login_item_->calls.empty());
}

TEST_F(Commands, EveryStoredRecordTellsWhetherTheSwitchIsOnAndNothingElseDoes) {
  std::vector<bool> told;
  // Collects each value the command passes on, so both the number of calls and their order can be
  // checked at the end.
  app_.presence_switched = [&told](bool on) { told.push_back(on); };
  Config off = edited();
  off.enabled = false;

  run("get_config");
  ASSERT_TRUE(run("set_config", as_argument(edited()))->ok());
  ASSERT_FALSE(run("set_config", json{{"config", {{"enabled", "yes"}}}})->ok());
  ASSERT_TRUE(run("set_config", as_argument(edited()))->ok());
  // A record that cannot be saved is still the one the presence loop follows.
  std::filesystem::remove(settings_file());
  // A directory in the file's place makes the next save fail while the record itself is valid.
  std::filesystem::create_directories(settings_file());
  ASSERT_FALSE(run("set_config", as_argument(off))->ok());
  run("input_permission_granted");

  // The first true is from the first good `set_config`, the second from storing the same record
  // again, and the false from the record that could not be saved. The two queries and the
  // undecodable record add nothing.
  EXPECT_EQ(told, (std::vector<bool>{true, true, false}));
}

TEST_F(Commands, IdenticalSetConfigStillRewritesTheFileAndReconcilesTheLoginItem) {
  ASSERT_TRUE(run("set_config", as_argument(edited()))->ok());
  // Changes the file behind the store's back. A command that skipped the write because the record
  // in memory was equal would leave this text in place.
  write_text(settings_file(), "edited by hand");

  ASSERT_TRUE(run("set_config", as_argument(edited()))->ok());

  EXPECT_EQ(read_text(settings_file()), write_config_indented(edited()));
  EXPECT_EQ(login_item_->calls, (std::vector<Call>{Call::Enable, Call::Enable}));
}

// A failed save still replaces the settings in memory, so the presence loop follows what the page
// shows, but the answer is an error that says what was not saved and why.
TEST_F(Commands, SetConfigThatCannotBeSavedKeepsTheValueInMemoryAndSaysWhy) {
  std::filesystem::create_directories(settings_file());  // a folder where the file should be

  const auto answer = run("set_config", as_argument(edited()));

  ASSERT_TRUE(answer.has_value());
  ASSERT_FALSE(answer->ok());
  EXPECT_EQ(answer->error().message,
            "could not save settings to " + settings_file().string() + ": Is a directory");
  // The error answer does not undo the replacement, and the login item below is still brought into
  // line after the failed save.
  EXPECT_EQ(app_.store->snapshot(), edited());
  EXPECT_EQ(run("get_config")->value().dump(), write_config_compact(edited()));
  EXPECT_EQ(login_item_->calls, std::vector<Call>{Call::Enable});
}

TEST_F(Commands, SetConfigTellsWhenTheLoginItemCouldNotBeChanged) {
  // Makes the recording login item answer each change with the error "refused".
  login_item_->fail = true;
  // Same record but for the startup switch, so the pair covers both wordings, "turn on" and "turn
  // off".
  Config switched_off = edited();
  switched_off.open_on_startup = false;
  const std::vector<std::pair<Config, std::string>> cases = {
      {edited(), "could not turn on Open on startup: refused"},
      {switched_off, "could not turn off Open on startup: refused"},
  };
  for (const auto& [config, text] : cases) {
    SCOPED_TRACE(text);
    const auto answer = run("set_config", as_argument(config));
    ASSERT_TRUE(answer.has_value());
    ASSERT_FALSE(answer->ok());
    EXPECT_EQ(answer->error().message, text);
    // A refused login item undoes neither the record in memory nor the file; only the answer
    // becomes an error.
    EXPECT_EQ(app_.store->snapshot(), config);
    EXPECT_EQ(read_text(settings_file()), write_config_indented(config)) << "the file is saved";
  }

  // Both failures at once: the settings file first.
  std::filesystem::remove(settings_file());
  std::filesystem::create_directories(settings_file());
  const auto both = run("set_config", as_argument(edited()));
  ASSERT_TRUE(both.has_value());
  ASSERT_FALSE(both->ok());
  // Both reasons stand in one message, joined by a semicolon. Stopping at the first failure would
  // hide the second.
  EXPECT_EQ(both->error().message, "could not save settings to " + settings_file().string() +
                                       ": Is a directory; could not turn on Open on startup: "
                                       "refused");
}

TEST_F(Commands, SetConfigIntoAFolderANonRootUserCannotWriteSaysPermissionDenied) {
  // Root is not held back by permission bits, so the command has to run as another user there.
  if (::getuid() == 0 && !testing::can_become_user(testing::kNobody)) {
    GTEST_SKIP() << "root cannot switch to user " << testing::kNobody << " here";
  }
  // Made before the modes are set: the home directory must be open enough for the other user to
  // reach this folder. Root's folder at 0755 already refuses that user's writes, whereas an
  // ordinary user owns the folder and needs 0555 to be refused.
  const auto folder = settings_file().parent_path();
  std::filesystem::create_directories(folder);
  ::chmod(home_.path().c_str(), 0755);
  ::chmod(folder.c_str(), ::getuid() == 0 ? 0755 : 0555);
  // With no login item the error text can hold the save's reason alone, which the exact comparison
  // below needs.
  app_.login_item = nullptr;

  // The child answers through its exit status: 0 when the text and the memory are as expected.
  const int status = testing::run_as_user(testing::kNobody, [&] {
    const auto answer = run("set_config", as_argument(edited()));
    if (!answer || answer->ok()) {
      return 1;
    }
    if (answer->error().message !=
        "could not save settings to " + settings_file().string() + ": Permission denied") {
      return 2;
    }
    // Checked inside the child, which works on its own copy of the store; the record it replaces
    // there never appears in the parent's.
    return app_.store->snapshot() == edited() ? 0 : 3;
  });

  EXPECT_EQ(status, 0) << "1: no error, 2: another text, 3: not kept in memory";
  ::chmod(folder.c_str(), 0755);
  // The folder was empty before the attempt, so any entry now would be a temporary file left by
  // the failed save.
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

// The three permission commands ignore their arguments. Two answer with the boolean, and opening
// the settings answers null.
TEST_F(Commands, PermissionCommands) {
  for (const bool trusted : {true, false}) {
    SCOPED_TRACE(trusted);
    // New counters in each round, so every count should be exactly one. A request that also asked
    // the plain query would raise `granted` to two.
    testing::PermissionCounters calls;
    app_.permission = testing::counting_permission(trusted, calls);
    EXPECT_EQ(run("input_permission_granted", json{{"x", 1}})->value(), trusted);
    EXPECT_EQ(run("request_input_permission")->value(), trusted);
    EXPECT_EQ(run("open_permission_settings", json(nullptr))->value(), nullptr);
    EXPECT_EQ(calls.granted, 1);
    EXPECT_EQ(calls.requested, 1);
    EXPECT_EQ(calls.opened, 1);
  }
}

// The report holds nulls until the first press, but for the route as it stands and the grant;
// then the route of the press, the whole seconds since the press on the report's clock, and the
// latest verdict with the run of presses not counted.
TEST_F(Commands, PresenceReport) {
  // The clock is a plain variable that the lambda reads by reference, so assigning to `now` moves
  // time without waiting.
  std::chrono::nanoseconds now = std::chrono::seconds(500);
  app_.monotonic_now = [&now] { return now; };
  // No source for the route has been set yet, so the route is null, not "unknown".
  EXPECT_EQ(run("get_presence_report", json{{"x", 1}})->value().dump(),
            R"({"route":null,"grant":"held","seconds_since_press":null,)"
            R"("seconds_since_input":null,"result":null,)"
            R"("not_counted_in_a_row":0,"reason":null})");

  // Before any press the route is the one the session has now, unknown while it is decided.
  std::string route = "unknown";
  // Also read by reference: changing `route` below changes what the next report says.
  app_.input_route = [&route] { return route; };
  EXPECT_EQ(run("get_presence_report")->value().dump(),
            R"({"route":"unknown","grant":"held","seconds_since_press":null,)"
            R"("seconds_since_input":null,"result":null,)"
            R"("not_counted_in_a_row":0,"reason":null})");
  route = "virtual-keyboard";
  EXPECT_EQ(run("get_presence_report")->value().dump(),
            R"({"route":"virtual-keyboard","grant":"held","seconds_since_press":null,)"
            R"("seconds_since_input":null,"result":null,"not_counted_in_a_row":0,"reason":null})");

  // Once a press has been made, the route is the one that press took.
  app_.presence_report->record_press("portal", std::chrono::seconds(497));
  // The press was at 497 s and the clock now shows 500.9 s, so 3.9 s have passed and the report
  // must say 3, cut and not rounded. The live route is still "virtual-keyboard", which shows that
  // "portal" comes from the recorded press.
  now = std::chrono::milliseconds(500'900);
  EXPECT_EQ(run("get_presence_report")->value().dump(),
            R"({"route":"portal","grant":"held","seconds_since_press":3,)"
            R"("seconds_since_input":null,"result":null,)"
            R"("not_counted_in_a_row":0,"reason":null})");

  // Two failed checks in a row bring the count to 2 and keep the reason of the latest.
  app_.presence_report->record_check({PressResult::not_counted, "stayed idle"});
  app_.presence_report->record_check({PressResult::not_counted, "stayed idle"});
  EXPECT_EQ(run("get_presence_report")->value().dump(),
            R"({"route":"portal","grant":"held","seconds_since_press":3,)"
            R"("seconds_since_input":null,"result":"not counted",)"
            R"("not_counted_in_a_row":2,"reason":"stayed idle"})");

  // A press held back for the person or the lock leaves the run and its reason as they were; the
  // idle time is given in whole seconds as it was last read.
  app_.presence_report->record_quiet(std::chrono::milliseconds(12'700));
  // Only `result` changes to "not needed"; the count of 2 and the reason stay. The 12,700 ms
  // recorded just before appear as 12 whole seconds.
  app_.presence_report->record_skip(PressResult::not_needed);
  EXPECT_EQ(run("get_presence_report")->value().dump(),
            R"({"route":"portal","grant":"held","seconds_since_press":3,)"
            R"("seconds_since_input":12,"result":"not needed",)"
            R"("not_counted_in_a_row":2,"reason":"stayed idle"})");
  app_.presence_report->record_skip(PressResult::locked);
  EXPECT_EQ(run("get_presence_report")->value().at("result"), "locked");
  // A second skip in a row, this time for the lock, still neither adds to the run nor ends it.
  EXPECT_EQ(run("get_presence_report")->value().at("not_counted_in_a_row"), 2);

  app_.presence_report->record_quiet(std::nullopt);
  // A counted press ends the run: the count goes back to 0 and the reason to null. The idle time
  // is null again because the last reading gave none.
  app_.presence_report->record_check({PressResult::counted, std::nullopt});
  EXPECT_EQ(run("get_presence_report")->value().dump(),
            R"({"route":"portal","grant":"held","seconds_since_press":3,)"
            R"("seconds_since_input":null,"result":"counted",)"
            R"("not_counted_in_a_row":0,"reason":null})");
}

// The grant is asked afresh with every report, and passed on by its name as the system gives it;
// the boolean permission command goes on answering from its own query.
TEST_F(Commands, PresenceReportCarriesTheGrantAsItStandsNow) {
  std::string grant;
  // Replaces only the grant query. The boolean query from the fixture stays and answers true
  // throughout, even while the grant reads "refused" or "none".
  app_.permission.grant = [&grant] { return grant; };
  for (const char* name : {"held", "asking", "refused", "stopped", "ended", "none", "unknown"}) {
    grant = name;
    EXPECT_EQ(run("get_presence_report")->value().at("grant"), name);
    EXPECT_EQ(run("input_permission_granted")->value(), true) << name;
  }
  // A permission without a grant query says nothing it does not know.
  app_.permission.grant = nullptr;
  EXPECT_EQ(run("get_presence_report")->value().at("grant"), "unknown");
}

// The tools' fixed permission answers carry a grant that agrees with them.
TEST(FixedPermission, GrantAgreesWithTheAnswer) {
  // Each pair holds the fixed answer and the grant name that belongs to it.
  for (const auto& [trusted, grant] : {std::pair{true, "held"}, std::pair{false, "none"}}) {
    const InputPermission permission = InputPermission::fixed(trusted);
    EXPECT_EQ(permission.granted(), trusted);
    EXPECT_EQ(permission.grant(), grant);
  }
}

TEST_F(Commands, UnknownNamesAreNotHandledAndChangeNothing) {
  // Names match exactly: another case, a trailing space or an empty name is not found. The
  // arguments would be valid for `set_config`, so a loose match would show as a changed store or a
  // new file.
  for (const char* name : {"nope", "Get_config", "get_config ", ""}) {
    EXPECT_FALSE(run(name, as_argument(edited())).has_value()) << name;
  }
  EXPECT_EQ(command_not_found_message("nope"), "Command nope not found");
  EXPECT_EQ(app_.store->snapshot(), Config{});
  EXPECT_TRUE(login_item_->calls.empty());
  EXPECT_FALSE(std::filesystem::exists(settings_file()));
}

TEST_F(Commands, ArgumentsThatCouldNotBeConvertedFailOnlyTheCommandThatReadsThem) {
  for (const std::string& reason : {std::string(kArgsNotJson), args_too_deep_message(128)}) {
    SCOPED_TRACE(reason);
    // Holds a reason in place of a JSON value, as when the page's arguments could not be read. It
    // goes straight to `dispatch_command`, because the fixture's `run` takes only JSON.
    const platform::CommandArgs unconverted = failure(reason);
    // None of these five reads its arguments, so the failure inside them must not turn into an
    // error.
    for (const char* name : {"get_config", "input_permission_granted", "request_input_permission",
                             "open_permission_settings", "get_presence_report"}) {
      const auto answer = dispatch_command(app_, name, unconverted);
      ASSERT_TRUE(answer.has_value()) << name;
      EXPECT_TRUE(answer->ok()) << name << ": " << answer->error().message;
    }
    const auto answer = dispatch_command(app_, "set_config", unconverted);
    ASSERT_TRUE(answer.has_value());
    ASSERT_FALSE(answer->ok());
    // The reason is passed on under the same prefix as a decoding error, so the page sees one form
    // for both.
    EXPECT_EQ(answer->error().message, kPrefix + reason);
    // An unknown name stays "not found" even with unusable arguments; the failure to convert them
    // must not hide that.
    EXPECT_FALSE(dispatch_command(app_, "nope", unconverted).has_value());
  }
  // The refused `set_config` must not have stored, saved or switched anything in either round.
  EXPECT_EQ(app_.store->snapshot(), Config{});
  EXPECT_TRUE(login_item_->calls.empty());
  EXPECT_FALSE(std::filesystem::exists(settings_file()));
}

}  // namespace
}  // namespace nodvane
