// Both login-item forms: the launchd agent used on macOS and the XDG autostart entry used on
// Linux.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <memory>

#include "core/settings/settings_file.hpp"
#include "core/shell/app_metadata.hpp"
#include "core/shell/launch_agent.hpp"
#include "core/shell/login_service.hpp"
#include "core/shell/xdg_autostart.hpp"
#include "tests/shell/fakes.hpp"
#include "tests/support/temp_dir.hpp"

namespace nodvane {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;

// The whole document is compared as text, so the tab indentation and the key order count as much
// as the escaping. The name and the path are escaped separately, and an ampersand or angle bracket
// left as it is in either would make the XML unreadable.
TEST(LaunchAgent, PropertyListEscapesNameAndPath) {
  EXPECT_EQ(launch_agent_plist("Nod & <vane>", "/Apps/R&D <'x'>/nodvane"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
            "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
            "<plist version=\"1.0\">\n"
            "<dict>\n"
            "\t<key>Label</key>\n"
            "\t<string>Nod &amp; &lt;vane&gt;</string>\n"
            "\t<key>ProgramArguments</key>\n"
            "\t<array>\n"
            "\t\t<string>/Apps/R&amp;D &lt;&apos;x&apos;&gt;/nodvane</string>\n"
            "\t</array>\n"
            "\t<key>RunAtLoad</key>\n"
            "\t<true/>\n"
            "</dict>\n"
            "</plist>\n");
}

// The text builder is called directly because enable() refuses a path with a control character, as
// the contract tests further down show. The escaping therefore has to be checked without going
// through an item.
TEST(LaunchAgent, CarriageReturnIsACharacterReference) {
  // A literal carriage return would reach launchd as a line feed.
  const std::string plist = launch_agent_plist("Nodvane", "/Apps/a\rb/nodvane");
  EXPECT_NE(plist.find("<string>/Apps/a&#13;b/nodvane</string>"), std::string::npos) << plist;
  // The search covers the whole document, so line ends written as a carriage return and line feed
  // would fail here too.
  EXPECT_EQ(plist.find('\r'), std::string::npos);
}

// A folder whose name merely begins with AppTranslocation does not count, nor does a plain
// Downloads folder, and an empty path gives false rather than an error. A looser match would
// refuse properly installed copies.
TEST(LaunchAgent, KnowsATranslocatedProgram) {
  const struct {
    const char* program;
    bool translocated;
  } cases[] = {
      {"/private/var/folders/x1/abc/T/AppTranslocation/5F2E-11/d/Nodvane.app/Contents/MacOS/"
       "Nodvane",
       true},
      {"/Applications/Nodvane.app/Contents/MacOS/Nodvane", false},
      {"/Users/ana/AppTranslocationNotes/Nodvane.app/Contents/MacOS/Nodvane", false},
      {"/Users/ana/Downloads/Nodvane.app/Contents/MacOS/Nodvane", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_translocated(c.program), c.translocated) << c.program;
  }
}

// Started from a quarantined download, the program must not record its temporary path: turning
// the item on fails with what to do, writes nothing and leaves an existing item as it was.
TEST(LaunchAgent, RefusesToRecordATranslocatedProgram) {
  const TempDir home;
  // One path component named AppTranslocation is enough to be taken for a translocated copy, so
  // the test can build such a path under its own temporary home. The program file is created as
  // well, so a missing program cannot be the cause of the failure.
  const std::filesystem::path program = home.path() / "T" / "AppTranslocation" / "5F2E" / "d" /
                                        "Nodvane.app" / "Contents" / "MacOS" / "Nodvane";
  std::filesystem::create_directories(program.parent_path());
  write_text(program, "");
  auto item = make_launch_agent(home.path(), "Nodvane", program);
  std::filesystem::create_directories(item->file().parent_path());
  write_text(item->file(), "the item from the installed copy");

  const Status status = sync_login_item(*item, true);
  ASSERT_FALSE(status.ok());
  // The first half of the message comes from sync_login_item and the part after the colon from the
  // item. Tests that call enable() directly see only the second part.
  EXPECT_EQ(status.error().message,
            "could not turn on Open on startup: Nodvane is running from a temporary copy; move "
            "it to Applications and start it again");
  EXPECT_EQ(read_text(item->file()), "the item from the installed copy");

  // Turning the item off records no program path, so the same translocated program does not stand
  // in the way.
  EXPECT_TRUE(sync_login_item(*item, false).ok()) << "turning it off still works";
  EXPECT_FALSE(std::filesystem::exists(item->file()));
}

// macOS 13 and later: the system's login item service holds the item, and the agent file of
// earlier versions goes once the service holds it. The service is a recording stand-in.
class MacosLoginItem : public ::testing::Test {
 protected:
  using Call = testing::RecordingLoginItem::Call;

  // Each test gets a new fixture, so each starts as an upgrade would: an agent file is already
  // there, with text that differs from a generated property list. A test can then tell a file left
  // alone from one written again.
  MacosLoginItem() {
    std::filesystem::create_directories(agent_file_.parent_path());
    write_text(agent_file_, "the item of an earlier version");
  }

  // The item with the service; `program` defaults to an installed copy.
  std::unique_ptr<LoginItemManager> with_service(std::filesystem::path program = {}) {
    // An empty path means that the caller gave none, so this helper cannot be used to test an
    // empty program path.
    if (program.empty()) {
      program = installed_program();
    }
    auto service = std::make_unique<testing::RecordingLoginItem>();
    // The plain pointer has to be taken before the move below, which leaves the unique_ptr null.
    // Through it a test can set the service to fail and read its calls after the item has taken
    // ownership.
    service_ = service.get();
    return make_macos_login_item(std::move(service), home_.path(), "Nodvane", program);
  }

  // The file is really created, so that a test which expects success is not stopped by a missing
  // program. The method can be const because it changes the disk and not the fixture.
  std::filesystem::path installed_program() const {
    const std::filesystem::path program =
        home_.path() / "Applications" / "Nodvane.app" / "Contents" / "MacOS" / "Nodvane";
    std::filesystem::create_directories(program.parent_path());
    write_text(program, "");
    return program;
  }

  // This member must stay above agent_file_, whose initializer reads it: members are initialized
  // in the order of their declaration, and the constructor body then uses both.
  TempDir home_;
  const std::filesystem::path agent_file_ =
      home_.path() / "Library" / "LaunchAgents" / "Nodvane.plist";
  // Null until with_service() runs, and pointed at a new service by each further call. It must not
  // be used once the item returned by that call is gone.
  testing::RecordingLoginItem* service_ = nullptr;  // owned by the item under test
};

TEST_F(MacosLoginItem, TheServiceHoldsTheItemAndTheAgentFileGoesOnceItDoes) {
  auto item = with_service();
  ASSERT_TRUE(sync_login_item(*item, true).ok());
  EXPECT_EQ(service_->calls, std::vector<Call>{Call::Enable});
  EXPECT_FALSE(std::filesystem::exists(agent_file_));

  // The second pass shows two things: the service is asked again although it already agreed once,
  // and an agent file that is already gone is not an error.
  ASSERT_TRUE(sync_login_item(*item, true).ok()) << "applied again at every start";
  EXPECT_EQ(service_->calls, (std::vector<Call>{Call::Enable, Call::Enable}));
  EXPECT_FALSE(std::filesystem::exists(agent_file_));
}

TEST_F(MacosLoginItem, ARefusedRegistrationLeavesTheOlderItemWorking) {
  auto item = with_service();
  // The flag can only be set after with_service(), because service_ is null before it.
  service_->fail = true;
  const Status status = sync_login_item(*item, true);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message, "could not turn on Open on startup: refused");
  // The agent file may go only after the service has accepted. If it were removed first, a refusal
  // would leave the person with no login item at all.
  EXPECT_EQ(read_text(agent_file_), "the item of an earlier version");
}

// Turning off runs to the end even when one half fails: the agent file is removed in both turns,
// and the refusal is still returned as the error. Stopping at the refusal would leave the agent
// file to start the program at the next login.
TEST_F(MacosLoginItem, TurningItOffRemovesBothEvenWhenTheServiceRefuses) {
  for (const bool refuses : {false, true}) {
    SCOPED_TRACE(refuses ? "the service refuses" : "the service agrees");
    // The turn before removed this file, so it has to be put back for the second turn to prove
    // anything.
    write_text(agent_file_, "the item of an earlier version");
    // A new item brings a new service with an empty call list, which is why exactly one Disable is
    // expected in each turn.
    auto item = with_service();
    service_->fail = refuses;
    const Status status = sync_login_item(*item, false);
    EXPECT_EQ(service_->calls, std::vector<Call>{Call::Disable});
    EXPECT_FALSE(std::filesystem::exists(agent_file_));
    EXPECT_EQ(status.ok(), !refuses);
    if (refuses) {
      EXPECT_EQ(status.error().message, "could not turn off Open on startup: refused");
    }
  }
}

TEST_F(MacosLoginItem, ATranslocatedProgramIsRefusedWithoutAskingTheService) {
  const std::filesystem::path program = home_.path() / "T" / "AppTranslocation" / "5F2E" / "d" /
                                        "Nodvane.app" / "Contents" / "MacOS" / "Nodvane";
  std::filesystem::create_directories(program.parent_path());
  write_text(program, "");
  auto item = with_service(program);

  const Status status = sync_login_item(*item, true);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message,
            "could not turn on Open on startup: Nodvane is running from a temporary copy; move "
            "it to Applications and start it again");
  // The path is checked before the service is asked. A check made afterwards would fail with the
  // same message but leave an Enable in this list.
  EXPECT_TRUE(service_->calls.empty());
  EXPECT_EQ(read_text(agent_file_), "the item of an earlier version");
}

TEST_F(MacosLoginItem, WithoutTheServiceTheAgentFileIsTheItem) {
  const std::filesystem::path program = installed_program();
  // A null service selects the agent file as the only item. Turning on then replaces the older
  // text with the current property list, and turning off removes the file.
  auto item = make_macos_login_item(nullptr, home_.path(), "Nodvane", program);
  ASSERT_TRUE(sync_login_item(*item, true).ok());
  EXPECT_EQ(read_text(agent_file_), launch_agent_plist("Nodvane", program.string()));
  ASSERT_TRUE(sync_login_item(*item, false).ok());
  EXPECT_FALSE(std::filesystem::exists(agent_file_));
}

// In the second entry the program's single backslash is doubled by the quoting and doubled again
// as a string value, so four stand in the file, written as eight in the C++ literal. The quote
// becomes a backslash and a quote, and then two backslashes and a quote. Exec needs quotes because
// it is split at spaces, whereas TryExec holds one path and gets none.
TEST(XdgAutostart, DesktopEntryQuotesTheProgramAndNamesItForTryExec) {
  EXPECT_EQ(autostart_desktop_entry("Nodvane", "/opt/my apps/nodvane"),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Nodvane\n"
            "Exec=\"/opt/my apps/nodvane\"\n"
            "TryExec=/opt/my apps/nodvane\n"
            "Icon=com.nodvane.app\n");
  // Reserved characters: a quote, a dollar sign and a backslash are escaped inside the quotes
  // (the backslash once more by the string-value rules), and "%" is doubled. TryExec is a plain
  // string value: only the backslash is escaped there.
  EXPECT_EQ(autostart_desktop_entry("Nodvane", "/opt/a\"b$c\\d%e/nodvane"),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Nodvane\n"
            "Exec=\"/opt/a\\\\\"b\\\\$c\\\\\\\\d%%e/nodvane\"\n"
            "TryExec=/opt/a\"b$c\\\\d%e/nodvane\n"
            "Icon=com.nodvane.app\n");
}

// The entry is named like the menu entry, by the application id, so that the session's unit for
// it (app-com.nodvane.app@autostart.service) gives the portal the program's app id; what the
// session shows stays the product's name.
TEST(XdgAutostart, EntryIsNamedByTheApplicationIdAndShowsTheProductName) {
  const TempDir home;
  const auto program = home.path() / "nodvane";
  write_text(program, "");
  auto item = make_xdg_autostart(home.path(), kApplicationId, kProductName, program);
  // The expected names are spelled out here and below instead of being built from the constants,
  // so a change to either constant fails this test.
  EXPECT_EQ(item->file(), home.path() / "autostart" / "com.nodvane.app.desktop");
  ASSERT_TRUE(item->enable().ok());
  EXPECT_EQ(read_text(item->file()), autostart_desktop_entry("Nodvane", program.string()));
  // The line feeds on both sides make this match a whole line, so a longer name that merely starts
  // with the product's name would not pass.
  EXPECT_NE(read_text(item->file()).find("\nName=Nodvane\n"), std::string::npos);
}

// Earlier versions wrote the entry as Nodvane.desktop, which gave the program no app id. Every
// time the item is applied, on or off, that file goes; it may well not be there.
TEST(XdgAutostart, EveryApplyRemovesTheEntryOfEarlierVersions) {
  const struct {
    const char* name;
    bool open_on_startup;
    bool old_entry;
    bool new_entry;
  } cases[] = {
      {"on, old entry only", true, true, false},
      {"on, old and new entries", true, true, true},
      {"on, no old entry", true, false, false},
      {"off, old entry only", false, true, false},
      {"off, old and new entries", false, true, true},
      {"off, no entry at all", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own home, because the count of files at the end would otherwise include
    // what an earlier case left behind.
    const TempDir home;
    const auto program = home.path() / "nodvane";
    write_text(program, "");
    const auto folder = home.path() / "autostart";
    std::filesystem::create_directories(folder);
    if (c.old_entry) {
      write_text(folder / "Nodvane.desktop", "[Desktop Entry]\nName=Nodvane\n");
    }
    if (c.new_entry) {
      // The text differs from a generated entry, so the cases that turn the item on show that an
      // existing file is rewritten and not just accepted.
      write_text(folder / "com.nodvane.app.desktop", "stale");
    }
    auto item = make_xdg_autostart(home.path(), "com.nodvane.app", "Nodvane", program);

    const Status status = sync_login_item(*item, c.open_on_startup);
    ASSERT_TRUE(status.ok()) << status.error().message;
    EXPECT_FALSE(std::filesystem::exists(folder / "Nodvane.desktop"));
    if (c.open_on_startup) {
      EXPECT_EQ(read_text(folder / "com.nodvane.app.desktop"),
                autostart_desktop_entry("Nodvane", program.string()));
    } else {
      EXPECT_FALSE(std::filesystem::exists(folder / "com.nodvane.app.desktop"));
    }
    // Only the item's own file is left, if any.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                            std::filesystem::directory_iterator()),
              c.open_on_startup ? 1 : 0);
  }
}

// The old entry still starts the program at login, so it is kept until the new one is written,
// and one that cannot be removed is reported while the new entry stays as the person chose.
TEST(XdgAutostart, TheOldEntryGoesOnlyOnceTheNewOneIsInPlace) {
  // The first case fails before anything is written, so the old entry stays and no new one
  // appears. In the other two the new entry has already been written or removed when the old one
  // refuses to go, and that result is kept although an error is returned.
  const struct {
    const char* name;
    bool open_on_startup;
    bool program_exists;
    bool old_entry_removable;
    const char* error;  // {old} stands for the old entry's path
    bool old_entry_left;
    bool new_entry_left;
  } cases[] = {
      {"on, but the program is missing", true, false, true,
       "could not turn on Open on startup: the program does not exist", true, false},
      {"on, the old entry cannot be removed", true, true, false,
       "could not turn on Open on startup: cannot remove {old}: Is a directory", true, true},
      {"off, the old entry cannot be removed", false, true, false,
       "could not turn off Open on startup: cannot remove {old}: Is a directory", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir home;
    const auto program = home.path() / "nodvane";
    if (c.program_exists) {
      write_text(program, "");
    }
    const auto folder = home.path() / "autostart";
    const auto old_entry = folder / "Nodvane.desktop";
    const auto new_entry = folder / "com.nodvane.app.desktop";
    std::filesystem::create_directories(folder);
    if (c.old_entry_removable) {
      write_text(old_entry, "the old entry");
    } else {
      // A folder in its place: unlink refuses it whoever runs the test.
      std::filesystem::create_directories(old_entry / "inside");
    }
    // The new entry starts out in the opposite state to the one asked for. Its presence after
    // turning on, or its absence after turning off, is then the work of the call and not of the
    // setup.
    if (!c.open_on_startup) {
      write_text(new_entry, "the new entry");
    }
    auto item = make_xdg_autostart(home.path(), "com.nodvane.app", "Nodvane", program);

    const Status status = sync_login_item(*item, c.open_on_startup);
    ASSERT_FALSE(status.ok());
    std::string error = c.error;
    // The path is known only at run time, so it is put in here; 5 is the length of the
    // placeholder. The first case has no placeholder and its text is used unchanged.
    if (const auto at = error.find("{old}"); at != std::string::npos) {
      error.replace(at, 5, old_entry.string());
    }
    EXPECT_EQ(status.error().message, error);
    EXPECT_EQ(std::filesystem::exists(old_entry), c.old_entry_left);
    if (c.old_entry_removable) {
      EXPECT_EQ(read_text(old_entry), "the old entry");
    }
    ASSERT_EQ(std::filesystem::exists(new_entry), c.new_entry_left);
    if (c.new_entry_left) {
      EXPECT_EQ(read_text(new_entry), autostart_desktop_entry("Nodvane", program.string()));
    }
  }
}

// One case per form, so every contract test below runs against both.
struct Form {
  // The first letter also chooses the name of the test instance at the end of the file, so it
  // cannot be changed freely.
  const char* name;
  // Makes the manager for a home directory; returns it with the path of its file.
  std::function<std::pair<std::unique_ptr<LoginItemManager>, std::filesystem::path>(
      const std::filesystem::path& home, const std::filesystem::path& program)>
      make;
  // The folder that holds the file and the folder above it, which must already exist.
  std::function<std::filesystem::path(const std::filesystem::path& home)> parent;
  std::function<std::string(const std::filesystem::path& program)> content;
};

std::vector<Form> forms() {
  return {
      {"launchd agent",
       [](const std::filesystem::path& home, const std::filesystem::path& program) {
         auto item = make_launch_agent(home, "Nodvane", program);
         // The path is read before the next line moves the item away, which leaves this pointer
         // null.
         auto file = item->file();
         return std::make_pair(std::unique_ptr<LoginItemManager>(std::move(item)), file);
       },
       [](const std::filesystem::path& home) { return home / "Library"; },
       [](const std::filesystem::path& program) {
         return launch_agent_plist("Nodvane", program.string());
       }},
      {"XDG autostart",
       [](const std::filesystem::path& home, const std::filesystem::path& program) {
         // This form is given the configuration folder and not the home itself, so the folder
         // named here has to agree with the one that parent returns below.
         auto item = make_xdg_autostart(home / ".config", "com.nodvane.app", "Nodvane", program);
         auto file = item->file();
         return std::make_pair(std::unique_ptr<LoginItemManager>(std::move(item)), file);
       },
       [](const std::filesystem::path& home) { return home / ".config"; },
       [](const std::filesystem::path& program) {
         return autostart_desktop_entry("Nodvane", program.string());
       }},
  };
}

class LoginItemForms : public ::testing::TestWithParam<Form> {
 protected:
  // Only the upper folder is made. The one that holds the file is left out on purpose, because
  // enable() has to create it and the failure tests check that it stays absent. The space in the
  // program's folder makes the Exec quoting matter.
  void SetUp() override {
    program_ = home_ / "my app" / "nodvane";
    std::filesystem::create_directories(program_.parent_path());
    write_text(program_, "");
    std::filesystem::create_directories(GetParam().parent(home_.path()));
  }

  TempDir home_;
  std::filesystem::path program_;
};

TEST_P(LoginItemForms, EnableCreatesTheMissingFolderAndWritesTheItemDisableRemovesIt) {
  auto [item, file] = GetParam().make(home_.path(), program_);
  // The mask is fixed so that the modes below do not depend on who runs the test: 0666 without 022
  // gives 0644 for the file, and 0777 without 022 gives 0755 for the folder. It is restored before
  // the first ASSERT, which could leave the test early and pass the changed mask on to later
  // tests.
  const mode_t previous = ::umask(022);
  const Status enabled = item->enable();
  ::umask(previous);

  ASSERT_TRUE(enabled.ok()) << enabled.error().message;
  EXPECT_EQ(read_text(file), GetParam().content(program_));
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u);

  // Enabling again rewrites the same file.
  write_text(file, "stale");
  ASSERT_TRUE(item->enable().ok());
  EXPECT_EQ(read_text(file), GetParam().content(program_));

  ASSERT_TRUE(item->disable().ok());
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_TRUE(item->disable().ok()) << "removing a missing item succeeds";
}

TEST_P(LoginItemForms, EnableFailsWithoutWritingForABadProgramPath) {
  // An empty path, a relative one and an absolute one with no file behind it. A login item has to
  // hold a full path, since it is not started from the folder the program runs in now.
  for (const std::filesystem::path& program :
       {std::filesystem::path(), std::filesystem::path("relative/nodvane"),
        home_.path() / "missing" / "nodvane"}) {
    SCOPED_TRACE(program.string());
    auto [item, file] = GetParam().make(home_.path(), program);
    EXPECT_FALSE(item->enable().ok());
    // Looking for the folder and not just the file shows that the program is checked before
    // anything at all is created.
    EXPECT_FALSE(std::filesystem::exists(file.parent_path()));
  }
}

TEST_P(LoginItemForms, EnableRefusesAProgramPathTheLoginSystemWouldIgnore) {
  struct BadPath {
    const char* name;
    std::string file_name;
    std::string reason;
  };
  // The bytes C2 85 are valid UTF-8 for U+0085, so that control character is found only by
  // decoding, not by looking at single bytes. FF never occurs in UTF-8, and C0 AF is a two-byte
  // form of the slash, which the encoding forbids. Those two get the other message.
  const std::vector<BadPath> cases = {
      {"line feed", "nod\nvane", "the program path contains control characters"},
      {"carriage return", "nod\rvane", "the program path contains control characters"},
      {"tab", "nod\tvane", "the program path contains control characters"},
      {"escape", "nod\x1bvane", "the program path contains control characters"},
      {"delete", "nod\x7fvane", "the program path contains control characters"},
      {"C1 control", "nod\xc2\x85vane", "the program path contains control characters"},
      {"invalid UTF-8", "nod\xffvane", "the program path is not valid UTF-8"},
      {"overlong UTF-8", "nod\xc0\xafvane", "the program path is not valid UTF-8"},
  };
  for (const BadPath& test : cases) {
    SCOPED_TRACE(test.name);
    // The program exists, so only its name can be the reason.
    const auto program = home_.path() / test.file_name;
    write_text(program, "");
    auto [item, file] = GetParam().make(home_.path(), program);
    const Status enabled = item->enable();
    ASSERT_FALSE(enabled.ok());
    EXPECT_EQ(enabled.error().message, test.reason);
    EXPECT_FALSE(std::filesystem::exists(file.parent_path()));
  }
  // Non-ASCII text is fine.
  const auto program = home_.path() / "Programme für Ärzte" / "nodvane";
  std::filesystem::create_directories(program.parent_path());
  write_text(program, "");
  auto [item, file] = GetParam().make(home_.path(), program);
  EXPECT_TRUE(item->enable().ok());
}

TEST_P(LoginItemForms, RewritingKeepsTheFilesPermissionBits) {
  auto [item, file] = GetParam().make(home_.path(), program_);
  ASSERT_TRUE(item->enable().ok());
  // 0664 is the telling case: a file newly created under the mask 022 would come out as 0644, so
  // the group's write bit survives only if the old mode is kept. 0600 checks the other direction,
  // that a private file is not opened up to others.
  for (const mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0664}}) {
    ::chmod(file.c_str(), mode);
    const mode_t previous = ::umask(022);
    const Status enabled = item->enable();
    ::umask(previous);
    ASSERT_TRUE(enabled.ok()) << enabled.error().message;
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, mode);
    EXPECT_EQ(read_text(file), GetParam().content(program_));
  }
}

TEST_P(LoginItemForms, FailuresNameTheFile) {
  auto [item, file] = GetParam().make(home_.path(), program_);
  std::filesystem::create_directories(file);  // a folder where the file should be
  const Status enabled = item->enable();
  ASSERT_FALSE(enabled.ok());
  EXPECT_EQ(enabled.error().message, "cannot write " + file.string() + ": Is a directory");
  const Status disabled = item->disable();
  ASSERT_FALSE(disabled.ok());
  // Only the beginning is compared, because the reason after it is the system's own text and
  // removing a folder as if it were a file is not reported alike on every system.
  EXPECT_EQ(disabled.error().message.rfind("cannot remove " + file.string() + ": ", 0), 0u)
      << disabled.error().message;
}

TEST_P(LoginItemForms, FolderIsCreatedOneLevelOnly) {
  // The program exists in the other home, so the only thing wrong here is that the upper folder is
  // missing. enable() must fail rather than build the whole path.
  TempDir bare_home;
  auto [item, file] = GetParam().make(bare_home.path(), program_);
  EXPECT_FALSE(item->enable().ok());
  EXPECT_TRUE(std::filesystem::is_empty(bare_home.path()));
}

INSTANTIATE_TEST_SUITE_P(BothForms, LoginItemForms, ::testing::ValuesIn(forms()),
                         [](const auto& param_info) {
                           // Test names may hold only letters, digits and underscores and must
                           // differ, so the form's own name with its space cannot serve. A third
                           // form needs a branch of its own here, or it would repeat one of these
                           // two names.
                           return std::string(param_info.param.name[0] == 'l' ? "LaunchAgent"
                                                                              : "XdgAutostart");
                         });

}  // namespace
}  // namespace nodvane
