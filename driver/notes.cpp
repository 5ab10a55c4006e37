#include "driver/notes.h"

#include <sys/stat.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/status_line.h"

namespace {

bool IsFile(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsFolder(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A text as a user can read it back: control bytes and bytes above 0x7E escaped.
std::string Shown(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c > 0x7e) {
      char buf[8];
      snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void Note(const std::string &text) {
  MakeWayForMessage();
  fprintf(stderr, "vhdlscan: note: %s\n", text.c_str());
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

void CannotOpen(const std::string &name, int error) {
  MakeWayForMessage();
  fprintf(stderr, "vhdlscan: cannot open %s: %s\n", name.c_str(), strerror(error));
}

void SourceOpenNotes(const list_line &l, const std::string &path, int error) {
  if (path.size() >= 256) {
    MakeWayForMessage();
    fprintf(stderr, "vhdlscan: cannot open %s: a source's path must fit in 255 characters\n", path.c_str());
  } else {
    CannotOpen(path, error);
  }
  const std::string &text = l.text;
  const bool has_end = !text.empty() && text.back() == '\n';
  std::string line = has_end ? text.substr(0, text.size() - 1) : text;
  std::string said = "design.dgn line " + std::to_string(l.number) + " reads '" + Shown(line) + "'";
  if (line != l.root + ".vhd")
    said += ", which names the unit '" + Shown(l.root) +
            "' (a unit name is the line less its last five characters, its line end counted as one)";
  Note(said);
  if (error != ENOENT && error != ENOTDIR) return;  // the reason says it all

  // Why the name came out as it did.
  std::string trimmed = line;
  while (!trimmed.empty() && IsBlank(trimmed.back())) trimmed.pop_back();
  size_t lead = 0;
  while (lead < trimmed.size() && IsBlank(trimmed[lead])) ++lead;
  trimmed.erase(0, lead);
  if (line.size() > trimmed.size() + lead)
    Note("the line ends in blanks, and they count among the five characters cut off");
  if (lead > 0) Note("the line begins with blanks, and they are part of the unit name");
  if (l.cut)
    Note("the line is longer than 255 characters: it is read as a line of 255 and a line of the rest");
  else if (!has_end)
    Note("the last line of design.dgn has no line end, so the five characters cut off take in the name's own");
  if (trimmed.rfind('#', 0) == 0 || trimmed.rfind("--", 0) == 0 || trimmed.rfind("//", 0) == 0)
    Note("design.dgn has no comments: a line of five characters or more always names a unit");
  const size_t dot = trimmed.rfind('.');
  const size_t slash = trimmed.rfind('/');
  const bool has_ending = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  if (has_ending && trimmed.size() - dot != 4)
    Note("the line ends in '" + Shown(trimmed.substr(dot)) + "', which is not four characters long as '.vhd' is");
  const size_t folder = l.root.rfind('/');
  if (folder != std::string::npos && !IsFolder("../" + l.root.substr(0, folder)))
    Note("the folder ../" + Shown(l.root.substr(0, folder)) + " does not exist");

  // The file the user probably meant.
  std::vector<std::string> candidates;
  if (!trimmed.empty()) candidates.push_back(trimmed);
  if (has_ending) candidates.push_back(trimmed.substr(0, dot) + ".vhd");
  for (const std::string &name : candidates) {
    const std::string c = "../" + name;
    if (c == path || !IsFile(c)) continue;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".vhd") == 0) {
      Note(Shown(c) + " exists: list it as the line '" + Shown(name) + "'");
    } else {
      std::string stem = has_ending ? name.substr(0, name.rfind('.')) : name;
      Note(Shown(c) + " exists, but sources are read as ../NAME.vhd: rename it ../" + Shown(stem) +
           ".vhd and list it as '" + Shown(stem) + ".vhd'");
    }
    break;
  }
}

void OutputOpenNotes(const std::string &name, int error) {
  CannotOpen(name, error);
  const size_t slash = name.rfind('/');
  if ((error == ENOENT || error == ENOTDIR) && slash != std::string::npos && !IsFolder(name.substr(0, slash)))
    Note("the folder " + name.substr(0, slash) +
         " does not exist in the work directory: a unit's streams are written to its name there");
}

namespace {

// "PATH:LINE:COLUMN: " of a note.
std::string At(const std::string &path, const text_position &p) {
  return path + ":" + std::to_string(p.line) + ":" + std::to_string(p.column) + ": ";
}

// "N THINGs", or "1 THING".
std::string Count(uint64_t n, const char *thing) { return std::to_string(n) + " " + thing + (n == 1 ? "" : "s"); }

}  // namespace

void PrintSourceNotes(const std::string &path, const source_notes &n) {
  struct line {
    text_position at;
    std::string text;
  };
  std::vector<line> lines;
  if (n.byte_order_mark) {
    const text_position start{0, 1, 1};
    lines.push_back({start, "note: " + At(path, start) +
                                "a UTF-8 byte-order mark; its three bytes are scanned as unknown symbols"});
  }
  if (n.unknown > 0) {
    std::string what = Shown(std::string_view(reinterpret_cast<const char *>(&n.unknown_byte), 1));
    std::string text = "warning: " + At(path, n.first_unknown) + "unknown symbol '" + what + "'";
    if (n.unknown > 1) text += " (" + std::to_string(n.unknown) + " unknown symbols in all)";
    if (n.question_mark) text += "; '?', '?\?' and '?=' are VHDL-2008, and this scanner reads VHDL-93";
    lines.push_back({n.first_unknown, text});
  }
  if (n.nuls > 0) lines.push_back({n.first_nul, "note: " + At(path, n.first_nul) + Count(n.nuls, "NUL byte")});
  if (n.lone_cr > 0)
    lines.push_back({n.first_lone_cr, "warning: " + At(path, n.first_lone_cr) + Count(n.lone_cr, "CR byte") +
                                          " without a following LF dropped: lines that end in CR alone run together"});
  if (n.after_ctrl_z > 0)
    lines.push_back({n.ctrl_z, "warning: " + At(path, n.ctrl_z) + "a Ctrl-Z ends the text here; the " +
                                   std::to_string(n.after_ctrl_z) + " bytes after it are ignored"});
  std::stable_sort(lines.begin(), lines.end(), [](const line &a, const line &b) {
    return a.at.line != b.at.line ? a.at.line < b.at.line : a.at.column < b.at.column;
  });
  if (lines.empty()) return;
  MakeWayForMessage();
  for (const line &l : lines) fprintf(stderr, "vhdlscan: %s\n", l.text.c_str());
}
