#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/shell/login_item.hpp"

namespace nodvane {

// A login item that is one file the login system reads: the launchd agent on macOS, the XDG
// autostart entry on Linux. Both share one contract: the program must be an existing absolute
// path in valid UTF-8 without control characters, the file's folder is created one level deep (0777
// less the umask), the file is written whole (0666 less the umask; a replaced file keeps its bits),
// and removing a file that is not there succeeds. An item may also know files that earlier
// versions wrote under other names, which it removes whenever it is applied.
class LoginItemFile : public LoginItemManager {
 public:
  // `file` is empty when no home directory is known: enabling then fails, disabling succeeds.
  LoginItemFile(std::filesystem::path file, std::string content, std::filesystem::path program);

  Status enable() final;
  Status disable() final;

  // From now on enabling fails with `reason` and writes nothing; disabling still works.
  void refuse_enabling(std::string reason) { refusal_ = std::move(reason); }

  // Files an earlier version used for the same item, removed by every enable and disable so that
  // the login system never starts the program from one of them. One that is missing is fine; the
  // item's own file is never among them, even if named here.
  void set_legacy_files(std::vector<std::filesystem::path> files);

  const std::filesystem::path& file() const { return file_; }

 private:
  Status remove_legacy_files() const;

  std::filesystem::path file_;
  std::string content_;
  std::filesystem::path program_;
  std::optional<std::string> refusal_;
  std::vector<std::filesystem::path> legacy_files_;
};

}  // namespace nodvane
