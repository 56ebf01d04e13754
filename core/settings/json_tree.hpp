#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/support/result.hpp"

namespace nodvane::json_tree {

// A parsed JSON value that keeps what the settings readers need and nlohmann's own value type
// loses: object members in the order given, repeated keys included. The settings readers walk
// this tree, whichever way the JSON arrived.
struct Node {
  // WideInteger: a number written without fraction or exponent that fits no 64-bit integer; its
  // digits (with the sign) are kept in `text`.
  enum class Kind { Null, Boolean, Signed, Unsigned, WideInteger, Float, String, Array, Object };

  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t signed_value = 0;
  std::uint64_t unsigned_value = 0;
  double float_value = 0.0;
  std::string text;
  // Array elements, or object member values with their keys at the same index in `keys`.
  // (Two vectors rather than one of pairs: a pair cannot hold the still incomplete Node.)
  std::vector<Node> items;
  std::vector<std::string> keys;
};

// Deepest nesting accepted. The settings need three levels; the limit keeps hostile files from
// exhausting the stack while a tree is built or destroyed.
inline constexpr std::size_t kMaxDepth = 128;

// Parses a whole text: strict JSON, whitespace only around the value, no byte-order mark.
// Syntax errors carry the line and column where they were found.
Result<Node> parse_text(std::string_view text);

// The same tree for a value parsed elsewhere; its objects give their keys in ascending order.
Result<Node> from_value(const nlohmann::json& value);

}  // namespace nodvane::json_tree
