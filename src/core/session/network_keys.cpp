// A network file's keys, or keys in its form, read into a session's settings.
#include "core/formats/network_file.h"
#include "core/session/files.h"
#include "core/session/training_load.h"

namespace corvalo {

namespace {

// The keys read into the session, the problem or the notes told.
bool takeKeys(Session& session, NetworkFileRead& read) {
  if (read.status != NetworkFileRead::Status::Ok) {
    if (read.problem) tell(session, *read.problem);
    return false;
  }
  for (const Problem& note : read.notes) tell(session, note);
  session.settings = read.settings;
  return true;
}

}  // namespace

FileStatus readNetworkFile(Session& session, const std::string& fileName) {
  NetworkFileRead read = parseNetworkFile(fileName, session.settings);
  return {takeKeys(session, read), read.notOpened};
}

bool readNetworkKeys(Session& session, const std::string& text, const std::string& source) {
  NetworkFileRead read = parseNetworkKeys(text, source, session.settings);
  return takeKeys(session, read);
}

}  // namespace corvalo
