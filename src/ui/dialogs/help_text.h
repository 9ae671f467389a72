#pragma once
// The program's help: one HTML page with an anchor per topic (see helpAnchor), in this
// profile's words. The desktop program hands it to the help viewer (QtPlatform's
// constructor); the build installs it as help.html.
#include <string>

namespace corvalo {

std::string helpHtml();

}  // namespace corvalo
