// Replacing a file whole: the permission bits it keeps, the reasons it gives, and the temporary
// files of killed writers that it clears away without touching those of running ones.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <set>

#include "core/support/atomic_file.hpp"
#include "tests/support/temp_dir.hpp"

namespace nodvane {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;

// The tests compare the whole set, so a leftover temporary fails them just as a missing file does.
std::set<std::string> names_in(const std::filesystem::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// The mask drops the file type from st_mode and keeps the permission, set-id and sticky bits. If
// stat fails, the test is marked as failed and the zeroed struct gives 0.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return info.st_mode & 07777;
}

// Both ways of writing: through an unnamed file where the file system has them (it does here),
// and through a named temporary file, the way taken elsewhere.
struct Way {
  // Becomes the end of the test's name, so it may hold only letters, digits and underscores.
  const char* name;
  Status (*replace)(const std::filesystem::path&, std::string_view);
};

// Lets each TEST_P below run once for each way: a test calls replace() and reaches the function of
// its current parameter. What holds for one way must hold for the other, down to the error
// messages.
class ReplaceFileAtomically : public ::testing::TestWithParam<Way> {
 protected:
  static Status replace(const std::filesystem::path& path, std::string_view content) {
    return GetParam().replace(path, content);
  }
};

INSTANTIATE_TEST_SUITE_P(BothWays, ReplaceFileAtomically,
                         ::testing::Values(Way{"Unnamed", replace_file_atomically},
                                           Way{"Named",
                                               detail::replace_file_through_named_temporary}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_P(ReplaceFileAtomically, NewFileGetsReadWriteBitsLessTheUmask) {
  TempDir dir;
  // The umask belongs to the whole process, so it is changed for this one call and put back before
  // the ASSERT, which would leave the test at once.
  const mode_t previous = ::umask(027);
  const Status status = replace(dir / "config.json", "new");
  ::umask(previous);
  ASSERT_TRUE(status.ok()) << status.error().message;
  // 0666 less the umask 027: the group loses write and others lose everything, which leaves 0640.
  EXPECT_EQ(mode_of(dir / "config.json"), 0640u);
  EXPECT_EQ(read_text(dir / "config.json"), "new");
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"config.json"});
}

TEST_P(ReplaceFileAtomically, ReplacementKeepsThePermissionBitsOfTheFileItReplaces) {
  const mode_t previous = ::umask(022);
  // Under the umask 022 a new file would come out as 0644. None of these modes is 0644, so a match
  // shows that the bits were taken from the old file.
  for (const mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0604}, mode_t{0660}, mode_t{0666}}) {
    TempDir dir;
    const auto file = dir / "config.json";
    write_text(file, "old");
    ::chmod(file.c_str(), mode);

    const Status status = replace(file, "new");

    ASSERT_TRUE(status.ok()) << status.error().message;
    EXPECT_EQ(read_text(file), "new");
    EXPECT_EQ(mode_of(file), mode) << std::oct << mode;
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"config.json"});
  }
  ::umask(previous);
}

// A private file is the owner's alone whether it is new or replaces a file that others could read.
TEST(ReplacePrivateFileAtomically, AlwaysEndsOwnerOnly) {
  // With an empty umask nothing but the function itself takes access away from group and others,
  // so a file created with 0666 would show up as 0666 below.
  const mode_t previous = ::umask(0);
  for (const std::optional<mode_t> before :
       {std::optional<mode_t>{}, std::optional<mode_t>{0644}, std::optional<mode_t>{0666}}) {
    TempDir dir;
    const auto file = dir / "token";
    if (before) {
      write_text(file, "old");
      ::chmod(file.c_str(), *before);
    }

    const Status status = replace_private_file_atomically(file, "secret");

    ASSERT_TRUE(status.ok()) << status.error().message;
    EXPECT_EQ(read_text(file), "secret");
    EXPECT_EQ(mode_of(file), 0600u) << "before: " << std::oct << before.value_or(0);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"token"});
  }
  ::umask(previous);
}

TEST_P(ReplaceFileAtomically, FailuresGiveTheReasonAndLeaveNothingBehind) {
  TempDir dir;
  // A directory already bears the target's name, so no file can be put in its place.
  const auto folder = dir / "config.json";
  std::filesystem::create_directory(folder);
  const Status into_folder = replace(folder, "x");
  ASSERT_FALSE(into_folder.ok());
  EXPECT_EQ(into_folder.error().message, "Is a directory");

  const Status missing_directory = replace(dir / "absent" / "config.json", "x");
  ASSERT_FALSE(missing_directory.ok());
  // This message and the one before are the system's own texts for ENOENT and EISDIR; the
  // read-only case below has wording of its own.
  EXPECT_EQ(missing_directory.error().message, "No such file or directory");

  write_text(dir / "read-only.json", "old");
  ::chmod((dir / "read-only.json").c_str(), 0444);
  // Renaming over a file needs write permission on the folder and not on the file, so the mode
  // 0444 would not stop a replacement by itself. The refusal has to be made deliberately, and the
  // old content must survive it.
  const Status read_only = replace(dir / "read-only.json", "x");
  ASSERT_FALSE(read_only.ok());
  EXPECT_EQ(read_only.error().message, "the file is read-only");
  EXPECT_EQ(read_text(dir / "read-only.json"), "old");

  // Checked after all three attempts: no temporary file is left, and the folder "absent" was not
  // created along the way.
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"config.json", "read-only.json"}));
}

// A temporary file in the middle of being written by a live writer: locked by an open
// descriptor of its own, as the writer holds it.
class LiveWriter {
 public:
  // O_EXCL makes the open fail if the name is already taken, so the locked file is surely the one
  // created here.
  explicit LiveWriter(const std::filesystem::path& name)
      : fd_(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644)) {
    EXPECT_GE(fd_, 0);
    // A flock lock belongs to the open file description. A second open of the same file is refused
    // the lock even within this process, which lets one test play both the live writer and the one
    // clearing up.
    EXPECT_EQ(::flock(fd_, LOCK_EX), 0);
  }
  // Closing the only descriptor releases the lock; the file itself stays.
  ~LiveWriter() { ::close(fd_); }
  // A copy would close the same descriptor a second time.
  LiveWriter(const LiveWriter&) = delete;
  LiveWriter& operator=(const LiveWriter&) = delete;

 private:
  int fd_;
};

TEST(RemoveStaleTemporaries, RemovesOnlyTheTemporariesOfDeadWritersOfThatFile) {
  TempDir dir;
  const auto file = dir / "config.json";
  write_text(file, "current");
  // write_text leaves no lock behind, and that is what makes this file and the next look
  // abandoned. The next one is empty and must go as well.
  write_text(dir / "config.json.tmp-4242-0", "left by a killed writer");
  write_text(dir / "config.json.tmp-1-17", "");
  // Same ending but another file's name in front, so it must stay: only names that begin with the
  // target's full name are candidates.
  write_text(dir / "other.json.tmp-4242-0", "another file's");
  write_text(dir / "config.json.bak", "not a temporary");
  // Needs a name of its own: an unnamed object would be destroyed at the end of this line and give
  // up its lock before the clearing starts.
  const LiveWriter live(dir / "config.json.tmp-99-3");

  remove_stale_temporaries(file);

  EXPECT_EQ(names_in(dir.path()),
            (std::set<std::string>{"config.json", "config.json.tmp-99-3", "other.json.tmp-4242-0",
                                   "config.json.bak"}));
  EXPECT_EQ(read_text(file), "current");
}

TEST_P(ReplaceFileAtomically, EverySaveClearsTheLeftoversOfEarlierOnes) {
  TempDir dir;
  const auto file = dir / "config.json";
  for (int i = 0; i < 5; ++i) {
    write_text(dir / ("config.json.tmp-" + std::to_string(30000 + i) + "-0"), "partial");
  }
  const LiveWriter live(dir / "config.json.tmp-99-3");
  // Nothing here calls remove_stale_temporaries, so the clearing has to be part of the save. It
  // removes the five unlocked files and spares the locked one.
  ASSERT_TRUE(replace(file, "whole").ok());
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"config.json", "config.json.tmp-99-3"}));
  EXPECT_EQ(read_text(file), "whole");
}

TEST(RemoveStaleTemporaries, FollowsALinkedFileToItsFolder) {
  TempDir dir;
  std::filesystem::create_directory(dir / "dotfiles");
  write_text(dir / "dotfiles" / "nodvane.json", "{}");
  write_text(dir / "dotfiles" / "nodvane.json.tmp-5-5", "partial");
  std::filesystem::create_symlink(dir / "dotfiles" / "nodvane.json", dir / "config.json");

  // Temporary files lie beside the real file and bear its name. Without following the link, the
  // search would look for "config.json.tmp-" in the wrong folder and leave the partial file in
  // "dotfiles".
  remove_stale_temporaries(dir / "config.json");

  EXPECT_EQ(names_in(dir / "dotfiles"), std::set<std::string>{"nodvane.json"});
}

}  // namespace
}  // namespace nodvane
