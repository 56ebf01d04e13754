/*
 * Turns a Config into JSON and back. Reading starts from a json_tree Node, made either from text
 * or from an nlohmann value, and read_config passes it down through one member table per record
 * type to the readers of single values. The first failing Status goes straight up and ends the
 * reading, so a caller gets either a complete Config or one message. Writing builds an ordered
 * JSON value in config_to_json, and the two writers differ only in the indent they hand to dump.
 */
#include "core/settings/config_json.hpp"

#include <array>
#include <cstdio>
#include <limits>

#include "core/settings/json_tree.hpp"
#include "core/support/shortest_double.hpp"

namespace nodvane {
namespace {

using json_tree::Node;
using Kind = Node::Kind;

// ---- Writing -------------------------------------------------------------------------------

std::string dump(const Config& config, int indent) {
  // Strings inside a Config come from parsed JSON and are valid UTF-8; `replace` only makes sure
  // that a record built some other way can never make writing throw.
  return config_to_json(config).dump(indent, ' ', /*ensure_ascii=*/false,
                                     nlohmann::ordered_json::error_handler_t::replace);
}

// ---- Messages of a failed reading ----------------------------------------------------------

// The offending text as it appears in a message: quoted, with quotes, backslashes and control
// characters escaped so that the message stays on one line.
std::string quote_for_message(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          std::array<char, 12> buffer{};
          std::snprintf(buffer.data(), buffer.size(), "\\u{%x}", static_cast<unsigned>(c));
          out += buffer.data();
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

// The shortest text that reads back to the same double, marked as floating point with ".0" when
// it would otherwise look like an integer (9.0 rather than 9).
std::string float_text(double value) {
  std::string text = shortest_double_text(value);
  // Exponent forms such as 1e30 already read as floating point, and the n exempts texts such as
  // inf and nan.
  if (text.find_first_of(".eEn") == std::string::npos) {
    text += ".0";
  }
  return text;
}

// Supplies the "found" half of invalid_type's message. Scalars show their value, while arrays and
// objects are named by kind only, which keeps the message short however large they are.
std::string describe(const Node& node) {
  switch (node.kind) {
    case Kind::Null:
      return "null";
    case Kind::Boolean:
      return node.boolean ? "boolean `true`" : "boolean `false`";
    case Kind::Signed:
      return "integer `" + std::to_string(node.signed_value) + "`";
    case Kind::Unsigned:
      return "integer `" + std::to_string(node.unsigned_value) + "`";
    case Kind::WideInteger:
      return "integer `" + node.text + "`";
    case Kind::Float:
      return "floating point `" + float_text(node.float_value) + "`";
    case Kind::String:
      return "string " + quote_for_message(node.text);
    case Kind::Array:
      return "sequence";
    case Kind::Object:
      return "map";
  }
  // Reached only if `kind` holds none of the enumerators above; it gives every path a return
  // value.
  return "value";
}

Error invalid_type(const Node& found, std::string_view expected) {
  return failure("invalid type: " + describe(found) + ", expected " + std::string(expected));
}

Error invalid_value(const std::string& integer, std::string_view expected) {
  return failure("invalid value: integer `" + integer + "`, expected " + std::string(expected));
}

Error invalid_length(std::size_t length, std::string_view expected) {
  return failure("invalid length " + std::to_string(length) + ", expected " +
                 std::string(expected));
}

// The expectation reported for an array that is too long, used for records and for the week alike.
constexpr std::string_view kFewerElements = "fewer elements in array";

// ---- Reading -------------------------------------------------------------------------------

// The two readers differ only in how a repeated key is treated.
enum class Duplicates { Reject, LastWins };

// Like the other readers of single values, this checks the kind before it assigns, so a failure
// leaves `out` as it was.
Status read_bool(const Node& node, bool& out) {
  if (node.kind != Kind::Boolean) {
    return invalid_type(node, "a boolean");
  }
  out = node.boolean;
  return success();
}

Status read_string(const Node& node, std::string& out) {
  if (node.kind != Kind::String) {
    return invalid_type(node, "a string");
  }
  out = node.text;
  return success();
}

// Integers only: a number written with a fraction or an exponent is floating point even when its
// value is whole, and a negative or too large integer is an invalid value.
template <class Unsigned>
Status read_unsigned(const Node& node, std::string_view expected, Unsigned& out) {
  // Held in 64 bits so that the range check runs before the value is narrowed. For a 32-bit field,
  // 4294967296 is refused instead of wrapping to 0.
  constexpr std::uint64_t kMax = std::numeric_limits<Unsigned>::max();
  // A value built in code can store a non-negative number as signed, so both kinds must be
  // accepted here.
  if (node.kind == Kind::Unsigned || (node.kind == Kind::Signed && node.signed_value >= 0)) {
    const std::uint64_t value = node.kind == Kind::Unsigned
                                    ? node.unsigned_value
                                    : static_cast<std::uint64_t>(node.signed_value);
    if (value > kMax) {
      return invalid_value(std::to_string(value), expected);
    }
    out = static_cast<Unsigned>(value);
    return success();
  }
  // Only negative numbers are left among the signed ones, and they are reported as a bad value,
  // not a bad type.
  if (node.kind == Kind::Signed) {
    return invalid_value(std::to_string(node.signed_value), expected);
  }
  if (node.kind == Kind::WideInteger) {
    return invalid_value(node.text, expected);
  }
  return invalid_type(node, expected);
}

Status read_modifiers(const Node& node, std::vector<std::string>& out) {
  if (node.kind != Kind::Array) {
    return invalid_type(node, "a sequence");
  }
  // Names are gathered apart from `out`, so a bad item halfway through does not leave a partial
  // list behind.
  std::vector<std::string> names;
  names.reserve(node.items.size());
  for (const Node& item : node.items) {
    std::string name;
    if (auto status = read_string(item, name); !status) {
      return status;
    }
    names.push_back(std::move(name));
  }
  out = std::move(names);
  return success();
}

// A record type's members in declaration order, each with the reader of its value. Both the
// object and the array form of a record are read through this one table.
template <class Record>
struct Member {
  std::string_view name;
  // A plain function pointer, which the tables' lambdas can convert to because they capture
  // nothing. Each reader receives the Duplicates rule so that nested records apply the same one as
  // the outermost.
  Status (*read)(const Node&, Duplicates, Record&);
};

// Walks an object's members in the order given. Unknown keys are skipped whatever they hold;
// `seen` tracks known members for the duplicate rule.
template <class Record, std::size_t N>
Status read_object_members(const Node& node, Duplicates duplicates,
                           const std::array<Member<Record>, N>& members, Record& out,
                           std::array<bool, N>& seen) {
  // `keys` and `items` run in parallel in an object node: the key at one index belongs to the
  // value at the same index.
  for (std::size_t member = 0; member < node.items.size(); ++member) {
    const std::string& key = node.keys[member];
    const Node& value = node.items[member];
    for (std::size_t index = 0; index < N; ++index) {
      if (members[index].name != key) {
        continue;
      }
      // Under Reject the repeat fails before its value is looked at. Under LastWins the value is
      // read again and replaces the earlier one.
      if (seen[index] && duplicates == Duplicates::Reject) {
        return failure("duplicate field `" + key + "`");
      }
      seen[index] = true;
      if (auto status = members[index].read(value, duplicates, out); !status) {
        return status;
      }
      break;
    }
  }
  return success();
}

// The array form: values in declaration order; missing trailing values keep what `out` holds.
template <class Record, std::size_t N>
Status read_array_members(const Node& node, Duplicates duplicates,
                          const std::array<Member<Record>, N>& members, Record& out) {
  const std::size_t count = std::min(node.items.size(), N);
  // Values are read before the length is judged, so a bad value among the first N is reported in
  // preference to surplus elements.
  for (std::size_t index = 0; index < count; ++index) {
    if (auto status = members[index].read(node.items[index], duplicates, out); !status) {
      return status;
    }
  }
  if (node.items.size() > N) {
    return invalid_length(node.items.size(), kFewerElements);
  }
  return success();
}

// -- DaySchedule

template <std::uint32_t DaySchedule::*Field>
Status read_day_number(const Node& node, Duplicates, DaySchedule& out) {
  return read_unsigned<std::uint32_t>(node, "u32", out.*Field);
}

// The order here is the order of the array form, so moving an entry changes what such input means.
// [true, 8, 30] gives an enabled day from 08:30 to the default end of 17:00.
const std::array<Member<DaySchedule>, 5> kDayMembers{{
    {"enabled",
     [](const Node& node, Duplicates, DaySchedule& out) { return read_bool(node, out.enabled); }},
    {"start_hour", &read_day_number<&DaySchedule::start_hour>},
    {"start_min", &read_day_number<&DaySchedule::start_min>},
    {"end_hour", &read_day_number<&DaySchedule::end_hour>},
    {"end_min", &read_day_number<&DaySchedule::end_min>},
}};

Status read_day(const Node& node, Duplicates duplicates, DaySchedule& out) {
  // Absent members take the values of a switched-off 09:00-17:00 day, whatever the weekday.
  DaySchedule day;
  Status status = success();
  if (node.kind == Kind::Object) {
    std::array<bool, 5> seen{};
    status = read_object_members(node, duplicates, kDayMembers, day, seen);
  } else if (node.kind == Kind::Array) {
    status = read_array_members(node, duplicates, kDayMembers, day);
  } else {
    return invalid_type(node, "struct DaySchedule");
  }
  if (!status) {
    return status;
  }
  // Assigned only after the whole day was read, so the caller's record never holds a half-read
  // one.
  out = day;
  return success();
}

Status read_days(const Node& node, Duplicates duplicates,
                 std::array<DaySchedule, kDaysPerWeek>& out) {
  constexpr std::string_view kExpected = "an array of length 7";
  if (node.kind != Kind::Array) {
    return invalid_type(node, kExpected);
  }
  std::array<DaySchedule, kDaysPerWeek> days{};
  const std::size_t count = std::min(node.items.size(), kDaysPerWeek);
  // At most seven elements are read, which keeps the index inside `days`. With eight elements, the
  // eighth is not examined and the length error follows, unless one of the first seven fails
  // first.
  for (std::size_t index = 0; index < count; ++index) {
    if (auto status = read_day(node.items[index], duplicates, days[index]); !status) {
      return status;
    }
  }
  // Unlike a record's array form, a short week is an error: no weekday is filled in from the
  // defaults.
  if (node.items.size() < kDaysPerWeek) {
    return invalid_length(node.items.size(), kExpected);
  }
  if (node.items.size() > kDaysPerWeek) {
    return invalid_length(node.items.size(), kFewerElements);
  }
  out = days;
  return success();
}

// -- KeySpec

const std::array<Member<KeySpec>, 2> kKeyMembers{{
    {"key", [](const Node& node, Duplicates, KeySpec& out) { return read_string(node, out.key); }},
    {"modifiers", [](const Node& node, Duplicates,
                     KeySpec& out) { return read_modifiers(node, out.modifiers); }},
}};

Status read_key_spec(const Node& node, Duplicates duplicates, KeySpec& out) {
  KeySpec spec;
  if (node.kind == Kind::Object) {
    // A KeySpec has no default of its own: both members must be given.
    std::array<bool, 2> seen{};
    if (auto status = read_object_members(node, duplicates, kKeyMembers, spec, seen); !status) {
      return status;
    }
    // The indexes follow kKeyMembers, 0 for `key` and 1 for `modifiers`; reordering that table
    // would make these two messages name the wrong field.
    if (!seen[0]) {
      return failure("missing field `key`");
    }
    if (!seen[1]) {
      return failure("missing field `modifiers`");
    }
  } else if (node.kind == Kind::Array) {
    constexpr std::string_view kExpected = "struct KeySpec with 2 elements";
    // read_array_members does not fit here because it accepts missing trailing values. ["F15"]
    // must fail, with "invalid length 1, expected struct KeySpec with 2 elements".
    const std::size_t count = std::min<std::size_t>(node.items.size(), 2);
    for (std::size_t index = 0; index < count; ++index) {
      if (auto status = kKeyMembers[index].read(node.items[index], duplicates, spec); !status) {
        return status;
      }
    }
    if (node.items.size() < 2) {
      return invalid_length(node.items.size(), kExpected);
    }
    if (node.items.size() > 2) {
      return invalid_length(node.items.size(), kFewerElements);
    }
  } else {
    return invalid_type(node, "struct KeySpec");
  }
  out = std::move(spec);
  return success();
}

// -- Config

const std::array<Member<Config>, 6> kConfigMembers{{
    {"enabled",
     [](const Node& node, Duplicates, Config& out) { return read_bool(node, out.enabled); }},
    {"key", [](const Node& node, Duplicates duplicates,
               Config& out) { return read_key_spec(node, duplicates, out.key); }},
    {"days", [](const Node& node, Duplicates duplicates,
                Config& out) { return read_days(node, duplicates, out.days); }},
    {"interval_secs",
     [](const Node& node, Duplicates, Config& out) {
       // The limit is the full 64-bit range, so among integers only negative ones and those too
       // wide for 64 bits are refused. An interval of 0 is accepted.
       return read_unsigned<std::uint64_t>(node, "u64", out.interval_secs);
     }},
    {"open_on_startup", [](const Node& node, Duplicates,
                           Config& out) { return read_bool(node, out.open_on_startup); }},
    {"theme",
     [](const Node& node, Duplicates, Config& out) { return read_string(node, out.theme); }},
}};

// Both entry points end here. An empty object and an empty array each yield the default Config,
// since no member is required at this level. A `key` that is present must still be complete, and a
// `days` that is present must hold seven entries.
Result<Config> read_config(const Node& node, Duplicates duplicates) {
  // Absent members keep the default Config's values.
  Config config;
  Status status = success();
  if (node.kind == Kind::Object) {
    // The size must equal that of kConfigMembers: N is deduced from both arguments, so a mismatch
    // does not compile.
    std::array<bool, 6> seen{};
    status = read_object_members(node, duplicates, kConfigMembers, config, seen);
  } else if (node.kind == Kind::Array) {
    status = read_array_members(node, duplicates, kConfigMembers, config);
  } else {
    return invalid_type(node, "struct Config");
  }
  if (!status) {
    return status.error();
  }
  return config;
}

}  // namespace

// ordered_json keeps members in the order they are inserted, whereas plain nlohmann::json would
// sort them by name. The statement order below is therefore the order in the output.
nlohmann::ordered_json config_to_json(const Config& config) {
  using json = nlohmann::ordered_json;
  json days = json::array();
  for (const DaySchedule& day : config.days) {
    // nlohmann turns a braced list whose elements are all pairs starting with a string into an
    // object, not an array.
    days.push_back(json{{"enabled", day.enabled},
                        {"start_hour", day.start_hour},
                        {"start_min", day.start_min},
                        {"end_hour", day.end_hour},
                        {"end_min", day.end_min}});
  }
  // Starting from an explicit array makes an empty modifier list come out as [], where a
  // default-constructed value would be null, which read_modifiers refuses.
  json modifiers = json::array();
  for (const std::string& name : config.key.modifiers) {
    modifiers.push_back(name);
  }
  json key = json::object();
  key["key"] = config.key.key;
  key["modifiers"] = std::move(modifiers);

  json out = json::object();
  out["enabled"] = config.enabled;
  out["key"] = std::move(key);
  out["days"] = std::move(days);
  out["interval_secs"] = config.interval_secs;
  out["open_on_startup"] = config.open_on_startup;
  out["theme"] = config.theme;
  return out;
}

std::string write_config_indented(const Config& config) {
  return dump(config, 2);
}

std::string write_config_compact(const Config& config) {
  // A negative indent selects nlohmann's single-line form; 0 would still insert line breaks.
  return dump(config, -1);
}

Result<Config> read_config_text(std::string_view text) {
  auto tree = json_tree::parse_text(text);
  if (!tree) {
    return tree.error();
  }
  // Reject can work because parse_text keeps repeated keys in the tree.
  return read_config(tree.value(), Duplicates::Reject);
}

Result<Config> read_config_value(const nlohmann::json& value) {
  auto tree = json_tree::from_value(value);
  if (!tree) {
    return tree.error();
  }
  // An nlohmann object has already dropped repeated keys, so LastWins states the rule but meets no
  // repeats here.
  return read_config(tree.value(), Duplicates::LastWins);
}

}  // namespace nodvane
