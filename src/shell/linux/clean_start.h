// What a process this program starts (a new program in its place, the
// browser's opener) gets of it: standard input, output and error, and the
// signals as this program found them. Every other descriptor stays behind,
// also one opened without close-on-exec by a library; no signal is blocked,
// even when the starting thread blocks them all (GLib's threads do); a
// signal ignored when this program started (`nohup`, a script's background
// job) stays ignored, and every other is at its default.
#pragma once

#include <spawn.h>

namespace tovik::shell {

class CleanStart {
 public:
  CleanStart();
  ~CleanStart();
  CleanStart(const CleanStart&) = delete;
  CleanStart& operator=(const CleanStart&) = delete;

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

}  // namespace tovik::shell
