// The recent networks at the end of the File menu, kept in the preferences.
#include <algorithm>
#include <string>
#include <vector>

#include "ui/panel/panel.h"
#include "ui/panel/panel_internal.h"
#include "ui/resources/ids.h"
#include "ui/resources/resources.h"

namespace corvalo {

namespace {

// Each list entry has its own numbered preference, counted from 1, so index 0 is
// "RecentNetworks/1". The preferences are the only copy: every change reads the list, edits it,
// stores it whole and then redraws the menu. A menu command is turned back into a file by its
// position in a freshly read list, so the menu must be shown again after each store.
std::string recentKey(int index) { return "RecentNetworks/" + std::to_string(index + 1); }

void storeRecent(const std::vector<std::string>& list) {
  // Writes unused slots as empty, so a list that got shorter leaves no old names behind.
  for (int i = 0; i < kRecentNetworks; ++i)
    platform().setPreference(recentKey(i), i < std::ssize(list) ? list[static_cast<size_t>(i)] : "");
}

// "&1 /path/xor.net": a mnemonic digit before the full name, whose own '&' are doubled.
std::string menuText(int index, const std::string& fileName) {
  std::string text = "&";
  text += std::to_string(index + 1);
  text += ' ';
  for (char c : fileName) {
    if (c == '&') text += '&';
    text += c;
  }
  return text;
}

}  // namespace

std::vector<std::string> recentNetworks() {
  std::vector<std::string> list;
  for (int i = 0; i < kRecentNetworks; ++i) {
    std::string name = platform().preference(recentKey(i));
    // Skipping empty and repeated entries closes gaps, so positions here can differ from the
    // stored slot numbers.
    if (!name.empty() && std::find(list.begin(), list.end(), name) == list.end()) list.push_back(std::move(name));
  }
  return list;
}

void showRecentNetworks(Window& w) {
  const std::vector<std::string> list = recentNetworks();
  std::vector<std::string> texts;
  for (size_t i = 0; i < list.size(); ++i) texts.push_back(menuText(static_cast<int>(i), list[i]));
  w.setMenuList(Id::RecentNetwork1, texts);
  w.enableMenuItem(Id::ClearRecentNetworks, !texts.empty());
}

void forgetRecentNetworks(Window& w) {
  storeRecent({});
  showRecentNetworks(w);
}

void rememberNetwork(Window& w, const std::string& fileName) {
  if (fileName.empty()) return;
  std::vector<std::string> list = recentNetworks();
  // Erasing before inserting moves a reopened network to the front instead of listing it twice.
  std::erase(list, fileName);
  list.insert(list.begin(), fileName);
  if (std::ssize(list) > kRecentNetworks) list.resize(kRecentNetworks);
  storeRecent(list);
  showRecentNetworks(w);
}

void forgetNetwork(Window& w, const std::string& fileName) {
  std::vector<std::string> list = recentNetworks();
  // A name that was not listed changes nothing, so neither the store nor the menu is touched.
  if (std::erase(list, fileName) == 0) return;
  storeRecent(list);
  showRecentNetworks(w);
}

std::string recentNetwork(int command) {
  const int index = command - Id::RecentNetwork1;
  if (index < 0 || index >= kRecentNetworks) return {};
  const std::vector<std::string> list = recentNetworks();
  // A command past the end of a short list gives an empty name, which onCommand ignores.
  return index < std::ssize(list) ? list[static_cast<size_t>(index)] : std::string();
}

}  // namespace corvalo
