// A customer file comes from whatever the entity's core system exports, so its readers must
// take any bytes, and whatever they read must go through matching: the same bytes are read
// as CSV and as XLSX, and the customers are screened against themselves as extract rows.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "screening/internal.hpp"
#include "screening/screening.hpp"

namespace scr = orvelo::screening;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  for (const char* name : {"cartera.csv", "cartera.xlsx"}) {
    auto [customers, err] = scr::readCustomersFrom(in, name);
    if (!err.ok() && (err.message().empty() || !customers.empty())) std::abort();
    std::vector<scr::ExtractEntry> entries;
    std::vector<std::string> words;
    size_t named = 0;
    for (const auto& c : customers) {
      if (c.name.empty()) std::abort();  // a customer always has a name
      scr::nameWords(c.name, words);
      if (!words.empty()) ++named;
      scr::ExtractEntry e;
      e.nombre = c.name;
      e.alias = c.key;
      e.rfc = c.rfc;
      e.curp = c.curp;
      e.fechaNac = c.birth;
      entries.push_back(std::move(e));
    }
    const auto matches = scr::matchCustomers(customers, entries);
    for (const auto& m : matches) {
      if (m.customer >= customers.size() || m.entry >= entries.size()) std::abort();
    }
    // Every customer whose name has words meets its own row.
    if (matches.size() < named) std::abort();
    (void)scr::matchesCSV(customers, entries, matches);
  }
  return 0;
}
