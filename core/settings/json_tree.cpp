#include "core/settings/json_tree.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <exception>
#include <optional>

namespace nodvane::json_tree {
namespace {

using Kind = Node::Kind;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Builds a Node tree from nlohmann's SAX events. Unlike nlohmann's own value type it keeps
// repeated keys and document order, which the settings file reader needs to reject duplicates.
class TreeBuilder {
 public:
  using json = nlohmann::json;

  explicit TreeBuilder(std::string_view text) : text_(text) {}

  bool null() { return attach(Node{}); }
  bool boolean(bool value) {
    Node node;
    node.kind = Kind::Boolean;
    node.boolean = value;
    return attach(std::move(node));
  }
  bool number_integer(json::number_integer_t value) {
    Node node;
    node.kind = Kind::Signed;
    node.signed_value = value;
    return attach(std::move(node));
  }
  bool number_unsigned(json::number_unsigned_t value) {
    Node node;
    node.kind = Kind::Unsigned;
    node.unsigned_value = value;
    return attach(std::move(node));
  }
  bool number_float(json::number_float_t value, const json::string_t& lexeme) {
    Node node;
    // nlohmann hands over integers too wide for 64 bits as floating point; their lexeme tells.
    if (lexeme.find_first_of(".eE") == std::string::npos) {
      node.kind = Kind::WideInteger;
      node.text = lexeme;
    } else {
      node.kind = Kind::Float;
      node.float_value = value;
    }
    return attach(std::move(node));
  }
  bool string(json::string_t& value) {
    Node node;
    node.kind = Kind::String;
    node.text = std::move(value);
    return attach(std::move(node));
  }
  bool binary(json::binary_t& /*value*/) {
    error_ = "binary values are not JSON";
    return false;
  }
  bool start_object(std::size_t /*elements*/) { return open(Kind::Object); }
  bool key(json::string_t& value) {
    pending_key_ = std::move(value);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t /*elements*/) { return open(Kind::Array); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t position, const std::string& /*last_token*/,
                   const nlohmann::detail::exception& ex) {
    // nlohmann's text reads "[json.exception.parse_error.101] parse error at line 1, column 2:
    // ..."; the bracketed identifier means nothing to a reader of the message.
    std::string_view message = ex.what();
    if (const auto end = message.find("] ");
        !message.empty() && message.front() == '[' && end != std::string_view::npos) {
      message.remove_prefix(end + 2);
    }
    error_ = std::string(message);
    // Some of nlohmann's errors (a number too large for a double) come without a position.
    if (error_.find(" line ") == std::string::npos) {
      error_ = "parse error at " + line_and_column(position) + ": " + error_;
    }
    return false;
  }

  Result<Node> finish(bool parsed) {
    if (!parsed || !error_.empty() || !has_root_) {
      return failure(error_.empty() ? std::string("invalid JSON") : error_);
    }
    return std::move(root_);
  }

 private:
  struct Frame {
    Node node;
    std::string key_in_parent;
  };

  bool open(Kind kind) {
    if (frames_.size() >= kMaxDepth) {
      error_ = "recursion limit exceeded";
      return false;
    }
    Frame frame;
    frame.node.kind = kind;
    frame.key_in_parent = std::move(pending_key_);
    frames_.push_back(std::move(frame));
    return true;
  }

  bool close() {
    Frame frame = std::move(frames_.back());
    frames_.pop_back();
    pending_key_ = std::move(frame.key_in_parent);
    return attach(std::move(frame.node));
  }

  bool attach(Node node) {
    if (frames_.empty()) {
      root_ = std::move(node);
      has_root_ = true;
      return true;
    }
    Node& parent = frames_.back().node;
    if (parent.kind == Kind::Object) {
      parent.keys.push_back(std::move(pending_key_));
    }
    parent.items.push_back(std::move(node));
    return true;
  }

  // `position` counts characters read, so the offending one is at position - 1.
  std::string line_and_column(std::size_t position) const {
    const std::string_view before = text_.substr(0, position > 0 ? position - 1 : 0);
    const std::size_t line =
        1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t line_start = before.rfind('\n');
    const std::size_t column =
        line_start == std::string_view::npos ? before.size() + 1 : before.size() - line_start;
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
  }

  std::string_view text_;
  std::vector<Frame> frames_;
  std::string pending_key_;
  Node root_;
  bool has_root_ = false;
  std::string error_;
};

// A parsed value no longer knows how its numbers were written. nlohmann parses integer digits
// that fit 64 bits as integers, so a whole floating-point value can only have come from integer
// digits when it lies beyond that range; and the page's JSON.stringify writes every whole number
// below 1e21 as plain digits. Such a value is taken for an integer with its exact digits.
std::optional<std::string> wide_integer_digits(double value) {
  constexpr double kSigned64Min = -9223372036854775808.0;
  constexpr double kUnsigned64End = 18446744073709551616.0;
  constexpr double kPlainDigitsEnd = 1e21;
  if (value != std::floor(value) || (value >= kSigned64Min && value < kUnsigned64End) ||
      std::fabs(value) >= kPlainDigitsEnd) {
    return std::nullopt;
  }
  std::array<char, 32> buffer{};
  std::snprintf(buffer.data(), buffer.size(), "%.0f", value);
  return std::string(buffer.data());
}

Result<Node> convert(const nlohmann::json& value, std::size_t depth) {
  using Type = nlohmann::json::value_t;
  Node node;
  switch (value.type()) {
    case Type::null:
      return node;
    case Type::boolean:
      node.kind = Kind::Boolean;
      node.boolean = value.get<bool>();
      return node;
    case Type::number_integer:
      node.kind = Kind::Signed;
      node.signed_value = value.get<std::int64_t>();
      return node;
    case Type::number_unsigned:
      node.kind = Kind::Unsigned;
      node.unsigned_value = value.get<std::uint64_t>();
      return node;
    case Type::number_float:
      if (auto digits = wide_integer_digits(value.get<double>())) {
        node.kind = Kind::WideInteger;
        node.text = std::move(*digits);
      } else {
        node.kind = Kind::Float;
        node.float_value = value.get<double>();
      }
      return node;
    case Type::string:
      node.kind = Kind::String;
      node.text = value.get_ref<const std::string&>();
      return node;
    case Type::array:
    case Type::object:
      break;
    case Type::binary:
    case Type::discarded:
      return failure("not a JSON value");
  }
  if (depth >= kMaxDepth) {
    return failure("recursion limit exceeded");
  }
  if (value.is_array()) {
    node.kind = Kind::Array;
    node.items.reserve(value.size());
    for (const auto& item : value) {
      auto converted = convert(item, depth + 1);
      if (!converted) {
        return converted.error();
      }
      node.items.push_back(std::move(converted).value());
    }
    return node;
  }
  node.kind = Kind::Object;
  node.keys.reserve(value.size());
  node.items.reserve(value.size());
  for (const auto& [key, item] : value.items()) {
    auto converted = convert(item, depth + 1);
    if (!converted) {
      return converted.error();
    }
    node.keys.push_back(key);
    node.items.push_back(std::move(converted).value());
  }
  return node;
}

}  // namespace

Result<Node> parse_text(std::string_view text) {
  // nlohmann skips a leading byte-order mark silently; the settings file must not carry one.
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    return failure("parse error at line 1, column 1: a byte-order mark is not allowed");
  }
  TreeBuilder builder(text);
  bool parsed = false;
  try {
    parsed = nlohmann::json::sax_parse(text.begin(), text.end(), &builder,
                                       nlohmann::json::input_format_t::json, /*strict=*/true,
                                       /*ignore_comments=*/false);
  } catch (const std::exception& ex) {
    return failure(ex.what());
  }
  return builder.finish(parsed);
}

Result<Node> from_value(const nlohmann::json& value) {
  try {
    return convert(value, 0);
  } catch (const std::exception& ex) {
    return failure(ex.what());
  }
}

}  // namespace nodvane::json_tree
