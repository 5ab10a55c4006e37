// Files by identity, not by spelling: "ids.txt", "./ids.txt" and a link to
// it are one file.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>

struct file_id {
  dev_t dev = 0;
  ino_t ino = 0;
  std::string leaf;  // for a file that does not exist yet: its name in the folder dev/ino
  bool operator==(const file_id &) const = default;
  auto operator<=>(const file_id &) const = default;
};

// The file `path` names, or would name once created.  False when not even
// its folder exists.
bool PathIdentity(const std::string &path, file_id *id);
// The file behind an open stream.
bool StreamIdentity(FILE *f, file_id *id);
