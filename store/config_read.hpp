// Reading a settings file that may have been cut short or damaged.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace orvelo::store {

struct ConfigText {
  nlohmann::json root;  // what could be read; null when nothing could
  bool whole = false;   // the text was one well-formed JSON value
};

// The whole value when `text` is well-formed JSON. Otherwise what came before the fault,
// without the parts that may be wrong: an object cut short inside a list (a half account)
// and a number the fault may have cut are left out; complete members and elements stay.
ConfigText readConfigText(std::string_view text);

}  // namespace orvelo::store
