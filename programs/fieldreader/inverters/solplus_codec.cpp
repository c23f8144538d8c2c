#include "inverters/solplus_codec.hpp"

#include <regex.h>

#include <memory>

#include "inverters/values_codec.hpp"
#include "quorin/log/log.hpp"

namespace quorin::solplus {

std::optional<double> GetValue(const std::string& page, const std::string& label) {
  // Without the anchor, a label that is absent would have the page searched again from each of its characters.
  const std::string pattern = "^.*<tr><td>" + label + "</td><td>([^<]*)</td><td>[^<]*</td><td>[^<]*</td></tr>";
  regex_t row;
  if (::regcomp(&row, pattern.c_str(), REG_EXTENDED) != 0) {
    QLOG_WARN("SOLPLUS") << "Could not compile regular expression";
    return std::nullopt;
  }
  const std::unique_ptr<regex_t, void (*)(regex_t*)> owner(&row, ::regfree);

  // The label may have groups of its own, so ours is the last.
  std::vector<regmatch_t> groups(row.re_nsub + 1);
  if (::regexec(&row, page.c_str(), groups.size(), groups.data(), 0) != 0) return std::nullopt;
  const regmatch_t& cell = groups.back();
  if (cell.rm_so < 0) return std::nullopt;
  return protocols::LeadingNumber(page.substr(cell.rm_so, cell.rm_eo - cell.rm_so));
}

}  // namespace quorin::solplus
