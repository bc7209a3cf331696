#include "mp4/header_clock.h"

#include <string_view>

namespace quarvix {
namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(text[i]) != lower(prefix[i])) return false;
  }
  return true;
}

struct MakeRule {
  std::string_view make;  // the make tag starts with it, in any case
  bool utc;
  std::string_view name;
};

// Phone makers whose camera apps write UTC, and cameras known to write local time.
constexpr MakeRule kMakes[] = {
    {"Apple", true, "an Apple device"},   {"samsung", true, "a Samsung phone"},
    {"Google", true, "a Google phone"},   {"Xiaomi", true, "a Xiaomi phone"},
    {"HUAWEI", true, "a Huawei phone"},   {"HONOR", true, "an Honor phone"},
    {"OnePlus", true, "a OnePlus phone"}, {"motorola", true, "a Motorola phone"},
    {"OPPO", true, "an Oppo phone"},      {"vivo", true, "a vivo phone"},
    {"realme", true, "a realme phone"},   {"GoPro", false, "a GoPro camera"},
    {"DJI", false, "a DJI camera"},       {"Insta360", false, "an Insta360 camera"},
};

}  // namespace

HeaderMaker IdentifyHeaderMaker(const MovieTags& tags) {
  // Android's own keys first: an Android phone may also write Apple's location key.
  if (tags.androidKeys) return {true, "an Android phone"};
  if (tags.appleKeys || tags.appleHandler) return {true, "an Apple device"};
  if (tags.samsungUserData) return {true, "a Samsung phone"};
  for (const MakeRule& rule : kMakes) {
    if (StartsWithNoCase(tags.make, rule.make)) return {rule.utc, std::string(rule.name)};
  }
  return {};
}

}  // namespace quarvix
