/*
 * Describes the box as a constant template and answers its messages in one procedure. Create fills
 * the empty text label from aboutText, so the title follows the profile. OK and the close box both
 * end the dialog with result 0, which runAboutBox does not use.
 */
#include "ui/dialogs/about_box.h"

#include <cstdio>

#include "core/settings/profile.h"

namespace corvalo {

namespace {

constexpr const char* kVersion = "1.0";
constexpr const char* kReleaseDate = "August 1996";

constexpr ControlTemplate kControls[] = {
    {kNoId, ControlKind::ShadedPanel, "", 7, 5, 103, 35},
    {kAboutTextId, ControlKind::Label, "", 11, 9, 97, 28, false, false, true},
    // Below the framed text, in the room above the button.
    {kAboutLicenceId, ControlKind::Label, kAboutLicence, 7, 48, 103, 24, false, false, true},
    {kNoId, ControlKind::Icon, profile.resourceName, 86, 88, 16, 16},
    {1, ControlKind::DefaultPushButton, "OK", 19, 89, 50, 14},
};

constexpr DialogTemplate kAboutTemplate{"ABOUTBOX", "About", 100, 54, 118, 109, "MS Sans Serif", 10, kControls, {}, {}};

intptr_t aboutProc(Window& w, const Message& m) {
  switch (m.type) {
    case MessageType::Create: w.setText(kAboutTextId, aboutText()); return 1;
    case MessageType::Close:
      platform().help(&w, HelpCommand::Quit);
      platform().endDialog(w, 0);
      return 1;
    case MessageType::Command:
      // OK alone ends the box; unlike the close box it leaves the help window open.
      if (m.id == 1 && m.code == 0) {
        platform().endDialog(w, 0);
        return 1;
      }
      return 0;
    default: return 0;
  }
}

}  // namespace

std::string aboutText() {
  char buffer[96];
  // snprintf cuts a title too long for the buffer instead of writing past it. The date is appended
  // to the string afterwards, so it takes none of the 96 bytes.
  std::snprintf(buffer, sizeof buffer, "%s Version %s\n", profile.programTitle, kVersion);
  return std::string(buffer) + kReleaseDate;
}

void runAboutBox(Window* owner) { platform().runModal(kAboutTemplate, owner, aboutProc); }

}  // namespace corvalo
