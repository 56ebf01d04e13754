// The macOS bundle's Info.plist as the build writes it: a well-formed property list of one
// dictionary whose keys name this program, its identifier, version and executable, and the
// oldest macOS it runs on.

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/settings/settings_file.hpp"
#include "core/shell/app_metadata.hpp"

namespace nodvane {
namespace {

using PlistValue = std::variant<std::string, bool>;

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Reads a property list of one flat dictionary of strings and booleans, the only form the bundle
// needs. None when the text is anything else: a missing header, a key without a value, a value
// of another type, a repeated key, text outside the elements.
std::optional<std::map<std::string, PlistValue>> read_flat_plist(const std::string& text) {
  static const std::string kHeader =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n<dict>\n";
  static const std::string kFooter = "</dict>\n</plist>\n";
  if (!text.starts_with(kHeader) || !text.ends_with(kFooter)) {
    return std::nullopt;
  }
  std::string body = text.substr(kHeader.size(), text.size() - kHeader.size() - kFooter.size());
  // Parsed by hand rather than with <regex>: GCC 12's std::regex trips its own
  // maybe-uninitialized warning in the sanitizer build, which treats warnings as errors.
  std::map<std::string, PlistValue> entries;
  std::size_t at = 0;
  const auto skip_space = [&] {
    while (at < body.size() && std::isspace(static_cast<unsigned char>(body[at])) != 0) {
      ++at;
    }
  };
  const auto take = [&](std::string_view expected) {
    if (body.compare(at, expected.size(), expected) != 0) {
      return false;
    }
    at += expected.size();
    return true;
  };
  // The plain text up to `end`, which may hold neither markup nor entities.
  const auto text_until = [&](std::string_view end) -> std::optional<std::string> {
    const std::size_t stop = body.find(end, at);
    if (stop == std::string::npos) {
      return std::nullopt;
    }
    std::string plain = body.substr(at, stop - at);
    if (plain.find_first_of("<&") != std::string::npos) {
      return std::nullopt;
    }
    at = stop + end.size();
    return plain;
  };
  for (skip_space(); at < body.size(); skip_space()) {
    if (!take("<key>")) {
      return std::nullopt;
    }
    const std::optional<std::string> key = text_until("</key>");
    if (!key || key->empty()) {
      return std::nullopt;
    }
    skip_space();
    PlistValue value;
    if (take("<string>")) {
      std::optional<std::string> string_value = text_until("</string>");
      if (!string_value) {
        return std::nullopt;
      }
      value = std::move(*string_value);
    } else if (take("<true/>")) {
      value = true;
    } else if (take("<false/>")) {
      value = false;
    } else {
      return std::nullopt;
    }
    if (!entries.emplace(*key, value).second) {
      return std::nullopt;
    }
  }
  return entries;
}

TEST(InfoPlistReader, RefusesWhatIsNotAFlatPropertyList) {
  const std::string header =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n<dict>\n";
  const std::string footer = "</dict>\n</plist>\n";
  ASSERT_TRUE(read_flat_plist(header + "<key>A</key><string>b</string>\n" + footer));
  for (const std::string& body : {
           std::string("<key>A</key>\n"),
           std::string("<key>A</key><integer>1</integer>\n"),
           std::string("<key>A</key><string>b</string><key>A</key><true/>\n"),
           std::string("stray<key>A</key><string>b</string>\n"),
       }) {
    EXPECT_FALSE(read_flat_plist(header + body + footer)) << body;
  }
  EXPECT_FALSE(read_flat_plist("<plist version=\"1.0\">\n<dict>\n" + footer));
}

class InfoPlist : public testing::Test {
 protected:
  void SetUp() override {
    auto read = read_flat_plist(read_file(NODVANE_INFO_PLIST));
    ASSERT_TRUE(read.has_value()) << "not a flat property list: " << NODVANE_INFO_PLIST;
    entries_ = std::move(*read);
  }

  void expect_string(const std::string& key, const std::string& value) const {
    const auto found = entries_.find(key);
    ASSERT_NE(found, entries_.end()) << key;
    EXPECT_EQ(found->second, PlistValue(value)) << key;
  }

  std::map<std::string, PlistValue> entries_;
};

TEST_F(InfoPlist, NamesTheProgramAndItsIdentifier) {
  expect_string("CFBundleIdentifier", "com.nodvane.app");
  expect_string("CFBundleIdentifier", kApplicationId);
  expect_string("CFBundleName", "Nodvane");
  expect_string("CFBundleName", kProductName);
  expect_string("CFBundleDisplayName", kProductName);
  expect_string("CFBundleShortVersionString", kVersion);
  expect_string("CFBundleVersion", kVersion);
  expect_string("CFBundlePackageType", "APPL");
  expect_string("NSPrincipalClass", "NSApplication");
}

TEST_F(InfoPlist, RunsOnMacOS11AndDrawsAtFullResolution) {
  expect_string("LSMinimumSystemVersion", "11.0");
  ASSERT_TRUE(entries_.contains("NSHighResolutionCapable"));
  EXPECT_EQ(entries_.at("NSHighResolutionCapable"), PlistValue(true));
}

TEST_F(InfoPlist, NamesTheExecutableAndIconThatTheBuildPutsInTheBundle) {
  expect_string("CFBundleExecutable", NODVANE_BUNDLE_NAME);
  expect_string("CFBundleIconFile", NODVANE_BUNDLE_NAME);
}

}  // namespace
}  // namespace nodvane
