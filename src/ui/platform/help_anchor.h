#pragma once
// Where the help viewer opens the help page at a keyword.
#include <string>
#include <string_view>

namespace corvalo {

// The anchor that the help page gives a keyword's topic (<a name="..."> or id="..."):
// the keyword in lower case with every run of other characters made one '-';
// "Delta Bar Delta" -> "delta-bar-delta", "RPROP" -> "rprop", "QuickProp" -> "quickprop".
inline std::string helpAnchor(std::string_view keyword) {
  std::string anchor;
  bool gap = false;
  for (char c : keyword) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum) {
      gap = !anchor.empty();
      continue;
    }
    if (gap) anchor += '-';
    gap = false;
    anchor += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return anchor;
}

}  // namespace corvalo
